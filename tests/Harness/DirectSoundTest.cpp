// DirectSound works under the test harness: a device with a 3D listener
// plays a short tone in a secondary buffer to its end. The harness's sound
// device writes what is mixed into the file named by TW_SOUND_OUT; that file
// must grow while the tone plays (other tests may play sound at the same
// time, so only growth is checked).

#include "SoundOut.h"
#include "TestDevice.h"
#include "WaitFor.h"

#include <windows.h>
// WIN32_LEAN_AND_MEAN leaves out the wave format types DirectSound needs.
#include <mmsystem.h>

#include <dsound.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const DWORD kRate = 22050;
const DWORD kToneSamples = kRate / 4; // 0.25 s

std::vector<int16_t> MakeTone(double dFrequency)
{
    std::vector<int16_t> samples(kToneSamples);
    for (DWORD i = 0; i < kToneSamples; ++i)
        samples[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * dFrequency * i / kRate));
    return samples;
}

template <class T> void ReleaseAll(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

class DirectSoundHarness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, m_window.GetHandle());
        ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pSound, nullptr));
        ASSERT_EQ(DS_OK, m_pSound->SetCooperativeLevel(m_window.GetHandle(), DSSCL_PRIORITY));

        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(DS_OK, m_pSound->CreateSoundBuffer(&desc, &m_pPrimary, nullptr));
        ASSERT_EQ(DS_OK, m_pPrimary->QueryInterface(IID_IDirectSound3DListener8,
                                                     reinterpret_cast<void**>(&m_pListener)));
    }

    void TearDown() override
    {
        ReleaseAll(m_pListener);
        ReleaseAll(m_pPrimary);
        ReleaseAll(m_pSound);
    }

    // A mono 16-bit buffer (3D buffers must be mono) holding the tone.
    IDirectSoundBuffer8* CreateToneBuffer(DWORD dwFlags)
    {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = kRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = dwFlags | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = kToneSamples * format.nBlockAlign;
        desc.lpwfxFormat = &format;
        if (dwFlags & DSBCAPS_CTRL3D)
            desc.guid3DAlgorithm = DS3DALG_DEFAULT;

        IDirectSoundBuffer* pBuffer = nullptr;
        EXPECT_EQ(DS_OK, m_pSound->CreateSoundBuffer(&desc, &pBuffer, nullptr));
        if (!pBuffer)
            return nullptr;
        IDirectSoundBuffer8* pBuffer8 = nullptr;
        EXPECT_EQ(DS_OK, pBuffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&pBuffer8)));
        pBuffer->Release();
        if (!pBuffer8)
            return nullptr;

        const std::vector<int16_t> tone = MakeTone(440.0);
        void* pPart1 = nullptr;
        void* pPart2 = nullptr;
        DWORD dwBytes1 = 0, dwBytes2 = 0;
        EXPECT_EQ(DS_OK, pBuffer8->Lock(0, 0, &pPart1, &dwBytes1, &pPart2, &dwBytes2, DSBLOCK_ENTIREBUFFER));
        if (pPart1)
        {
            EXPECT_EQ(desc.dwBufferBytes, dwBytes1);
            std::memcpy(pPart1, tone.data(), std::min<size_t>(dwBytes1, tone.size() * sizeof(int16_t)));
            pBuffer8->Unlock(pPart1, dwBytes1, pPart2, dwBytes2);
        }
        return pBuffer8;
    }

    // Plays the buffer and waits for it to stop by itself. Returns whether
    // it stopped; sets bMoved when the play cursor was seen away from the
    // start while playing. The buffer loops until the cursor has been seen
    // to move (however long a busy machine holds the test up, the tone
    // cannot end unseen), then plays on to its end once.
    bool PlayToEnd(IDirectSoundBuffer8* pBuffer, bool& bMoved)
    {
        bMoved = false;
        EXPECT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
        bool bFailed = false;
        TestCommon::WaitFor([&] {
            DWORD dwPlay = 0;
            bFailed = FAILED(pBuffer->GetCurrentPosition(&dwPlay, nullptr));
            bMoved = !bFailed && dwPlay > 0;
            return bFailed || bMoved;
        });
        if (bFailed)
            return false;
        EXPECT_EQ(DS_OK, pBuffer->Play(0, 0, 0));
        bool bStopped = false;
        TestCommon::WaitFor([&] {
            DWORD dwStatus = 0;
            bFailed = FAILED(pBuffer->GetStatus(&dwStatus));
            bStopped = !bFailed && !(dwStatus & DSBSTATUS_PLAYING);
            return bFailed || bStopped;
        });
        return bStopped;
    }

    TestCommon::CTestWindow m_window{64, 64, "Tickwell sound test"};
    IDirectSound8* m_pSound = nullptr;
    IDirectSoundBuffer* m_pPrimary = nullptr;
    IDirectSound3DListener8* m_pListener = nullptr;
};

TEST_F(DirectSoundHarness, ListenerTakesItsPosition)
{
    ASSERT_EQ(DS_OK, m_pListener->SetPosition(1.0f, 2.0f, -3.0f, DS3D_IMMEDIATE));
    D3DVECTOR position = {};
    ASSERT_EQ(DS_OK, m_pListener->GetPosition(&position));
    EXPECT_FLOAT_EQ(1.0f, position.x);
    EXPECT_FLOAT_EQ(2.0f, position.y);
    EXPECT_FLOAT_EQ(-3.0f, position.z);
}

class DirectSoundBufferKind : public DirectSoundHarness, public ::testing::WithParamInterface<DWORD>
{
};

TEST_P(DirectSoundBufferKind, ToneMovesThePlayCursorAndStopsAtItsEnd)
{
    ASSERT_EQ(DS_OK, m_pListener->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE));
    IDirectSoundBuffer8* pBuffer = CreateToneBuffer(GetParam());
    ASSERT_NE(nullptr, pBuffer);
    IDirectSound3DBuffer8* p3D = nullptr;
    if (GetParam() & DSBCAPS_CTRL3D)
    {
        ASSERT_EQ(DS_OK, pBuffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&p3D)));
        EXPECT_EQ(DS_OK, p3D->SetPosition(0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE));
    }

    const long long llSizeBefore = TestCommon::SoundOutSize();
    bool bMoved = false;
    const bool bStopped = PlayToEnd(pBuffer, bMoved);
    EXPECT_TRUE(bStopped) << "the tone did not end";
    EXPECT_TRUE(bMoved) << "the play cursor never moved";
    if (llSizeBefore >= 0)
    {
        // The device writes the file in periods behind the mixer: the last
        // of the tone arrives a little later.
        long long llSizeAfter = llSizeBefore;
        TestCommon::WaitFor([&] { return (llSizeAfter = TestCommon::SoundOutSize()) > llSizeBefore; });
        EXPECT_GT(llSizeAfter, llSizeBefore) << "the sound output file did not grow";
    }
    ReleaseAll(p3D);
    ReleaseAll(pBuffer);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DirectSoundBufferKind,
                         ::testing::Values(static_cast<DWORD>(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME),
                                           static_cast<DWORD>(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN)),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return std::string((info.param & DSBCAPS_CTRL3D) ? "Positional" : "Plain");
                         });
}

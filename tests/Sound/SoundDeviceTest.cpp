// The DirectSound device, primary buffer and listener on Wine's real
// DirectSound (ALSA file device), plus a failing listener where a real one
// cannot be made to fail.

#include "Engine/SoundDevice.h"
#include "SoundDeviceFixture.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace
{
// A listener that refuses its factor setters and records what it is given.
class FailingListener : public IDirectSound3DListener
{
public:
    DS3DLISTENER m_applied = {};
    int m_iApplied = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE*) override { return DSERR_GENERIC; }
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR*, D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER record, DWORD) override
    {
        m_applied = *record;
        ++m_iApplied;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override { return S_OK; }
};

// A device whose release waits for the test to let it finish (or for the
// time given, when one is), as a driver that takes long to let go of the
// sound card.
class SlowDevice : public IDirectSound8
{
public:
    SlowDevice() : m_hFinish(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~SlowDevice() { CloseHandle(m_hFinish); }
    HANDLE m_hFinish;
    DWORD m_dwReleaseMs = INFINITE;
    LONG m_lReleases = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        WaitForSingleObject(m_hFinish, m_dwReleaseMs);
        InterlockedIncrement(&m_lReleases);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC, LPDIRECTSOUNDBUFFER*, LPUNKNOWN) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compact() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }
};

class SoundDeviceTest : public TestCommon::CSoundDeviceTest
{
};
}

TEST(SoundDeviceRelease, ASlowReleaseIsWaitedForOnlyTheTimeGiven)
{
    // The end of the program must not hang on a driver that keeps the
    // device: the release goes on by itself and is seen to end later.
    SlowDevice device;
    for (const bool slow : {false, true})
    {
        if (!slow)
            SetEvent(device.m_hFinish);
        else
            ResetEvent(device.m_hFinish);
        CoInitialize(nullptr);
        g_pDS = &device;
        LogWatch log;
        // A release that ends is waited for to its end (the time given is
        // what a busy machine may take to run it); one that does not, only
        // the time given.
        EXPECT_EQ(ReleaseDirectSound(slow ? 300 : TestCommon::kHangLimitMs), slow ? S_FALSE : S_OK) << slow;
        EXPECT_EQ(g_pDS, nullptr);
        EXPECT_EQ(IsSoundDeviceReleasePending(), slow);
        // The release's thread logs the device's release as it starts it,
        // which a busy machine may put off past the time given.
        TestCommon::WaitFor([&] { return log.Count(" Release g_pDS\n") > 0; });
        EXPECT_EQ(log.Count(" Release g_pDS\n"), 1) << slow;
        EXPECT_EQ(log.Count(" The sound device is still being released after 300 ms: going on without it\n"),
                  slow ? 1 : 0);
    }
    EXPECT_EQ(device.m_lReleases, 1);
    SetEvent(device.m_hFinish);
    EXPECT_TRUE(TestCommon::WaitFor([] { return !IsSoundDeviceReleasePending(); }));
    EXPECT_EQ(device.m_lReleases, 2);
    CoUninitialize();

    // Only the time given: a release that ends by itself after ten times
    // that time is still going when the call gives up. The two waits' own
    // time-outs decide it, not the moment the test gets to look: a busy
    // machine that holds the test up does not turn it round.
    ResetEvent(device.m_hFinish);
    device.m_dwReleaseMs = 3000;
    CoInitialize(nullptr);
    g_pDS = &device;
    EXPECT_EQ(ReleaseDirectSound(300), S_FALSE);
    SetEvent(device.m_hFinish);
    EXPECT_TRUE(TestCommon::WaitFor([] { return !IsSoundDeviceReleasePending(); }));
    EXPECT_EQ(device.m_lReleases, 3);
    CoUninitialize();
}

TEST_F(SoundDeviceTest, InitMakesDevicePrimaryBufferAndListener)
{
    EXPECT_NE(g_pDS, nullptr);
    EXPECT_EQ(GetDirectSound(), g_pDS);
    EXPECT_NE(g_pDSBPrimary, nullptr);
    EXPECT_NE(g_pDSListener, nullptr);
    WAVEFORMATEX format = {};
    DWORD written = 0;
    ASSERT_EQ(g_pDSBPrimary->GetFormat(&format, sizeof(format), &written), S_OK);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_GT(GetSoundDeviceCaps().dwMaxSecondarySampleRate, 0u);
    EXPECT_EQ(GetSoundDeviceCaps().dwSize, sizeof(DSCAPS));
}

TEST(SoundDeviceLog, InitLogsDevicesAndCapabilities)
{
    HWND window = CreateWindowA("STATIC", "sound", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    LogWatch log;
    ASSERT_EQ(InitDirectSound(window), S_OK);
    EXPECT_GE(log.Count(" Sound device: "), 1);
    EXPECT_GE(log.Count(" Device module: "), 1);
    EXPECT_EQ(log.Count(" Sound device parameters:\n"), 1);
    EXPECT_EQ(log.Count("  supports sample rates from "), 1);
    EXPECT_EQ(log.Count("  maximum number of static 3-D buffers "), 1);
    EXPECT_EQ(log.Count("The audio is "), 1);

    LogWatch release;
    ReleaseDirectSound();
    EXPECT_EQ(release.Text().find(" Release g_pDSBPrimary\n") < release.Text().find(" Release g_pDSListener\n"), true);
    EXPECT_EQ(release.Text().find(" Release g_pDSListener\n") < release.Text().find(" Release g_pDS\n"), true);
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_EQ(g_pDSBPrimary, nullptr);
    EXPECT_EQ(g_pDSListener, nullptr);
    DestroyWindow(window);
}

TEST_F(SoundDeviceTest, ListenerVectorsComeBackInSoundAxes)
{
    D3DXVECTOR3 position(1, 2, 3), velocity(0, 0, 0), front(0, 1, 0), top(0, 0, 1);
    ASSERT_EQ(SetListenerParameters(position, velocity, front, top, 0.0f), S_OK);
    EXPECT_EQ(position, D3DXVECTOR3(1, 3, 2));
    EXPECT_EQ(front, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(top, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(GetListenerPosition(), D3DXVECTOR3(1, 2, 3));

    DS3DLISTENER applied = {sizeof(DS3DLISTENER)};
    ASSERT_EQ(g_pDSListener->GetAllParameters(&applied), S_OK);
    EXPECT_FLOAT_EQ(applied.vPosition.y, 3.0f);
    EXPECT_FLOAT_EQ(applied.vPosition.z, 2.0f);
}

TEST_F(SoundDeviceTest, DistanceFactorReachesTheListener)
{
    ASSERT_EQ(SetDistanceFactor(0.25f), S_OK);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.25f);
    ASSERT_EQ(SetRolloffFactor(2.0f), S_OK);
    EXPECT_FLOAT_EQ(GetListenerRecord().flRolloffFactor, 2.0f);
}

TEST_F(SoundDeviceTest, AFailedFactorIsStillAppliedWithTheNextListenerUpdate)
{
    FailingListener failing;
    IDirectSound3DListener* real = g_pDSListener;
    g_pDSListener = &failing;
    LogWatch log;
    EXPECT_EQ(SetDistanceFactor(0.5f), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(log.Count("  SetDistanceFactor error: SetDistanceFactor returned DSERR_PRIOLEVELNEEDED\n"), 1);
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(log.Count("  GetDistanceFactor error: GetDistanceFactor returned "), 1);

    D3DXVECTOR3 position(0, 0, 0), velocity(0, 0, 0), front(0, 1, 0), top(0, 0, 1);
    EXPECT_EQ(SetListenerParameters(position, velocity, front, top, 0.0f), S_OK);
    EXPECT_EQ(failing.m_iApplied, 1);
    EXPECT_FLOAT_EQ(failing.m_applied.flDistanceFactor, 0.5f);
    g_pDSListener = real;
}

TEST_F(SoundDeviceTest, MuteTwiceAndMuteAtShutdownRestoreThePrimaryVolume)
{
    LONG before = 1;
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&before), S_OK);
    TogglePrimaryMute();
    LONG muted = 0;
    g_pDSBPrimary->GetVolume(&muted);
    EXPECT_EQ(muted, DSBVOLUME_MIN);
    TogglePrimaryMute();
    LONG after = 1;
    g_pDSBPrimary->GetVolume(&after);
    EXPECT_EQ(after, before);

    // Muted at shutdown: the release turns the volume back up first, so the
    // next run does not start silent.
    TogglePrimaryMute();
    ReleaseDirectSound();
    ASSERT_EQ(InitDirectSound(m_hWnd), S_OK);
    LONG atStart = 1;
    g_pDSBPrimary->GetVolume(&atStart);
    EXPECT_EQ(atStart, before);
    // The new run starts unmuted: one toggle mutes.
    TogglePrimaryMute();
    LONG mutedAgain = 0;
    g_pDSBPrimary->GetVolume(&mutedAgain);
    EXPECT_EQ(mutedAgain, DSBVOLUME_MIN);
    TogglePrimaryMute();
}

TEST(SoundDeviceWithout, EverythingIsRefusedQuietly)
{
    D3DXVECTOR3 position(1, 2, 3), velocity(4, 5, 6), front(0, 1, 0), top(0, 0, 1);
    EXPECT_EQ(SetListenerParameters(position, velocity, front, top, 0.0f), E_FAIL);
    EXPECT_EQ(velocity, D3DXVECTOR3(4, 6, 5));
    EXPECT_EQ(SetDistanceFactor(1.0f), E_FAIL);
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    TogglePrimaryMute();
    DSCAPS caps;
    caps.dwSize = 0;
    GetSoundDeviceBufferCaps(&caps);
    EXPECT_EQ(caps.dwSize, sizeof(DSCAPS));
}

TEST(SpeakerConfig, SentencesFollowTheConfiguration)
{
    const std::string stereo = "The audio is played through stereo speakers.\n";
    struct Case { DWORD config; std::string text; };
    const Case cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 5), stereo + "The speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 180), stereo + "The speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 15), stereo},
        {DSSPEAKER_STEREO, stereo},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1, "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1, "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {8, "unknown speaker config"},  // 7.1 home theatre
        {9, "unknown speaker config"},  // 5.1 surround
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeSpeakerConfig(c.config), c.text) << c.config;
}

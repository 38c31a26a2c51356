// Sound objects on Wine's DirectSound: creation from resources, volume and
// mute, positions, the object a sound follows, and silencing by distance.

#include "Engine/Object.h"
#include "Engine/SoundObject.h"
#include "SoundDeviceFixture.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <windows.h>
// WIN32_LEAN_AND_MEAN leaves out the multimedia clock.
#include <mmsystem.h>

#include <cfloat>
#include <cmath>

namespace
{
using TestCommon::WaitFor;

class SoundObjectTest : public TestCommon::CSoundDeviceTest
{
};

// Wine's DirectSound here writes to a file, which takes the samples some
// three and a half times as fast as real time: the most of a sound, in
// seconds, that can have played since the system's millisecond count read
// (twice that pace).
float PlayedSince(DWORD milliseconds)
{
    return 7.0f * (timeGetTime() - milliseconds) / 1000.0f;
}

// Audible or not, as the test says.
class SwitchGain : public SoundObject::CDistanceGain
{
public:
    float GetGain(float, float, float) override { return m_bAudible ? 1.0f : 0.0f; }
    bool m_bAudible = true;
};
}

TEST(SoundVolume, PercentAndAttenuationMapBothWays)
{
    struct Case { int percent; int attenuation; };
    for (const Case& c : {Case{0, -10000}, Case{1, -10000}, Case{10, -5000}, Case{50, -1505}, Case{100, 0}})
        EXPECT_EQ(PercentToAttenuation(c.percent), c.attenuation) << c.percent;
    for (const Case& c : {Case{0, -10000}, Case{10, -5000}, Case{50, -1505}, Case{100, 0}})
        EXPECT_EQ(AttenuationToPercent(c.attenuation), c.percent) << c.attenuation;
}

TEST(SoundObjectWithoutDevice, CreationIsRefusedWithALogLine)
{
    LogWatch log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(201, "", 0, false, false), E_FAIL);
    EXPECT_EQ(log.Count("  SoundObject error: No DirectSound interface\n"), 1);
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.Stop(), E_FAIL);
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(SoundObjectTest, CreatesFromResourcesAndNamesThemself)
{
    SoundObject wave, ogg;
    ASSERT_EQ(wave.Create(201, "", 0, false, false), S_OK);
    EXPECT_EQ(wave.GetName(), "Sound id 201");
    EXPECT_NEAR(wave.GetDuration(), 0.2f, 0.001f);
    EXPECT_EQ(wave.GetCaps().dwBufferBytes, 4410u * 2);
    EXPECT_FALSE(wave.Is3D());

    ASSERT_EQ(ogg.Create(0, "LOOP.OGG", 1, true, true), S_OK);
    EXPECT_EQ(ogg.GetName(), "LOOP.OGG");
    EXPECT_NEAR(ogg.GetDuration(), 2.0f, 0.001f);
    EXPECT_TRUE(ogg.Is3D());
    EXPECT_EQ(ogg.GetOriginalFrequency(), 22050u);

    LogWatch log;
    SoundObject missing;
    EXPECT_EQ(missing.Create(0, "no-such-sound.ogg", 1, false, false), E_FAIL);
    EXPECT_EQ(log.Count("fopen call failed"), 1);
    EXPECT_EQ(missing.Create(0, "LOOP.OGG", 7, false, false), E_FAIL);
}

TEST_F(SoundObjectTest, VolumeRangeMuteAndToggleAll)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(201, "", 0, false, false), S_OK);
    sound.SetVolumeRange(20, 80);
    ASSERT_EQ(sound.SetVolume(50), S_OK);
    EXPECT_EQ(sound.GetVolume(), 50);
    sound.SetVolumeRange(0, 100);
    EXPECT_EQ(sound.GetVolume(), 50);

    ASSERT_EQ(sound.ToggleMute(), S_OK);
    EXPECT_EQ(sound.SetVolume(80), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0);
    ASSERT_EQ(sound.ToggleMute(), S_OK);
    EXPECT_EQ(sound.GetVolume(), 80);

    EXPECT_EQ(SoundObject::ToggleMuteAll(), static_cast<int>(SoundObject::GetAll().size()));
    EXPECT_EQ(sound.GetVolume(), 0);
    SoundObject::ToggleMuteAll();
    EXPECT_EQ(sound.GetVolume(), 80);
}

TEST_F(SoundObjectTest, FrequencyIsClampedToTheDevice)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "LOOP.OGG", 1, false, true), S_OK);
    sound.SetFrequency(0);
    EXPECT_EQ(sound.GetFrequency(), GetSoundDeviceCaps().dwMinSecondarySampleRate);
    sound.SetFrequency(30000);
    EXPECT_EQ(sound.GetFrequency(), 30000u);
}

TEST_F(SoundObjectTest, PlayStopAndRestartOfAPositionalSound)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "LOOP.OGG", 1, true, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(3), S_OK);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return sound.GetPlayPosition() > 0.05f; }));
    // Playing again starts a positional sound over: near its start, give or
    // take what the device plays while a busy machine holds the test up
    // between the two calls.
    const DWORD restart = timeGetTime();
    ASSERT_EQ(sound.PlayBuffer(3), S_OK);
    const float restarted = sound.GetPlayPosition();
    EXPECT_LT(restarted, 0.2f + PlayedSince(restart));
    ASSERT_EQ(sound.Stop(), S_OK);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetPlayPosition(), 0.0f);
    EXPECT_EQ(sound.SetPlayPosition(2.0f), E_FAIL);
    EXPECT_EQ(sound.SetPlayPosition(-1.0f), E_FAIL);
}

TEST_F(SoundObjectTest, DistancesPositionsAndNodes)
{
    SoundObject sound, second;
    ASSERT_EQ(sound.Create(0, "LOOP.OGG", 1, true, false), S_OK);
    ASSERT_EQ(sound.SetObjectProperties(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0), 0.0f, 50.0f), S_OK);
    float minDistance = 1, maxDistance = 0;
    sound.GetMinMaxDistance(&minDistance, &maxDistance);
    EXPECT_EQ(minDistance, FLT_EPSILON);
    EXPECT_EQ(maxDistance, 50.0f);
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(1, 2, 3));

    Object node("Emitter");
    node.GetWorldMatrix()._41 = 7;
    node.GetWorldMatrix()._42 = 8;
    node.GetWorldMatrix()._43 = 9;
    sound.AttachToNode(&node);
    second.AttachToNode(&node);
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(7, 8, 9));
    EXPECT_EQ(SoundObject::FindByNode(&node), &sound);
    sound.DetachFromNode();
    EXPECT_EQ(SoundObject::FindByNode(&node), &second);
    second.DetachFromNode();
    EXPECT_EQ(SoundObject::FindByNode(&node), nullptr);
}

// Wine's DirectSound here writes to a file, which takes the samples faster
// than real time, so these tests compare the buffer's own position with the
// silence measured on the wall clock only right at the switches. Each
// switch is bracketed by readings taken just before and just after it, so
// that however long a busy machine holds the test up between them, the
// position the sound resumes at must lie between what the brackets allow.
TEST_F(SoundObjectTest, ALoopingSoundResumesWhereItWouldBeAfterSilence)
{
    SwitchGain gain;
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "LOOP.OGG", 1, true, false), S_OK);
    sound.SetDistanceGain(&gain);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    sound.Update();
    Sleep(100);
    const float playedTo = sound.GetPlayPosition();
    gain.m_bAudible = false;
    const DWORD silencing = timeGetTime();
    sound.Update();
    const DWORD silenced = timeGetTime();
    // Stopped where it was silenced.
    const float silencedAt = sound.GetPlayPosition();
    EXPECT_TRUE(sound.IsPlaying());  // started and silenced count as playing
    Sleep(3500);
    gain.m_bAudible = true;
    const DWORD resuming = timeGetTime();
    sound.Update();
    const DWORD resumedAfter = timeGetTime();
    const float resumed = sound.GetPlayPosition();
    // Where it may resume, on the loop: from the position it played to
    // before the silence, the shortest silence on, over a stretch as wide as
    // the brackets leave open (to where it was stopped, the longest silence
    // on) and what it has played again since.
    const float length = 2.0f;
    const auto onLoop = [length](float seconds) {
        const float wrapped = std::fmod(seconds, length);
        return wrapped < 0.0f ? wrapped + length : wrapped;
    };
    const float earliest = onLoop(playedTo + (resuming - silenced) / 1000.0f);
    const float stretch = onLoop(silencedAt - playedTo) +
                          ((resumedAfter - silencing) - (resuming - silenced)) / 1000.0f + PlayedSince(resuming);
    // How far the resumed position lies outside that stretch.
    const float past = onLoop(resumed - earliest);
    const float outside = past <= stretch ? 0.0f : std::min(past - stretch, length - past);
    EXPECT_LT(outside, 0.25f) << "played to " << playedTo << ", silenced at " << silencedAt << ", resumed at "
                              << resumed << " (from " << earliest << " on, " << stretch << " s wide)";
    sound.Stop();
}

TEST_F(SoundObjectTest, AOneShotThatWouldHaveEndedStaysQuiet)
{
    SwitchGain gain;
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "LOOP.OGG", 1, true, false), S_OK);
    sound.SetDistanceGain(&gain);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    sound.Update();
    gain.m_bAudible = false;
    sound.Update();
    Sleep(2500);  // longer than the whole sound
    gain.m_bAudible = true;
    sound.Update();
    EXPECT_FALSE(sound.IsPlaying());
}

namespace
{
// Runs the per-frame step every 2 ms until the sound has been quiet for
// longer than it lasts and returns how often it played: the first start and
// every frame that started it again after it had ended by itself. A sound
// that keeps starting again is counted to eleven and no further.
int CountPlays(SoundObject& sound)
{
    int plays = sound.IsPlaying() ? 1 : 0;
    const DWORD quietMs = static_cast<DWORD>(sound.GetDuration() * 1000.0f) + 300;
    const DWORD start = GetTickCount();
    DWORD quietSince = start;
    while (plays <= 10 && GetTickCount() - start < TestCommon::kHangLimitMs)
    {
        const bool wasPlaying = sound.IsPlaying();
        sound.Update();
        if (sound.IsPlaying())
        {
            plays += wasPlaying ? 0 : 1;
            quietSince = GetTickCount();
        }
        else if (GetTickCount() - quietSince > quietMs)
            break;
        Sleep(2);
    }
    return plays;
}
}

TEST_F(SoundObjectTest, PlayBufferWithRepeatsPlaysThatManyTimes)
{
    struct Case { int repeats; int plays; };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}})
    {
        SoundObject sound;
        ASSERT_EQ(sound.Create(201, "", 0, false, false), S_OK);
        ASSERT_EQ(sound.PlayBuffer(c.repeats), S_OK);
        EXPECT_EQ(CountPlays(sound), c.plays) << "PlayBuffer(" << c.repeats << ")";
    }
    // A positional sound repeats the same way, from its start each time.
    SoundObject positional;
    ASSERT_EQ(positional.Create(201, "", 0, true, false), S_OK);
    ASSERT_EQ(positional.PlayBuffer(2), S_OK);
    EXPECT_EQ(CountPlays(positional), 2);
}

TEST_F(SoundObjectTest, StopEndsTheRepeatsToo)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(201, "", 0, false, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(3), S_OK);
    ASSERT_EQ(sound.Stop(), S_OK);
    // A stopped sound stays quiet: the next frames do not start it again.
    EXPECT_EQ(CountPlays(sound), 0);
}

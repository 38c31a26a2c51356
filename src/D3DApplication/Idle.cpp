// The idle poll of the message loop: the quit request of another instance,
// and in wallpaper mode the pause while a screensaver instance runs; plus
// the watch on the user's desktop picture. Each idle step and each frame
// note the main thread's progress for the instance claim.
#include "Engine/ScreensaverApp.h"

#include "Engine/Log.h"
#include "Engine/MusicPlayer.h"
#include "Engine/SoundObject.h"
#include "Engine/SystemUtils.h"

#include <mmsystem.h>

namespace
{
DWORD g_dwLastIdlePoll = 0;
bool g_bIdlePollStarted = false;
}  // namespace

void CScreensaverApp::OnFrameEnd()
{
    // The testing mode's loop has no idle steps: its frames are the
    // progress a new instance looks for.
    m_pInstanceClaim->Beat();
}

bool CScreensaverApp::TakeQuitRequest()
{
    return m_pInstanceClaim->TakeQuitRequest() ||
           (!m_pInstanceClaim->IsWatching() && m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0);
}

void CScreensaverApp::OnIdle()
{
    // A new instance tells this one from a frozen one by this.
    m_pInstanceClaim->Beat();
    // The claim's thread has seen the request; the new instance waits for
    // the shutdown, which lets go of the claim at its end.
    if (TakeQuitRequest())
        PostClose();

    if (!m_bWallpaperMode)
        return;
    const DWORD now = timeGetTime();
    if (!g_bIdlePollStarted)
    {
        g_bIdlePollStarted = true;
        g_dwLastIdlePoll = now;
    }
    if (now - g_dwLastIdlePoll <= 1000)
        return;

    if (m_bPausedByScreensaver && !m_bDeviceObjectsReady)
    {
        HANDLE mutex = OpenMutexA(SYNCHRONIZE, TRUE, "Quorvane Screensaver mutex");
        if (mutex)
            CloseHandle(mutex);
        else
        {
            // The screensaver has ended: resume without a jump in time.
            if (CTimer* timer = m_pGlobalTimer ? m_pGlobalTimer : GetGlobalTimer())
                timer->SetTime(timer->GetTime());
            m_bDeviceObjectsReady = true;
            if (m_bSoundsReady && GetSoundsInWallpaper() && m_bSoundsMuted)
            {
                SoundObject::ToggleMuteAll();
                m_bSoundsMuted = false;
            }
            if (m_pMusicPlayer && GetMusicInWallpaper() && m_bMusicMuted)
            {
                m_pMusicPlayer->ToggleMute();
                m_bMusicMuted = false;
            }
            m_bPausedByScreensaver = false;
            LogPrintf("Wallpaper resumed: the screensaver has ended\n");
        }
    }

    if (m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0 && m_bDeviceObjectsReady)
    {
        m_bDeviceObjectsReady = false;
        if (m_bSoundsReady && GetSoundsInWallpaper())
        {
            SoundObject::ToggleMuteAll();
            m_bSoundsMuted = true;
        }
        if (m_pMusicPlayer && GetMusicInWallpaper())
        {
            m_pMusicPlayer->ToggleMute();
            m_bMusicMuted = true;
        }
        m_bPausedByScreensaver = true;
        LogPrintf("Wallpaper paused while the screensaver runs\n");
    }
    g_dwLastIdlePoll = now;
}

bool CScreensaverApp::MonitorDesktopWallpaper()
{
    if (!m_hDesktopChangeEvent || WaitForSingleObject(m_hDesktopChangeEvent, 0) != WAIT_OBJECT_0)
        return false;
    if (m_hDesktopKey)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hDesktopChangeEvent, TRUE);
    std::string value;
    RegistryReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &value, false);
    const bool changed = value != m_strDesktopWallpaper;
    m_strDesktopWallpaper = value;
    return changed;
}

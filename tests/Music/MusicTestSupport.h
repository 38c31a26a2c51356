#pragma once
// Shared set-up of the music tests: a DirectSound device on a small window,
// and our stand-in library copied in as bass.dll when a test wants it.

#include "Engine/SoundDevice.h"

#include <gtest/gtest.h>

#include <windows.h>

class SoundDeviceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hWnd = CreateWindowA("STATIC", "music", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(InitDirectSound(m_hWnd), S_OK);
        DeleteFileA("bass.dll");
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        DestroyWindow(m_hWnd);
        DeleteFileA("bass.dll");
    }
    static void InstallLibrary(const char* path) { ASSERT_TRUE(CopyFileA(path, "bass.dll", FALSE)); }

    HWND m_hWnd = nullptr;
};

// Waits up to the time given for a condition, polling every 20 ms.
template <class F> bool WaitFor(DWORD milliseconds, F condition)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(20);
    }
    return true;
}

#pragma once
// A DirectSound device on a small window of its own, made before each test
// and released after it.

#include "Engine/SoundDevice.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace TestCommon
{
class CSoundDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hWnd = CreateWindowA("STATIC", "sound", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(InitDirectSound(m_hWnd), S_OK);
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        DestroyWindow(m_hWnd);
    }

    HWND m_hWnd = nullptr;
};
}  // namespace TestCommon

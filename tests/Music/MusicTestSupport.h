#pragma once
// Shared set-up of the music tests: a DirectSound device on a small window,
// and our stand-in library copied in as bass.dll when a test wants it.

#include "Engine/SoundDevice.h"
#include "SoundDeviceFixture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <windows.h>

class SoundDeviceFixture : public TestCommon::CSoundDeviceTest
{
protected:
    void SetUp() override
    {
        CSoundDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        DeleteFileA("bass.dll");
    }
    void TearDown() override
    {
        CSoundDeviceTest::TearDown();
        DeleteFileA("bass.dll");
    }
    static void InstallLibrary(const char* path) { ASSERT_TRUE(CopyFileA(path, "bass.dll", FALSE)); }
};

using TestCommon::WaitFor;

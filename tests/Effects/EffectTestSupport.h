#pragma once
// Shared pieces of the effect tests: compiling a description text, log text
// without time stamps, and a fixture with a real device handed to the
// render-state manager.

#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The log text since the watch was made, with the time stamp
// "hh:mm:ss:mmmm - " taken off the start of every line.
inline std::string LogTextWithoutStamps(const LogWatch& watch)
{
    std::string text = watch.Text(), out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size();)
    {
        if (lineStart && text.size() - i >= 16 && text[i + 2] == ':' && text[i + 5] == ':' &&
            text[i + 8] == ':' && text.compare(i + 13, 3, " - ") == 0)
            i += 16;
        lineStart = false;
        char c = text[i++];
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// The result of compiling one text into a fresh effect.
struct CompileResult
{
    bool bResult = false;
    Effect effect;
    std::vector<std::string> messages;
};

inline CompileResult CompileEffect(const std::string& text)
{
    CompileResult r;
    EffectLoader loader;
    r.bResult = loader.LoadFromMemory(text.data(), text.size(), &r.effect);
    r.messages = loader.GetMessages();
    return r;
}

// A description of one effect "Test" with one technique "T" of one pass
// holding the given elements.
inline std::string OnePass(const std::string& passBody)
{
    return "<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>" + passBody +
           "</Pass></Technique></Effect>";
}

// The bytes of a storage file (a built-in resource of the test program).
inline std::string ReadStorageFile(const char* name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file)
        return std::string();
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), file->GetSize());
    storage->Close(file);
    return bytes;
}

// A windowed device on a hidden window, given to the render-state manager
// for the test and taken back afterwards.
class EffectDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, m_Device.Create(64, 64)) << m_Device.GetError();
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
    }
    void TearDown() override
    {
        CRenderStateManager::Instance()->SetDevice(nullptr);
        m_Device.Release();
    }
    IDirect3DDevice9* Device() const { return m_Device.GetDevice(); }

    TestCommon::CTestDevice m_Device;
};

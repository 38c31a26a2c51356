#pragma once
// Effect files written into folders of the working folder and read through
// disk storages joined in a meta storage, so a test decides which files
// exist and in which order the storage lists them.

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/Storage.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A small description: the name, condition textures and one technique with
// one render state.
inline std::string EffectXml(const std::string& name, const std::vector<std::string>& textures,
                             const std::string& technique = "T")
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name + "</Name>\n  <Condition>\n";
    for (const std::string& texture : textures)
        xml += "    <Texture Type=\"2D\">" + texture + "</Texture>\n";
    xml += "  </Condition>\n  <Technique><Name>" + technique +
           "</Name><Pass><RenderState State=\"ZEnable\" Value=\"TRUE\"/></Pass></Technique>\n</Effect>\n";
    return xml;
}

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EffectManager::DestroyInstance();
        AddFolder("fx1");
        AddFolder("fx2");
    }
    void TearDown() override { EffectManager::DestroyInstance(); }

    void AddFolder(const std::string& path)
    {
        MakeEmptyTestFolder(path);
        m_Folders.emplace_back(std::make_unique<Storage::CDiskStorage>());
        m_Folders.back()->SetRoot(path.c_str());
        m_Storage.AddStorage(m_Folders.back().get(), false);
    }
    // Writes into the first folder, or the one given (0 or 1).
    static void Write(const std::string& file, const std::string& text, int folder = 0)
    {
        ASSERT_TRUE(WriteTestFile((folder == 0 ? "fx1\\" : "fx2\\") + file, text));
    }
    EffectManager* Manager() { return EffectManager::Instance(&m_Storage); }

    Storage::CMetaStorage m_Storage;
    std::vector<std::unique_ptr<Storage::CDiskStorage>> m_Folders;
};

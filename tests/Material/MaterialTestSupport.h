#pragma once
// A device, an effect library written into a folder of the working folder,
// and small builders of effect descriptions for the material tests.

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"

#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MaterialTesting
{
// One pass: its elements as XML text.
inline std::string PassXml(const std::string& body = "")
{
    return "<Pass>" + body + "</Pass>";
}

inline std::string TechniqueXml(const std::string& name, const std::vector<std::string>& passes)
{
    std::string xml = "<Technique><Name>" + name + "</Name>";
    for (const std::string& pass : passes)
        xml += pass;
    return xml + "</Technique>";
}

inline std::string EffectXml(const std::string& name, const std::vector<std::string>& textures,
                             const std::string& techniques)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n<Name>" + name + "</Name>\n<Condition>";
    for (const std::string& texture : textures)
        xml += "<Texture Type=\"2D\">" + texture + "</Texture>";
    return xml + "</Condition>\n" + techniques + "\n</Effect>\n";
}

// A render state of a pass.
inline std::string State(const std::string& state, const std::string& value)
{
    return "<RenderState State=\"" + state + "\" Value=\"" + value + "\"/>";
}

// Declares a variable through a vertex-shader constant of that type.
inline std::string Constant(const std::string& type, const std::string& variable, int arraySize = -1)
{
    std::string xml = "<VertexShaderConstant Type=\"" + type + "\" Value=\"Variable:" + variable + "\"";
    if (arraySize >= 0)
        xml += " ArraySize=\"" + std::to_string(arraySize) + "\"";
    return xml + "/>";
}

// A stage whose texture is a variable.
inline std::string TextureStage(const std::string& variable)
{
    return "<Stage><Texture Value=\"Variable:" + variable + "\"/></Stage>";
}

class MaterialFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EffectManager::DestroyInstance();
        ASSERT_EQ(S_OK, m_Device.Create(64, 64)) << m_Device.GetError();
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
        MakeEmptyTestFolder("fx");
        m_Folder.SetRoot("fx");
        m_Storage.AddStorage(&m_Folder, false);
    }
    void TearDown() override
    {
        m_Materials.clear();
        EffectManager::DestroyInstance();
        CRenderStateManager* states = CRenderStateManager::Instance();
        for (DWORD i = 0; i < CRenderStateManager::kMaxLights; ++i)
            states->LightEnable(i, FALSE);
        states->SetLightManager(nullptr);
        ReleaseNormalizationCubeMap();
        states->SetDevice(nullptr);
        m_Device.Release();
    }

    // Writes an effect file; files are listed in name order.
    static void Write(const std::string& file, const std::string& text)
    {
        ASSERT_TRUE(WriteTestFile("fx\\" + file, text));
    }
    // The manager over the test folder; made on the first call, so write
    // the files first.
    EffectManager* Manager() { return EffectManager::Instance(&m_Storage); }

    // A default material owned by the fixture, with the maps given present.
    Material* Make(const std::string& name, const std::vector<int>& maps = {})
    {
        Manager();
        m_Materials.emplace_back(std::make_unique<Material>());
        Material* material = m_Materials.back().get();
        material->SetName(name);
        for (int id : maps)
            material->SetMapPresent(id, true);
        return material;
    }
    Material* Adopt(Material* material)
    {
        m_Materials.emplace_back(material);
        return material;
    }

    static EffectVariablePtr Variable(Technique* technique, const std::string& name)
    {
        return technique ? technique->FindVariable(name) : nullptr;
    }

    // Puts a light into a device slot through the state manager.
    void EnableLight(DWORD slot, float x, float y, float z)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
        light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Position = {x, y, z};
        light.Range = 100.0f;
        light.Attenuation0 = 1.0f;
        light.Attenuation1 = 0.5f;
        light.Attenuation2 = 0.25f;
        CRenderStateManager* states = CRenderStateManager::Instance();
        ASSERT_EQ(S_OK, states->SetLight(slot, &light));
        ASSERT_EQ(S_OK, states->LightEnable(slot, TRUE));
    }

    TestCommon::CTestDevice m_Device;
    Storage::CDiskStorage m_Folder;
    Storage::CMetaStorage m_Storage;
    std::vector<std::unique_ptr<Material>> m_Materials;
};
}  // namespace MaterialTesting

#pragma once
// The clockwork application over the real scene pack, on a device of the
// test's own: the test folder and its "effects" folder as storages, the
// effect manager, the shipped tuning file read, and the application given
// the device in place of its own start-up. The tests that load the real
// pack (it is large: once per test program) share this set-up and its
// tear-down, which releases the engine's managers before the device.

#include "Tickwell.h"

#include "Engine/BufferManager.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"
#include "TestDevice.h"

#include <memory>

namespace TestCommon
{
// The application with a test device in place of its own start-up; the
// loading screen is not drawn.
class CTestTickwell : public Tickwell
{
public:
    CTestTickwell() : Tickwell("") {}
    ~CTestTickwell() override
    {
        ReleaseSceneDeviceObjects();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        // The device belongs to the test.
        m_pd3dDevice = nullptr;
    }
    void Prepare(IDirect3DDevice9* device)
    {
        m_pd3dDevice = device;
        m_pRenderStateManager = CRenderStateManager::Instance();
    }
    void OnLoadingProgress(int32_t, int32_t) override {}
    float GetAppTime() { return static_cast<float>(m_AppClock.GetTime()); }
};

class CSceneTestRig
{
public:
    ~CSceneTestRig()
    {
        m_pApp.reset();
        // What the scene left in the engine's managers goes before the device.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        EffectManager::DestroyInstance();
        CRenderStateManager::Instance()->NotifyLostDevice();
        if (m_bStorages)
        {
            Storage::CMainStorage::Instance()->RemoveStorage(&m_Here);
            Storage::CMainStorage::Instance()->RemoveStorage(&m_Effects);
        }
        CRenderStateManager::Instance()->SetDevice(nullptr);
        m_Device.Release();
    }

    // Everything up to loading the scene, which the test does itself (with
    // LoadScene on the application); false when the device cannot be made
    // or the tuning file read (GetError says which).
    bool Create(UINT width, UINT height)
    {
        if (FAILED(m_Device.Create(width, height)))
        {
            m_strError = "device: " + m_Device.GetError();
            return false;
        }
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
        m_Here.SetRoot(".");
        m_Effects.SetRoot("effects");
        Storage::CMainStorage::Instance()->AddStorage(&m_Here, false);
        Storage::CMainStorage::Instance()->AddStorage(&m_Effects, false);
        m_bStorages = true;
        EffectManager::Instance(Storage::CMainStorage::Instance());
        m_pApp = std::make_unique<CTestTickwell>();
        if (!m_pApp->GetTuning().LoadFile("Tuning.txt", 2))
        {
            m_strError = "Tuning.txt could not be read";
            return false;
        }
        m_pApp->Prepare(m_Device.GetDevice());
        // The program binds the depth bias of the extra passes to its tuning
        // value at start-up; per-light materials draw their light passes
        // with it.
        SetMultipassDepthBias(*m_pApp->GetTuning().GetFloat("MultipassDepthBias", -0.00001f));
        return true;
    }

    CTestTickwell& App() { return *m_pApp; }
    IDirect3DDevice9* Device() const { return m_Device.GetDevice(); }
    CTestDevice& TestDevice() { return m_Device; }
    const std::string& GetError() const { return m_strError; }

private:
    CTestDevice m_Device;
    Storage::CDiskStorage m_Here;
    Storage::CDiskStorage m_Effects;
    bool m_bStorages = false;
    std::unique_ptr<CTestTickwell> m_pApp;
    std::string m_strError;
};
}  // namespace TestCommon

// The application's shutdown of the device layer: the pools are destroyed,
// every device object is told of the device loss, the objects are deleted,
// and then nothing may hold the device any more. A pool left alive is
// destroyed at process exit, after the render-state manager, without
// touching it.

#include "Engine/BufferManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"

#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// Kept until process exit on purpose.
std::shared_ptr<CManagedVertexBuffer> g_LeftAtExit;
}

TEST(DeviceShutdown, DeletingDeviceObjectsLetsTheDeviceGo)
{
    CTestDevice test;
    ASSERT_TRUE(test.Create(64, 64, true)) << test.Error();
    IDirect3DDevice9* device = test.Device();
    Manager()->SetDevice(device);

    auto vertices = CVertexBufferManager::Instance()->CreateBuffer(256, D3DFVF_XYZ, 0, D3DPOOL_DEFAULT, false, "v");
    auto indices = CIndexBufferManager::Instance()->CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "i");
    ASSERT_NE(nullptr, vertices->GetBuffer());
    ASSERT_NE(nullptr, indices->GetBuffer());
    auto shared = std::make_unique<CRenderToTexture>();
    auto own = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(S_OK, shared->Create(device, true, 32, 32, false, false, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8));
    ASSERT_EQ(S_OK, own->Create(device, true, 32, 32, false, false, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8));
    ASSERT_EQ(S_OK, own->BeginRender());
    RefPtr<CManagedTexture> texture(new CManagedTexture(16, 16, 0, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET,
                                                        D3DPOOL_DEFAULT));
    ASSERT_NE(nullptr, texture->GetTexture());

    // What the application's DeleteDeviceObjects does.
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    Manager()->NotifyLostDevice();
    EXPECT_EQ(0u, CRenderToTexture::GetDepthSurfaceCacheSize());
    EXPECT_EQ(nullptr, vertices->GetBuffer());  // orphaned slices stay harmless

    shared.reset();
    own.reset();
    texture = RefPtr<CManagedTexture>();
    Manager()->SetDevice(nullptr);
    device->AddRef();
    test.Destroy();
    EXPECT_EQ(0u, device->Release());
}

TEST(DeviceShutdown, APoolAliveAtExitIsDestroyedSafely)
{
    // The device and its window stay too: what is checked is the pool's own
    // destruction, not a device torn down while the process ends.
    CTestDevice* test = new CTestDevice;
    ASSERT_TRUE(test->Create(32, 32, true)) << test->Error();
    Manager()->SetDevice(test->Device());
    g_LeftAtExit = CVertexBufferManager::Instance()->CreateBuffer(64, D3DFVF_XYZ, 0, D3DPOOL_MANAGED, false, "exit");
    ASSERT_NE(nullptr, g_LeftAtExit->GetBuffer());
    Manager()->SetDevice(nullptr);
    // The program ends with the pool, its buffer and the slice alive.
}

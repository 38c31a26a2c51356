#pragma once

#include "Engine/RenderStateManager.h"
#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

// A test suite sharing one real device, made once for the suite; each test
// starts with that device handed to the render-state manager.
template <UINT Width = 64, UINT Height = 64, bool AutoDepthStencil = true>
class CDeviceSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pDevice = new CTestDevice;
        s_pDevice->Create(Width, Height, AutoDepthStencil);
    }
    static void TearDownTestSuite()
    {
        CRenderStateManager::Instance()->SetDevice(nullptr);
        delete s_pDevice;
        s_pDevice = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, Device()) << s_pDevice->Error();
        CRenderStateManager::Instance()->SetDevice(Device());
    }
    static IDirect3DDevice9* Device() { return s_pDevice->Device(); }

    static inline CTestDevice* s_pDevice = nullptr;
};

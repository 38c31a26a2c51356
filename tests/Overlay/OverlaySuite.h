#pragma once
// A device suite whose device objects (the buffer pools among them) let go
// of their Direct3D resources before the suite's device is destroyed, so
// that the next suite's device starts with fresh buffers.

#include "DeviceSuite.h"

#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"

template <UINT Width = 64, UINT Height = 64>
class COverlaySuite : public CDeviceSuite<Width, Height>
{
protected:
    static void TearDownTestSuite()
    {
        CRenderStateManager::Instance()->NotifyLostDevice();
        CDeviceSuite<Width, Height>::TearDownTestSuite();
    }
};

// An overlay suite with the test font ("NEWFONT.FNT" from the program's
// resources) loaded once for all its tests.
template <UINT Width = 64, UINT Height = 64>
class CFontOverlaySuite : public COverlaySuite<Width, Height>
{
protected:
    static void SetUpTestSuite()
    {
        CDeviceSuite<Width, Height>::SetUpTestSuite();
        CRenderStateManager::Instance()->SetDevice(CDeviceSuite<Width, Height>::Device());
        s_pFont = new PackedFont;
        s_pFont->LoadFromResource("NEWFONT.FNT");
    }
    static void TearDownTestSuite()
    {
        delete s_pFont;
        s_pFont = nullptr;
        COverlaySuite<Width, Height>::TearDownTestSuite();
    }
    static inline PackedFont* s_pFont = nullptr;
};

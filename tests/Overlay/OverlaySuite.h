#pragma once
// A device suite whose device objects (the buffer pools among them) let go
// of their Direct3D resources before the suite's device is destroyed, so
// that the next suite's device starts with fresh buffers.

#include "DeviceSuite.h"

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

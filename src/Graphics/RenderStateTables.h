#pragma once
// The states the render-state manager assumes after SetDevice, and the
// names its self-test prints.

#include <d3d9.h>

#include <cstddef>

namespace RenderStateTables
{
struct TStateValue
{
    D3DRENDERSTATETYPE State;
    DWORD Value;
    // The table's value is not what Direct3D documents for a fresh device;
    // the device's own value is taken for the cache instead of sending it.
    bool bTakeFromDevice;
};

// The 69 render states of the default table, in table order.
extern const TStateValue kDefaultRenderStates[];
extern const size_t kDefaultRenderStateCount;

// Default texture-stage value of one stage; false for types the table does
// not write (D3DTSS_CONSTANT and the unused numbers).
bool DefaultTextureStageState(unsigned stage, unsigned type, DWORD* value, bool* takeFromDevice);
// Default sampler value; false for types the table does not write.
bool DefaultSamplerState(unsigned type, DWORD* value, bool* takeFromDevice);

// The 17 texture-stage types the self-test draws (1 to 11, 22 to 24, 26 to 28).
extern const D3DTEXTURESTAGESTATETYPE kSelfTestStageTypes[];
extern const size_t kSelfTestStageTypeCount;

// Names of the self-test messages; an empty text for a number not listed.
const char* SelfTestRenderStateName(unsigned state);
const char* SelfTestStageStateName(unsigned type);
}

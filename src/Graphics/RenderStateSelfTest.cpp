// A check of the state cache against the device: random states are set
// through the cache, with random save levels opened and closed, and the
// device's values are read back after every step.

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "RenderStateTables.h"

#include <cstring>
#include <random>

namespace
{
using Rng = std::mt19937;

// Both bounds are inclusive and lo must not exceed hi, so Uniform(rng, 0, 9) == 0 comes up about
// once in ten draws.
unsigned Uniform(Rng& rng, unsigned lo, unsigned hi)
{
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
}

// Direct3D takes float states as a DWORD holding the float's bits, so the bits are copied and not
// the number converted: 1.0f must arrive as 0x3F800000, not as 1. The draw lies between 0 and 100,
// so it is never negative, infinite or NaN.
DWORD FloatBits(Rng& rng)
{
    float f = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
    DWORD bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// A value that fits the render state's kind.
DWORD RandomRenderStateValue(Rng& rng, unsigned state)
{
    switch (state)
    {
    // The ranges follow the Direct3D enumerations. Those that start at 1, such as the fill, shade,
    // cull and compare modes, have no member 0, so the draw must not return it.
    case D3DRS_ZENABLE: return Uniform(rng, 0, 2);
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_CULLMODE: return Uniform(rng, 1, 3);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: return Uniform(rng, 1, 13);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: return Uniform(rng, 1, 8);
    case D3DRS_ALPHAREF:
    case D3DRS_STENCILREF: return Uniform(rng, 0, 255);
    case D3DRS_FOGCOLOR:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_MULTISAMPLEMASK: return Uniform(rng, 0, 0xFFFFFFFFu);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_VERTEXBLEND: return Uniform(rng, 0, 3);
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
    case D3DRS_DEPTHBIAS: return FloatBits(rng);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: return Uniform(rng, 0, 2);
    // One bit for each of six clip planes: 63 turns them all on.
    case D3DRS_CLIPPLANEENABLE: return Uniform(rng, 0, 63);
    case D3DRS_COLORWRITEENABLE: return Uniform(rng, 0, 15);
    case D3DRS_BLENDOP: return Uniform(rng, 1, 5);
    default:
        // The eight wrap states are numbered in one run, so a range test covers them. Their value
        // is a mask of four coordinate bits, hence 0 to 15.
        if (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7)
            return Uniform(rng, 0, 15);
        // States without a case of their own land here too: D3DRS_DEBUGMONITORTOKEN and
        // D3DRS_PATCHEDGESTYLE are drawn as 0 or 1. A state added to the default table needs a
        // case above if 0 and 1 do not suit it.
        return Uniform(rng, 0, 1);  // switches
    }
}

DWORD RandomStageValue(Rng& rng, unsigned type)
{
    switch (type)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return Uniform(rng, 1, 26);
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET: return FloatBits(rng);
    // Plain coordinate set numbers. The generation flags in the upper half of the value are not
    // drawn.
    case D3DTSS_TEXCOORDINDEX: return Uniform(rng, 0, 7);
    case D3DTSS_TEXTURETRANSFORMFLAGS: return Uniform(rng, 0, 4);
    default: return Uniform(rng, 0, 5);  // arguments
    }
}

std::string Int(DWORD v)
{
    // The cast makes large values print as negative: 0xFFFFFFFF appears in the log as -1.
    return FormatString("%i", static_cast<int>(v));
}
}

// Returns the number of mismatches found, and 0 as well when there is no device to test. The seed
// fixes the sequence of draws, so a failing run can be repeated with the same arguments. States
// set while no save level is open are left on the device at the end.
unsigned CRenderStateManager::RunSelfTest(unsigned passes, unsigned steps, unsigned seed)
{
    using namespace RenderStateTables;
    if (!m_pDevice)
        return 0;
    Rng rng(seed);
    unsigned errors = 0;
    unsigned depth = 0;

    // Reads the same state from the device and from the manager's own getter. A mismatch is
    // counted and logged but does not end the run, so one wrong state can be reported again after
    // later pops.
    auto checkRenderState = [&](unsigned state) {
        DWORD deviceValue = 0;
        m_pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &deviceValue);
        DWORD cached = GetRenderState(static_cast<D3DRENDERSTATETYPE>(state));
        if (deviceValue != cached)
        {
            ++errors;
            LogPrintf("Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                      SelfTestRenderStateName(state), Int(cached).c_str(), Int(deviceValue).c_str());
        }
    };
    auto checkStageState = [&](unsigned stage, unsigned type) {
        DWORD deviceValue = 0;
        auto t = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
        m_pDevice->GetTextureStageState(stage, t, &deviceValue);
        DWORD cached = GetTextureStageState(stage, t);
        if (deviceValue != cached)
        {
            ++errors;
            LogPrintf("Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                      stage, SelfTestStageStateName(type), Int(cached).c_str(), Int(deviceValue).c_str());
        }
    };

    for (unsigned pass = 0; pass < passes; ++pass)
    {
        for (unsigned step = 0; step < steps; ++step)
        {
            if (Uniform(rng, 0, 1))
            {
                // The same four stages that the full check after a pop walks through.
                unsigned stage = Uniform(rng, 0, 3);
                unsigned type = kSelfTestStageTypes[Uniform(rng, 0, kSelfTestStageTypeCount - 1)];
                SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                     RandomStageValue(rng, type));
                checkStageState(stage, type);
            }
            else
            {
                // Drawing from the default table, not from the range of state numbers, keeps to
                // states that have a name for the log.
                unsigned state = kDefaultRenderStates[Uniform(rng, 0, kDefaultRenderStateCount - 1)].State;
                SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), RandomRenderStateValue(rng, state));
                checkRenderState(state);
            }
        }
        // About one pass in ten touches the save levels, half of those asking for a pop and half
        // for a push. A pop drawn at depth 0 and a push drawn at depth 9 do nothing, so pushes and
        // pops stay balanced.
        if (Uniform(rng, 0, 9) == 0)
        {
            if (Uniform(rng, 0, 1))
            {
                if (depth > 0)
                {
                    PopStates();
                    --depth;
                    // Everything the pop wrote back must have reached the device.
                    for (size_t i = 0; i < kDefaultRenderStateCount; ++i)
                        checkRenderState(kDefaultRenderStates[i].State);
                    for (unsigned stage = 0; stage < 4; ++stage)
                        for (size_t i = 0; i < kSelfTestStageTypeCount; ++i)
                            checkStageState(stage, kSelfTestStageTypes[i]);
                }
            }
            else if (depth < 9)
            {
                PushStates();
                ++depth;
            }
        }
    }
    // Closes the levels still open, without comparing states again. With depth 2 the test sees 2,
    // 1 and 0 and pops twice. The last decrement wraps the unsigned counter, so depth must not be
    // used after the loop.
    while (depth-- > 0)
        PopStates();
    return errors;
}

/*
 * Supplies the constant start values for the render-state cache and the texts for its self-test
 * messages. Render states are listed in an array to be walked, while texture-stage and sampler
 * defaults are computed by a switch from the type, and for stages also from the stage number. A
 * flag beside each value tells whether the device's own value is to be used instead. The name
 * lookups find a number's position in a table and take the text at the same position of a second
 * array, so the order of each pair must be changed together.
 */
#include "RenderStateTables.h"

namespace RenderStateTables
{
namespace
{
constexpr DWORD kOne = 0x3F800000;  // the bits of 1.0f
}

// Float states are entered as bit patterns, integer states as plain numbers. Where the flag is
// true the Value column is not what takes effect: D3DRS_FOGSTART lists 1.0f, but the device keeps
// its 0.0. A new row needs a text at the same position in SelfTestRenderStateName.
const TStateValue kDefaultRenderStates[] = {
    {D3DRS_ZENABLE, 1, false},
    {D3DRS_FILLMODE, 3, false},
    {D3DRS_SHADEMODE, 2, false},
    {D3DRS_ZWRITEENABLE, 1, false},
    {D3DRS_ALPHATESTENABLE, 0, false},
    {D3DRS_LASTPIXEL, 1, false},
    {D3DRS_SRCBLEND, 2, false},
    {D3DRS_DESTBLEND, 1, false},
    {D3DRS_CULLMODE, 3, false},
    {D3DRS_ZFUNC, 4, false},
    {D3DRS_ALPHAREF, 0, false},
    {D3DRS_ALPHAFUNC, 8, false},
    {D3DRS_DITHERENABLE, 0, false},
    {D3DRS_ALPHABLENDENABLE, 0, false},
    {D3DRS_FOGENABLE, 0, false},
    {D3DRS_SPECULARENABLE, 0, false},
    {D3DRS_FOGCOLOR, 0, false},
    {D3DRS_FOGTABLEMODE, 0, false},
    {D3DRS_FOGSTART, kOne, true},  // Direct3D: 0.0
    {D3DRS_FOGEND, kOne, false},
    {D3DRS_FOGDENSITY, kOne, false},
    {D3DRS_DEPTHBIAS, 0, false},
    {D3DRS_RANGEFOGENABLE, 0, false},
    {D3DRS_STENCILENABLE, 0, false},
    {D3DRS_STENCILFAIL, 1, false},
    {D3DRS_STENCILZFAIL, 1, false},
    {D3DRS_STENCILPASS, 1, false},
    {D3DRS_STENCILFUNC, 8, false},
    {D3DRS_STENCILREF, 0, false},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, false},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, false},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, false},
    {D3DRS_WRAP0, 0, false},
    {D3DRS_WRAP1, 0, false},
    {D3DRS_WRAP2, 0, false},
    {D3DRS_WRAP3, 0, false},
    {D3DRS_WRAP4, 0, false},
    {D3DRS_WRAP5, 0, false},
    {D3DRS_WRAP6, 0, false},
    {D3DRS_WRAP7, 0, false},
    {D3DRS_CLIPPING, 1, false},
    {D3DRS_LIGHTING, 1, false},
    {D3DRS_AMBIENT, 0, false},
    {D3DRS_FOGVERTEXMODE, 0, false},
    {D3DRS_COLORVERTEX, 1, false},
    {D3DRS_LOCALVIEWER, 1, false},
    {D3DRS_NORMALIZENORMALS, 0, false},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1, false},
    {D3DRS_SPECULARMATERIALSOURCE, 2, false},
    {D3DRS_AMBIENTMATERIALSOURCE, 0, false},
    {D3DRS_EMISSIVEMATERIALSOURCE, 0, false},
    {D3DRS_VERTEXBLEND, 0, false},
    {D3DRS_CLIPPLANEENABLE, 0, false},
    {D3DRS_POINTSIZE, kOne, false},
    {D3DRS_POINTSIZE_MIN, kOne, false},
    {D3DRS_POINTSPRITEENABLE, 0, false},
    {D3DRS_POINTSCALEENABLE, 0, false},
    {D3DRS_POINTSCALE_A, kOne, false},
    {D3DRS_POINTSCALE_B, kOne, true},  // Direct3D: 0.0
    {D3DRS_POINTSCALE_C, kOne, true},  // Direct3D: 0.0
    {D3DRS_MULTISAMPLEANTIALIAS, 1, false},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, false},
    {D3DRS_PATCHEDGESTYLE, 0, false},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, false},
    {D3DRS_POINTSIZE_MAX, 0, true},  // Direct3D: 64.0
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0, false},
    {D3DRS_COLORWRITEENABLE, 0xF, false},
    {D3DRS_TWEENFACTOR, 0, false},
    {D3DRS_BLENDOP, 1, false},
};
// Other units see the array without its length, so the count has to be exported from here, where
// sizeof knows the full type.
const size_t kDefaultRenderStateCount = sizeof(kDefaultRenderStates) / sizeof(kDefaultRenderStates[0]);
// Stops the build when a row is added or removed, as a reminder to change the names too. It cannot
// notice two rows that were swapped.
static_assert(sizeof(kDefaultRenderStates) / sizeof(kDefaultRenderStates[0]) == 69);

// On false, value is left as it was, so the caller must test the result before using it.
// takeFromDevice is written in either case, and is false for each stage type.
bool DefaultTextureStageState(unsigned stage, unsigned type, DWORD* value, bool* takeFromDevice)
{
    *takeFromDevice = false;
    switch (type)
    {
    // Stage 0 multiplies its two arguments and the later stages are off. A disabled colour
    // operation at stage 1 ends the texture cascade there.
    case D3DTSS_COLOROP:
        *value = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        return true;
    // Stage 0 takes alpha from its first argument alone, which by the case below is the texture.
    case D3DTSS_ALPHAOP:
        *value = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        return true;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        *value = D3DTA_TEXTURE;
        return true;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
        *value = D3DTA_CURRENT;
        return true;
    // Zero serves both kinds here: it is the bit pattern of 0.0f for the bump values and the
    // disabled setting for the transform flags.
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        *value = 0;
        return true;
    // Each stage reads the coordinate set of its own number, so stage 3 starts with set 3.
    case D3DTSS_TEXCOORDINDEX:
        *value = stage;
        return true;
    default:
        return false;
    }
}

// There is no sampler number among the parameters because the defaults are the same for each
// sampler. As with the stages, value is not written when the result is false.
bool DefaultSamplerState(unsigned type, DWORD* value, bool* takeFromDevice)
{
    *takeFromDevice = false;
    switch (type)
    {
    // The one number fits both groups: 1 is D3DTADDRESS_WRAP for the address modes and
    // D3DTEXF_POINT for the filters.
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
        *value = 1;
        return true;
    // For D3DSAMP_MIPFILTER zero is D3DTEXF_NONE, so mipmapping starts switched off.
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MIPFILTER:
    case D3DSAMP_MIPMAPLODBIAS:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_SRGBTEXTURE:
    case D3DSAMP_ELEMENTINDEX:
    case D3DSAMP_DMAPOFFSET:
        *value = 0;
        return true;
    // The only case that sets the flag. The value is filled in all the same, so the flag has to be
    // looked at before the value is sent.
    case D3DSAMP_MAXANISOTROPY:
        // The table holds the bits of 1.0f in an integer state; sending that
        // would ask for the highest anisotropy. The device's 1 is kept.
        *value = kOne;
        *takeFromDevice = true;
        return true;
    default:
        return false;
    }
}

// The order is that of the texts in SelfTestStageStateName. The self-test draws an index up to the
// count minus one, so the list must not be empty.
const D3DTEXTURESTAGESTATETYPE kSelfTestStageTypes[] = {
    D3DTSS_COLOROP,      D3DTSS_COLORARG1,      D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,    D3DTSS_ALPHAARG2,      D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,   D3DTSS_TEXCOORDINDEX,  D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0,
    D3DTSS_RESULTARG,
};
const size_t kSelfTestStageTypeCount = sizeof(kSelfTestStageTypes) / sizeof(kSelfTestStageTypes[0]);

// Finds the state's row and returns the text at the same index: D3DRS_FILLMODE is row 1 and gives
// "FillMode". The text is static, so the caller does not free it.
const char* SelfTestRenderStateName(unsigned state)
{
    static const char* const kNames[] = {
        "ZEnable", "FillMode", "ShadeMode", "ZWriteEnable", "AlphaTestEnable", "LastPixel",
        "SrcBlend", "DestBlend", "CullMode", "ZFunc", "AlphaRef", "AlphaFunc", "DitherEnable",
        "AlphaBlendEnable", "FogEnable", "SpecularEnable", "FogColor", "FogTableMode",
        "FogStart", "FogEnd", "FogDensity", "DepthBias", "RangeFogEnable", "StencilEnable",
        "StencilFail", "StencilZFail", "StencilPass", "StencilFunc", "StencilRef",
        "StencilMask", "StencilWriteMask", "TextureFactor", "Wrap0", "Wrap1", "Wrap2", "Wrap3",
        "Wrap4", "Wrap5", "Wrap6", "Wrap7", "Clipping", "Lighting", "Ambient", "FogVertexMode",
        "ColorVertex", "LocalViewer", "NormalizeNormals", "DiffuseMaterialSource",
        "SpecularMaterialSource", "AmbientMaterialSource", "EmissiveMaterialSource",
        "VertexBlend", "ClipPlaneEnable", "PointSize", "PointSizeMin", "PointSpriteEnable",
        "PointScaleEnable", "PointScaleA", "PointScaleB", "PointScaleC",
        "MultiSampleAntialias", "MultiSampleMask", "PatchEdgeStyle", "DebugMonitorToken",
        "PointSizeMax", "IndexedVertexBlendEnable", "ColorWriteEnable", "TweenFactor",
        "BlendOp",
    };
    // The loop below is bounded by the state table, not by this array, so equal lengths keep
    // kNames[i] in range.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 69);
    for (size_t i = 0; i < kDefaultRenderStateCount; ++i)
        if (static_cast<unsigned>(kDefaultRenderStates[i].State) == state)
            return kNames[i];
    // An empty text, not null, so the result can go straight to a %s.
    return "";
}

// The type numbers have gaps, so they cannot index the names directly and the position is searched
// for. D3DTSS_ALPHAOP stands at index 3 and gives "AlphaOp".
const char* SelfTestStageStateName(unsigned type)
{
    static const char* const kNames[] = {
        "ColorOp", "ColorArg1", "ColorArg2", "AlphaOp", "AlphaArg1", "AlphaArg2",
        "BumpEnvMat00", "BumpEnvMat01", "BumpEnvMat10", "BumpEnvMat11", "TexCoordIndex",
        "BumpEnvLScale", "BumpEnvLOffset", "TextureTransformFlags", "ColorArg0", "AlphaArg0",
        "ResultArg",
    };
    // The loop runs to kSelfTestStageTypeCount, so that list must keep 17 entries as well.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 17);
    for (size_t i = 0; i < kSelfTestStageTypeCount; ++i)
        if (static_cast<unsigned>(kSelfTestStageTypes[i]) == type)
            return kNames[i];
    return "";
}
}

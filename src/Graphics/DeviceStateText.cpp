// Names of device states and texts of their values, as the device-state
// dump writes them.

#include "Engine/DeviceStateDump.h"

#include "Engine/FormatString.h"

#include <d3dx9.h>

#include <cstring>
#include <initializer_list>

namespace
{
// One row of a lookup table: a raw Direct3D number and the text the dump prints for it. Names are
// plain pointers to string literals, so a row owns nothing and can be copied freely.
struct TName
{
    DWORD dwValue;
    const char* szName;
};

using NameList = std::initializer_list<TName>;

// The name of the value in the list; empty when the list lacks it.
std::string Lookup(NameList list, DWORD value)
{
    // A linear scan with exact comparison, so the rows of a table may stand in any order; if a
    // value were listed twice, the first row would win.
    for (const TName& n : list)
        if (n.dwValue == value)
            return n.szName;
    // Empty text is the marker for "not listed". It works because no table here holds an empty
    // name, and the Name functions test for it to choose their fallback.
    return std::string();
}

// Fallback text that carries the number of the state asked for, so an unlisted state can still be
// identified in the dump: 200 gives "Undefined: 200".
std::string Undefined(unsigned number)
{
    return FormatString("Undefined: %u", number);
}

// Fixed width of eight digits, padded with zeros, so 255 becomes "0x000000ff". The cast matches
// the argument to the format, because DWORD is an unsigned long.
std::string Hex(DWORD value)
{
    return FormatString("0x%08x", static_cast<unsigned>(value));
}

// Direct3D passes float states through a DWORD holding the bit pattern of the float. The bits are
// copied, not converted: 0x3f800000 gives "1.000000", while a numeric cast would print 1065353216.
std::string Float(DWORD bits)
{
    float f;
    // memcpy reinterprets the bits without breaking the aliasing rules, as reading through a cast
    // pointer would.
    std::memcpy(&f, &bits, sizeof(f));
    return FormatString("%f", f);
}

// Membership test used to sort state numbers into groups that share one text format.
bool OneOf(unsigned value, std::initializer_list<unsigned> list)
{
    for (unsigned v : list)
        if (v == value)
            return true;
    return false;
}

// Keyed by the numeric values of D3DRENDERSTATETYPE. Each state listed here also has a branch in
// RenderStateValue; a state added only here would get a name, but "Undefined" as its value.
const NameList kRenderStateNames = {
    {7, "ZEnable"}, {8, "FillMode"}, {9, "ShadeMode"}, {14, "ZWriteEnable"}, {15, "AlphaTestEnable"},
    {16, "LastPixel"}, {19, "SrcBlend"}, {20, "DestBlend"}, {22, "CullMode"}, {23, "ZFunc"},
    {24, "AlphaRef"}, {25, "AlphaFunc"}, {26, "DitherEnable"}, {27, "AlphaBlendEnable"}, {28, "FogEnable"},
    {29, "SpecularEnable"}, {34, "FogColor"}, {35, "FogTableMode"}, {36, "FogStart"}, {37, "FogEnd"},
    {38, "FogDensity"}, {195, "DepthBias"}, {48, "RangeFogEnable"}, {52, "StencilEnable"},
    {53, "StencilFail"}, {54, "StencilZFail"}, {55, "StencilPass"}, {56, "StencilFunc"}, {57, "StencilRef"},
    {58, "StencilMask"}, {59, "StencilWriteMask"}, {60, "TextureFactor"}, {128, "Wrap0"}, {129, "Wrap1"},
    {130, "Wrap2"}, {131, "Wrap3"}, {132, "Wrap4"}, {133, "Wrap5"}, {134, "Wrap6"}, {135, "Wrap7"},
    {136, "Clipping"}, {137, "Lighting"}, {139, "Ambient"}, {140, "FogVertexMode"}, {141, "ColorVertex"},
    {142, "LocalViewer"}, {143, "NormalizeNormals"}, {145, "DiffuseMaterialSource"},
    {146, "SpecularMaterialSource"}, {147, "AmbientMaterialSource"}, {148, "EmissiveMaterialSource"},
    {151, "VertexBlend"}, {152, "ClipPlaneEnable"}, {154, "PointSize"}, {155, "PointSizeMin"},
    {156, "PointSpriteEnable"}, {157, "PointScaleEnable"}, {158, "PointScaleA"}, {159, "PointScaleB"},
    {160, "PointScaleC"}, {161, "MultisampleAntialias"}, {162, "MustisampleMask"}, {163, "PatchEdgeStyle"},
    {165, "DebugMonitorToken"}, {166, "PointSizeMax"}, {167, "IndexedVertexBlendEnable"},
    {168, "ColorWriteEnable"}, {170, "TweenFactor"}, {171, "BlendOp"},
};

// Keyed by D3DTEXTURESTAGESTATETYPE. The numbers have gaps, which is why this is a searched list
// and not an array indexed by type. TextureStageValue must know each type named here.
const NameList kStageStateNames = {
    {1, "ColorOp"}, {2, "ColorArg1"}, {3, "ColorArg2"}, {4, "AlphaOp"}, {5, "AlphaArg1"}, {6, "AlphaArg2"},
    {7, "BumpenvMat00"}, {8, "BumpenvMat01"}, {9, "BumpenvMat10"}, {10, "BumpenvMat11"}, {11, "TexcoordIndex"},
    {22, "BumpenvScale"}, {23, "BumpenvLoffSet"}, {24, "TextureTransformFlags"}, {26, "ColorArg0"},
    {27, "AlphaArg0"}, {28, "ResultArg"},
};

// Shared by the source and destination blend states, 19 and 20.
const NameList kBlendNames = {
    {1, "Zero"}, {2, "One"}, {3, "SrcColor"}, {4, "InvSrcColor"}, {5, "SrcAlpha"}, {6, "InvSrcAlpha"},
    {7, "DestAlpha"}, {8, "InvDestAlpha"}, {9, "DestColor"}, {10, "InvDestColor"}, {11, "SrcAlphaSat"},
    {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"},
};
// Shared by the depth, alpha and stencil comparison states, 23, 25 and 56.
const NameList kCompareNames = {
    {1, "Never"}, {2, "Less"}, {3, "Equal"}, {4, "LessEqual"},
    {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"},
};
// Serves both the table fog mode (35) and the vertex fog mode (140).
const NameList kFogModeNames = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
// Shared by the three stencil outcomes: fail, depth fail and pass (53 to 55).
const NameList kStencilOpNames = {
    {1, "Keep"}, {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"}, {8, "Decr"},
};
const NameList kMaterialSourceNames = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
// The values jump from 3 to 255 and 256, so the value cannot serve as an index. Zero means
// blending is off, while "0Weights" is the separate value 256.
const NameList kVertexBlendNames = {
    {0, "Disable"}, {1, "1Weights"}, {2, "2Weights"}, {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"},
};
const NameList kBlendOpNames = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

// Used for both the colour and the alpha operation of a stage, types 1 and 4.
const NameList kTextureOpNames = {
    {1, "Disable"}, {2, "SelectArg1"}, {3, "SelectArg2"}, {4, "Modulate"}, {5, "Modulate2x"},
    {6, "Modulate4x"}, {7, "Add"}, {8, "AddSigned"}, {9, "AddSigned2x"}, {10, "Subtract"},
    {11, "AddSmooth"}, {12, "BlendDiffuseAlpha"}, {13, "BlendTextureAlpha"}, {14, "BlendFactorAlpha"},
    {15, "BlendTextureAlphaPM"}, {16, "BlendCurrentAlpha"}, {17, "Premodulate"},
    {18, "ModulateAlpha_AddColor"}, {19, "ModulateAlpha_AddAlpha"}, {20, "ModulateInvAlpha_AddColor"},
    {21, "ModulateInvColor_AddAlpha"}, {22, "BumpenvMap"}, {23, "BumpenvMapLuminance"}, {24, "DotProduct3"},
    {25, "MultiplyAdd"}, {26, "Lerp"},
};
// Used for each stage type that selects an argument, and for ResultArg, type 28.
const NameList kArgumentNames = {
    {0, "Diffuse"}, {1, "Current"}, {2, "Texture"}, {3, "TFactor"}, {4, "Specular"},
    {5, "Temp"}, {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"},
};
const NameList kTransformFlagNames = {
    {0, "Disable"}, {1, "Count1"}, {2, "Count2"}, {3, "Count3"}, {4, "Count4"}, {256, "Projected"},
};
}

namespace DeviceStateText
{
// Never returns empty text: a state missing from the table comes back as "Undefined: " and its
// number.
std::string RenderStateName(D3DRENDERSTATETYPE state)
{
    std::string name = Lookup(kRenderStateNames, state);
    return name.empty() ? Undefined(state) : name;
}

// Picks the text format from the state, then formats the value. Two kinds of miss look different:
// an unknown state gives "Undefined: " with the state number, while a known enumerated state with
// an unlisted value gives empty text.
std::string RenderStateValue(D3DRENDERSTATETYPE state, DWORD value)
{
    const unsigned s = state;
    // States printed as switches. Any nonzero value reads "True", so a ZEnable of 2 prints the
    // same as 1.
    if (OneOf(s, {7, 14, 15, 16, 26, 27, 28, 29, 48, 52, 136, 137, 141, 142, 143, 152, 156, 157, 161, 165,
                  167, 168}))
        return value ? "True" : "False";
    // Colours, masks and reference values, plus the eight Wrap states 128 to 135, are easier to
    // read as hex digits than as decimals.
    if (OneOf(s, {24, 34, 57, 58, 59, 60, 139, 162, 195}) || (s >= 128 && s <= 135))
        return Hex(value);
    // These states hold float bits in the DWORD, so they must go through Float; printed as
    // integers they would be meaningless.
    if (OneOf(s, {36, 37, 38, 154, 155, 158, 159, 160, 166, 170}))
        return Float(value);
    // What remains are enumerations. The short lists written in place live until the full return
    // expression ends, which is long enough because Lookup returns its own string.
    switch (s)
    {
    case 19:
    case 20: return Lookup(kBlendNames, value);
    case 8: return Lookup({{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}}, value);
    case 9: return Lookup({{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}}, value);
    case 22: return Lookup({{1, "None"}, {2, "Front"}, {3, "Back"}}, value);
    case 23:
    case 25:
    case 56: return Lookup(kCompareNames, value);
    case 35:
    case 140: return Lookup(kFogModeNames, value);
    case 53:
    case 54:
    case 55: return Lookup(kStencilOpNames, value);
    case 145:
    case 146:
    case 147:
    case 148: return Lookup(kMaterialSourceNames, value);
    case 151: return Lookup(kVertexBlendNames, value);
    case 163: return Lookup({{0, "Discrete"}, {1, "Continuous"}}, value);
    case 171: return Lookup(kBlendOpNames, value);
    // Reached for states outside kRenderStateNames; the number printed is the state, not its
    // value.
    default: return Undefined(s);
    }
}

// Same fallback as RenderStateName: type 12 is not listed and gives "Undefined: 12".
std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type)
{
    std::string name = Lookup(kStageStateNames, type);
    return name.empty() ? Undefined(type) : name;
}

// Counterpart of RenderStateValue for texture stages. The type decides the format, and an unlisted
// operation, argument or flag value gives empty text.
std::string TextureStageValue(D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    const unsigned t = type;
    if (t == 1 || t == 4)
        return Lookup(kTextureOpNames, value);
    if (OneOf(t, {2, 3, 5, 6, 26, 27, 28}))
        return Lookup(kArgumentNames, value);
    // The four bump matrix entries and the luminance scale and offset are floats stored as bits.
    if ((t >= 7 && t <= 10) || t == 22 || t == 23)
        return Float(value);
    // Direct3D keeps the coordinate set in the low word and the generation mode in the high word,
    // so hex leaves both parts visible.
    if (t == 11)
        return Hex(value);
    if (t == 24)
        return Lookup(kTransformFlagNames, value);
    return Undefined(t);
}

// Covers types 1 to 10, the same range that SamplerValue formats; a type added to one needs adding
// to the other.
std::string SamplerStateName(D3DSAMPLERSTATETYPE type)
{
    std::string name = Lookup({{1, "AddressU"}, {2, "AddressV"}, {3, "AddressW"}, {4, "BorderColor"},
                               {5, "MagFilter"}, {6, "MinFilter"}, {7, "MipFilter"}, {8, "MipMapLodBias"},
                               {9, "MaxMipLevel"}, {10, "MaxAnisotropy"}},
                              type);
    return name.empty() ? Undefined(type) : name;
}

// The three address modes share one list and the three filters another. The LOD bias is float
// bits; border colour, top mip level and anisotropy are shown in hex.
std::string SamplerValue(D3DSAMPLERSTATETYPE type, DWORD value)
{
    const unsigned t = type;
    if (t >= 1 && t <= 3)
        return Lookup({{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}}, value);
    if (t >= 5 && t <= 7)
        return Lookup({{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}}, value);
    if (t == 8)
        return Float(value);
    if (t == 4 || t == 9 || t == 10)
        return Hex(value);
    return Undefined(t);
}

// Texture matrices are named by calculation and the others by table. The fallback is the bare word
// "Undefined", without the number the other Name functions add.
std::string TransformName(D3DTRANSFORMSTATETYPE type)
{
    const unsigned t = type;
    // The texture transforms start at 16, so 16 gives "Texture0" and 18 gives "Texture2".
    if (t >= 16 && t <= 23)
        return FormatString("Texture%u", t - 16);
    std::string name = Lookup({{2, "View"}, {3, "Projection"}, {256, "World"}, {257, "World1"}, {258, "World2"},
                               {259, "World3"}},
                              t);
    return name.empty() ? "Undefined" : name;
}

// Writes four lines of four numbers, row by row, each line ending in a newline, the last one
// included.
std::string MatrixText(const D3DMATRIX& matrix)
{
    // D3DMATRIX stores its sixteen floats contiguously from _11 to _44, so index i is row i / 4,
    // column i % 4.
    const float* v = &matrix._11;
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        text += FormatString("%f", v[i]);
        // Indexes 3, 7, 11 and 15 close a row; the rest are followed by a comma.
        text += (i % 4 == 3) ? "\n" : ", ";
    }
    return text;
}

std::string RenderStateText(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    // The start value is what gets formatted when there is no device. The text is then that of
    // zero: "False" for a switch, empty for CullMode, whose list starts at 1.
    DWORD value = 0;
    if (device)
        device->GetRenderState(state, &value);
    return RenderStateValue(state, value);
}

// Returns the raw DWORD, zero without a device. The float and text variants below both read
// through this function.
DWORD TextureStageStateValue(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    if (device)
        device->GetTextureStageState(stage, type, &value);
    return value;
}

// For stage states that hold float bits, such as the bump matrix entries. For an integer state the
// result would be a meaningless number.
float TextureStageStateFloat(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD bits = TextureStageStateValue(device, stage, type);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    return TextureStageValue(type, TextureStageStateValue(device, stage, type));
}

HRESULT SaveSurfaceToBitmap(IDirect3DSurface9* surface, const std::string& path)
{
    // Answered here with the usual Direct3D error code, so a missing surface never reaches D3DX.
    if (!surface)
        return D3DERR_INVALIDCALL;
    // The two null arguments mean no palette and no source rectangle, so the whole surface is
    // written.
    return D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}
}

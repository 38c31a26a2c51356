// The names and value forms of the description format, and the number
// readers its attributes are defined by.
#include "Engine/EffectLoader.h"

#include "Engine/TextTools.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

namespace
{
// Turns the words and numbers of the effect format into Direct3D codes. The Lookup functions find
// a state by name, and the matching Parse function picks the form its value must have: a keyword
// table, an integer, a float or a boolean. The loader passes the code from the first step to the
// second. Failure is reported through the text of expected values, not through the number
// returned, since 0 is often a valid code. The number readers at the end follow the C scanning
// rules, so they stop at the first character that doesn't fit and ignore what follows.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The 99 for other characters is above every base used here (8, 10 and 16), so the test against
// the base also ends the number.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Digits of a base from position i; the value wraps to 32 bits. Returns the
// number of digits read.
size_t ReadDigits(const std::string& text, size_t i, int base, uint32_t* value)
{
    size_t start = i;
    uint32_t v = 0;
    // Example: "377" in base 8 goes 3, 31, 255. The arithmetic is unsigned, so a number that is
    // too long wraps instead of being undefined.
    while (i < text.size() && DigitValue(text[i]) < base)
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(text[i++]));
    *value = v;
    return i - start;
}

bool IsHexPrefix(const std::string& text, size_t i)
{
    // The size test covers both characters, so a lone "0" at the end of the text is no prefix.
    return i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
}

// Leading white space and an optional sign, as the C conversions read them.
size_t SkipSpaceAndSign(const std::string& text, bool* negative)
{
    // At most one sign is taken and no space after it: for "  -12" the result is 3 with negative
    // set, while "- 12" leaves a space where the readers want a digit.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    *negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        *negative = text[i++] == '-';
    return i;
}

// Value form of a state.
enum class Form
{
    Keyword,   // the table given
    Integer,   // %i, else "0x%x"
    Float,     // %f, the single-precision bit pattern
    Boolean,   // TRUE or FALSE
    TexCoord,  // integer, else the coordinate-generation keywords
};

// Only the Keyword and TexCoord forms use the table, and for those it must not be null; the other
// forms are called with nullptr.
DWORD ParseByForm(Form form, const NameTable* table, const std::string& text, std::string* expected)
{
    // Callers take a non-empty text as failure, so leftovers of an earlier call must go first.
    expected->clear();
    switch (form)
    {
    case Form::Keyword:
        return LookupName(*table, text, expected);
    case Form::Integer:
    case Form::TexCoord:
    {
        int32_t value = 0;
        // Also takes hexadecimal and octal: "0x1F" gives 31 and "010" gives 8. A negative number
        // keeps its bits, so "-1" becomes 0xFFFFFFFF.
        if (ScanInteger(text, &value))
            return static_cast<DWORD>(value);
        uint32_t hex = 0;
        // Reached only when the first reader fails, as for "0x 1F", where a space follows the
        // prefix; this one skips the space and gives 31.
        if (ScanHexAfter0x(text, &hex))
            return hex;
        if (form == Form::Integer)
        {
            *expected = "dec or hex number";
            return 0;
        }
        // A list of its own, so that the message can name the number forms in front of the
        // keywords.
        std::string list;
        DWORD v = LookupName(*table, text, &list);
        if (!list.empty())
            *expected = "Dec or Hex number or " + list;
        return v;
    }
    case Form::Float:
    {
        float value = 0.0f;
        if (!ScanFloat(text, &value))
        {
            *expected = "float number";
            return 0;
        }
        // Direct3D takes float states as a DWORD holding the bits of the float, not its rounded
        // value: "1.0" gives 0x3F800000. The memcpy copies those bits without breaking the
        // aliasing rules.
        DWORD bits;
        static_assert(sizeof(bits) == sizeof(value));
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
    case Form::Boolean:
    {
        // Only the two words are accepted, in either case; "1" and "0" are refused.
        std::string upper = ToUpperAscii(text);
        if (upper == "FALSE")
            return 0;
        if (upper == "TRUE")
            return 1;
        *expected = "TRUE or FALSE";
        return 0;
    }
    }
    // Every form returns above; this only gives a result for a value outside the enumeration.
    return 0;
}

// ---- texture-stage states ------------------------------------------------

const NameTable& StageStateNames()
{
    // This and the tables below are built at their first use and then shared by reference. Names
    // must be written in capitals, because LookupName raises the text to capitals before it
    // searches.
    static const NameTable t = {
        {"COLOROP", D3DTSS_COLOROP},           {"COLORARG1", D3DTSS_COLORARG1},
        {"COLORARG2", D3DTSS_COLORARG2},       {"ALPHAOP", D3DTSS_ALPHAOP},
        {"ALPHAARG1", D3DTSS_ALPHAARG1},       {"ALPHAARG2", D3DTSS_ALPHAARG2},
        {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00}, {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01},
        {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10}, {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11},
        {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX}, {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE},
        {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET},
        {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS},
        {"COLORARG0", D3DTSS_COLORARG0},       {"ALPHAARG0", D3DTSS_ALPHAARG0},
        {"RESULTARG", D3DTSS_RESULTARG},
    };
    return t;
}

// The numbers are those of D3DTEXTUREOP, with the underscores left out of the names:
// MODULATEALPHAADDCOLOR is D3DTOP_MODULATEALPHA_ADDCOLOR.
const NameTable& TextureOpNames()
{
    static const NameTable t = {
        {"DISABLE", 1},
        {"SELECTARG1", 2},
        {"SELECTARG2", 3},
        {"MODULATE", 4},
        {"MODULATE2X", 5},
        {"MODULATE4X", 6},
        {"ADD", 7},
        {"ADDSIGNED", 8},
        {"ADDSIGNED2X", 9},
        {"SUBTRACT", 10},
        {"ADDSMOOTH", 11},
        {"BLENDDIFFUSEALPHA", 12},
        {"BLENDTEXTUREALPHA", 13},
        {"BLENDFACTORALPHA", 14},
        {"BLENDTEXTUREALPHAPM", 15},
        {"BLENDCURRENTALPHA", 16},
        {"PREMODULATE", 17},
        {"MODULATEALPHAADDCOLOR", 18},
        {"MODULATECOLORADDALPHA", 19},
        {"MODULATEINVALPHAADDCOLOR", 20},
        {"MODULATEINVCOLORADDALPHA", 21},
        {"BUMPENVMAP", 22},
        {"BUMPENVMAPLUMINANCE", 23},
        {"DOTPRODUCT3", 24},
        {"MULTIPLYADD", 25},
        {"LERP", 26},
    };
    return t;
}

// The D3DTA codes of plain arguments. The modifier flags have no names here, and the Keyword form
// takes no numbers, so an argument can't be combined with one.
const NameTable& TextureArgNames()
{
    static const NameTable t = {
        {"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2},     {"TFACTOR", 3},
        {"SPECULAR", 4}, {"TEMP", 5},   {"SELECTMASK", 15},
    };
    return t;
}

// The generation mode sits in the upper 16 bits and the coordinate set in the lower ones. A
// keyword therefore means set 0; to combine both, the text gives a number, such as 0x10001 for the
// camera-space normal with set 1.
const NameTable& TexCoordGenNames()
{
    static const NameTable t = {
        {"CAMERASPACENORMAL", 0x10000},
        {"CAMERASPACEPOSITION", 0x20000},
        {"CAMERASPACEREFLECTIONVECTOR", 0x30000},
    };
    return t;
}

// The text is looked up as a whole and not split at the bar, so each combination is an entry:
// COUNT2|PROJECTED is 2 + 256 = 258. Spaces around the bar or the reverse order are not found.
const NameTable& TransformFlagNames()
{
    static const NameTable t = {
        {"DISABLE", 0},
        {"COUNT1", 1},
        {"COUNT2", 2},
        {"COUNT3", 3},
        {"COUNT4", 4},
        {"PROJECTED", 256},
        {"COUNT1|PROJECTED", 257},
        {"COUNT2|PROJECTED", 258},
        {"COUNT3|PROJECTED", 259},
        {"COUNT4|PROJECTED", 260},
    };
    return t;
}

// ---- sampler states --------------------------------------------------------

const NameTable& SamplerStateNames()
{
    static const NameTable t = {
        {"ADDRESSU", D3DSAMP_ADDRESSU},
        {"ADDRESSV", D3DSAMP_ADDRESSV},
        {"ADDRESSW", D3DSAMP_ADDRESSW},
        {"BORDERCOLOR", D3DSAMP_BORDERCOLOR},
        {"MAGFILTER", D3DSAMP_MAGFILTER},
        {"MINFILTER", D3DSAMP_MINFILTER},
        {"MIPFILTER", D3DSAMP_MIPFILTER},
        {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS},
        {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL},
        {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY},
    };
    return t;
}

// D3DTEXTUREADDRESS codes, shared by the U, V and W directions; they start at 1, so 0 is no valid
// mode.
const NameTable& AddressNames()
{
    static const NameTable t = {
        {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5},
    };
    return t;
}

// One table for the magnifying, minifying and mip filters. NONE is 0, the same number a failed
// lookup returns.
const NameTable& FilterNames()
{
    static const NameTable t = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
    return t;
}

// ---- render states ---------------------------------------------------------

const NameTable& RenderStateNames()
{
    // Names follow the D3DRS constants without their underscores, so POINTSIZEMIN stands for
    // D3DRS_POINTSIZE_MIN. A new entry is read as an integer until ParseRenderStateValue is given
    // a case for it.
    static const NameTable t = {
        {"ZENABLE", D3DRS_ZENABLE},
        {"FILLMODE", D3DRS_FILLMODE},
        {"SHADEMODE", D3DRS_SHADEMODE},
        {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE},
        {"LASTPIXEL", D3DRS_LASTPIXEL},
        {"SRCBLEND", D3DRS_SRCBLEND},
        {"DESTBLEND", D3DRS_DESTBLEND},
        {"CULLMODE", D3DRS_CULLMODE},
        {"ZFUNC", D3DRS_ZFUNC},
        {"ALPHAREF", D3DRS_ALPHAREF},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC},
        {"DITHERENABLE", D3DRS_DITHERENABLE},
        {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
        {"FOGENABLE", D3DRS_FOGENABLE},
        {"SPECULARENABLE", D3DRS_SPECULARENABLE},
        {"FOGCOLOR", D3DRS_FOGCOLOR},
        {"FOGTABLEMODE", D3DRS_FOGTABLEMODE},
        {"FOGSTART", D3DRS_FOGSTART},
        {"FOGEND", D3DRS_FOGEND},
        {"FOGDENSITY", D3DRS_FOGDENSITY},
        {"DEPTHBIAS", D3DRS_DEPTHBIAS},
        {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE},
        {"STENCILENABLE", D3DRS_STENCILENABLE},
        {"STENCILFAIL", D3DRS_STENCILFAIL},
        {"STENCILZFAIL", D3DRS_STENCILZFAIL},
        {"STENCILPASS", D3DRS_STENCILPASS},
        {"STENCILFUNC", D3DRS_STENCILFUNC},
        {"STENCILREF", D3DRS_STENCILREF},
        {"STENCILMASK", D3DRS_STENCILMASK},
        {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK},
        {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR},
        {"WRAP0", D3DRS_WRAP0},
        {"WRAP1", D3DRS_WRAP1},
        {"WRAP2", D3DRS_WRAP2},
        {"WRAP3", D3DRS_WRAP3},
        {"WRAP4", D3DRS_WRAP4},
        {"WRAP5", D3DRS_WRAP5},
        {"WRAP6", D3DRS_WRAP6},
        {"WRAP7", D3DRS_WRAP7},
        {"CLIPPING", D3DRS_CLIPPING},
        {"LIGHTING", D3DRS_LIGHTING},
        {"AMBIENT", D3DRS_AMBIENT},
        {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE},
        {"COLORVERTEX", D3DRS_COLORVERTEX},
        {"LOCALVIEWER", D3DRS_LOCALVIEWER},
        {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS},
        {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE},
        {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE},
        {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE},
        {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE},
        {"VERTEXBLEND", D3DRS_VERTEXBLEND},
        {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE},
        {"POINTSIZE", D3DRS_POINTSIZE},
        {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE},
        {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE},
        {"POINTSCALEA", D3DRS_POINTSCALE_A},
        {"POINTSCALEB", D3DRS_POINTSCALE_B},
        {"POINTSCALEC", D3DRS_POINTSCALE_C},
        {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS},
        {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK},
        {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE},
        {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN},
        {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX},
        {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE},
        {"TWEENFACTOR", D3DRS_TWEENFACTOR},
        {"BLENDOP", D3DRS_BLENDOP},
    };
    return t;
}

// ZENABLE has a third mode, USEW, which is why it has a table and not the Boolean form.
const NameTable& ZBufferNames()
{
    static const NameTable t = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
    return t;
}
const NameTable& FillModeNames()
{
    static const NameTable t = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
    return t;
}
const NameTable& ShadeModeNames()
{
    static const NameTable t = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
    return t;
}
// Serves both the source and the destination factor; the numbers are those of D3DBLEND.
const NameTable& BlendNames()
{
    static const NameTable t = {
        {"ZERO", 1},         {"ONE", 2},           {"SRCCOLOR", 3},      {"INVSRCCOLOR", 4},
        {"SRCALPHA", 5},     {"INVSRCALPHA", 6},   {"DESTALPHA", 7},     {"INVDESTALPHA", 8},
        {"DESTCOLOR", 9},    {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11},  {"BOTHSRCALPHA", 12},
        {"BOTHINVSRCALPHA", 13},
    };
    return t;
}
// NONE is 1 here, as in D3DCULL, not 0 as in the filter and fog tables.
const NameTable& CullNames()
{
    static const NameTable t = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
    return t;
}
// Shared by the depth, alpha and stencil tests, which all take D3DCMPFUNC codes.
const NameTable& CompareNames()
{
    static const NameTable t = {
        {"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},        {"LESSEQUAL", 4},
        {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8},
    };
    return t;
}
// Used for both table fog and vertex fog, which take the same D3DFOGMODE codes.
const NameTable& FogModeNames()
{
    static const NameTable t = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
    return t;
}
// D3DSTENCILOP codes. The SAT forms stop at the limit of the stencil value, while INCR and DECR
// wrap around.
const NameTable& StencilOpNames()
{
    static const NameTable t = {
        {"KEEP", 1}, {"ZERO", 2},   {"REPLACE", 3}, {"INCRSAT", 4},
        {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7},    {"DECR", 8},
    };
    return t;
}
// Tells lighting where a material colour comes from: the material itself or one of the two vertex
// colours. All four material-source states use it.
const NameTable& MaterialSourceNames()
{
    static const NameTable t = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
    return t;
}
// D3DVERTEXBLENDFLAGS codes, which don't follow the weight count throughout: 0WEIGHTS is 256,
// since 0 already means DISABLE.
const NameTable& VertexBlendNames()
{
    static const NameTable t = {
        {"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2}, {"3WEIGHTS", 3},
        {"TWEENING", 255}, {"0WEIGHTS", 256},
    };
    return t;
}
const NameTable& PatchEdgeNames()
{
    static const NameTable t = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
    return t;
}
// ENABLE is 0 and DISABLE is 1, as in D3DDEBUGMONITORTOKENS; reading this state as a boolean would
// turn it round.
const NameTable& DebugTokenNames()
{
    static const NameTable t = {{"ENABLE", 0}, {"DISABLE", 1}};
    return t;
}
const NameTable& BlendOpNames()
{
    static const NameTable t = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
    return t;
}

// ---- declarations ----------------------------------------------------------

const NameTable& DeclarationTypeNames()
{
    static const NameTable t = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2},
        {"FLOAT3", D3DDECLTYPE_FLOAT3}, {"FLOAT4", D3DDECLTYPE_FLOAT4},
        {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
    };
    return t;
}

const NameTable& SemanticNames()
{
    static const NameTable t = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return t;
}
}

// ---- text helpers ------------------------------------------------------------

std::string GetElementText(const TiXmlElement* element)
{
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    if (child && child->ToText())
        return child->Value();
    return std::string();
}

// A missing attribute and an empty one look the same to the caller, and neither gives a null
// pointer.
std::string GetAttributeText(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

bool IsVariableReference(const std::string& value, std::string* name)
{
    // The prefix has 9 characters without its terminator and matches in either case. The rest is
    // taken as written, so "variable:Glow" gives "Glow"; on a mismatch the name is left alone.
    static const char kPrefix[] = "Variable:";
    const size_t length = sizeof(kPrefix) - 1;
    if (value.size() < length || ToUpperAscii(value.substr(0, length)) != ToUpperAscii(kPrefix))
        return false;
    *name = value.substr(length);
    return true;
}

// On success the expected text is not touched, and on failure the names are appended to it, so
// callers must pass it in empty to tell the two apart.
DWORD LookupName(const NameTable& table, const std::string& text, std::string* expected)
{
    auto it = table.find(ToUpperAscii(text));
    if (it != table.end())
        return it->second;
    // Failure lists the whole table, which lets the message show the author of a description what
    // could have been written.
    std::string list;
    for (const auto& [name, value] : table)
    {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    *expected += list;
    return 0;
}

DWORD LookupTextureStageStateName(const std::string& text, std::string* expected)
{
    return LookupName(StageStateNames(), text, expected);
}

DWORD LookupSamplerStateName(const std::string& text, std::string* expected)
{
    return LookupName(SamplerStateNames(), text, expected);
}

DWORD LookupRenderStateName(const std::string& text, std::string* expected)
{
    return LookupName(RenderStateNames(), text, expected);
}

DWORD LookupTransformName(const std::string& text, std::string* expected)
{
    // World transforms have no name here, so a description can set only the view, the projection
    // and the eight texture matrices.
    static const NameTable t = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return LookupName(t, text, expected);
}

// The state must be a code from LookupTextureStageStateName, since the same text means different
// things for different states: DISABLE is 1 for COLOROP but 0 for TEXTURETRANSFORMFLAGS.
DWORD ParseTextureStageStateValue(DWORD state, const std::string& text, std::string* expected)
{
    switch (state)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return ParseByForm(Form::Keyword, &TextureOpNames(), text, expected);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_RESULTARG:
        return ParseByForm(Form::Keyword, &TextureArgNames(), text, expected);
    // The bump matrix and luminance states are floats passed as bit patterns.
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        return ParseByForm(Form::Float, nullptr, text, expected);
    case D3DTSS_TEXCOORDINDEX:
        return ParseByForm(Form::TexCoord, &TexCoordGenNames(), text, expected);
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return ParseByForm(Form::Keyword, &TransformFlagNames(), text, expected);
    // The seventeen names of StageStateNames all have a case above, so this serves only a code
    // that is not in that table.
    default:
        return ParseByForm(Form::Integer, nullptr, text, expected);
    }
}

DWORD ParseSamplerStateValue(DWORD state, const std::string& text, std::string* expected)
{
    switch (state)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return ParseByForm(Form::Keyword, &AddressNames(), text, expected);
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return ParseByForm(Form::Keyword, &FilterNames(), text, expected);
    // The bias is a float by its bits, so "-0.5" gives 0xBF000000; read as an integer it would be
    // lost.
    case D3DSAMP_MIPMAPLODBIAS:
        return ParseByForm(Form::Float, nullptr, text, expected);
    default:  // BORDERCOLOR, MAXMIPLEVEL, MAXANISOTROPY
        return ParseByForm(Form::Integer, nullptr, text, expected);
    }
}

// Decides in two steps. The first switch finds the keyword table, if the state has one; only
// states without a table reach the second, which separates booleans and floats from integers.
DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string* expected)
{
    const NameTable* keywords = nullptr;
    switch (state)
    {
    case D3DRS_ZENABLE: keywords = &ZBufferNames(); break;
    case D3DRS_FILLMODE: keywords = &FillModeNames(); break;
    case D3DRS_SHADEMODE: keywords = &ShadeModeNames(); break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: keywords = &BlendNames(); break;
    case D3DRS_CULLMODE: keywords = &CullNames(); break;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC: keywords = &CompareNames(); break;
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE: keywords = &FogModeNames(); break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: keywords = &StencilOpNames(); break;
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: keywords = &MaterialSourceNames(); break;
    case D3DRS_VERTEXBLEND: keywords = &VertexBlendNames(); break;
    case D3DRS_PATCHEDGESTYLE: keywords = &PatchEdgeNames(); break;
    case D3DRS_DEBUGMONITORTOKEN: keywords = &DebugTokenNames(); break;
    case D3DRS_BLENDOP: keywords = &BlendOpNames(); break;
    default: break;
    }
    // A keyword state takes names only: "CW" works for CULLMODE, the number 2 does not.
    if (keywords)
        return ParseByForm(Form::Keyword, keywords, text, expected);

    switch (state)
    {
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
        return ParseByForm(Form::Boolean, nullptr, text, expected);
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
    case D3DRS_DEPTHBIAS:
        return ParseByForm(Form::Float, nullptr, text, expected);
    // Left for integers are colours, masks, references and the WRAP states. CLIPPLANEENABLE
    // belongs here despite its name, because it is a bit mask of planes. A colour such as
    // 0xFF00FF00 keeps all 32 bits on its way through the signed reader.
    default:
        return ParseByForm(Form::Integer, nullptr, text, expected);
    }
}

DWORD LookupDeclarationType(const std::string& text, std::string* expected)
{
    return LookupName(DeclarationTypeNames(), text, expected);
}

DWORD LookupSemantic(const std::string& text, std::string* expected)
{
    return LookupName(SemanticNames(), text, expected);
}

// Sizes in bytes, component count times component size: SHORT4 is 4 x 2 = 8. The packed COLOR and
// UBYTE4 types take 4 bytes in all.
UINT DeclarationTypeSize(DWORD type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: return 4;
    case D3DDECLTYPE_UBYTE4: return 4;
    case D3DDECLTYPE_SHORT2: return 4;
    case D3DDECLTYPE_SHORT4: return 8;
    default: return 0;
    }
}

// Float4 is also what a failure returns, so the caller must look at the expected text. It is
// written only on failure and has to be empty before the call.
ShaderConstantKind ParseConstantType(const std::string& text, std::string* expected)
{
    static const struct
    {
        const char* szName;
        ShaderConstantKind Kind;
    } kTypes[] = {
        {"FLOAT4", Float4}, {"MATRIX", Matrix}, {"MATRIXARRAY", MatrixArray},
        {"MATRIXARRAY4X3", MatrixArray4x3}, {"FLOAT4ARRAY", Float4Array},
    };
    std::string upper = ToUpperAscii(text);
    for (const auto& t : kTypes)
        if (upper == t.szName)
            return t.Kind;
    *expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return Float4;
}

// Reads four numbers after an opening bracket, as in "(1,0.5,0,1)". The variable is set only after
// all four were read, so a refused text leaves it unchanged.
bool ParseVectorValue(const std::string& text, EffectVariable* variable)
{
    if (text.empty() || text[0] != '(')
        return false;
    float v[4];
    size_t at = 1;
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            // The comma must follow the number at once. A space after the comma is fine, because
            // strtof skips leading white space.
            if (at >= text.size() || text[at] != ',')
                return false;
            ++at;
        }
        const char* start = text.c_str() + at;
        char* end = nullptr;
        v[i] = std::strtof(start, &end);
        // No progress means no number was found. This also covers a text that ends after a comma,
        // where start points at the terminator.
        if (end == start)
            return false;
        // Moves on by what strtof used: in "(1,0.5" the first number takes the position from 1 to
        // 2, where the comma stands.
        at += static_cast<size_t>(end - start);
    }
    variable->SetVector(v[0], v[1], v[2], v[3]);
    return true;
}

// ---- numbers -------------------------------------------------------------------

bool ScanInteger(const std::string& text, int32_t* value)
{
    bool negative;
    size_t i = SkipSpaceAndSign(text, &negative);
    uint32_t v = 0;
    if (IsHexPrefix(text, i))
    {
        // "0x" is the start of a hexadecimal number: without a digit after
        // it the conversion fails.
        if (ReadDigits(text, i + 2, 16, &v) == 0)
            return false;
    }
    else if (i < text.size() && text[i] == '0')
        ReadDigits(text, i, 8, &v);
    else if (ReadDigits(text, i, 10, &v) == 0)
        return false;
    *value = static_cast<int32_t>(negative ? 0u - v : v);
    return true;
}

// Follows the format "0x%x": a literal lower-case "0x", then a hexadecimal number that may bring
// its own space, sign and prefix.
bool ScanHexAfter0x(const std::string& text, uint32_t* value)
{
    if (text.compare(0, 2, "0x") != 0)
        return false;
    std::string rest = text.substr(2);
    bool negative;
    size_t i = SkipSpaceAndSign(rest, &negative);
    // The number after the literal may have a prefix of its own, so "0x0x1F" gives 31 here.
    if (IsHexPrefix(rest, i))
        i += 2;
    uint32_t v = 0;
    if (ReadDigits(rest, i, 16, &v) == 0)
        return false;
    *value = negative ? 0u - v : v;
    return true;
}

// Decimal only, so "010" is 10 here but 8 in ScanInteger. A minus sign wraps the value: "-1" gives
// 4294967295.
bool ScanUnsigned(const std::string& text, uint32_t* value)
{
    bool negative;
    size_t i = SkipSpaceAndSign(text, &negative);
    uint32_t v = 0;
    if (ReadDigits(text, i, 10, &v) == 0)
        return false;
    *value = negative ? 0u - v : v;
    return true;
}

bool ScanFloat(const std::string& text, float* value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    float v = std::strtof(start, &end);
    // Nothing converted means no number. Text after the number is ignored, so "0.5f" gives 0.5.
    if (end == start)
        return false;
    *value = v;
    return true;
}

// Has no failure result: a text without digits gives 0, and a number out of range gives the
// nearest limit instead of wrapping.
int32_t ScanDecimalCount(const std::string& text)
{
    bool negative;
    size_t i = SkipSpaceAndSign(text, &negative);
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        v = v * 10 + (text[i] - '0');
        // Held at one above INT32_MAX, so the next digit can't overflow 64 bits. That limit fits
        // both signs: "3000000000" ends as 2147483647 and "-3000000000" as -2147483648.
        if (v > INT32_MAX)
            v = int64_t(INT32_MAX) + 1;  // saturate; keeps reading the digits
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

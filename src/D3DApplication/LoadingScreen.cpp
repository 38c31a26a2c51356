// The loading screen's pieces: progress decision, logo, the frame itself.
#include "LoadingScreen.h"

#include "Engine/CachedText.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"
#include "Engine/DXUtil.h"
#include "Engine/TuningControl.h"

#include <d3dx9tex.h>

#include <cmath>
#include <cstring>

namespace
{
const char kEnglishLoadingText[] = "Loading... %.1i%%";

// Whether the text has exactly one conversion, an integer one ("%i" or
// "%d" with flags, width and precision), besides any number of "%%".
bool IsSingleIntegerFormat(const std::string& format)
{
    // For "Loading... %.1i%%" the scan skips to the first '%', passes ".1", accepts 'i' and counts
    // one; the following "%%" is skipped as a pair, so the text is accepted. "%s", "%ld", "%*i"
    // and a lone '%' at the end are all rejected.
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        // Steps onto the character after '%'. For "%%" the loop's own increment then moves past
        // the second sign, so it is not taken for the start of a conversion.
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.')
        {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        if (i >= format.size() || (format[i] != 'i' && format[i] != 'd'))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

// Reads three channels, for example "LoadingColors.Help.R", ".G" and ".B", with one default for
// all of them, so the default colours are greys. Alpha is not configurable and stays 1.
D3DXVECTOR4 ReadColor(TuningControl& tuning, const char* name, float defaultValue)
{
    const std::string prefix = std::string("LoadingColors.") + name;
    return D3DXVECTOR4(*tuning.GetFloat(prefix + ".R", defaultValue), *tuning.GetFloat(prefix + ".G", defaultValue),
                       *tuning.GetFloat(prefix + ".B", defaultValue), 1.0f);
}

// The member order and sizes must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, which DrawLoadingFrame
// sets before drawing. Positions are already in screen pixels, so no transform applies.
struct BarVertex
{
    float x, y, z, rhw;
    DWORD colour;
};

void DrawBarQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, DWORD colour)
{
    const BarVertex vertices[4] = {
        {x0, y0, 0.0f, 1.0f, colour},
        {x1, y0, 0.0f, 1.0f, colour},
        {x1, y1, 0.0f, 1.0f, colour},
        {x0, y1, 0.0f, 1.0f, colour},
    };
    // Two triangles share the diagonal from the top left to the bottom right corner. Both run
    // clockwise on screen, which Direct3D's default culling treats as front-facing.
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(BarVertex));
}
}  // namespace

// Just one int is passed along with the format, so a text asking for a string or a second number
// would read an argument that is not there. With the English text, 24 gives "Loading... 24%".
std::string FormatLoadingText(const std::string& format, int percent)
{
    if (!IsSingleIntegerFormat(format))
        return FormatString(kEnglishLoadingText, percent);
    return FormatString(format.c_str(), percent);
}

LoadingColors ReadLoadingColors(TuningControl& tuning)
{
    LoadingColors colours;
    colours.m_Help = ReadColor(tuning, "Help", 0.549f);
    colours.m_ProgressText = ReadColor(tuning, "ProgressText", 0.431f);
    colours.m_BarBackground = ReadColor(tuning, "ProgressLineBackground", 0.549f);
    colours.m_BarForeground = ReadColor(tuning, "ProgressLineForeground", 1.0f);
    return colours;
}

CLoadingScreenState::~CLoadingScreenState()
{
    ReleaseLogo();
}

// Clearing the pointer makes repeated calls harmless, and AdvanceLoading can ask for the release
// more than once. m_bLogoLoaded stays set, so a released logo is not loaded again.
void CLoadingScreenState::ReleaseLogo()
{
    if (m_pLogo)
    {
        m_pLogo->Release();
        m_pLogo = nullptr;
    }
}

LoadingStep AdvanceLoading(CLoadingScreenState& state, unsigned* index, unsigned total, int steps, double now)
{
    LoadingStep step;
    if (!state.m_bStarted)
    {
        state.m_bStarted = true;
        // Backdating the last draw by a second lets the first call pass the 50 ms test.
        state.m_dLastDrawTime = now - 1.0;
    }
    *index += static_cast<unsigned>(steps);
    // 100 stays in place when total is 0, which also avoids the division. Otherwise the fraction
    // is cut off: 37 of 150 steps is 24.67 and gives 24.
    unsigned percent = 100;
    if (*index <= total && total != 0)
        percent = static_cast<unsigned>(static_cast<float>(*index) / static_cast<float>(total) * 100.0f);
    if (*index > total)
    {
        // Going past the total once 100 has been drawn means loading is over: the logo can go and
        // nothing is drawn. If the index jumped over the total before 100 was shown, this call
        // still draws it. 255 means nothing has been drawn yet and must not pass for 100 or more.
        if (state.m_byLastPercent != 255 && state.m_byLastPercent >= 100)
        {
            step.bReleaseLogo = true;
            return step;
        }
        percent = 100;
    }
    step.byPercent = static_cast<BYTE>(percent);
    // A skipped call leaves the last percentage and time alone, so the change is still pending.
    // With 24 drawn at 10.00 s, 25 at 10.03 s is skipped and 26 at 10.06 s is drawn. 100 ignores
    // both conditions.
    if (step.byPercent != 100 &&
        (step.byPercent == state.m_byLastPercent || now - state.m_dLastDrawTime <= 0.05))
        return step;
    step.bDraw = true;
    state.m_dLastDrawTime = now;
    state.m_byLastPercent = step.byPercent;
    return step;
}

RECT ComputeLogoRect(UINT imageWidth, UINT imageHeight, UINT backWidth, UINT backHeight, float currentAspect,
                     int maxBottom)
{
    // An 800x700 image on a 1920x1080 back buffer keeps its size and is centred with top 190 and
    // bottom 890. If maxBottom is 810, it moves up to top 110.
    const float s = currentAspect > 1.0f ? static_cast<float>(backHeight) / 1080.0f
                                         : static_cast<float>(backWidth) / 1920.0f;
    const int w = static_cast<int>(static_cast<float>(imageWidth) * s);
    const int h = static_cast<int>(static_cast<float>(imageHeight) * s);
    RECT rect;
    rect.left = static_cast<LONG>((static_cast<float>(backWidth) - static_cast<float>(w)) * 0.5f);
    rect.right = rect.left + w;
    rect.top = static_cast<LONG>((static_cast<float>(backHeight) - static_cast<float>(h)) * 0.5f);
    rect.bottom = rect.top + h;
    if (rect.bottom > maxBottom)
    {
        rect.bottom = maxBottom;
        // The logo is shifted, not squeezed, so its height is kept; one taller than maxBottom gets
        // a negative top.
        rect.top = rect.bottom - h;
    }
    return rect;
}

IDirect3DTexture9* LoadLogoTexture(IDirect3DDevice9* device, CRenderStateManager* states, UINT* width, UINT* height)
{
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info = {};
    HRESULT hr = E_FAIL;
    // The file is tried only if it exists; a missing or unreadable one leads to the resource
    // below.
    if (GetFileAttributesA("logo.jpg") != INVALID_FILE_ATTRIBUTES)
        hr = states->CreateTextureFromFileEx(device, "logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                             nullptr, &texture);
    if (FAILED(hr) || !texture)
    {
        texture = nullptr;
        // A null module means the program's own executable. As with the file, the non-power-of-two
        // default keeps the image's size, one mip level is made, and the managed pool lets the
        // texture survive a device reset.
        hr = states->CreateTextureFromResourceEx(device, nullptr, MAKEINTRESOURCEA(104), D3DX_DEFAULT_NONPOW2,
                                                 D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                 D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture);
    }
    // On failure the width and height are left untouched, so the caller has to initialise them.
    if (FAILED(hr) || !texture)
        return nullptr;
    *width = info.Width;
    *height = info.Height;
    return texture;
}

// Each limit belongs to the smaller class: 1024 uses factors[2] and 1025 uses factors[3]. The
// array must hold four values; above 1280 none of them is used.
float TextScaleForWidth(UINT width, const float factors[4])
{
    if (width <= 640)
        return factors[0];
    if (width <= 800)
        return factors[1];
    if (width <= 1024)
        return factors[2];
    if (width <= 1280)
        return factors[3];
    return 1.0f;
}

void AddKeyBindingTexts(CachedText& text, const KeyBindingTable& table, D3DCOLOR colour, int x, int y, int lineStep,
                        const OverlayLayout& layout)
{
    // Positions are given for a 1024x768 screen and cut to whole pixels. On 2048x1536, x 37
    // becomes 74, the description starts 40 pixels further at 114, y 645 becomes 1290, and with a
    // text factor of 1 a line step of 15 becomes 32.
    const int x0 = static_cast<int>(static_cast<float>(x) * layout.fScaleX);
    const int x1 = static_cast<int>(layout.fScaleX * 20.0f + static_cast<float>(x0));
    float lineY = static_cast<float>(static_cast<int>(static_cast<float>(y) * layout.fScaleY));
    const int step = static_cast<int>(static_cast<float>(lineStep) * layout.fScaleY + 2.0f * layout.fTextScaleFactor);
    // The packed colour holds alpha in its top byte, then red, green and blue, whereas the vector
    // wants red first and alpha last.
    const D3DXVECTOR4 colours(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                              (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
    const D3DXVECTOR2 align(0.0f, 1.0f);
    for (const CKeyBinding& binding : table)
    {
        // A skipped record does not advance lineY, so it leaves no gap in the list.
        if (binding.m_strName.empty() || binding.m_strDescription.empty())
            continue;
        const D3DXVECTOR2 namePosition(static_cast<float>(x0), lineY);
        const D3DXVECTOR2 descriptionPosition(static_cast<float>(x1), lineY);
        text.AddTextAligned(binding.m_strName.c_str(), &namePosition, &align, &colours, layout.fTextScale);
        text.AddTextAligned(binding.m_strDescription.c_str(), &descriptionPosition, &align, &colours,
                            layout.fTextScale);
        lineY += static_cast<float>(step);
    }
}

void DrawLoadingFrame(const LoadingFrame& frame)
{
    IDirect3DDevice9* device = frame.pDevice;
    CRenderStateManager* states = frame.pStates;

    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Mask 0x7 enables red, green and blue but not alpha, so drawing under it leaves the target's
    // alpha as it was.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);

    device->BeginScene();
    if (frame.pLogo)
        DXUtil::DrawTextureBlended(device, frame.rcLogo, frame.pLogo, 255, false, false, 0xFFFFFFFF);

    // The batch must be emptied before the progress text and the key list are added; nothing
    // collected here shows up until Draw near the end.
    frame.pText->Clear();
    const D3DXVECTOR2 textPosition(400.0f * frame.fScaleW, 470.0f * frame.fScaleH);
    const D3DXVECTOR2 centre(0.5f, 0.5f);
    frame.pText->AddTextAligned(frame.strProgressText.c_str(), &textPosition, &centre, &frame.colors.m_ProgressText,
                                1.5f * frame.fTextScale);
    if (frame.drawKeyList)
        frame.drawKeyList();

    states->PushStates();
    const float x0 = 330.0f * frame.fScaleW;
    const float x1 = 470.0f * frame.fScaleW;
    const float y0 = 499.0f * frame.fScaleH;
    const float y1 = y0 + static_cast<float>(frame.uBackHeight) * 0.002f;
    // The bar is 140 units wide on an 800-unit screen. At scale 1, 50 percent fills from 330 to
    // 400, and 100 percent reaches x1 exactly.
    const float fill = x0 + static_cast<float>(frame.byPercent) / 100.0f * 140.0f * frame.fScaleW;
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Stage 0 passes the vertex colour through and stage 1 is switched off. Together with the null
    // textures and shaders this gives flat, fixed-function colour.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    DrawBarQuad(device, x0, y0, x1, y1, PackColorARGB(frame.colors.m_BarBackground));
    // With depth testing and blending off, the later quad simply covers the earlier one, so the
    // filled part has to come second.
    DrawBarQuad(device, x0, y0, fill, y1, PackColorARGB(frame.colors.m_BarForeground));

    if (frame.drawExtras)
        frame.drawExtras();
    // The text batch is drawn last so that it lies over the logo and the bar, and it must be
    // flushed before EndScene.
    frame.pText->Draw();
    device->EndScene();
    states->PopStates();
}

int TuningColorByte(float value)
{
    // Converting a float outside the int range is undefined, so such values, infinities and NaN
    // are caught first. In range, 300.7 becomes 300 and then 44, and -1 becomes 255.
    if (!std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f)
        return 0;
    return static_cast<int>(value) & 0xFF;
}

// Settings 0 to 3 and 5 are fixed ratios, 4 follows the display mode, and any other number keeps
// the current aspect.
float MonitorAspectForSetting(int value, float displayModeAspect, float currentAspect)
{
    switch (value)
    {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4:
        return displayModeAspect;
    case 5:
        return 7.0f / 3.0f;
    default:
        return currentAspect;
    }
}

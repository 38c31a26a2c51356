#pragma once
// The loading screen, the key list and the F1 help of the screensaver
// application, as pieces the application's virtual operations put together:
// the run-wide state of the loading screen, the decision whether a loading
// step draws a frame, the logo's place, the frame itself, the key list as
// text and the help as fading messages. Main thread only.

#include "Engine/KeyBindings.h"
#include "Engine/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <memory>
#include <string>

class CachedText;
class CMessageList;
class CRenderStateManager;
class TuningControl;

// The localised "Loading... %.1i%%" text formatted with the percentage. The
// language table can come from a disk file, so a text whose conversions are
// not exactly one integer conversion (plus "%%") is not used as a format:
// the English text is formatted instead.
std::string FormatLoadingText(const std::string& format, int percent);

struct LoadingColors
{
    D3DXVECTOR4 m_Help{0.549f, 0.549f, 0.549f, 1.0f};
    D3DXVECTOR4 m_ProgressText{0.431f, 0.431f, 0.431f, 1.0f};
    D3DXVECTOR4 m_BarBackground{0.549f, 0.549f, 0.549f, 1.0f};
    D3DXVECTOR4 m_BarForeground{1.0f, 1.0f, 1.0f, 1.0f};
};

// The four colours from "LoadingColors.*" (missing values are created with
// the defaults above).
LoadingColors ReadLoadingColors(TuningControl& tuning);

// State the loading screen keeps for the whole run.
class CLoadingScreenState
{
public:
    CLoadingScreenState() = default;
    ~CLoadingScreenState();
    CLoadingScreenState(const CLoadingScreenState&) = delete;
    CLoadingScreenState& operator=(const CLoadingScreenState&) = delete;

    void ReleaseLogo();

    bool m_bColorsRead = false;
    LoadingColors m_Colors;
    BYTE m_byLastPercent = 255;  // nothing drawn yet
    bool m_bStarted = false;     // the first call has set the last draw time
    double m_dLastDrawTime = 0.0;
    IDirect3DTexture9* m_pLogo = nullptr;
    bool m_bLogoLoaded = false;  // tried, whether or not it worked
    RECT m_rcLogo = {};
    bool m_bMaxBottomKnown = false;
    int m_iMaxLogoBottom = 0;
};

struct LoadingStep
{
    bool bDraw = false;
    bool bReleaseLogo = false;  // the final call after 100 % was shown
    BYTE byPercent = 0;
};

// Advances the loading index by the steps and decides whether this call
// draws a frame (a changed percentage at most every 50 ms, 100 % every time
// it is reached). now is in seconds. When it draws, the state's last
// percentage and time are updated.
LoadingStep AdvanceLoading(CLoadingScreenState& state, unsigned* index, unsigned total, int steps, double now);

// The logo's rectangle: scaled to the back-buffer height (1080 lines = 1:1)
// or, for an aspect of 1 or less, to its width (1920 = 1:1), centred, its
// bottom no lower than maxBottom.
RECT ComputeLogoRect(UINT imageWidth, UINT imageHeight, UINT backWidth, UINT backHeight, float currentAspect,
                     int maxBottom);

// Loads "logo.jpg" from the working folder, else the built-in resource 104.
// Null when neither loads; counted in the texture memory either way.
IDirect3DTexture9* LoadLogoTexture(IDirect3DDevice9* device, CRenderStateManager* states, UINT* width, UINT* height);

// The scale of overlay text and lines on the screen.
struct OverlayLayout
{
    float fScaleX = 1.0f;           // back-buffer width / 1024
    float fScaleY = 1.0f;           // back-buffer height / 768
    float fTextScaleFactor = 1.0f;  // by back-buffer width, 1.5 .. 1.0
    float fTextScale = 1.0f;        // the application's text scale
};

// The text-scale factor for a back-buffer width: <= 640 1.5, <= 800 1.35,
// <= 1024 1.2, <= 1280 1.1, else 1.0 (factors as given).
float TextScaleForWidth(UINT width, const float factors[4]);

// The key list as two columns (name, description), bottom of each line at
// y, in table order; records without a name or description are skipped.
void AddKeyBindingTexts(CachedText& text, const KeyBindingTable& table, D3DCOLOR colour, int x, int y, int lineStep,
                        const OverlayLayout& layout);

struct LoadingFrame
{
    IDirect3DDevice9* pDevice = nullptr;
    CRenderStateManager* pStates = nullptr;
    CachedText* pText = nullptr;
    IDirect3DTexture9* pLogo = nullptr;
    RECT rcLogo = {};
    UINT uBackWidth = 0;
    UINT uBackHeight = 0;
    float fScaleW = 1.0f;  // window width / 800
    float fScaleH = 1.0f;  // window height / 600
    float fTextScale = 1.0f;
    BYTE byPercent = 0;
    std::string strProgressText;
    LoadingColors colors;
    std::function<void()> drawKeyList;  // empty in wallpaper mode
    std::function<void()> drawExtras;
};

// Clears to black, draws the logo, the progress text, the key list and the
// progress bar, then the text batch, between BeginScene and EndScene. Every
// state it sets is put back. Nothing is presented.
void DrawLoadingFrame(const LoadingFrame& frame);

// The F1 help: the key list as fading messages, lines staggered by 0.1 s,
// or, pressed again while it shows, every line hurried to its fade-out.
struct HelpLayout
{
    OverlayLayout layout;
    int iHelpOffset = 0;
    D3DXVECTOR4 colour{1.0f, 1.0f, 1.0f, 1.0f};
};

class CHelpOverlay
{
public:
    // The help clock runs at speed 1 from 0 as a child of the parent.
    explicit CHelpOverlay(CTimer* parentClock);

    void Press(CMessageList& messages, const KeyBindingTable& table, const HelpLayout& layout);

    CLocalTimer& GetClock() { return m_Clock; }
    float GetStagger() const { return m_fStagger; }
    float GetLastDuration() const { return m_fLastDuration; }

private:
    CLocalTimer m_Clock;
    bool m_bFirstShow = true;
    float m_fStagger = 0.0f;
    float m_fLastDuration = 7.0f;
};

// A tuning value as a colour byte: truncated, low 8 bits (0 for values out
// of the int range).
int TuningColorByte(float value);

// The ratio of the setting "MonitorAspectRatio" (missing counts as 0).
float MonitorAspectForSetting(int value, float displayModeAspect, float currentAspect);

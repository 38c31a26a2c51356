#pragma once
// The rules of the screensaver application's device-object set-up that do
// not need the application object: the widescreen letterbox, the choice of
// widescreen emulation, gamma, the frame-rate limit text, the text scale
// and the texture-size reduction of the lower graphics qualities.

#include <d3d9.h>

#include <string>

struct LetterboxLayout
{
    D3DVIEWPORT9 full = {};
    D3DVIEWPORT9 letterbox = {};
    float fWidescreenAspect = 1.6f;  // 16/9 when the back buffer is wider than that
    bool bForced = false;            // the back buffer is wider than 16:9
};

// The full viewport narrowed to the widescreen aspect, corrected by the
// monitor's pixel aspect (monitor aspect against back-buffer aspect).
LetterboxLayout ComputeLetterbox(const D3DVIEWPORT9& full, float monitorAspect);

// Widescreen emulation at start: only outside wallpaper mode with the
// setting on, and only for 5:4 and 4:3 monitors (0, 1 or missing), or for
// "from the display mode" (4) when the desktop mode is narrower than 1.59.
bool ChooseWidescreenAtStart(bool wallpaperMode, int widescreenMode, bool aspectSettingPresent, int aspectSetting,
                             float desktopModeAspect);

// "GammaControl" 0-100 as the gamma factor (50 gives 1.0).
float GammaFromControl(int gammaControl);
// The ramp entry for a saved entry: scaled up to a gamma of 1, a power curve
// above.
int GammaCurveEntry(unsigned short entry, float gamma);

// The leading decimal integer of "CustomFPSLimit"; false when the text does
// not begin with one (it then counts as absent).
bool ParseFpsLimitText(const std::string& text, int* limit);

// The overlay text scale: a line of the font about 15 pixels high on a
// 768-line screen, times the width factor. 1 x the factor for a font
// without a line height (not loaded).
float ComputeAppTextScale(unsigned backHeight, int lineHeight, float widthFactor);

// Textures at half width and height unless high-quality textures are on.
void ApplyTextureQuality(int highQualityTextures, unsigned* width, unsigned* height);

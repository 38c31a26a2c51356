// The device-object set-up's rules that stand on their own.
#include "AppStartup.h"

#include "Engine/DXUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

// Calculations that keep nothing between calls; the start-up code reads the settings and the
// device and passes the values in. The letterbox cuts height when the widescreen aspect is wider
// than the back buffer and width otherwise, then centres what is left. An empty viewport comes
// back uncut, with the default aspect.
LetterboxLayout ComputeLetterbox(const D3DVIEWPORT9& full, float monitorAspect)
{
    LetterboxLayout layout;
    layout.full = full;
    layout.letterbox = full;
    if (full.Width == 0 || full.Height == 0)
        return layout;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    const float backAspect = width / height;
    if (backAspect > 16.0f / 9.0f)
    {
        layout.fWidescreenAspect = 16.0f / 9.0f;
        layout.bForced = true;
    }
    const float pixelAspect = monitorAspect * height / width;
    if (layout.fWidescreenAspect > backAspect)
    {
        // 1280x1024 on a 5:4 monitor has pixel aspect 1, so the height becomes 1280 / 1.6 = 800
        // and Y (1024 - 800) / 2 = 112.
        const int letterboxHeight = static_cast<int>(width / layout.fWidescreenAspect * pixelAspect);
        layout.letterbox.Height = static_cast<DWORD>(letterboxHeight);
        layout.letterbox.Y = static_cast<DWORD>(static_cast<int>((height - static_cast<float>(letterboxHeight)) * 0.5f));
    }
    else
    {
        // 1920x1080 is not wider than 16:9, so it keeps 1.6: with square pixels the width becomes
        // 1728 and X 96.
        const int letterboxWidth = static_cast<int>(height * layout.fWidescreenAspect / pixelAspect);
        layout.letterbox.Width = static_cast<DWORD>(letterboxWidth);
        layout.letterbox.X = static_cast<DWORD>(static_cast<int>((width - static_cast<float>(letterboxWidth)) * 0.5f));
    }
    return layout;
}

bool ChooseWidescreenAtStart(bool wallpaperMode, int widescreenMode, bool aspectSettingPresent, int aspectSetting,
                             float desktopModeAspect)
{
    if (wallpaperMode || widescreenMode == 0)
        return false;
    if (!aspectSettingPresent || aspectSetting == 0 || aspectSetting == 1)
        return true;
    // The caller passes 0.0 when it finds no desktop mode, which counts as narrow.
    return aspectSetting == 4 && desktopModeAspect < 1.59f;
}

float GammaFromControl(int gammaControl)
{
    return static_cast<float>(gammaControl) / 100.0f + 0.5f;
}

int GammaCurveEntry(unsigned short entry, float gamma)
{
    if (gamma <= 1.0f)
        return DXUtil::GammaScale(entry, gamma);
    return DXUtil::GammaPower(entry, gamma);
}

bool ParseFpsLimitText(const std::string& text, int* limit)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old
    // ERANGE would spoil the check below.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        return false;
    // A number outside the int range is clamped, not refused.
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        *limit = value > 0 ? INT_MAX : INT_MIN;
    else
        *limit = static_cast<int>(value);
    return true;
}

float ComputeAppTextScale(unsigned backHeight, int lineHeight, float widthFactor)
{
    if (lineHeight <= 0)
        return widthFactor;
    // At 768 lines a 30-pixel font gets 1 * 15 / 30 = 0.5 times the width factor.
    return static_cast<float>(backHeight) / 768.0f * 15.0f / static_cast<float>(lineHeight) * widthFactor;
}

void ApplyTextureQuality(int highQualityTextures, unsigned* width, unsigned* height)
{
    if (highQualityTextures != 0)
        return;
    *width /= 2;
    *height /= 2;
}

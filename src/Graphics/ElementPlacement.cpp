// A texture placed on the screen by tuning values.
#include "Engine/ElementPlacement.h"

#include "Engine/DXUtil.h"
#include "Engine/TuningControl.h"

namespace
{
// The cast drops the fraction toward zero, so 10.9 becomes 10. The returned pointer is read at
// once, so GetFloat must give a valid address.
int ReadInt(TuningControl* tuning, const std::string& path, float defaultValue)
{
    return static_cast<int>(*tuning->GetFloat(path, defaultValue));
}
}

void ReadElementPlacement(IDirect3DTexture9* texture, TuningControl* tuning, std::string prefix)
{
    if (!tuning)
        return;
    // Makes the prefix end in exactly one added dot when it has none: "Logo" reads "Logo.Enable",
    // and "Logo." is left alone.
    if (prefix.empty() || prefix.back() != '.')
        prefix += ".";
    if (*tuning->GetValueAddress(prefix + "Enable") == 0.0f)
        return;
    const int x = ReadInt(tuning, prefix + "X", 200.0f);
    const int y = ReadInt(tuning, prefix + "Y", 10.0f);
    const int width = ReadInt(tuning, prefix + "Width", 300.0f);
    const int height = ReadInt(tuning, prefix + "Height", 300.0f);
    const int alpha = ReadInt(tuning, prefix + "Alpha", 255.0f);
    // Tested after the reads, so the tuning values are requested even when there is no texture to
    // draw.
    if (!texture)
        return;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(texture->GetDevice(&device)) || !device)
        return;
    // RECT wants edges, not sizes: the defaults give right = 200 + 300 = 500 and bottom = 10 + 300
    // = 310.
    const RECT rect = {x, y, x + width, y + height};
    DXUtil::DrawTexture(device, rect, texture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                        0xFFFFFFFF);
    // GetDevice added a reference, which has to be given back here.
    device->Release();
}

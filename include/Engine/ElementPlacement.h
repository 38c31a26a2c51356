#pragma once
// A texture placed on the screen by tuning values, for laying out an
// element while the program runs.

#include <d3d9.h>

#include <string>

class TuningControl;

// Reads prefix + "Enable", "X", "Y", "Width", "Height" and "Alpha" (a "."
// is added to the prefix when it has none at its end); missing values are
// created, the last five with the defaults 200, 10, 300, 300 and 255. When
// Enable is 0 nothing is drawn; otherwise the texture is drawn on its own
// device into (X, Y)-(X + Width, Y + Height) with that alpha, alpha-blended.
// The caller is inside BeginScene and EndScene.
void ReadElementPlacement(IDirect3DTexture9* texture, TuningControl* tuning, std::string prefix);

#pragma once
// The full-screen draw of the post effects and the gaussian blur.

#include "Engine/Effect.h"

#include <d3d9.h>

// Draws pass 0 of the technique (its hook first, as Technique::ApplyPass
// does) over the whole viewport, inside a save level of the render-state
// manager, with the constant white material: six vertices holding one
// texture coordinate each (FVF D3DFVF_TEX1, stride 8) as two triangles,
// (0, 0) (1, 1) (1, 0) and (0, 0) (0, 1) (1, 1). The pass's vertex shader
// places them: position ((u - 0.5) × 2, (v - 0.5) × 2, 0, 1).
void DrawFullScreenPass(IDirect3DDevice9* device, Technique& technique);

#pragma once
// Small Direct3D helpers of the program: screen-space texture drawing,
// the device gamma ramp, fog parameters and the render-target description.
// All state changes go through the render-state manager.

#include <d3d9.h>
#include <d3dx9tex.h>

#include <cstdint>

class CRenderStateManager;

namespace DXUtil
{
// Draws the texture into a screen rectangle (pixels) with pre-transformed
// vertices, inside a save level of the render-state manager: every render,
// sampler and stage state is as before afterwards, while the stage-0
// texture, the FVF and the shader bindings are left changed. With the blend
// pair D3DBLEND_DESTCOLOR / D3DBLEND_SRCCOLOR (modulate by two) the texel
// fades towards grey 0x7F7F7F as alpha falls; with any other pair the
// vertex colour has no effect on the colour drawn.
void DrawTexture(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                 D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR vertexColor);
// DrawTexture with source alpha and destination one (additive) or inverse
// source alpha.
void DrawTextureBlended(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                        bool additive, bool alphaBlend, D3DCOLOR vertexColor);
// Draws the texture over (0, 0)-(width, height) from a pair of shared
// buffers, alpha-blended; the states it sets stay set. The caller clears
// the pixel shader first. Nothing happens without a device, or while the
// shared buffers cannot be made.
void DrawRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);
// The states of a flat, alpha-blended screen overlay, set through the
// manager: stage 0 passes `argument` (D3DTA_...) as colour and alpha, stages
// 1 and 2 are off; no alpha test, culling, depth test or write, or fog.
void SetScreenOverlayStates(CRenderStateManager* manager, DWORD argument);

// Gamma ramp entry callback: (saved entry, factor) -> new entry (low 16 bits kept).
using GammaFunction = int (*)(uint16_t entry, double factor);
// On the first call saves swap chain 0's ramp (each entry's low byte moved
// to its high byte); every call sets a ramp computed from the saved one,
// entries 0 and 1 of each channel unchanged, so calls do not compound.
void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double factor);
// entry × factor, truncated.
int GammaScale(uint16_t entry, double factor);
// (entry / 65535)^(1 / factor) × 65535, truncated.
int GammaPower(uint16_t entry, double factor);

struct FogState
{
    D3DCOLOR Color = 0;
    D3DFOGMODE Mode = D3DFOG_NONE;
    DWORD RangeFog = 0;  // non-zero: range-based vertex fog
    float Density = 0.0f;
    float Start = 0.0f;
    float End = 0.0f;

    void ApplyPixelFog() const;
    void ApplyVertexFog() const;
};

// The description of render target 0; false when there is none.
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc);

// Textures made on the render-state manager's device from a file of the
// main storage (built-in resources, then the folders added to it), counted
// as loaded texture memory. Null when no storage has the file, when it
// cannot be read whole or when Direct3D cannot make a texture of it.
IDirect3DTexture9* CreateTextureFromStorage(const char* name);
// 512 x 256, one level, managed pool; the source image's description goes
// to info when given.
IDirect3DTexture9* CreateTextureFromStorageEx(const char* name, D3DXIMAGE_INFO* info = nullptr);
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name);
}

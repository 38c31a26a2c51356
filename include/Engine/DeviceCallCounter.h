#pragma once
// Counts the calls that reach a Direct3D 9 device, for the benchmark mode.
// The counter redirects the device's own method table while it is
// installed, so every caller is counted (the state cache, effects, D3DX
// helpers) without a proxy object that resources could see through
// GetDevice. One counter per process; Uninstall puts the table back.

#include <d3d9.h>

#include <cstdint>

struct DeviceCallCounts
{
    uint64_t draws = 0;      // DrawPrimitive, DrawIndexedPrimitive and their UP forms
    uint64_t states = 0;     // render, sampler and texture-stage states
    uint64_t textures = 0;   // SetTexture
    uint64_t constants = 0;  // vertex and pixel shader constants (F, I and B)
    uint64_t bindings = 0;   // streams, indices, FVF, declarations, shaders, transforms
    uint64_t Total() const { return draws + states + textures + constants + bindings; }
};

namespace DeviceCallCounter
{
// Redirects the methods of the device's class; false when the table cannot
// be written. Installing twice is harmless.
bool Install(IDirect3DDevice9* device);
void Uninstall();
bool IsInstalled();
const DeviceCallCounts& Counts();
void Reset();
}  // namespace DeviceCallCounter

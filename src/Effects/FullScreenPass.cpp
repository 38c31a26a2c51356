/*
 * Draws one technique pass over the viewport between a push and a pop of the render states, which
 * brackets the pass's state changes; a null device draws nothing.
 */
#include "FullScreenPass.h"

#include "Engine/RenderStateManager.h"

namespace
{
const float kFullScreenTriangles[12] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};

const D3DMATERIAL9 kWhiteMaterial = {
    {1.0f, 1.0f, 1.0f, 1.0f},  // diffuse
    {1.0f, 1.0f, 1.0f, 1.0f},  // ambient
    {0.0f, 0.0f, 0.0f, 0.0f},  // specular
    {0.0f, 0.0f, 0.0f, 0.0f},  // emissive
    1.0f,                      // power
};
}

void DrawFullScreenPass(IDirect3DDevice9* device, Technique& technique)
{
    if (!device)
        return;
    CRenderStateManager* m = CRenderStateManager::Instance();
    // Must precede ApplyPass, or the pass's states would be saved as the caller's.
    m->PushStates();
    device->SetMaterial(&kWhiteMaterial);
    technique.ApplyPass(0);
    device->SetFVF(D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kFullScreenTriangles, 2 * sizeof(float));
    m->PopStates();
}

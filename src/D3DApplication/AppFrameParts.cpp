// The frame's clear, overlay texts, statistics and memory report.
#include "AppFrame.h"

#include "Engine/CachedText.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/MessageList.h"
#include "Engine/RenderStateManager.h"

#include <algorithm>

// Clears the target, queues the overlay texts, keeps frame-rate extremes and logs memory use,
// working only on what the caller passes in. ClearFrameTarget expects the full viewport to be set
// and leaves the letterbox one, when in use, set for the scene. AddFrameOverlayTexts hands its
// texts to the CachedText, which the caller draws and empties afterwards.
void ClearFrameTarget(IDirect3DDevice9* device, CRenderStateManager* states, bool stencil, D3DCOLOR clearColour,
                      bool letterbox, const D3DVIEWPORT9& full, const D3DVIEWPORT9& letterboxViewport)
{
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    if (stencil)
        flags |= D3DCLEAR_STENCIL;
    if (letterbox && clearColour != 0)
    {
        // Clear reaches only the current viewport, so the black pass covers the whole target and
        // the second one colours just the picture between the bars.
        device->Clear(0, nullptr, flags, 0, 1.0f, 0);
        device->SetViewport(&letterboxViewport);
        device->Clear(0, nullptr, flags, clearColour, 1.0f, 0);
        device->SetViewport(&full);
    }
    else
        device->Clear(0, nullptr, flags, clearColour, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    if (letterbox)
        device->SetViewport(&letterboxViewport);
}

void AddFrameOverlayTexts(CachedText& text, CMessageList& messages, const FrameOverlayTexts& overlay)
{
    if (overlay.bShowFPS)
    {
        const std::string fps = FormatString("FPS: %4.1f", overlay.fFPS);
        const D3DXVECTOR2 position(8.0f * overlay.fScaleX, 8.0f * overlay.fScaleY);
        const D3DXVECTOR4 black(0.0f, 0.0f, 0.0f, 1.0f);
        text.AddText(fps, &position, &black, overlay.fTextScale);
        // The black text is the shadow and stays at the base position; the coloured copy moves.
        // With scale 1 and a shift of 2, 2 they sit at 8, 8 and 6, 6.
        const D3DXVECTOR2 shifted(position.x - overlay.shadowShift.x, position.y - overlay.shadowShift.y);
        text.AddText(fps, &shifted, &overlay.colour, overlay.fTextScale);
    }
    if (overlay.bMarkerF)
    {
        const D3DXVECTOR2 position(300.0f, 5.0f);
        text.AddText("F", &position, &overlay.markerColour, overlay.fTextScale);
    }
    if (overlay.bMarkerR)
    {
        const D3DXVECTOR2 position(320.0f, 5.0f);
        text.AddText("R", &position, &overlay.markerColour, overlay.fTextScale);
    }
    messages.SetShadowOffset(overlay.shadowShift.x, overlay.shadowShift.y);
    messages.Draw(&text);
}

void FrameStatistics::Count(float fps)
{
    ++iFrames;
    // The negated test also turns away NaN. Such frames are counted but leave the extremes alone:
    // 60, 0.5 and 45 give three frames, lowest 45, highest 60.
    if (!(fps > 1.0f))
        return;
    if (bFirstRate)
    {
        bFirstRate = false;
        fLowest = fHighest = fps;
        return;
    }
    fLowest = std::min(fLowest, fps);
    fHighest = std::max(fHighest, fps);
}

void LogMemoryReport(const CRenderStateManager& states)
{
    // 1048576 bytes make one MB, so 52428800 bytes are logged as 50.0.
    const float mb = 1.0f / 1048576.0f;
    LogPrintf("Total video memory used: %.1f\n", states.GetTotalResourceMemory() * mb);
    LogPrintf(" vertex buffers: %.1f\n", states.GetVertexBufferBytes() * mb);
    LogPrintf(" index buffers: %.1f\n", states.GetIndexBufferBytes() * mb);
    LogPrintf(" created textures: %.1f\n", states.GetCreatedTextureBytes() * mb);
    LogPrintf(" loaded textures: %.1f\n", states.GetLoadedTextureBytes() * mb);
}

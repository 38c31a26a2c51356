#pragma once
// The pieces of the screensaver application's frame that do not need the
// application object: the clear with the widescreen bars, the overlay texts
// in their fixed order, the frame-rate statistics and the one-time memory
// report.

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

class CachedText;
class CMessageList;
class CRenderStateManager;

// Colour writes on, the clear (black bars first when the letterbox is in
// use and the clear colour is not 0), colour writes for red, green and blue
// only, and the letterbox viewport set when it is in use.
void ClearFrameTarget(IDirect3DDevice9* device, CRenderStateManager* states, bool stencil, D3DCOLOR clearColour,
                      bool letterbox, const D3DVIEWPORT9& full, const D3DVIEWPORT9& letterboxViewport);

// The frame's overlay texts after the tuning editor: the frame rate with
// its shadow, the two markers, then the on-screen messages.
struct FrameOverlayTexts
{
    bool bShowFPS = false;
    float fFPS = 0.0f;
    float fScaleX = 1.0f;  // back-buffer width / 1024
    float fScaleY = 1.0f;  // back-buffer height / 768
    float fTextScale = 1.0f;
    D3DXVECTOR2 shadowShift{0.0f, 0.0f};  // names-text shadow shift x screen scale
    D3DXVECTOR4 colour{0.0f, 0.0f, 0.0f, 1.0f};  // the logo colour
    D3DXVECTOR4 markerColour{0.43137258f, 0.43137258f, 0.43137258f, 1.0f};
    bool bMarkerF = false;
    bool bMarkerR = false;
};

void AddFrameOverlayTexts(CachedText& text, CMessageList& messages, const FrameOverlayTexts& overlay);

// Frame-rate statistics kept for the log at exit.
struct FrameStatistics
{
    int iFrames = 0;
    float fLowest = 0.0f;
    float fHighest = 0.0f;
    bool bFirstRate = true;

    void Count(float fps);
};

// "Total video memory used: %.1f" and the four lines after it, in MB.
void LogMemoryReport(const CRenderStateManager& states);

#pragma once
// Shared helpers of the overlay tests: "fnt0" images made in memory, a
// snapshot of every cached device state, a test clock and pixel checks.

#include "Engine/Timer.h"

#include "GraphicsTestDevice.h"

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OverlayTest
{
struct TGlyph
{
    uint16_t code;  // byte (version 0) or UTF-16 unit (version 1)
    int32_t xOffset, yOffset, x, y, width, height, advance;
};

struct TKerning
{
    uint16_t first, second;
    int32_t amount;
};

// A 32-bit top-left-origin TGA, every texel white with the given alpha.
std::vector<uint8_t> MakeTga(unsigned width, unsigned height, uint8_t alpha = 255);

// An "fnt0" image: header, glyph and kerning records, the image bytes.
std::vector<uint8_t> MakeFont(char version, unsigned lineHeight, unsigned scaleW, unsigned scaleH,
                              const std::vector<TGlyph>& glyphs, const std::vector<TKerning>& kerning,
                              const std::vector<uint8_t>& image);

std::vector<uint8_t> ReadFile(const char* path);
bool WriteFile(const char* path, const std::vector<uint8_t>& data);

// Every cached render, stage and sampler state.
std::vector<DWORD> StateSnapshot();

// A clock whose time the test sets; it stands still between sets.
class CTestClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    double GetFrameTime() override { return m_dFrame; }
    void Set(double t) { m_dTime = t; }
    void SetFrame(double f) { m_dFrame = f; }

private:
    double m_dTime = 0.0;
    double m_dFrame = 0.0;
};

// Number of pixels in the rectangle whose red, green or blue channel is
// above the threshold.
int CountBright(const CPixels& pixels, int x0, int y0, int x1, int y1, int threshold = 100);
// Clears the back buffer (and depth) to the colour and begins a scene.
void BeginFrame(IDirect3DDevice9* device, D3DCOLOR colour);
}

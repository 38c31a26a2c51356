#pragma once
// The tuning editor's text output over the application's text batch: texts
// go into the batch (drawn with it later), rectangles are drawn at once.

#include "Engine/TuningControl.h"

#include <d3d9.h>

class CachedText;

class CTuningTextOutput : public TuningControl::CTextOutput
{
public:
    CTuningTextOutput(CachedText* text, IDirect3DDevice9* device) : m_pText(text), m_pDevice(device) {}

    int GetLineHeight() const override;
    int AddText(float x, float y, const std::string& text, const TuningControl::CColor& colour, float scale) override;
    void DrawRect(int x0, int y0, int x1, int y1, const TuningControl::CColor& colour) override;

private:
    CachedText* m_pText;
    IDirect3DDevice9* m_pDevice;
};

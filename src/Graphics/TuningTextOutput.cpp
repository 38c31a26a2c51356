/*
 * Forwards text and rectangle drawing for the tuning display to a cached text object and the font
 * code; without a font or device the calls do nothing.
 */
#include "Engine/TuningTextOutput.h"

#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"

int CTuningTextOutput::GetLineHeight() const
{
    // Zero tells the caller that no font is available yet.
    return m_pText && m_pText->GetFont() ? m_pText->GetFont()->GetLineHeight() : 0;
}

int CTuningTextOutput::AddText(float x, float y, const std::string& text, const TuningControl::CColor& colour,
                               float scale)
{
    if (!m_pText || !m_pText->GetFont())
        return 0;
    const D3DXVECTOR2 position(x, y);
    const D3DXVECTOR4 rgba(colour.r, colour.g, colour.b, colour.a);
    return m_pText->AddText(text, &position, &rgba, scale);
}

void CTuningTextOutput::DrawRect(int x0, int y0, int x1, int y1, const TuningControl::CColor& colour)
{
    if (m_pDevice)
        Font::DrawRect(m_pDevice, x0, y0, x1, y1, D3DXCOLOR(colour.r, colour.g, colour.b, colour.a));
}

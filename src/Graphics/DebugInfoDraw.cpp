// The debug overlay's frame: states, meshes, timed texts, labels, console.
#include "Engine/DebugInfo.h"

#include "Engine/RenderStateManager.h"

#include <cmath>

// Renders the gathered debug data in one pass between PushStates and PopStates. Draw obtains the
// state manager and device that the helpers here rely on, then draws lines, triangles, labels, the
// console panel and the overlay text. Timed texts become console lines along the way, which adds
// to the overlay batch and moves the cursor, so they must come before the panel is sized. Draw
// empties none of the overlay lists; Reset does that and rewinds the cursor.
void CDebugInfo::SetupStates()
{
    CRenderStateManager* m = m_pStateManager;
    m_pDevice->SetPixelShader(nullptr);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m->SetRenderState(D3DRS_LIGHTING, FALSE);
    m->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
}

void CDebugInfo::UpdateTimedTexts()
{
    const float frame = float(m_Clock.GetFrameTime());
    for (auto it = m_TimedTexts.begin(); it != m_TimedTexts.end();)
    {
        // Time is taken off before printing, so a text with 0.05 left and frames of 0.02 shows
        // twice and is erased in the third frame. One shorter than the frame never shows.
        it->m_fRemaining -= frame;
        if (it->m_fRemaining > 0.0f)
        {
            ConsoleLine(it->m_strText.c_str());
            ++it;
        }
        else
        {
            it = m_TimedTexts.erase(it);
        }
    }
}

void CDebugInfo::DrawLabels()
{
    // Rebuilt on each draw, because label positions on screen move with the camera.
    m_LabelText.Clear();
    D3DVIEWPORT9 viewport = {};
    m_pDevice->GetViewport(&viewport);
    D3DXMATRIX viewProjection = *m_pStateManager->GetTransform(D3DTS_VIEW) *
                                *m_pStateManager->GetTransform(D3DTS_PROJECTION);
    for (const CDebugLabel& label : m_Labels)
    {
        D3DXVECTOR4 p;
        D3DXVec3Transform(&p, &label.m_vPosition, &viewProjection);
        // Skips points behind the camera or before the near plane, which the division by w could
        // mirror onto the screen. Writing the test as a negation also rejects NaN.
        if (!(p.z > 0.0f) || p.w == 0.0f)
            continue;
        // Maps -1..1 to pixels, with y flipped. For p.x / p.w = 0.5 and a width of 800, sx is 600;
        // the same ratio in y with a height of 600 gives 150.
        const float sx = (p.x / p.w * 0.5f + 0.5f) * float(viewport.Width);
        const float sy = (0.5f - p.y / p.w * 0.5f) * float(viewport.Height);
        size_t start = 0;
        for (int line = 0;; ++line)
        {
            // Each line becomes its own entry, one console step lower, whatever the label's scale.
            // A text without a newline passes through once.
            size_t end = label.m_strText.find('\n', start);
            const D3DXVECTOR2 position(std::floor(sx), std::floor(sy) + float(line * m_iConsoleLineStep));
            m_LabelText.AddText(label.m_strText.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                &position, &label.m_vColor, label.m_fScale);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    m_LabelText.Draw();
}

void CDebugInfo::Draw()
{
    m_pStateManager = CRenderStateManager::Instance();
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
    // Leaving before PushStates keeps pushes and pops balanced.
    if (!m_pDevice)
        return;
    CRenderStateManager* m = m_pStateManager;
    m->PushStates();

    SetupStates();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Identity, so that a world matrix left by the scene does not move the debug shapes.
    m->SetTransform(D3DTS_WORLD, &identity);
    m->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_Lines.Draw();
    m_ScreenLines.Draw();

    m_pDevice->SetPixelShader(nullptr);
    // SetupStates turned blending off for the lines. Triangles need it, with alpha taken from the
    // vertex colour below, and no culling so that both sides show.
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m->SetRenderState(D3DRS_LIGHTING, FALSE);
    m->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_Triangles.Draw();

    UpdateTimedTexts();
    DrawLabels();

    // With top 10 and the cursor at 34 the panel runs from 5 to 37. An empty console gets no
    // panel.
    if (m_iConsoleCursor != m_iConsoleTop)
    {
        // An opaque black panel behind the console (a textured draw without
        // a texture would come out white in the fixed-function pipeline).
        Font::DrawRect(m_pDevice, m_iConsoleX - 5, m_iConsoleTop - 5, m_iConsoleX + m_iConsoleWidth + 5,
                       m_iConsoleCursor + 3, D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f));
    }
    // Comes after the panel because this batch holds the console text, which the panel would
    // otherwise cover.
    m_OverlayText.Draw();
    m->PopStates();
}

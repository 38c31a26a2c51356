// The water's passes: the caustic pattern drawn from the water grid, and
// the water surface drawn over the refraction and depth targets.
#include "Tickwell.h"

#include "Engine/Camera.h"
#include "Engine/ColorByte.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SpeedUps.h"

#include "SceneSetupHelpers.h"

#include <algorithm>
#include <cstring>

#include "CausticRenderer.h"
#include "WaterSurface.h"

HRESULT Tickwell::RenderCaustics(bool windowed)
{
    if (!IsCausticReady())
        return E_FAIL;
    CRenderStateManager* states = m_pRenderStateManager;
    const FrameTuning& tuning = GetFrameTuning();
    const D3DXVECTOR3 position = WaterPosition();
    m_pCaustics->SetPosition(position.x, position.y, position.z);
    // Texels outside the window keep an older pattern that nothing reads.
    RECT window;
    windowed = windowed && FindCausticWindow(&window);
    states->PushStates();
    // The pass clears the target itself.
    const RECT nothing = {0, 0, 0, 0};
    const HRESULT hr = m_pCaustics->GetRenderTarget().BeginRender(SpeedUps::Enabled() ? &nothing : nullptr);
    if (FAILED(hr))
    {
        states->PopStates();
        return hr;
    }
    if (windowed && (window.right <= window.left || window.bottom <= window.top))
    {
        m_pCaustics->GetRenderTarget().EndRender();
        states->PopStates();
        return hr;
    }
    m_pCaustics->SetShaderConstants();
    const DWORD bright = ColorChannelByte(*tuning.pCausticBrightBase);
    if (windowed)
    {
        m_pd3dDevice->SetScissorRect(&window);
        states->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    m_pd3dDevice->Clear(windowed ? 1 : 0, windowed ? reinterpret_cast<const D3DRECT*>(&window) : nullptr,
                        D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, bright, bright, bright), 1.0f, 0);
    if (*tuning.pCausticRenderScene != 0.0f)
    {
        const D3DXMATRIX view = m_pCaustics->GetCausticView();
        const D3DXMATRIX projection = m_pCaustics->GetProjection();
        states->SetTransform(D3DTS_VIEW, &view);
        states->SetTransform(D3DTS_PROJECTION, &projection);
        for (const auto& entry : m_RefractionList)
            for (unsigned part = 0; part < entry.first->GetPartCount(); ++part)
                entry.first->RenderPart(m_pd3dDevice, part);
        // The scene's draws changed the shader and its constants.
        m_pCaustics->SetShaderConstants();
    }
    else if (!SpeedUps::Enabled())
        m_pCaustics->SetShaderConstants();
    m_pCaustics->SetPassStates(*tuning.pCausticMipMapLodBias);
    if (m_pWaterSurface && m_pWaterSurface->HasGeometry())
        m_pWaterSurface->DrawGeometry();
    if (windowed)
        states->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    m_pCaustics->GetRenderTarget().EndRender();
    states->PopStates();
    return hr;
}

void Tickwell::PrepareWaterMesh()
{
    if (m_bWaterReady && m_pWaterSurface)
        m_pWaterSurface->UpdateMesh();
}

int Tickwell::RenderWater()
{
    if (!m_bWaterReady || !m_pWaterSurface)
        return 0;
    if (!m_RefractionTarget.GetTexture())
        m_RefractionTarget.CreateTexture();
    m_pWaterSurface->SetRefractionTexture(m_RefractionTarget.GetTexture());
    if (!m_DepthTarget.GetTexture())
        m_DepthTarget.CreateTexture();
    m_pWaterSurface->SetDepthTexture(m_DepthTarget.GetTexture());
    const D3DXVECTOR3 position = WaterPosition();
    m_pWaterSurface->SetPosition(position.x, position.y, position.z);
    if (Material* material = m_pWaterSurface->GetMaterial())
    {
        // The well's opening (centre and radius of the water disc) cuts the
        // grid off; without a disc the whole grid shows.
        D3DXVECTOR4 bounds(0.0f, 0.0f, 0.0f, 0.0f);
        if (m_pWaterDisc)
        {
            const D3DXVECTOR3 low = m_pWaterDisc->GetWorldBoundsMin(false);
            const D3DXVECTOR3 high = m_pWaterDisc->GetWorldBoundsMax(false);
            const float radius = std::min(high.x - low.x, high.y - low.y) * 0.5f;
            if (radius > 0.0f)
                bounds = D3DXVECTOR4((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, radius, 0.0f);
        }
        SetMaterialVector(material, "WaterBounds", bounds.x, bounds.y, bounds.z, bounds.w);
    }
    m_pWaterSurface->UpdateMesh();
    // The alpha test keeps only the water over the disc, which lies inside
    // the water's window: the pixels outside it need no shading at all.
    RECT scissor;
    D3DXPLANE planes[6];
    D3DVIEWPORT9 viewport;
    const bool windowed = SUCCEEDED(m_pd3dDevice->GetViewport(&viewport)) &&
                          FindWaterWindow(viewport.Width, viewport.Height, &scissor, planes);
    if (windowed)
    {
        OffsetRect(&scissor, static_cast<int>(viewport.X), static_cast<int>(viewport.Y));
        m_pd3dDevice->SetScissorRect(&scissor);
        m_pRenderStateManager->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    m_pWaterSurface->Draw();
    if (windowed)
        m_pRenderStateManager->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    return 0;
}

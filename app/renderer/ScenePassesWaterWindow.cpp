// The water passes draw only into the part of their targets that the water
// reads: what its projected grid covers, widened by the refraction shift.
#include "Tickwell.h"

#include "Engine/Camera.h"
#include "Engine/Effect.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SpeedUps.h"

#include "CausticRenderer.h"

#include "WaterSurface.h"
#include "WaterWindow.h"

#include <algorithm>

namespace
{
// The water effect's limit on the thickness, in millimetres, that scales the
// refraction shift (MaxShiftThickness in MoravelWater.xml).
constexpr float kMaxShiftThickness = 150.0f;
}  // namespace

bool Tickwell::FindWaterWindow(const CRenderToTexture& target, RECT* scissor, D3DXPLANE planes[6])
{
    return FindWaterWindow(target.GetWidth(), target.GetHeight(), scissor, planes);
}

bool Tickwell::FindWaterWindow(UINT width, UINT height, RECT* scissor, D3DXPLANE planes[6])
{
    if (!SpeedUps::Enabled() || !m_bWaterReady || !m_pWaterSurface || !m_pMainScene)
        return false;
    Camera* camera = m_pMainScene->GetCurrentCamera();
    Material* material = m_pWaterSurface->GetMaterial();
    D3DXVECTOR3 low, high;
    if (!camera || !material || material->IsDirty() || !m_pWaterSurface->GetMeshBox(&low, &high))
        return false;
    // Without the effect's refraction parameters the lookups' reach is not
    // known: the whole target is drawn.
    Technique* technique = material->GetTechnique();
    EffectVariablePtr refract = technique ? technique->FindVariable("RefractParams") : nullptr;
    if (!refract)
        return false;
    const D3DXVECTOR4& params = refract->GetVector();
    const float margin = RefractionShiftMargin(m_pWaterSurface->GetMaxSlope(), params.z, params.x, kMaxShiftThickness);

    const D3DXVECTOR3 position = WaterPosition();
    low += position;
    high += position;
    // The alpha test drops the grid outside the well's water disc (the
    // effect's WaterBounds): only the part over the disc is seen.
    if (m_pWaterDisc)
    {
        const D3DXVECTOR3 discLow = m_pWaterDisc->GetWorldBoundsMin(false);
        const D3DXVECTOR3 discHigh = m_pWaterDisc->GetWorldBoundsMax(false);
        if (discHigh.x > discLow.x && discHigh.y > discLow.y)
        {
            low.x = std::max(low.x, discLow.x);
            low.y = std::max(low.y, discLow.y);
            high.x = std::min(high.x, discHigh.x);
            high.y = std::min(high.y, discHigh.y);
        }
    }
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera->GetView(), &camera->GetProjection());
    const CWaterWindow window = ProjectWaterWindow(viewProjection, corners, margin);
    if (window.IsFull())
        return false;
    *scissor = WaterScissorRect(window, width, height);
    WaterWindowPlanes(viewProjection, *scissor, width, height, planes);
    return true;
}

const RECT* Tickwell::PlanWaterWindow(const CRenderToTexture& target)
{
    m_bWaterWindow = FindWaterWindow(target, &m_WaterScissor, m_WaterWindowPlanes);
    return m_bWaterWindow ? &m_WaterScissor : nullptr;
}

void Tickwell::BeginWaterWindow()
{
    if (!m_bWaterWindow)
        return;
    m_pd3dDevice->SetScissorRect(&m_WaterScissor);
    m_pRenderStateManager->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
}

void Tickwell::EndWaterWindow()
{
    if (m_bWaterWindow)
        m_pRenderStateManager->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    m_bWaterWindow = false;
}

bool Tickwell::FindCausticWindow(RECT* rect)
{
    // The pattern is drawn over the scene when the tuning asks for it.
    if (*GetFrameTuning().pCausticRenderScene != 0.0f || !m_pWaterSurface || !m_pWaterSurface->StepAhead())
        return false;
    // The refraction pass of this frame adds the pattern to the receiving
    // parts inside its window, and reads nothing else of it.
    RECT scissor;
    D3DXPLANE planes[6];
    if (!FindWaterWindow(m_RefractionTarget, &scissor, planes))
        return false;
    m_CausticCorners.clear();
    for (const auto& [object, receives] : m_RefractionList)
    {
        if (!receives)
            continue;
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
        {
            // What the pass can show of a part lies inside the window's
            // planes as well as inside the part's box.
            Mesh* mesh = object->GetMesh(part);
            D3DXVECTOR3 low, high;
            D3DXMATRIX world;
            if (!mesh || !mesh->IsInFrustum(planes))
                continue;
            if (!mesh->GetPlacedBox(&low, &high, &world))
                return false;
            AppendClippedBoxCorners(low, high, world, planes, &m_CausticCorners);
        }
    }
    m_pCaustics->UpdateMatrices();
    return m_pCaustics->FindReadRect(m_CausticCorners, rect);
}

bool Tickwell::IsInWaterWindow(Mesh* mesh) const
{
    return !m_bWaterWindow || !mesh || mesh->IsInFrustum(m_WaterWindowPlanes);
}

// Drawing one part of a geometry object: its world transform, its
// render-state overrides and the lights that must stay off for it.

#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Intersection.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"

namespace
{
GeomObject* g_pCurrentGeomObject = nullptr;

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A light whose device slot must be off for this draw; only lights that hold
// one of the eight device slots are switched.
void SwitchOff(CRenderStateManager* manager, Light* light, std::vector<Light*>& switchedOff)
{
    const int index = light->GetDeviceIndex();
    if (index >= 0 && index < 8)
        manager->LightEnable(static_cast<DWORD>(index), FALSE);
    switchedOff.push_back(light);
}
}  // namespace

GeomObject* GeomObject::GetCurrentObject()
{
    return g_pCurrentGeomObject;
}

void GeomObject::ApplyRenderStateOverrides(CRenderStateManager* manager)
{
    manager->SetRenderState(D3DRS_ZWRITEENABLE, m_dwZWriteEnable);
    if (m_bAmbientSet)
        manager->SetRenderState(D3DRS_AMBIENT, m_dwAmbient);
    if (m_bSrcBlendSet)
        manager->SetRenderState(D3DRS_SRCBLEND, m_dwSrcBlend);
    if (m_bDestBlendSet)
        manager->SetRenderState(D3DRS_DESTBLEND, m_dwDestBlend);
    if (m_bFogColorSet)
        manager->SetRenderState(D3DRS_FOGCOLOR, m_dwFogColor);
    if (m_bAlphaTestEnableSet)
        manager->SetRenderState(D3DRS_ALPHATESTENABLE, m_dwAlphaTestEnable);
    if (m_bFogEnableSet)
        manager->SetRenderState(D3DRS_FOGENABLE, m_bFogEnable ? 1 : 0);
    if (m_bDepthBiasSet)
        manager->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_fDepthBias));
    if (m_bAlphaBlendEnableSet)
        manager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlendEnable ? 1 : 0);
    if (m_bFogDensitySet)
        manager->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
    ApplyExtraRenderStates(manager);
}

std::vector<Light*> GeomObject::SelectLights(CRenderStateManager* manager)
{
    std::vector<Light*> switchedOff;
    if (m_bUseExcludedLights)
    {
        for (Light* light : m_ExcludedLights)
            if (light && light->IsEnabled())
                SwitchOff(manager, light, switchedOff);
    }

    if (!m_bLightRangeTest)
        return switchedOff;
    // Range selection only where every material is lit light by light.
    for (RefPtr<Mesh>& mesh : m_Meshes)
    {
        Material* material = mesh->GetMaterial();
        if (material && !material->IsPerLightLighting())
            return switchedOff;
    }
    CLightManager* lights = manager->GetLightManager();
    if (!lights)
        return switchedOff;
    for (int i = 0; i < lights->GetLightCount(); ++i)
    {
        Light* light = lights->GetLight(i);
        if (!light || !light->IsEnabled())
            continue;
        if (!LightTouchesBox(m_vLocalBoxMin, m_vLocalBoxMax, light->GetLight().Range, m_matWorld,
                             *light->GetWorldPosition()))
            SwitchOff(manager, light, switchedOff);
    }
    return switchedOff;
}

void GeomObject::RenderPart(IDirect3DDevice9* device, unsigned part)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    if (m_Meshes.empty() || !m_bVisible || (m_bOctreeCullable && m_bCulledByOctree) ||
        part >= m_Meshes.size())
    {
        if (m_uDebugFlags != 0)
        {
            manager->PushStates();
            manager->SetTransform(D3DTS_WORLD, &m_matWorld);
            RenderDebugInfo(part);
            manager->PopStates();
        }
        return;
    }

    g_pCurrentGeomObject = this;
    manager->SetTransform(D3DTS_WORLD, &m_matWorld);

    Mesh* mesh = m_Meshes[part].get();
    if (mesh->IsCullingEnabled())
    {
        if (!mesh->IsVisible(true))
            return;
        // Runs the occlusion test on the state manager's device, which is the
        // device every draw goes to.
        if (mesh->IsOccluded())
            return;
    }

    manager->PushStates();
    ApplyRenderStateOverrides(manager);
    const std::vector<Light*> switchedOff = SelectLights(manager);
    mesh->Render(device);
    if (m_uDebugFlags != 0)
        RenderDebugInfo(part);
    // A save level does not cover lights: put back exactly those switched off.
    for (Light* light : switchedOff)
    {
        const int index = light->GetDeviceIndex();
        if (light->IsEnabled() && index >= 0 && index < 8)
            manager->LightEnable(static_cast<DWORD>(index), TRUE);
    }
    manager->PopStates();
}

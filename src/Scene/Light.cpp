// Scene lights and the light manager that gives the first eight enabled
// lights the device light slots every frame.

#include "Engine/Light.h"

#include <cstring>

#include "Engine/RenderStateManager.h"
#include "Engine/SpeedUps.h"
#include "Scene.pb.h"

namespace
{
D3DCOLORVALUE ColourFromPack(const ScenePack::Color& c)
{
    return {c.r(), c.g(), c.b(), c.a()};
}
}  // namespace

Light::Light(const std::string& name) : Object(name)
{
    std::memset(&m_Light, 0, sizeof(m_Light));
    m_pStateManager = CRenderStateManager::Instance();
}

Light::Light(const ScenePack::Light& message) : Object(message.object())
{
    std::memset(&m_Light, 0, sizeof(m_Light));
    m_pStateManager = CRenderStateManager::Instance();
    m_Light.Ambient = ColourFromPack(message.ambient());
    m_Light.Diffuse = ColourFromPack(message.diffuse());
    m_Light.Specular = ColourFromPack(message.specular());
    switch (message.type())
    {
    case ScenePack::Light::SPOT:
        m_Light.Falloff = message.falloff();
        m_Light.Theta = message.theta();
        m_Light.Phi = message.phi();
        [[fallthrough]];
    case ScenePack::Light::POINT:
        m_Light.Type = message.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        m_Light.Attenuation0 = message.attenconst();
        m_Light.Attenuation1 = message.attenlinear();
        m_Light.Attenuation2 = message.attenquad();
        m_Light.Range = message.range();
        m_fShaderRange = message.range();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    }
    for (const std::string& name : message.excludedobject())
        m_ListedObjects.push_back(name);
}

Light::~Light() = default;

void Light::Update(const D3DXMATRIX* parentWorld)
{
    if (!m_bEnabled)
        return;
    Object::Update(parentWorld);
    m_Light.Position = D3DXVECTOR3(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    m_Light.Direction = D3DXVECTOR3(-m_matWorld._31, -m_matWorld._32, -m_matWorld._33);
}

void Light::ApplyEnable(bool on)
{
    if (m_bEnabled && m_iDeviceIndex >= 0 && m_iDeviceIndex < 8)
        m_pStateManager->LightEnable(static_cast<DWORD>(m_iDeviceIndex), on ? TRUE : FALSE);
}

void Light::SetAttenuation(float a0, float a1, float a2)
{
    m_Light.Attenuation0 = a0;
    m_Light.Attenuation1 = a1;
    m_Light.Attenuation2 = a2;
}

bool Light::ListsObject(const std::string& name) const
{
    for (const std::string& listed : m_ListedObjects)
        if (listed == name)
            return true;
    return false;
}

CLightManager::CLightManager() : m_pStateManager(CRenderStateManager::Instance()) {}

CLightManager::~CLightManager()
{
    // The state manager hands the last updated manager to every draw; it
    // must not keep one that is gone.
    if (m_pStateManager && m_pStateManager->GetLightManager() == this)
        m_pStateManager->SetLightManager(nullptr);
}

void CLightManager::AddLight(Light* light, bool reassign)
{
    if (!light)
        return;
    m_Lights.push_back(light);
    if (reassign)
        AssignIndices();
}

void CLightManager::AssignIndices()
{
    int next = 0;
    for (Light* light : m_Lights)
        light->SetDeviceIndex(light->IsEnabled() ? next++ : -1);
}

void CLightManager::Update(Camera*)
{
    CRenderStateManager* rsm = m_pStateManager;
    rsm->SetLightManager(this);
    IDirect3DDevice9* device = rsm->GetDevice();
    // The plain way: every slot goes dark first and the lights that keep a
    // slot come back on, each sent again. The fast way leaves a slot that
    // holds its light already alone (lights rarely move) and darkens only
    // the slots left over.
    const bool keepSlots = SpeedUps::Enabled();
    if (!keepSlots)
        for (DWORD slot = 0; slot < CRenderStateManager::kMaxLights; ++slot)
            SwitchSlotOff(device, slot);
    for (DWORD slot = FillSlots(device, keepSlots); slot < CRenderStateManager::kMaxLights; ++slot)
        SwitchSlotOff(device, slot);
}

DWORD CLightManager::FillSlots(IDirect3DDevice9* device, bool onlyChanged)
{
    CRenderStateManager* rsm = m_pStateManager;
    m_ActiveLights.clear();
    DWORD slot = 0;
    for (Light* light : m_Lights)
    {
        if (slot >= CRenderStateManager::kMaxLights)
            break;
        if (!light->IsEnabled())
            continue;
        light->SetDeviceIndex(static_cast<int>(slot));
        D3DLIGHT9& d3dLight = light->GetLight();
        d3dLight.Position = *light->GetWorldPosition();
        const bool changed = !onlyChanged || std::memcmp(&rsm->m_Lights[slot].Light, &d3dLight, sizeof(d3dLight)) != 0;
        if (changed && device && SUCCEEDED(device->SetLight(slot, &d3dLight)))
            rsm->m_Lights[slot].Light = d3dLight;
        if (!rsm->m_Lights[slot].bEnabled && device && SUCCEEDED(device->LightEnable(slot, TRUE)))
        {
            rsm->m_Lights[slot].bEnabled = TRUE;
            ++rsm->m_iEnabledLightCount;
        }
        m_ActiveLights.push_back(light);
        ++slot;
    }
    return slot;
}

void CLightManager::SwitchSlotOff(IDirect3DDevice9* device, DWORD slot)
{
    CRenderStateManager* rsm = m_pStateManager;
    if (rsm->m_Lights[slot].bEnabled && device && SUCCEEDED(device->LightEnable(slot, FALSE)))
    {
        rsm->m_Lights[slot].bEnabled = FALSE;
        --rsm->m_iEnabledLightCount;
    }
}

Light* CLightManager::GetLight(int i) const
{
    return i >= 0 && i < GetLightCount() ? m_Lights[i] : nullptr;
}

Light* CLightManager::GetActiveLight(int i) const
{
    return i >= 0 && i < GetActiveLightCount() ? m_ActiveLights[i] : nullptr;
}

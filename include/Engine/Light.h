#pragma once
// A scene light: an Object carrying one Direct3D light whose position and
// direction follow the object's world matrix, and the light manager that
// hands the first eight enabled lights the device light slots every frame.

#include <d3d9.h>

#include <string>
#include <vector>

#include "Engine/Object.h"

namespace ScenePack
{
class Light;
}
class CRenderStateManager;

class Light : public Object
{
public:
    // A light of the given name: zero light structure, disabled.
    explicit Light(const std::string& name);
    explicit Light(const ScenePack::Light& message);
    ~Light() override;

    int GetType() override { return OBJECT_TYPE_LIGHT; }
    // Only while enabled: the object update, then position = world
    // translation, direction = the negated world Z axis.
    void Update(const D3DXMATRIX* parentWorld) override;

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // Switches the device slot this light holds on or off.
    void ApplyEnable(bool on);

    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    int GetDeviceIndex() const { return m_iDeviceIndex; }
    void SetDeviceIndex(int index) { m_iDeviceIndex = index; }

    D3DLIGHT9& GetLight() { return m_Light; }
    const D3DLIGHT9& GetLight() const { return m_Light; }
    void SetDiffuse(const D3DCOLORVALUE& colour) { m_Light.Diffuse = colour; }
    void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = {r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& colour) { m_Light.Specular = colour; }
    void SetSpecular(float r, float g, float b) { m_Light.Specular = {r, g, b, 1.0f}; }
    void SetAttenuation(float a0, float a1, float a2);
    void SetRange(float range) { m_Light.Range = range; }

    void SetShaderAttenuationSmoothing(float v) { m_fShaderAttenuationSmoothing = v; }
    float GetShaderAttenuationSmoothing() const { return m_fShaderAttenuationSmoothing; }
    void SetShaderRange(float v) { m_fShaderRange = v; }
    float GetShaderRange() const { return m_fShaderRange; }

    // Whether the name is one of the objects this light does not light.
    bool ListsObject(const std::string& name) const;
    const std::vector<std::string>& GetListedObjects() const { return m_ListedObjects; }
    // The light direction (3 floats).
    const float* GetDirection() const { return &m_Light.Direction.x; }

protected:
    D3DLIGHT9 m_Light;
    bool m_bEnabled = false;
    int m_iDeviceIndex = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<std::string> m_ListedObjects;
    CRenderStateManager* m_pStateManager = nullptr;
    float m_fShaderAttenuationSmoothing = 0.0f;
    float m_fShaderRange = 0.0f;
};

class CLightManager
{
public:
    CLightManager();
    virtual ~CLightManager();

    // Appends the light; with reassign, numbers the lights again.
    virtual void AddLight(Light* light, bool reassign);
    // Enabled lights get 0, 1, 2 ... in order (no upper limit), disabled -1.
    virtual void AssignIndices();
    // Once per frame: switches every device light off, then gives the first
    // eight enabled lights slots 0 to 7. The camera is not used.
    virtual void Update(Camera* camera = nullptr);

    int GetLightCount() const { return static_cast<int>(m_Lights.size()); }
    Light* GetLight(int i) const;
    int GetActiveLightCount() const { return static_cast<int>(m_ActiveLights.size()); }
    // Null when i is out of range.
    Light* GetActiveLight(int i) const;

protected:
    // Gives each enabled light the next slot, places it and switches the
    // slot on; with onlyChanged a slot that holds its light already is not
    // sent again. Returns the first slot left over.
    DWORD FillSlots(IDirect3DDevice9* device, bool onlyChanged);
    void SwitchSlotOff(IDirect3DDevice9* device, DWORD slot);

    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
    CRenderStateManager* m_pStateManager;
};

/*
 * Builds the scene on which the water drawing tests run. Create makes the device, the tuning
 * table, four computed textures and a camera; SetUpWater then hands these to a water surface, so
 * Create must have succeeded first. Ripple advances that surface by a fixed number of steps. The
 * free functions at the end make a camera, store a picture and measure a pixel.
 */
#include "WaterTestScene.h"

#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"

#include <d3dx9.h>

namespace
{
void WINAPI FillChecker(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, void*)
{
    // Truncation gives 8 x 8 squares: uv (0.3, 0.1) falls in column 2, row 0, an even sum, so it
    // is light.
    bool light = (static_cast<int>(uv->x * 8) + static_cast<int>(uv->y * 8)) % 2 == 0;
    *out = light ? D3DXVECTOR4(0.9f, 0.8f, 0.5f, 1) : D3DXVECTOR4(0.2f, 0.3f, 0.4f, 1);
}

void WINAPI FillDepth(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, void*)
{
    // The floor a little below the surface as the camera sees it.
    *out = D3DXVECTOR4(800.0f, 0, 0, 1);
}

void WINAPI FillSky(D3DXVECTOR4* out, const D3DXVECTOR3* direction, const D3DXVECTOR3*, void*)
{
    // Maps y from -1..1 to 0..1, so the sky runs from (0.3, 0.5, 0.9) below to (0.7, 0.9, 0.9)
    // above.
    float up = direction->y * 0.5f + 0.5f;
    *out = D3DXVECTOR4(0.3f + 0.4f * up, 0.5f + 0.4f * up, 0.9f, 1);
}

void WINAPI FillGlint(D3DXVECTOR4* out, const D3DXVECTOR3* direction, const D3DXVECTOR3*, void*)
{
    float g = direction->y > 0.9f ? 1.0f : 0.0f;
    *out = D3DXVECTOR4(g, g, g, 1);
}
}

CWaterTestScene::~CWaterTestScene()
{
    // Pointers that Create never filled are still null and are skipped. This body runs before the
    // members are destroyed, so the textures are released ahead of Device.
    for (IUnknown* p : {static_cast<IUnknown*>(pFloor), static_cast<IUnknown*>(pDepth),
                        static_cast<IUnknown*>(pSky), static_cast<IUnknown*>(pGlint)})
        if (p)
            p->Release();
}

bool CWaterTestScene::Create(UINT width, UINT height, std::string* error)
{
    if (FAILED(Device.Create(width, height)))
    {
        *error = Device.GetError();
        return false;
    }
    IDirect3DDevice9* device = Device.GetDevice();
    CRenderStateManager::Instance()->SetDevice(device);
    if (!Tuning.LoadResource())
    {
        *error = "no tuning file";
        return false;
    }
    // The chain stops at the first failure and leaves the later pointers null, which the
    // destructor accepts. R16F stores only the red channel, so the depth texture keeps just the x
    // that FillDepth writes.
    bool ok = SUCCEEDED(D3DXCreateTexture(device, 64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pFloor)) &&
              SUCCEEDED(D3DXFillTexture(pFloor, FillChecker, nullptr)) &&
              SUCCEEDED(D3DXCreateTexture(device, 16, 16, 1, 0, D3DFMT_R16F, D3DPOOL_MANAGED, &pDepth)) &&
              SUCCEEDED(D3DXFillTexture(pDepth, FillDepth, nullptr)) &&
              SUCCEEDED(D3DXCreateCubeTexture(device, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pSky)) &&
              SUCCEEDED(D3DXFillCubeTexture(pSky, FillSky, nullptr)) &&
              SUCCEEDED(D3DXCreateCubeTexture(device, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pGlint)) &&
              SUCCEEDED(D3DXFillCubeTexture(pGlint, FillGlint, nullptr));
    if (!ok)
        *error = "texture creation failed";
    pCamera = MakeCamera("WaterTestCamera", D3DXVECTOR3(0, -500, 500), static_cast<float>(width) / height);
    return ok;
}

void CWaterTestScene::SetUpWater(WaterSurface& water, Material* material)
{
    const std::string prefix = "Water.HighQuality.";
    *Tuning.GetValueAddress(prefix + "Width") = 600;
    *Tuning.GetValueAddress(prefix + "Height") = 400;
    *Tuning.GetValueAddress(prefix + "CellSize") = 10;
    water.SetMaterial(material);
    water.SetAnchorCamera(pCamera.get());
    // The sizes above are written before the table is bound, and the wave sources are cleared only
    // afterwards.
    water.BindTuning(Tuning, prefix);
    // The sources of the shipped file would drop at random: the tests drop
    // in fixed places themselves.
    water.GetWaveSources().clear();
    water.SetPosition(0, 0, 50);
    // Lay the grid out now, so that drops have somewhere to land.
    water.GetStepTimer().SetTime(0.0f);
    water.Update();
    water.SetRefractionTexture(pFloor);
    water.SetDepthTexture(pDepth);
    water.SetEnvironmentTexture(pSky);
    water.SetSpecularTexture(pGlint);
}

void CWaterTestScene::Ripple(WaterSurface& water, int steps)
{
    const D3DXVECTOR3 drops[] = {{-100, -50, 0}, {80, 60, 0}, {20, -120, 0}, {-180, 110, 0}};
    for (int i = 0; i < steps; ++i)
    {
        // A drop falls before steps 0, 5, 10 and so on, cycling through the four places: step 25
        // gives 5 % 4 = 1, the second place.
        if (i % 5 == 0)
            water.AddDropAt(drops[(i / 5) % 4], 6.0f);
        water.GetStepTimer().SetTime(1.0f);
        water.Update();
    }
}

std::unique_ptr<Camera> MakeCamera(const char* name, const D3DXVECTOR3& position, float aspect)
{
    auto camera = std::make_unique<Camera>(name);
    camera->SetPosition(position);
    camera->SetTargetPoint(D3DXVECTOR3(0, 0, 0));
    camera->SetAspect(aspect);
    camera->SetNearPlane(1.0f);
    camera->SetFarPlane(10000.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera->Update(&identity);
    camera->UpdateView();
    return camera;
}

void SavePicture(IDirect3DSurface9* surface, const std::string& name)
{
    D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr);
}

float Brightness(uint32_t pixel)
{
    // Alpha is ignored: 0xFFFF8000 gives (255 + 128 + 0) / 3, about 127.7.
    return (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3.0f;
}

#pragma once
// A small water scene on a real device for the drawing tests: a hidden
// window with a device known to the render-state manager, a camera above
// the pool, a grid of 600 x 400 units with the shipped tuning values, and
// the textures the water reads (a checker floor as the refraction picture,
// a flat floor depth, sky cubes).

#include "WaterSurface.h"

#include "Engine/Camera.h"
#include "Engine/TuningControl.h"
#include "TestDevice.h"

#include <d3d9.h>

#include <memory>
#include <string>

struct CWaterTestScene
{
    TestCommon::CTestDevice Device;
    TuningControl Tuning;
    std::unique_ptr<Camera> pCamera;
    IDirect3DTexture9* pFloor = nullptr;
    IDirect3DTexture9* pDepth = nullptr;
    IDirect3DCubeTexture9* pSky = nullptr;
    IDirect3DCubeTexture9* pGlint = nullptr;

    ~CWaterTestScene();
    // False with a message when the device or a texture cannot be made.
    bool Create(UINT width, UINT height, std::string* error);
    IDirect3DDevice9* GetDevice() const { return Device.GetDevice(); }
    // The grid: 60 x 40 vertices of 10 units around the origin, at z 50.
    void SetUpWater(WaterSurface& water, Material* material);
    // Steps with drops in fixed places (the same picture every run).
    static void Ripple(WaterSurface& water, int steps);
};

// A camera at the position looking at the origin, its world matrix set.
std::unique_ptr<Camera> MakeCamera(const char* name, const D3DXVECTOR3& position, float aspect);
// Saves a render target's texture or surface as PNG into the working folder.
void SavePicture(IDirect3DSurface9* surface, const std::string& name);
// Brightness (mean of r, g, b, 0..255) of a 0xAARRGGBB pixel.
float Brightness(uint32_t pixel);

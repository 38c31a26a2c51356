#pragma once
// A camera straight above the origin looking down, updated once: a water
// surface anchored to it lays its grid around the origin.

#include "Engine/Camera.h"

namespace TestCommon
{
struct CDownCamera
{
    Camera camera{"TestDownCamera"};
    CDownCamera()
    {
        camera.SetPosition(D3DXVECTOR3(0.0f, 0.0f, 1000.0f));
        camera.SetTargetPoint(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        camera.Update(&identity);
    }
};
}  // namespace TestCommon

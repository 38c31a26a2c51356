// The texture matrices of environment and projection maps, which follow the
// scene's current camera published every frame.

#include "Engine/Map.h"

#include "Engine/Camera.h"

namespace
{
// Plain pointers with no ownership: a camera has to be replaced or set to null here before it is
// destroyed.
Camera* g_pEnvironmentCamera = nullptr;
Camera* g_pProjectionCamera = nullptr;
Camera* g_pProjectorCamera = nullptr;
}

void EnvironmentMap::SetCamera(Camera* camera) { g_pEnvironmentCamera = camera; }
Camera* EnvironmentMap::GetCamera() { return g_pEnvironmentCamera; }
void ProjectionMap::SetCamera(Camera* camera) { g_pProjectionCamera = camera; }
Camera* ProjectionMap::GetCamera() { return g_pProjectionCamera; }
void ProjectionMap::SetProjectorCamera(Camera* camera) { g_pProjectorCamera = camera; }
Camera* ProjectionMap::GetProjectorCamera() { return g_pProjectorCamera; }

void EnvironmentMap::UpdateTransform(int a, int b)
{
    // The base runs first because it may rebuild the animated matrix, which would otherwise
    // overwrite the one set below.
    Map::UpdateTransform(a, b);
    if (m_pCube)
    {
        // Without a camera there is no view to invert, so the base matrix stays. The sphere map
        // below needs no camera.
        if (!g_pEnvironmentCamera)
            return;
        SetTransformMatrix(CubeMatrixForView(g_pEnvironmentCamera->GetView()));
        return;
    }
    SetTransformMatrix(SphereMapMatrix());
}

void ProjectionMap::UpdateTransform(int a, int b)
{
    Map::UpdateTransform(a, b);
    if (!g_pProjectorCamera || !g_pProjectionCamera)
        return;
    // Both views are refreshed before either is read, so the projection matrix combines up-to-date
    // positions of the two cameras.
    g_pProjectionCamera->UpdateView();
    g_pProjectorCamera->UpdateView();
    SetTransformMatrix(
        ProjectionMatrixFor(g_pProjectionCamera->GetView(), g_pProjectorCamera->GetView()));
}

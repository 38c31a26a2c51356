#pragma once
// The billboard orientations an object takes toward a camera, and the screen
// placement of the object debug display's name label. The modes are chosen by
// the object's name: "bb_" axis, "bb2_" camera-facing, "bb3" up-axis.

#include <d3dx9.h>

// Up-axis mode: turns about the local Z axis so that local -Y points along
// the camera's up direction as seen in the object's XY plane.
void BillboardUpAxis(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition,
                     const D3DXVECTOR3& cameraUp);
// Axis mode: turns about the local Z axis so that local +Y points toward the
// camera projected onto the object's XY plane.
void BillboardAxis(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition);
// Camera-facing mode: local Y toward the camera, X to the side, Z up; scale
// and position kept.
void BillboardCameraFacing(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition,
                           const D3DXVECTOR3& cameraUp);

// Where the debug label of an object off screen goes: at the left or right
// viewport edge toward the object, its height clamped into the viewport.
// screen is the projected point (x, y in pixels, z the clip-space depth).
// Returns true for an on-screen point, which keeps its position.
bool PlaceDebugLabel(const D3DXVECTOR3& screen, float viewportWidth, float viewportHeight,
                     float objectSideX, float* x, float* y, int* horizontalAnchor);

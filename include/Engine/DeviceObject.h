#pragma once
// Base of every holder of Direct3D resources that do not survive a device
// reset (default-pool textures, surfaces and buffers).
//
// The constructor registers the object with the render-state manager, the
// destructor removes it. Before every IDirect3DDevice9::Reset the manager
// calls OnLostDevice of each registered object, in registration order
// (CRenderStateManager::ResetDevice); the application does the same when it
// deletes its device objects at shutdown. There is no restore call: an
// object creates its resources again the next time they are asked for.

class CDeviceObject
{
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every resource the device loses on reset. May be called
    // several times in a row; must leave the object usable.
    virtual void OnLostDevice() = 0;
};

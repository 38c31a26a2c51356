#include "Engine/DeviceObject.h"

#include "Engine/RenderStateManager.h"

CDeviceObject::CDeviceObject()
{
    CRenderStateManager::Instance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    // Objects destroyed at process exit may outlive the manager.
    if (CRenderStateManager* manager = CRenderStateManager::InstanceIfExists())
        manager->RemoveDeviceObject(this);
}

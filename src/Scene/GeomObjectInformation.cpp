// The information interface of scene objects: every instance lives in the
// object-information overlay's registry while it exists.

#include "Engine/GeomObject.h"
#include "Engine/ObjectInformationOverlay.h"

CObjectInformation::CObjectInformation()
{
    ObjectInformationOverlay::AddObject(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation& source)
    : m_bEnabled(source.m_bEnabled)
{
    ObjectInformationOverlay::AddObject(this);
}

CObjectInformation& CObjectInformation::operator=(const CObjectInformation& source)
{
    m_bEnabled = source.m_bEnabled;
    return *this;
}

CObjectInformation::~CObjectInformation()
{
    ObjectInformationOverlay::ForgetObject(this);
}

const std::vector<CObjectInformation*>& CObjectInformation::GetRegisteredObjects()
{
    return ObjectInformationOverlay::GetObjects();
}

// The registry of object-information interfaces that the object overlay
// lists and picks from.

#include <algorithm>

#include "Engine/GeomObject.h"

namespace
{
std::vector<CObjectInformation*>& Registry()
{
    static std::vector<CObjectInformation*> s_Objects;
    return s_Objects;
}
}  // namespace

CObjectInformation::CObjectInformation()
{
    Registry().push_back(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation& source)
    : m_bEnabled(source.m_bEnabled)
{
    Registry().push_back(this);
}

CObjectInformation& CObjectInformation::operator=(const CObjectInformation& source)
{
    m_bEnabled = source.m_bEnabled;
    return *this;
}

CObjectInformation::~CObjectInformation()
{
    std::vector<CObjectInformation*>& objects = Registry();
    auto it = std::find(objects.begin(), objects.end(), this);
    if (it != objects.end())
        objects.erase(it);
}

const std::vector<CObjectInformation*>& CObjectInformation::GetRegisteredObjects()
{
    return Registry();
}

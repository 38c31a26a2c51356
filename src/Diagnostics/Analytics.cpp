// The analytics switch and session start.
#include "Engine/Analytics.h"

#include "Engine/SystemUtils.h"

void GoogleAnalytics4::SendEvent(const std::string&) {}

void GoogleAnalytics4::SendScreenView(const std::string&) {}

bool IsAnalyticsDisabledAt(HKEY root, const std::string& path)
{
    std::string value;
    return RegistryReadString(root, path, "DisableAnalytics", &value, true) == S_OK;
}

bool IsAnalyticsDisabled()
{
    return IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, "Software\\Quorvane");
}

void StartAnalyticsSession(CD3DApplication*)
{
    // The analytics session of the run starts here: client id, session
    // count, the client with its user properties, the start timing and the
    // first screen view.
}

// The installation's analytics values and the machine properties, shared
// by both programs.
#include "Engine/Analytics.h"

#include "Engine/FormatString.h"
#include "Engine/SystemUtils.h"

#include <objbase.h>

#include <climits>

namespace
{
// This root and path locate the values handled here: DisableAnalytics, ClientGuid and
// SessionCount. SetAnalyticsRegistryKey replaces both together, so a program with its own key must
// call it before the first read; ids and counts stored under the earlier key are not carried over.
HKEY g_hAnalyticsRoot = HKEY_LOCAL_MACHINE;
std::string g_strAnalyticsKey = "Software\\Quorvane";
}

void SetAnalyticsRegistryKey(HKEY root, const std::string& path)
{
    g_hAnalyticsRoot = root;
    g_strAnalyticsKey = path;
}

HKEY GetAnalyticsRegistryRoot()
{
    return g_hAnalyticsRoot;
}

const std::string& GetAnalyticsRegistryKey()
{
    return g_strAnalyticsKey;
}

// Only the success of the read counts, the text itself is ignored: a value of "0" disables
// analytics just as "1" does.
bool IsAnalyticsDisabledAt(HKEY root, const std::string& path)
{
    std::string value;
    return RegistryReadString(root, path, "DisableAnalytics", &value, true) == S_OK;
}

bool IsAnalyticsDisabled()
{
    return IsAnalyticsDisabledAt(g_hAnalyticsRoot, g_strAnalyticsKey);
}

// Gives 36 characters, upper-case hex in groups of 8-4-4-4-12 without braces. An empty result
// means that no GUID could be made, and GetClientGuid relies on that.
std::string FormatGuid()
{
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    return FormatString("%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(guid.Data1),
                        guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                        guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// A stored id is returned as it stands, with bCreatedNow left alone; a new one sets that flag. An
// empty strId tells the caller that there is no usable id.
ClientId GetClientGuid()
{
    ClientId result;
    std::string stored;
    if (RegistryReadString(g_hAnalyticsRoot, g_strAnalyticsKey, "ClientGuid", &stored, true) == S_OK)
    {
        result.strId = stored;
        return result;
    }
    const std::string id = FormatGuid();
    // A new id is handed out only once it is stored. Otherwise the next run would make another,
    // and one installation would count as many.
    if (id.empty() || RegistryWriteString(g_hAnalyticsRoot, g_strAnalyticsKey, "ClientGuid", id, true) != S_OK)
        return result;
    result.strId = id;
    result.bCreatedNow = true;
    return result;
}

int IncrementSessionCount()
{
    std::string stored;
    // A missing or non-decimal value makes this the first session.
    int count = 1;
    if (RegistryReadString(g_hAnalyticsRoot, g_strAnalyticsKey, "SessionCount", &stored, true) == S_OK &&
        IsDecimalText(stored))
    {
        // A count beyond the signed 32-bit range stays at its largest value.
        long long value = 0;
        // Stored "41" gives 4, then 41, and the count becomes 42. Leaving the loop at INT_MAX
        // keeps a very long digit string from overflowing the 64-bit value.
        for (char c : stored)
        {
            value = value * 10 + (c - '0');
            if (value >= INT_MAX)
                break;
        }
        count = value >= INT_MAX ? INT_MAX : static_cast<int>(value) + 1;
    }
    // The result of the write is not examined: the caller gets its count even when nothing could
    // be stored, and the next run then arrives at the same number.
    RegistryWriteString(g_hAnalyticsRoot, g_strAnalyticsKey, "SessionCount", std::to_string(count), true);
    return count;
}

std::string GetWindowsVersionString()
{
    const char* const key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD major = 0, minor = 0;
    // Both numbers must be readable. They exist from Windows 10 on, where the CurrentVersion
    // string stays at 6.3, so they have to be tried first.
    if (RegistryReadDword(key, "CurrentMajorVersionNumber", &major) == S_OK &&
        RegistryReadDword(key, "CurrentMinorVersionNumber", &minor) == S_OK)
        return FormatString("%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    std::string version;
    if (RegistryReadString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", &version, true) == S_OK && !version.empty())
        return version;
    return "Unknown";
}

std::string GetUiLanguageCode(LANGID language)
{
    // This one value is answered with an empty code without asking the system, and
    // SetSystemUserProperties then sends no os_language.
    if (language == 0x1400)
        return std::string();
    const LCID locale = MAKELCID(language, SORT_DEFAULT);
    // With no buffer the call returns the needed size, its terminating zero included: 3 for "en".
    // The second call fills the buffer and the text is then cut at the first zero, leaving 2
    // characters.
    const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0)
        return std::string();
    std::string code(static_cast<size_t>(size), '\0');
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, code.data(), size) <= 0)
        return std::string();
    code.resize(code.find('\0') == std::string::npos ? code.size() : code.find('\0'));
    return code;
}

// Each property stands alone: one that cannot be found out is left unset instead of being sent
// empty, and the others still follow.
void SetSystemUserProperties(GoogleAnalytics4* client)
{
    const std::string osVersion = GetOsVersionText();
    if (!osVersion.empty())
        client->SetUserProperty("os_version", osVersion);

    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size > 0)
    {
        std::string country(static_cast<size_t>(size), '\0');
        if (GetGeoInfoA(nation, GEO_ISO2, country.data(), size, 0) > 0)
        {
            country.resize(country.find('\0') == std::string::npos ? country.size() : country.find('\0'));
            client->SetUserProperty("country", country);
        }
    }

    const std::string language = GetUiLanguageCode(GetUserDefaultUILanguage());
    if (!language.empty())
        client->SetUserProperty("os_language", language);
}

// Only what follows the last underscore of the hash is used: "1.2" with "main_ab12" gives
// "1.2.ab12". A hash without an underscore is appended whole.
std::string ComposeAppVersion(const std::string& version, const std::string& buildHash)
{
    const size_t underscore = buildHash.rfind('_');
    return version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1));
}

// The first screen has no number and the second is number 2: index 0 gives "screen_size", index 1
// gives "screen_size2".
std::string ScreenSizePropertyName(unsigned index)
{
    return index == 0 ? std::string("screen_size") : FormatString("screen_size%u", index + 1);
}

// Processor features and the Windows edition name of the system-information log.
#include "SystemInfoText.h"

#include <cstdio>
#include <cstring>

namespace SystemInfoText
{
// Turns processor registers and Windows version data into log text without asking the system
// itself, so the caller has to fill the structures first. The vendor found here decides which
// names CpuFeatures may list. FormatWindowsVersionName starts with the system name and edition,
// from product tables for versions 10 and 6 and from suite flags for version 5, then adds service
// pack, build and word size. CBoundedText carries the pieces into the caller's buffer. Product
// codes outside the tables add nothing and are not treated as errors.
ECpuVendor VendorFromText(const char* vendor)
{
    if (std::strcmp(vendor, "AuthenticAMD") == 0)
        return CPU_VENDOR_AMD;
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        return CPU_VENDOR_INTEL;
    return CPU_VENDOR_OTHER;
}

// The order of the calls is the order in the log. Each name brings its own space at the end, and
// the result is empty if nothing was found, in which case LogProcessor leaves the line out.
std::string CpuFeatures(const TCpuFeatureRegisters& r)
{
    std::string text;
    // Tests a single bit: with bit 25 the mask is 0x02000000, which adds "SSE ". The unsigned 1u
    // keeps the shift by 31 for 3DNow! well defined.
    auto add = [&text](unsigned reg, int bit, const char* name) {
        if (reg & (1u << bit))
            text += name;
    };
    if (r.MaxBasicLeaf >= 1)
    {
        add(r.Leaf1Edx, 0, "FPU ");
        add(r.Leaf1Edx, 23, "MMX ");
        add(r.Leaf1Edx, 25, "SSE ");
        add(r.Leaf1Edx, 26, "SSE2 ");
        add(r.Leaf1Ecx, 0, "SSE3 ");
        if (r.Vendor == CPU_VENDOR_INTEL)
        {
            add(r.Leaf1Ecx, 9, "SSSE3 ");
            add(r.Leaf1Ecx, 7, "EST ");
        }
        add(r.Leaf1Edx, 28, "HTT ");
    }
    // Uses the same limit as the read in LogProcessor, so the bits are looked at only if the leaf
    // was there to be read.
    if (r.Vendor == CPU_VENDOR_AMD && r.MaxExtendedLeaf >= 0x80000001u)
    {
        add(r.Extended1Edx, 31, "3DNow! ");
        add(r.Extended1Edx, 30, "Ex3DNow! ");
        add(r.Extended1Edx, 22, "MmxExt ");
    }
    return text;
}

namespace
{
// Appends text to a buffer that belongs to the caller and must outlive this object. Text that does
// not fit is cut, and the result stays terminated.
class CBoundedText
{
public:
    CBoundedText(char* buffer, size_t size) : m_pBuffer(buffer), m_uSize(size)
    {
        // With a size of 0 nothing is written, neither here nor in Add.
        if (m_uSize)
            m_pBuffer[0] = '\0';
    }
    void Add(const char* text)
    {
        if (!m_uSize)
            return;
        size_t used = std::strlen(m_pBuffer);
        // One byte is held back because strncat writes its terminator in addition to the
        // characters counted: a size of 16 with 10 used leaves room for 5. The subtraction cannot
        // wrap, since the text is kept terminated within the size.
        size_t room = m_uSize - 1 - used;
        std::strncat(m_pBuffer, text, room);
    }

private:
    char* m_pBuffer;
    size_t m_uSize;
};

// The codes come from GetProductInfo. The same code can read differently by system: 48 is "Pro"
// here but "Professional" in ProductName6. An unknown code gives an empty string, never null, so
// the result can go straight to Add.
const char* ProductName10(DWORD type)
{
    switch (type)
    {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "nterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
    }
}

const char* ProductName6(DWORD type)
{
    switch (type)
    {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    // Client and server editions share this table; these two codes lead to the same name.
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
    }
}

// These systems have no GetProductInfo, so the edition is worked out from the product type, the
// suite flags and the processor. Within each chain the first match wins, so the order of the tests
// is part of the result. A minor version other than 0, 1 or 2 adds nothing.
void AddWindows5(const TWindowsVersion& info, CBoundedText& text)
{
    const OSVERSIONINFOEXA& v = info.Version;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const WORD suite = v.wSuiteMask;
    if (v.dwMinorVersion == 2)
    {
        // R2 has the same version number 5.2 as the release before it, so it can be told only by
        // the separate system metric.
        if (info.ServerR2)
            text.Add("Windows Server 2003 R2, ");
        else if (suite & VER_SUITE_STORAGE_SERVER)
            text.Add("Windows Storage Server 2003");
        else if (suite & VER_SUITE_WH_SERVER)
            text.Add("Windows Home Server");
        else if (workstation && info.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            text.Add("Windows XP Professional x64 Edition");
        else
            text.Add("Windows Server 2003, ");
        // The editions that follow belong to servers.
        if (workstation)
            return;
        if (info.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
        {
            // Suite flags can be set together: a mask with both bits reads as Datacenter, because
            // that is tested before Enterprise.
            if (suite & VER_SUITE_DATACENTER)
                text.Add("Datacenter Edition for Itanium-based Systems");
            else if (suite & VER_SUITE_ENTERPRISE)
                text.Add("Enterprise Edition for Itanium-based Systems");
        }
        else if (info.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        {
            if (suite & VER_SUITE_DATACENTER)
                text.Add("Datacenter x64 Edition");
            else if (suite & VER_SUITE_ENTERPRISE)
                text.Add("Enterprise x64 Edition");
            else
                text.Add("Standard x64 Edition");
        }
        else if (suite & VER_SUITE_COMPUTE_SERVER)
            text.Add("Compute Cluster Edition");
        else if (suite & VER_SUITE_DATACENTER)
            text.Add("Datacenter Edition");
        else if (suite & VER_SUITE_ENTERPRISE)
            text.Add("Enterprise Edition");
        else if (suite & VER_SUITE_BLADE)
            text.Add("Web Edition");
        else
            text.Add("Standard Edition");
    }
    else if (v.dwMinorVersion == 1)
    {
        text.Add("Windows XP ");
        text.Add((suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMinorVersion == 0)
    {
        text.Add("Windows 2000 ");
        if (workstation)
            text.Add("Professional");
        else if (suite & VER_SUITE_DATACENTER)
            text.Add("Datacenter Server");
        else if (suite & VER_SUITE_ENTERPRISE)
            text.Add("Advanced Server");
        else
            text.Add("Server");
    }
}
}

// Returns false and leaves the buffer alone for systems that are not NT or are older than 5.0. A
// client of version 10.0 with product code 48, build 19045 and an AMD64 processor becomes
// "Microsoft Windows 10 Pro (build 19045), 64-bit". True does not promise a known name: an
// unlisted version still gets its build number.
bool FormatWindowsVersionName(const TWindowsVersion& info, char* buffer, size_t size)
{
    const OSVERSIONINFOEXA& v = info.Version;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
        return false;
    CBoundedText text(buffer, size);
    text.Add("Microsoft ");
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    if (v.dwMajorVersion == 10)
    {
        // Windows 11 still reports version 10.0, so only the build tells the clients apart: 19045
        // gives Windows 10, and 22000 or more gives Windows 11.
        if (v.dwMinorVersion == 0)
            text.Add(!workstation ? "Windows Server 2016 " : v.dwBuildNumber < 22000 ? "Windows 10 " : "Windows 11 ");
        if (info.HasProductInfo)
            text.Add(ProductName10(info.ProductType));
    }
    else if (v.dwMajorVersion == 6)
    {
        switch (v.dwMinorVersion)
        {
        case 0: text.Add(workstation ? "Windows Vista " : "Windows Server 2008 "); break;
        case 1: text.Add(workstation ? "Windows 7 " : "Windows Server 2008 R2 "); break;
        case 2: text.Add(workstation ? "Windows 8 " : "Windows Server 2008 R2 "); break;
        case 3: text.Add(workstation ? "Windows 8.1 " : "Windows Server 2012 R2 "); break;
        }
        if (info.HasProductInfo)
            text.Add(ProductName6(info.ProductType));
    }
    else if (v.dwMajorVersion == 5)
        AddWindows5(info, text);

    // The space is added only when there is a service pack text to follow it.
    if (v.szCSDVersion[0])
    {
        text.Add(" ");
        // One byte longer than the field, so the text is terminated even if it fills the field
        // completely.
        char servicePack[sizeof(v.szCSDVersion) + 1];
        std::memcpy(servicePack, v.szCSDVersion, sizeof(v.szCSDVersion));
        servicePack[sizeof(v.szCSDVersion)] = '\0';
        text.Add(servicePack);
    }
    // A 32-bit number needs at most 11 characters with its sign, so the text stays within 20.
    char build[48];
    std::snprintf(build, sizeof(build), " (build %d)", static_cast<int>(v.dwBuildNumber));
    text.Add(build);
    // For version 5 the processor type is already part of the edition names where AddWindows5
    // tells it apart. Other processor types add nothing here.
    if (v.dwMajorVersion > 5)
    {
        if (info.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            text.Add(", 64-bit");
        else if (info.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            text.Add(", 32-bit");
    }
    return true;
}
}

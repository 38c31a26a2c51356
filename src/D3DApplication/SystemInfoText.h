#pragma once
// The texts of the system-information log that are built from values the
// machine reports: the processor feature list and the Windows edition name.

#include <windows.h>

#include <cstddef>
#include <string>

namespace SystemInfoText
{
enum ECpuVendor
{
    CPU_VENDOR_OTHER,
    CPU_VENDOR_INTEL,
    CPU_VENDOR_AMD,
};

struct TCpuFeatureRegisters
{
    ECpuVendor Vendor;
    unsigned MaxBasicLeaf;     // EAX of CPUID 0
    unsigned Leaf1Ecx;         // CPUID 1
    unsigned Leaf1Edx;
    unsigned MaxExtendedLeaf;  // EAX of CPUID 0x80000000
    unsigned Extended1Edx;     // EDX of CPUID 0x80000001
};

ECpuVendor VendorFromText(const char* vendor);
// "FPU MMX SSE ..." with a blank after each name, in the logged order.
std::string CpuFeatures(const TCpuFeatureRegisters& registers);

struct TWindowsVersion
{
    OSVERSIONINFOEXA Version;
    WORD ProcessorArchitecture;  // PROCESSOR_ARCHITECTURE_*
    bool HasProductInfo;         // GetProductInfo answered
    DWORD ProductType;           // its product type
    int ServerR2;                // GetSystemMetrics(SM_SERVERR2)
};

// The edition text, for example "Microsoft Windows 10 Pro (build 19045),
// 64-bit"; false for platforms before Windows 2000. Every append is
// bounded by the buffer.
bool FormatWindowsVersionName(const TWindowsVersion& version, char* buffer, size_t size);
}

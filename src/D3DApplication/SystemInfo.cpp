// The description of the machine that start-up writes into the log: date,
// processor, Windows edition, the user's rights, the screensaver settings,
// the adapters and the device capabilities.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"
#include "Engine/SystemUtils.h"
#include "SystemInfoText.h"

#include <cpuid.h>
#include <powrprof.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The processor record of CallNtPowerInformation(ProcessorInformation).
struct TProcessorPowerInformation
{
    // The layout is set by Windows: six ULONGs, 24 bytes for each logical processor. Adding,
    // removing or reordering fields would shift every record after the first. Only MaxMhz and
    // CurrentMhz are read here.
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};

// The __cpuid macro writes straight into the variables it is given; taking pointers lets
// LogProcessor aim the four registers at array elements as well.
void Cpuid(unsigned leaf, unsigned* a, unsigned* b, unsigned* c, unsigned* d)
{
    __cpuid(leaf, *a, *b, *c, *d);
}

// Asks for the highest supported leaf of the basic and the extended range first, and reads a
// further leaf only if it is within that range, because the answer to an unsupported leaf means
// nothing. The registers are then turned into names by SystemInfoText::CpuFeatures.
void LogProcessor()
{
    unsigned a, b, c, d;
    Cpuid(0, &a, &b, &c, &d);
    char vendor[13];
    // The vendor text lies in EBX, EDX, ECX, in that order and not alphabetically: "Genu", "ineI",
    // "ntel". It has 12 characters and no terminator of its own.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = '\0';
    // Registers that are not read below stay 0 and so report no features.
    SystemInfoText::TCpuFeatureRegisters registers = {};
    registers.Vendor = SystemInfoText::VendorFromText(vendor);
    registers.MaxBasicLeaf = a;
    Cpuid(0x80000000u, &a, &b, &c, &d);
    registers.MaxExtendedLeaf = a;

    // The full processor name is spread over leaves 0x80000002 to 0x80000004, so it is complete
    // only if the last of them exists; otherwise the vendor has to do.
    if (registers.MaxExtendedLeaf < 0x80000004u)
        LogPrintf("CPU: %s\n", vendor);
    else
    {
        unsigned brand[12];
        // Each leaf gives four registers of 4 bytes: the pass with i = 1 fills brand[4] to
        // brand[7], and three passes make 48 characters.
        for (unsigned i = 0; i < 3; ++i)
            Cpuid(0x80000002u + i, &brand[i * 4], &brand[i * 4 + 1], &brand[i * 4 + 2], &brand[i * 4 + 3]);
        char text[49];
        std::memcpy(text, brand, 48);
        // The name may fill all 48 bytes, so the terminator gets a byte of its own.
        text[48] = '\0';
        size_t length = std::strlen(text);
        // Removes the padding at the end; the test of length stops the loop when the text is
        // nothing but spaces.
        while (length > 0 && text[length - 1] == ' ')
            text[--length] = '\0';
        LogPrintf("CPU: %s (%s)\n", text, vendor);
    }

    if (registers.MaxBasicLeaf >= 1)
    {
        Cpuid(1, &a, &b, &c, &d);
        registers.Leaf1Ecx = c;
        registers.Leaf1Edx = d;
    }
    if (registers.MaxExtendedLeaf >= 0x80000001u)
    {
        Cpuid(0x80000001u, &a, &b, &c, &d);
        registers.Extended1Edx = d;
    }
    std::string features = SystemInfoText::CpuFeatures(registers);
    if (!features.empty())
        LogPrintf(" features: %s\n", features.c_str());
}

// Logs one line per logical processor from the power information of Windows. If that call fails, a
// single estimated speed from CCpuSpeed is logged together with the status.
void LogProcessorClocks()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    // At least one record is asked for, so the buffer is never empty.
    DWORD count = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
    std::vector<TProcessorPowerInformation> info;
    try
    {
        // The clocks are only log lines: if there is no memory for them, they are left out and
        // start-up goes on.
        info.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    ULONG size = static_cast<ULONG>(info.size() * sizeof(TProcessorPowerInformation));
    LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), size);
    // The function returns an NTSTATUS, where 0 means success, and not a BOOL.
    if (status == 0)
    {
        for (DWORD i = 0; i < count; ++i)
            LogPrintf(" core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                      static_cast<unsigned>(info[i].CurrentMhz), static_cast<unsigned>(info[i].MaxMhz));
        return;
    }
    // Created only after the call has failed, so the normal path through this function does
    // without it.
    CCpuSpeed speed;
    LogPrintf("CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
    LogPrintf("CPU ~ %i Mhz.\n", speed.m_iSpeedMHz);
}
}

// Create calls this before it makes the Direct3D object, so the machine is described in the log
// even when start-up fails at that point. The adapter and its capabilities follow later through
// LogAdapterIdentifier and LogDeviceCaps.
void CD3DApplication::LogSystemInformation()
{
    SYSTEMTIME now = {};
    ClockGetLocalTime(&now);
    // The number between the date and the time is the day of the week, with 0 for Sunday.
    LogPrintf("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
    LogProcessor();
    LogProcessorClocks();
    LogPrintf("%s\n", GetWindowsVersionString().c_str());
    LogPrintf("User has administrative rights: %s\n", IsUserAdmin() ? "yes" : "no");
    BOOL active = FALSE;
    // The line is left out when the setting cannot be read, so the log does not show the preset
    // value as if it were a fact. The timeout below follows the same rule and is in seconds.
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrintf("Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrintf("Screensaver timeout: %i\n", timeout);
}

std::string CD3DApplication::GetWindowsVersionString()
{
    char buffer[256];
    // Fails when Windows does not give its version, or when FormatWindowsVersionName rejects it as
    // older than 5.0 or not NT.
    if (GetWindowsVersionName(buffer, sizeof(buffer)))
        return buffer;
    return "Unsupported Windows version";
}

// Collects the facts from the system; the wording is left to FormatWindowsVersionName.
bool CD3DApplication::GetWindowsVersionName(char* buffer, size_t size)
{
    SystemInfoText::TWindowsVersion info = {};
    // The size tells GetVersionExA that this is the extended structure. Without it the product
    // type and the suite mask, which the edition names depend on, would not be filled in.
    info.Version.dwOSVersionInfoSize = sizeof(info.Version);
    // From Windows 8.1 on, the version reported here depends on the program's manifest: without a
    // matching entry, newer systems appear as 6.2.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info.Version)))
        return false;
    info.ProcessorArchitecture = GetNativeProcessorArchitecture();
    typedef BOOL(WINAPI * ProductInfoFunction)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    // GetProductInfo exists only from Windows Vista on, so it is looked up at run time; a direct
    // import would keep the program from loading on older systems. The handle from
    // GetModuleHandleA adds no reference and needs no release.
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto productInfo = kernel ? reinterpret_cast<ProductInfoFunction>(
                                    reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")))
                              : nullptr;
    // If the function is missing or fails, HasProductInfo stays false and the name is written
    // without an edition.
    if (productInfo && info.Version.dwMajorVersion >= 6)
        info.HasProductInfo = productInfo(info.Version.dwMajorVersion, info.Version.dwMinorVersion, 0, 0,
                                          &info.ProductType) != FALSE;
    info.ServerR2 = GetSystemMetrics(SM_SERVERR2);
    return SystemInfoText::FormatWindowsVersionName(info, buffer, size);
}

void CD3DApplication::LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 id)
{
    LogPrintf("Adapter description: %s\n", id.Description);
    LogPrintf("Free video memory: %uMB\n", static_cast<unsigned>(GetTotalVideoMemory() / 1048576));
    LogPrintf("Chipset VendorId: %u(%x)\n", static_cast<unsigned>(id.VendorId), static_cast<unsigned>(id.VendorId));
    LogPrintf("Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(id.DeviceId), static_cast<unsigned>(id.DeviceId));
    LogPrintf("Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(id.SubSysId), static_cast<unsigned>(id.SubSysId));
    LogPrintf("Chipset Revision: %u(%x)\n", static_cast<unsigned>(id.Revision), static_cast<unsigned>(id.Revision));
    LogPrintf("Driver description: %s\n", id.Driver);
    LogPrintf("Driver WHQLLevel: %u\n", static_cast<unsigned>(id.WHQLLevel));
    // The driver version is one 64-bit number made of four 16-bit parts. A high half of 0x001F000F
    // and a low half of 0x00110BB8 are logged as product 31, version 15.17, build 3000.
    DWORD high = static_cast<DWORD>(id.DriverVersion.HighPart);
    DWORD low = id.DriverVersion.LowPart;
    LogPrintf("Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    LogPrintf("Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)));
    LogPrintf("Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}

// Writes the values as plain numbers without decoding the flags, so a combination of flags appears
// as one decimal sum.
void CD3DApplication::LogDeviceCaps(const D3DCAPS9& caps)
{
    LogPrintf("\n");
// The macro turns the field name into the label, so label and value cannot drift apart; a nested
// field such as VS20Caps.Caps keeps its full path. Both macros are removed again at the end of the
// function.
#define TW_CAP(field) LogPrintf(#field " = %u\n", static_cast<unsigned>(caps.field))
// For the fields declared as signed INT, so a negative value would show as such and not as a huge
// number.
#define TW_CAP_INT(field) LogPrintf(#field " = %i\n", static_cast<int>(caps.field))
    TW_CAP(Caps);
    TW_CAP(Caps2);
    TW_CAP(Caps3);
    TW_CAP(CursorCaps);
    TW_CAP(DevCaps);
    TW_CAP(PrimitiveMiscCaps);
    TW_CAP(RasterCaps);
    TW_CAP(ZCmpCaps);
    TW_CAP(SrcBlendCaps);
    TW_CAP(DestBlendCaps);
    TW_CAP(AlphaCmpCaps);
    TW_CAP(ShadeCaps);
    TW_CAP(TextureCaps);
    TW_CAP(TextureFilterCaps);
    TW_CAP(CubeTextureFilterCaps);
    TW_CAP(VolumeTextureFilterCaps);
    TW_CAP(TextureAddressCaps);
    TW_CAP(VolumeTextureAddressCaps);
    TW_CAP(LineCaps);
    TW_CAP(MaxTextureWidth);
    TW_CAP(MaxTextureHeight);
    TW_CAP(MaxVolumeExtent);
    TW_CAP(MaxTextureRepeat);
    TW_CAP(MaxTextureAspectRatio);
    TW_CAP(MaxAnisotropy);
    // The float fields are written out one by one, because the macros would cut off their
    // fractions.
    LogPrintf("MaxVertexW = %f\n", static_cast<double>(caps.MaxVertexW));
    LogPrintf("GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", static_cast<double>(caps.GuardBandLeft),
              static_cast<double>(caps.GuardBandTop), static_cast<double>(caps.GuardBandRight),
              static_cast<double>(caps.GuardBandBottom));
    LogPrintf("ExtentsAdjust = %f\n", static_cast<double>(caps.ExtentsAdjust));
    TW_CAP(StencilCaps);
    TW_CAP(FVFCaps);
    TW_CAP(TextureOpCaps);
    TW_CAP(MaxTextureBlendStages);
    TW_CAP(MaxSimultaneousTextures);
    TW_CAP(VertexProcessingCaps);
    TW_CAP(MaxActiveLights);
    TW_CAP(MaxUserClipPlanes);
    TW_CAP(MaxVertexBlendMatrices);
    TW_CAP(MaxVertexBlendMatrixIndex);
    LogPrintf("MaxPointSize = %u\n", static_cast<unsigned>(caps.MaxPointSize));
    TW_CAP(MaxPrimitiveCount);
    TW_CAP(MaxVertexIndex);
    TW_CAP(MaxStreams);
    TW_CAP(MaxStreamStride);
    // The major version is in bits 8 to 15 and the minor one in bits 0 to 7: 0xFFFE0300 is logged
    // as 3.0.
    LogPrintf("VertexShaderVersion = %u.%u\n", static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion)),
              static_cast<unsigned>(D3DSHADER_VERSION_MINOR(caps.VertexShaderVersion)));
    TW_CAP(MaxVertexShaderConst);
    LogPrintf("PixelShaderVersion = %u.%u\n", static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion)),
              static_cast<unsigned>(D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion)));
    LogPrintf("PixelShader1xMaxValue = %f\n", static_cast<double>(caps.PixelShader1xMaxValue));
    TW_CAP(DevCaps2);
    TW_CAP(MasterAdapterOrdinal);
    TW_CAP(AdapterOrdinalInGroup);
    TW_CAP(NumberOfAdaptersInGroup);
    TW_CAP(DeclTypes);
    TW_CAP(NumSimultaneousRTs);
    TW_CAP(StretchRectFilterCaps);
    TW_CAP(VS20Caps.Caps);
    TW_CAP_INT(VS20Caps.DynamicFlowControlDepth);
    TW_CAP_INT(VS20Caps.NumTemps);
    TW_CAP_INT(VS20Caps.StaticFlowControlDepth);
    TW_CAP(PS20Caps.Caps);
    TW_CAP_INT(PS20Caps.DynamicFlowControlDepth);
    TW_CAP_INT(PS20Caps.NumTemps);
    TW_CAP_INT(PS20Caps.StaticFlowControlDepth);
    TW_CAP_INT(PS20Caps.NumInstructionSlots);
    TW_CAP(VertexTextureFilterCaps);
    TW_CAP(MaxVShaderInstructionsExecuted);
    TW_CAP(MaxPShaderInstructionsExecuted);
    TW_CAP(MaxVertexShader30InstructionSlots);
    TW_CAP(MaxPixelShader30InstructionSlots);
#undef TW_CAP
#undef TW_CAP_INT
    LogPrintf("\n");
}

// The system-information log: edition names, processor features, adapter
// lines and the capability dump.
#include "FrameworkTestSupport.h"
#include "SystemInfoText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SystemInfoText;

namespace
{
// Checks the text written for operating system, processor, graphics adapter and device
// capabilities against exact strings. The version and processor tests feed hand-built records to
// the formatting functions, so their results do not depend on the machine running them. The other
// tests log through an application class and compare what a LogWatch collected, after time stamps
// are stripped. Only the machine description uses live data, so it looks for line labels instead
// of whole values.
TWindowsVersion Version(DWORD major, DWORD minor, DWORD build, BYTE productType, WORD architecture,
                        DWORD product = 0, const char* servicePack = "", WORD suite = 0)
{
    TWindowsVersion v = {};
    v.Version.dwOSVersionInfoSize = sizeof(v.Version);
    v.Version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    v.Version.dwMajorVersion = major;
    v.Version.dwMinorVersion = minor;
    v.Version.dwBuildNumber = build;
    v.Version.wProductType = productType;
    v.Version.wSuiteMask = suite;
    std::strcpy(v.Version.szCSDVersion, servicePack);
    v.ProcessorArchitecture = architecture;
    // Product 0 doubles as "no product information", so callers that omit the argument test names
    // built without an edition from that source.
    v.HasProductInfo = product != 0;
    v.ProductType = product;
    return v;
}

// Turns a refused format into "(none)", so that tests can compare a missing name like any other
// result. The buffer is read only after success.
std::string Name(const TWindowsVersion& v)
{
    char buffer[256];
    if (!FormatWindowsVersionName(v, buffer, sizeof(buffer)))
        return "(none)";
    return buffer;
}

constexpr WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;
}

TEST(SystemInfoTest, WindowsEditionNames)
{
    EXPECT_EQ("Microsoft Windows 10 Pro (build 19045), 64-bit", Name(Version(10, 0, 19045, kWorkstation, kX64, 48)));
    // Version 10.0 covers both Windows 10 and 11, and the build number decides: 22000 is the first
    // build named 11, while 21999 in the next case is still 10.
    EXPECT_EQ("Microsoft Windows 11 Home (build 22000), 64-bit", Name(Version(10, 0, 22000, kWorkstation, kX64, 101)));
    EXPECT_EQ("Microsoft Windows 10 Education N (build 21999), 32-bit",
              Name(Version(10, 0, 21999, kWorkstation, kX86, 122)));
    // No product information is set here, so the edition is empty and two blanks stand before the
    // bracket.
    EXPECT_EQ("Microsoft Windows Server 2016  (build 14393), 64-bit", Name(Version(10, 0, 14393, kServer, kX64)));
    // The service pack goes between the edition and the build number.
    EXPECT_EQ("Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit",
              Name(Version(6, 1, 7601, kWorkstation, kX64, 1, "Service Pack 1")));
    // Product 48 reads "Professional" here but "Pro" under version 10.0, so the edition wording
    // depends on the version as well as on the product number.
    EXPECT_EQ("Microsoft Windows 8 Professional (build 9200), 32-bit", Name(Version(6, 2, 9200, kWorkstation, kX86, 48)));
    EXPECT_EQ("Microsoft Windows Server 2012 R2 Datacenter Edition (build 9600), 64-bit",
              Name(Version(6, 3, 9600, kServer, kX64, 8)));
    EXPECT_EQ("Microsoft Windows Vista Enterprise Edition (build 6000), 32-bit",
              Name(Version(6, 0, 6000, kWorkstation, kX86, 10)));
    // For the 5.x versions the edition comes from the suite mask, product type and architecture
    // instead of the product number, and no bitness suffix follows the build.
    EXPECT_EQ("Microsoft Windows XP Professional Service Pack 3 (build 2600)",
              Name(Version(5, 1, 2600, kWorkstation, kX86, 0, "Service Pack 3")));
    EXPECT_EQ("Microsoft Windows XP Home Edition (build 2600)",
              Name(Version(5, 1, 2600, kWorkstation, kX86, 0, "", VER_SUITE_PERSONAL)));
    // Version 5.2 is shared: a workstation is named XP x64, a server is named Server 2003.
    EXPECT_EQ("Microsoft Windows XP Professional x64 Edition (build 3790)", Name(Version(5, 2, 3790, kWorkstation, kX64)));
    EXPECT_EQ("Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)",
              Name(Version(5, 2, 3790, kServer, kX64, 0, "", VER_SUITE_ENTERPRISE)));
    EXPECT_EQ("Microsoft Windows 2000 Advanced Server (build 2195)",
              Name(Version(5, 0, 2195, kServer, kX86, 0, "", VER_SUITE_ENTERPRISE)));
    // Unknown product types add nothing (the blank after the name stays);
    // platforms before Windows 2000 have no name.
    EXPECT_EQ("Microsoft Windows 10  (build 19045), 64-bit", Name(Version(10, 0, 19045, kWorkstation, kX64, 9999)));
    EXPECT_EQ("(none)", Name(Version(4, 0, 1381, kWorkstation, kX86)));
    // Version() marks every record as NT, so the platform has to be overwritten to show that the
    // older platform is refused.
    TWindowsVersion nine = Version(4, 10, 2222, kWorkstation, kX86);
    nine.Version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ("(none)", Name(nine));
}

TEST(SystemInfoTest, EditionNamesStayInsideTheirBuffer)
{
    char small[20];
    std::memset(small, 'x', sizeof(small));
    // The array has 20 bytes but the function is told 16. It keeps 15 characters plus the
    // terminator and still reports success, so a cut name is not a failure.
    ASSERT_TRUE(FormatWindowsVersionName(Version(10, 0, 19045, kWorkstation, kX64, 48), small, 16));
    EXPECT_STREQ("Microsoft Windo", small);
    // This is the first byte beyond the stated size. The fill value must survive, which would
    // expose a write of even one byte too many.
    EXPECT_EQ('x', small[16]);
}

TEST(SystemInfoTest, ProcessorFeaturesFollowTheVendor)
{
    // One set of feature bits goes to all vendors, so differences between the results come from
    // the vendor rules alone. The shared bits give FPU, MMX, SSE, SSE2, SSE3 and HTT.
    const unsigned edx = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
    const unsigned ecx = (1u << 0) | (1u << 7) | (1u << 9);
    const unsigned extended = (1u << 31) | (1u << 30) | (1u << 22);
    EXPECT_EQ("FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT ",
              CpuFeatures({CPU_VENDOR_INTEL, 1, ecx, edx, 0x80000008u, extended}));
    // For AMD, ecx bits 7 and 9 (EST and SSSE3) are left out, and the three extended bits are
    // reported instead. An unknown vendor gets neither group.
    EXPECT_EQ("FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt ",
              CpuFeatures({CPU_VENDOR_AMD, 1, ecx, edx, 0x80000008u, extended}));
    EXPECT_EQ("FPU MMX SSE SSE2 SSE3 HTT ", CpuFeatures({CPU_VENDOR_OTHER, 1, ecx, edx, 0x80000008u, extended}));
    // A highest standard leaf of 0 means the feature leaf does not exist, so the bits passed along
    // must be ignored.
    EXPECT_EQ("", CpuFeatures({CPU_VENDOR_INTEL, 0, ecx, edx, 0, 0}));
    // The highest extended leaf is 0x80000000, one short of the leaf that holds the extended bits,
    // so they are ignored even for AMD.
    EXPECT_EQ("", CpuFeatures({CPU_VENDOR_AMD, 1, 0, 0, 0x80000000u, extended}));
    EXPECT_EQ(CPU_VENDOR_AMD, VendorFromText("AuthenticAMD"));
    EXPECT_EQ(CPU_VENDOR_INTEL, VendorFromText("GenuineIntel"));
    EXPECT_EQ(CPU_VENDOR_OTHER, VendorFromText("CentaurHauls"));
}

TEST(SystemInfoTest, TheMachineIsDescribed)
{
    CFrameworkSeams seams;
    CTestApplication app;
    LogWatch log;
    app.LogSystemInformation();
    std::string text = WithoutTimeStamps(log.Text());
    // Position 0 also demands that nothing is logged ahead of the date line.
    EXPECT_EQ(0u, text.find("Local date/time: ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nCPU: ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nMicrosoft Windows ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nUser has administrative rights: ")) << text;
    // Either the clocks of every core or the measured clock.
    EXPECT_TRUE(text.find(" core 0 frequency: current ") != std::string::npos ||
                text.find("\nCPU ~ ") != std::string::npos)
        << text;
    // The newlines on both sides make this a whole-line match, so the logged name must equal the
    // static function's result exactly.
    EXPECT_NE(std::string::npos, text.find("\n" + CTestApplication::GetWindowsVersionString() + "\n")) << text;
}

TEST(SystemInfoTest, AdapterLines)
{
    CFrameworkSeams seams;
    CTestApplication app;
    app.m_dwVideoMemory = 512u << 20;
    D3DADAPTER_IDENTIFIER9 id = TFakeAdapter::Make(0).Identifier;
    id.SubSysId = 255;
    id.Revision = 3;
    id.WHQLLevel = 1;
    // Each half of the driver version packs two 16-bit numbers. High word 8 is the product and low
    // word 17 the major version. In LowPart, 10 is the minor version and 1234 the build, giving
    // "Version: 17.10".
    id.DriverVersion.HighPart = (8 << 16) | 17;
    id.DriverVersion.LowPart = (10 << 16) | 1234;
    LogWatch log;
    app.LogAdapterIdentifier(id);
    // Identifiers are printed in decimal with hexadecimal in brackets, such as 4660(1234). The
    // video memory is converted from bytes: 512 << 20 becomes 512MB.
    EXPECT_EQ("Adapter description: Fake Adapter 0\n"
              "Free video memory: 512MB\n"
              "Chipset VendorId: 4660(1234)\n"
              "Chipset DeviceId: 22136(5678)\n"
              "Chipset SubSysId: 255(ff)\n"
              "Chipset Revision: 3(3)\n"
              "Driver description: fake.dll\n"
              "Driver WHQLLevel: 1\n"
              "Product ID: 8\n"
              "Version: 17.10\n"
              "Build: 1234\n",
              WithoutTimeStamps(log.Text()));
}

TEST(SystemInfoTest, CapabilityDump)
{
    // Zeroing the structure makes each field that is not set below print as 0, which the
    // neighbouring lines in the expected text rely on.
    D3DCAPS9 caps = {};
    caps.Caps2 = 7;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1.5f;
    caps.GuardBandLeft = -1.0f;
    caps.GuardBandBottom = 2.0f;
    // The fraction shows that the dump truncates this value: 64.9 is printed as 64, not rounded to
    // 65.
    caps.MaxPointSize = 64.9f;
    // The version macros also set a shader-type tag in the upper 16 bits. The dump must show only
    // major and minor, hence 3.0 and 2.1.
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    caps.VS20Caps.NumTemps = 12;
    caps.PS20Caps.NumInstructionSlots = 512;
    caps.MaxPixelShader30InstructionSlots = 32768;
    LogWatch log;
    CTestApplication::LogDeviceCaps(caps);
    std::string text = WithoutTimeStamps(log.Text());
    EXPECT_EQ(0u, text.find("\nCaps = 0\nCaps2 = 7\nCaps3 = 0\nCursorCaps = 0\n")) << text;
    EXPECT_NE(std::string::npos,
              text.find("\nMaxAnisotropy = 16\nMaxVertexW = 1.500000\n"
                        "GuardBand Left,Top,Right,Botton = -1.000000,0.000000,0.000000,2.000000\n"
                        "ExtentsAdjust = 0.000000\nStencilCaps = 0\n"));
    EXPECT_NE(std::string::npos, text.find("\nMaxPointSize = 64\n"));
    EXPECT_NE(std::string::npos, text.find("\nVertexShaderVersion = 3.0\nMaxVertexShaderConst = 0\n"
                                           "PixelShaderVersion = 2.1\nPixelShader1xMaxValue = 0.000000\n"));
    EXPECT_NE(std::string::npos, text.find("\nVS20Caps.Caps = 0\nVS20Caps.DynamicFlowControlDepth = 0\n"
                                           "VS20Caps.NumTemps = 12\n"));
    EXPECT_NE(std::string::npos, text.find("\nPS20Caps.NumInstructionSlots = 512\n"));
    // Finding the text at total size minus its own length proves that it ends the dump, including
    // the blank line after it.
    EXPECT_EQ(text.size() - std::string("MaxPixelShader30InstructionSlots = 32768\n\n").size(),
              text.find("MaxPixelShader30InstructionSlots = 32768\n\n"));
    // These two fields are deliberately absent from the dump, so adding them would change the log
    // format.
    EXPECT_EQ(std::string::npos, text.find("DeviceType"));
    EXPECT_EQ(std::string::npos, text.find("PresentationIntervals"));
}

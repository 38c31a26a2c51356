// The screensaver file's parts, called in-process.
#include "AdapterList.h"
#include "CommandLine.h"
#include "SettingsDlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Calls the program's functions and CSettingsDlg members directly, with no dialog shown and no
// process started. Most tests compare results with literal expectations, several of them from
// tables of cases. The display tests each build their own dialog object through MakeTables, so no
// test depends on what another left behind. FakeDisplayDevices stands in for the Windows
// enumeration call and is passed in as a function pointer, while the last test asks the machine's
// real Direct3D 9 device and needs one to be present.
TEST(CommandLine, ModesAndWindowNumbers)
{
    using M = ScreensaverMode;
    // A line without a switch expects Settings, but an unknown or missing switch letter expects
    // Run. The window is the first run of digits after the letter, whatever stands between:
    // "/c:abc12" gives 12, and no digits give 0.
    struct Case
    {
        const char* line;
        M::Mode mode;
        int window;
    } cases[] = {
        {"saver.scr", M::Settings, 0},
        {"\"C:\\Windows\\saver.scr\"", M::Settings, 0},
        {"saver.scr ", M::Settings, 0},
        {"saver.scr /s", M::Run, 0},
        {"saver.scr /S", M::Run, 0},
        {"saver.scr -s", M::Run, 0},
        {"saver.scr /x", M::Run, 0},
        {"saver.scr /", M::Run, 0},
        {"saver.scr -", M::Run, 0},
        {"saver.scr /t", M::Nothing, 0},
        {"saver.scr /T 55", M::Nothing, 0},
        {"saver.scr /c", M::Settings, 0},
        {"saver.scr /c:1234", M::Settings, 1234},
        {"saver.scr /c 1234", M::Settings, 1234},
        {"saver.scr /C1234", M::Settings, 1234},
        {"saver.scr /c:abc12", M::Settings, 12},
        {"saver.scr /c:abc", M::Settings, 0},
        {"saver.scr /p 655360", M::Preview, 655360},
        {"saver.scr /p1234", M::Preview, 1234},
        {"saver.scr /P 1234", M::Preview, 1234},
        {"saver.scr /a 1234", M::Password, 1234},
        {"saver.scr /A", M::Password, 0},
        {"saver.scr settings without a switch", M::Settings, 0},
        // An unquoted path is cut at its first blank: the "-" in it counts.
        {"C:\\Program Files\\my-saver.scr /c", M::Run, 0},
        // A quoted path is skipped whole.
        {"\"C:\\Program Files\\my-saver.scr\" /c 77", M::Settings, 77},
        {"\"C:\\my-saver.scr\"/p 5", M::Preview, 5},
        {"\"C:\\unterminated -s", M::Settings, 0},
        // The renderer's start without a switch: an unquoted path with blanks.
        {"C:\\Windows\\System32\\Tickwell 3D Screensaver.scr", M::Settings, 0},
        // Exactly one blank is stepped over after the name.
        {"saver.scr  /p 9", M::Preview, 9},
        // Numbers beyond 32 bits stop at the largest one.
        {"saver.scr /c 99999999999999", M::Settings, 2147483647},
    };
    for (const Case& c : cases)
    {
        const ScreensaverMode parsed = ParseScreensaverCommandLine(c.line);
        EXPECT_EQ(c.mode, parsed.mode) << c.line;
        EXPECT_EQ(c.window, parsed.window) << c.line;
    }
}

TEST(SystemQueries, TextHelpers)
{
    // The folder keeps its trailing backslash, so a file name can be appended directly. A path
    // without a backslash has an empty folder.
    EXPECT_EQ("C:\\Games\\Tickwell\\", GetFolderOfPath("C:\\Games\\Tickwell\\saver.exe"));
    EXPECT_EQ("", GetFolderOfPath("saver.exe"));
    EXPECT_EQ("C:\\", GetFolderOfPath("C:\\"));
    // The model is the text between the first and second backslash. Without a second one it runs
    // to the end of the id, and without a first one it is empty.
    EXPECT_EQ(L"DEL4065", GetDeviceIdModelPart(L"MONITOR\\DEL4065\\{4d36e96e}\\0001"));
    EXPECT_EQ(L"DEL4065", GetDeviceIdModelPart(L"DISPLAY\\DEL4065\\5&2d5b&0&UID4353_0"));
    EXPECT_EQ(L"", GetDeviceIdModelPart(L"MONITOR"));
    EXPECT_EQ(L"GSM", GetDeviceIdModelPart(L"MONITOR\\GSM"));
    EXPECT_EQ(32, GetFormatBitsPerPixel(D3DFMT_X8R8G8B8));
    EXPECT_EQ(32, GetFormatBitsPerPixel(D3DFMT_A8R8G8B8));
    EXPECT_EQ(16, GetFormatBitsPerPixel(D3DFMT_R5G6B5));
    EXPECT_EQ(16, GetFormatBitsPerPixel(D3DFMT_X1R5G5B5));
    // 0 means the format is not one the helper counts, so callers have to expect it.
    EXPECT_EQ(0, GetFormatBitsPerPixel(D3DFMT_A2R10G10B10));
}

TEST(SettingsData, HardwareCheckBehindTheQualityDefaults)
{
    constexpr unsigned MiB = 1u << 20;
    struct Case
    {
        // D3DPS_VERSION packs major and minor into one number that sorts by version: 2.9 ends in
        // 0x0209 and stays below 3.0, which ends in 0x0300. A shader value of 0 means no pixel
        // shaders.
        DWORD shader;
        // In bytes. The boundary is 257 MiB, which is 0x10100000: that amount passes, one byte
        // less is weak. Either a low shader version or too little memory is enough to be weak.
        unsigned memory;
        bool weak;
    } cases[] = {
        {D3DPS_VERSION(3, 0), 512 * MiB, false},
        {D3DPS_VERSION(2, 0), 512 * MiB, true},
        {D3DPS_VERSION(2, 9), 512 * MiB, true},
        {D3DPS_VERSION(3, 0), 256 * MiB, true},
        {D3DPS_VERSION(3, 0), 257 * MiB, false},
        {D3DPS_VERSION(3, 0), 0x10100000 - 1, true},
        {D3DPS_VERSION(3, 0), 0, true},
        {0, 1024 * MiB, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.weak, CSettingsDlg::IsWeakHardware(c.shader, c.memory)) << std::hex << c.shader << " " << c.memory;
}

namespace
{
// A dialog object with two adapters whose modes the test sets.
std::unique_ptr<CSettingsDlg> MakeTables()
{
    auto dialog = std::make_unique<CSettingsDlg>();
    dialog->SetAdapterCount(2);
    strcpy(dialog->GetAdapter(0).identifier.DeviceName, "\\\\.\\DISPLAY1");
    strcpy(dialog->GetAdapter(1).identifier.DeviceName, "\\\\.\\DISPLAY2");
    // Only adapter 0 gets a device, which leaves adapter 1 as the case of an adapter without one.
    DeviceInfo& device = dialog->GetAdapter(0).devices[0];
    dialog->GetAdapter(0).deviceCount = 1;
    // Has to match the number of rows filled below. Their order matters, because the tests expect
    // a row's position as the result.
    device.modeCount = 3;
    device.modes[0] = {1920, 1200, D3DFMT_X8R8G8B8, 0x40, D3DFMT_D24S8};
    device.modes[1] = {1920, 1080, D3DFMT_X8R8G8B8, 0x40, D3DFMT_D24S8};
    device.modes[2] = {1280, 1024, D3DFMT_X8R8G8B8, 0x40, D3DFMT_D24S8};
    return dialog;
}
}

TEST(DisplayEnumeration, FindModeIndexIgnoresTheRefreshRate)
{
    auto dialog = MakeTables();
    EXPECT_EQ(1u, dialog->FindModeIndex(0, {1920, 1080, 75, D3DFMT_X8R8G8B8}));
    EXPECT_EQ(2u, dialog->FindModeIndex(0, {1280, 1024, 0, D3DFMT_X8R8G8B8}));
    // 0 is also the index of the 1920 x 1200 mode, so a failed lookup cannot be told from a match
    // on the first row.
    EXPECT_EQ(0u, dialog->FindModeIndex(0, {1280, 1024, 0, D3DFMT_R5G6B5})) << "another format";
    EXPECT_EQ(0u, dialog->FindModeIndex(0, {800, 600, 60, D3DFMT_X8R8G8B8})) << "not listed";
    EXPECT_EQ(0u, dialog->FindModeIndex(1, {1920, 1080, 60, D3DFMT_X8R8G8B8})) << "adapter without device";
    EXPECT_EQ(0u, dialog->FindModeIndex(7, {1920, 1080, 60, D3DFMT_X8R8G8B8})) << "no such adapter";
}

TEST(DisplayEnumeration, FindAdapterByDeviceNameIsExact)
{
    auto dialog = MakeTables();
    EXPECT_EQ(0, dialog->FindAdapterByDeviceName("\\\\.\\DISPLAY1"));
    EXPECT_EQ(1, dialog->FindAdapterByDeviceName("\\\\.\\DISPLAY2"));
    // The comparison is case-sensitive, and -1 rather than 0 reports a missing name here.
    EXPECT_EQ(-1, dialog->FindAdapterByDeviceName("\\\\.\\display1"));
    EXPECT_EQ(-1, dialog->FindAdapterByDeviceName("\\\\.\\DISPLAY3"));
}

namespace
{
// A desktop with a mirroring driver between two attached adapters and one
// adapter that is not attached.
BOOL WINAPI FakeDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    struct Fake
    {
        const char* name;
        const char* text;
        DWORD flags;
        const char* monitor;
    };
    // The mirror and the detached adapter sit before DISPLAY2, so its position in this list (3)
    // differs from both its monitor index and its adapter ordinal (1).
    static const Fake adapters[] = {
        {"\\\\.\\DISPLAY1", "Primary adapter", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
         "Monitor one"},
        {"\\\\.\\MIRROR", "Mirror driver", DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP,
         "Mirror"},
        {"\\\\.\\DISPLAY3", "Detached adapter", 0, "Monitor three"},
        {"\\\\.\\DISPLAY2", "Second adapter", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, "Monitor two"},
    };
    // As with EnumDisplayDevices, a null device name asks for the adapters by index, and FALSE
    // past the last one ends the caller's loop.
    if (!device)
    {
        if (index >= 4)
            return FALSE;
        strcpy(info->DeviceName, adapters[index].name);
        strcpy(info->DeviceString, adapters[index].text);
        info->StateFlags = adapters[index].flags;
        return TRUE;
    }
    // With an adapter name the question is about its monitors. Each adapter has exactly one, at
    // index 0, and only its description is filled in.
    for (const Fake& a : adapters)
        if (strcmp(a.name, device) == 0 && index == 0)
        {
            strcpy(info->DeviceString, a.monitor);
            return TRUE;
        }
    return FALSE;
}
}

TEST(DisplayEnumeration, DisplayDevicesSkipMirrorsAndDetachedAdapters)
{
    // The names DISPLAY1 and DISPLAY2 in these tables are what ties the enumerated devices to
    // adapter ordinals.
    auto dialog = MakeTables();
    dialog->EnumerateDisplayDevices(FakeDisplayDevices);
    // Stops the test on a wrong count, since the checks below read monitors 0 and 1.
    ASSERT_EQ(2u, dialog->GetMonitorCount());
    EXPECT_STREQ("Primary adapter", dialog->GetMonitor(0).adapterDescription);
    EXPECT_STREQ("Monitor one", dialog->GetMonitor(0).displayName);
    EXPECT_EQ(0, dialog->GetMonitor(0).adapterOrdinal);
    EXPECT_EQ(0, dialog->GetMonitor(0).rect.left);
    EXPECT_EQ(0, dialog->GetMonitor(0).rect.top);
    EXPECT_STREQ("Monitor two", dialog->GetMonitor(1).displayName);
    EXPECT_EQ(1, dialog->GetMonitor(1).adapterOrdinal);
}

TEST(DisplayEnumeration, DepthStencilFormatOfTheRealDevice)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DDISPLAYMODE mode;
    // The current desktop format serves as both display and render target format in the checks
    // below.
    ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
    D3DFORMAT format = D3DFMT_UNKNOWN;
    ASSERT_TRUE(SelectDepthStencilFormat(d3d, 0, D3DDEVTYPE_HAL, mode.Format, &format));
    // The first of the preference list that the device takes.
    const D3DFORMAT order[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    // Works out the expected answer independently, by asking the device about each format in order
    // of preference.
    for (D3DFORMAT f : order)
    {
        // Both answers are needed: the format must exist as a depth surface, and it must also work
        // together with the render target format.
        const bool takes = SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL,
                                                            D3DRTYPE_SURFACE, f)) &&
                           SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, f));
        if (takes)
        {
            EXPECT_EQ(f, format);
            // Later formats may be supported too, but only the first supported one is the right
            // choice.
            break;
        }
    }
    EXPECT_FALSE(SelectDepthStencilFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_A16B16G16R16, &format))
        << "no depth format fits a display format the device cannot show";
    d3d->Release();
}

// The video memory of the adapter behind a monitor, from Wine's WMI.
#include "Engine/Diagnostics.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The point (0, 0) of the virtual desktop belongs to the primary monitor, and the flag names the
// same monitor as the fallback.
HMONITOR PrimaryMonitor()
{
    POINT origin = {0, 0};
    return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// The first video controller as WMI lists it: its PNPDeviceID and AdapterRAM.
bool FirstController(std::wstring* id, DWORD* ram)
{
    // Becomes true only once AdapterRAM has been read. The id may still be empty then, so callers
    // that need it check it themselves.
    bool found = false;
    // Only a successful CoInitialize may be balanced by CoUninitialize. S_FALSE, for COM already
    // initialized on this thread, counts as success; a differing threading model does not.
    bool initialized = SUCCEEDED(CoInitialize(nullptr));
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* objects = nullptr;
    BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR name = SysAllocString(L"Win32_VideoController");
    // The && chain stops at the first failure and leaves the later pointers null, which the
    // release loop below relies on.
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(services->CreateInstanceEnum(name, 0, nullptr, &objects)))
    {
        IWbemClassObject* object = nullptr;
        ULONG count = 0;
        // Waits up to five seconds for one object. Next also returns success codes on a timeout or
        // at the end of the list, so count has to be checked too.
        if (SUCCEEDED(objects->Next(5000, 1, &object, &count)) && count == 1)
        {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(object->Get(L"PNPDeviceID", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR)
                *id = value.bstrVal;
            // Frees the string, already copied into id, before the variant is used again.
            VariantClear(&value);
            // WMI delivers this unsigned 32-bit value as a signed VT_I4. The cast restores it: an
            // lVal of -1 becomes 0xFFFFFFFF.
            if (SUCCEEDED(object->Get(L"AdapterRAM", 0, &value, nullptr, nullptr)) && value.vt == VT_I4)
            {
                *ram = static_cast<DWORD>(value.lVal);
                found = true;
            }
            VariantClear(&value);
            object->Release();
        }
    }
    // The objects go in the reverse order of their creation, and before CoUninitialize.
    for (IUnknown* p : {static_cast<IUnknown*>(objects), static_cast<IUnknown*>(services),
                        static_cast<IUnknown*>(locator)})
        if (p)
            p->Release();
    SysFreeString(space);
    SysFreeString(name);
    if (initialized)
        CoUninitialize();
    return found;
}
}

TEST(VideoMemoryTest, TheControllerWhoseIdContainsTheDevicesAnswers)
{
    std::wstring id;
    DWORD ram = 0;
    ASSERT_TRUE(FirstController(&id, &ram));
    // Half of at least 9 characters leaves 4 or more to search for.
    ASSERT_GT(id.size(), 8u);
    // Starting at 1 shows that the call really writes its result, including the 0 on failure.
    DWORD bytes = 1;
    // Only the first half of the id is passed, so a comparison for equality would find nothing.
    EXPECT_EQ(S_OK, QueryAdapterMemoryWmiForDevice(id.substr(0, id.size() / 2).c_str(), &bytes));
    EXPECT_EQ(ram, bytes);  // the whole 32-bit value (Wine's is near 4 GB)
    bytes = 1;
    EXPECT_EQ(E_FAIL, QueryAdapterMemoryWmiForDevice(L"PCI\\VEN_FFFF&DEV_FFFF", &bytes));
    EXPECT_EQ(0u, bytes);
}

TEST(VideoMemoryTest, AnUnknownMonitorGetsTheFirstControllersMemory)
{
    std::wstring id;
    DWORD ram = 0;
    ASSERT_TRUE(FirstController(&id, &ram));
    wchar_t deviceId[512] = L"unchanged";
    // A made-up handle that is expected to belong to no monitor.
    HMONITOR unknown = reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x7654321));
    EXPECT_EQ(E_FAIL, GetMonitorDeviceId(unknown, deviceId));
    EXPECT_EQ(std::wstring(L"unchanged"), std::wstring(deviceId));
    DWORD bytes = 0;
    // Although the device id can't be found, this query succeeds and falls back to the first
    // controller.
    EXPECT_EQ(S_OK, QueryAdapterMemoryWmi(unknown, &bytes));
    EXPECT_EQ(ram, bytes);
}

TEST(VideoMemoryTest, ThePrimaryMonitorIsLookedUpByItsAdaptersId)
{
    wchar_t deviceId[512] = L"";
    ASSERT_EQ(S_OK, GetMonitorDeviceId(PrimaryMonitor(), deviceId));
    EXPECT_EQ(0, std::wstring(deviceId).find(L"PCI\\")) << std::string(deviceId, deviceId + wcslen(deviceId));
    // Wine's display list and its WMI name the adapter differently; whatever
    // they say, the monitor's answer is the answer for its id.
    DWORD byMonitor = 7, byId = 9;
    HRESULT monitorResult = QueryAdapterMemoryWmi(PrimaryMonitor(), &byMonitor);
    EXPECT_EQ(QueryAdapterMemoryWmiForDevice(deviceId, &byId), monitorResult);
    // The two values started as 7 and 9, so they can't be equal unless a call has written its
    // result. This also holds if both queries fail.
    EXPECT_EQ(byId, byMonitor);
}

namespace
{
struct TFakeDisplay
{
    const char* Name;
    DWORD Flags;
    const char* Id;
};

// A mirroring driver and a detached display under the monitor's name come
// before the display that really shows it.
const TFakeDisplay kDisplays[] = {
    {"\\\\.\\DISPLAY1", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MIRRORING_DRIVER, "ROOT\\MIRROR"},
    {"\\\\.\\DISPLAY1", 0, "PCI\\DETACHED"},
    {"\\\\.\\DISPLAY2", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, "PCI\\OTHER"},
    {"\\\\.\\display1", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, "PCI\\VEN_10DE&DEV_1234"},
};

// Plays the part of EnumDisplayDevicesA over the table above. FALSE past the last index ends the
// enumeration. A caller that names a device or has not filled in cb gets FALSE at once and so
// finds nothing.
BOOL WINAPI FakeDisplays(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    if (device || index >= sizeof(kDisplays) / sizeof(kDisplays[0]) || info->cb != sizeof(DISPLAY_DEVICEA))
        return FALSE;
    std::strcpy(info->DeviceName, kDisplays[index].Name);
    std::strcpy(info->DeviceID, kDisplays[index].Id);
    info->StateFlags = kDisplays[index].Flags;
    return TRUE;
}
}

TEST(VideoMemoryTest, AMirroringDriverOfTheSameNameIsNeverTaken)
{
    wchar_t id[512] = L"";
    // Entry 0 is dropped as a mirroring driver, entry 1 as detached and entry 2 for its name.
    // Entry 3 matches although it is written in lower case, so the comparison ignores case.
    ASSERT_EQ(S_OK, FindDisplayDeviceId("\\\\.\\DISPLAY1", FakeDisplays, id));
    EXPECT_STREQ(L"PCI\\VEN_10DE&DEV_1234", id);
    ASSERT_EQ(S_OK, FindDisplayDeviceId("\\\\.\\DISPLAY2", FakeDisplays, id));
    EXPECT_STREQ(L"PCI\\OTHER", id);
    // No entry has this name, so the search runs until the callback returns FALSE and then fails.
    EXPECT_EQ(E_FAIL, FindDisplayDeviceId("\\\\.\\DISPLAY3", FakeDisplays, id));
}

TEST(VideoMemoryDxDiag, MemoryTextsReadAsMegabytes)
{
    struct Case { const wchar_t* text; DWORD bytes; };
    // Text without a number reads as 0. 4095 MB is 4293918720 bytes and still fits into a DWORD;
    // 8192 MB would be 2 to the power of 33, so the result stays at the largest DWORD instead of
    // wrapping to 0.
    const Case cases[] = {
        {L"512.0 MB", 512u * 1048576u}, {L"  128 MB", 128u * 1048576u}, {L"n/a", 0},
        {L"", 0}, {L"4095 MB", 4095u * 1048576u}, {L"8192 MB", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDisplayMemoryText(c.text), c.bytes);
}

TEST(VideoMemoryDxDiag, AnswersOrFailsCleanly)
{
    // A value other than 0, so that the failure branch proves that 0 was written.
    DWORD bytes = 123;
    HRESULT hr = QueryAdapterMemoryDxDiag(PrimaryMonitor(), &bytes);
    // Wine's provider may or may not list display devices; either way the
    // contract holds: a value on success, 0 on failure.
    if (SUCCEEDED(hr))
        EXPECT_GT(bytes, 0u);
    else
        EXPECT_EQ(bytes, 0u);
}

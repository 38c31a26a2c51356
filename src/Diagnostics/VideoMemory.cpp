// The video memory of the adapter behind a monitor, asked from WMI.
#include "Engine/Diagnostics.h"

#include <ddraw.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <cwchar>

namespace
{
// Carries the search through the enumeration's context pointer: Monitor goes in, the other fields
// come out. DriverName is later compared with the display device names.
struct TMonitorSearch
{
    GUID Guid;
    HMONITOR Monitor;
    char DriverName[512];
    bool Found;
};

BOOL WINAPI OnDirectDrawDevice(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    TMonitorSearch* search = static_cast<TMonitorSearch*>(context);
    if (monitor == search->Monitor)
    {
        // The enumeration goes on to the end: the last match wins.
        search->Found = true;
        // strncpy writes no terminator when the name fills the buffer, so at most 511 characters
        // are copied and the last one is set by hand.
        std::strncpy(search->DriverName, driverName ? driverName : "", sizeof(search->DriverName) - 1);
        search->DriverName[sizeof(search->DriverName) - 1] = '\0';
        if (guid)
            search->Guid = *guid;
    }
    return TRUE;
}

// WMI hands out 32-bit unsigned numbers as VT_I4, so 2 GB arrives as -2147483648 and the cast
// turns it back into 2147483648. Of 64-bit values only the low 32 bits are kept. Any other type,
// such as VT_NULL, clears ok.
DWORD VariantToUInt32(const VARIANT& value, bool* ok)
{
    *ok = true;
    switch (value.vt)
    {
    case VT_I4: return static_cast<DWORD>(value.lVal);
    case VT_UI4: return value.ulVal;
    case VT_I8: return static_cast<DWORD>(value.llVal);
    case VT_UI8: return static_cast<DWORD>(value.ullVal);
    case VT_I2: return static_cast<DWORD>(value.iVal);
    case VT_UI2: return value.uiVal;
    default: *ok = false; return 0;
    }
}
}

// Goes from the monitor to its DirectDraw driver name, and from that to the device id. deviceId
// must have room for 512 characters and is left untouched on failure.
HRESULT GetMonitorDeviceId(HMONITOR monitor, wchar_t* deviceId)
{
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return E_FAIL;
    TMonitorSearch search = {};
    search.Monitor = monitor;
    auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawEnumerateExA")));
    // The flag brings in the secondary monitors attached to the desktop.
    if (enumerate)
        enumerate(OnDirectDrawDevice, &search, DDENUM_ATTACHEDSECONDARYDEVICES);

    HRESULT result = search.Found ? FindDisplayDeviceId(search.DriverName, EnumDisplayDevicesA, deviceId) : E_FAIL;
    FreeLibrary(library);
    return result;
}

// Takes the enumerator as a parameter and stops at the first usable device with that name,
// ignoring case. It fails once enumerate returns zero.
HRESULT FindDisplayDeviceId(const char* deviceName, DisplayDeviceEnumerator enumerate, wchar_t* deviceId)
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    for (DWORD i = 0; enumerate(nullptr, i, &device, 0); ++i)
    {
        // A remote-desktop or capture driver may carry the same name.
        const bool usable = !(device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) &&
                            (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
                            lstrcmpiA(device.DeviceName, deviceName) == 0;
        if (usable)
        {
            // The length -1 converts the terminator too. An id that cannot be converted becomes
            // empty, yet the device still counts as found.
            if (MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, 512) == 0)
                deviceId[0] = L'\0';
            deviceId[511] = L'\0';
            return S_OK;
        }
        // The structure was filled by the last call; the API needs cb set again before the next
        // one.
        device = {};
        device.cb = sizeof(device);
    }
    return E_FAIL;
}

HRESULT QueryAdapterMemoryWmi(HMONITOR monitor, DWORD* bytes)
{
    wchar_t deviceId[512] = L"";
    // An id that cannot be found stays empty, and an empty id is part of
    // every text: the first controller answers then.
    GetMonitorDeviceId(monitor, deviceId);
    return QueryAdapterMemoryWmiForDevice(deviceId, bytes);
}

// Looks for the video controller whose PNPDeviceID contains deviceId and reads its AdapterRAM. On
// every failure *bytes is 0 and the result is E_FAIL.
HRESULT QueryAdapterMemoryWmiForDevice(const wchar_t* deviceId, DWORD* bytes)
{
    *bytes = 0;
    // Only a successful CoInitialize, S_FALSE included, may be balanced by CoUninitialize. It
    // fails if the thread already uses another COM mode, but COM works then too, so the query goes
    // on.
    const bool initialized = SUCCEEDED(CoInitialize(nullptr));
    bool found = false;
    bool matched = false;

    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))))
    {
        BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)))
        {
            // WMI acts on behalf of the caller and needs the impersonation level on this proxy;
            // calls may be refused without it.
            CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
            BSTR className = SysAllocString(L"Win32_VideoController");
            if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)) && enumerator)
            {
                enumerator->Reset();
                IWbemClassObject* objects[10] = {};
                ULONG count = 0;
                // Waits at most five seconds for up to ten controllers. The loop goes by count, so
                // those that arrived before a timeout are still used.
                enumerator->Next(5000, 10, objects, &count);
                for (ULONG i = 0; i < count && i < 10; ++i)
                {
                    if (!matched)
                    {
                        VARIANT id;
                        VariantInit(&id);
                        // A substring test, because PNPDeviceID carries an instance part behind
                        // the id that the display device reports.
                        if (SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &id, nullptr, nullptr)) &&
                            id.vt == VT_BSTR && id.bstrVal && std::wcsstr(id.bstrVal, deviceId))
                        {
                            // Set before the memory is read: if the matching controller gives no
                            // usable value, the query fails and does not report another card's
                            // memory.
                            matched = true;
                            VARIANT memory;
                            VariantInit(&memory);
                            if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &memory, nullptr, nullptr)))
                            {
                                bool ok = false;
                                DWORD value = VariantToUInt32(memory, &ok);
                                if (ok)
                                {
                                    *bytes = value;
                                    found = true;
                                }
                            }
                            VariantClear(&memory);
                        }
                        VariantClear(&id);
                    }
                    // Outside the test, so that the controllers after the match are released as
                    // well.
                    objects[i]->Release();
                }
            }
            SysFreeString(className);
        }
        SysFreeString(space);
    }
    // The interfaces must be released before CoUninitialize shuts COM down on this thread.
    if (enumerator)
        enumerator->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    if (initialized)
        CoUninitialize();
    return found ? S_OK : E_FAIL;
}

/*
 * Answers questions about the display hardware: a monitor's readable name from WMI, and the video
 * memory from WMI or, failing that, from DirectDraw. Small helpers cut up device ids and paths and
 * give the bit depth of display formats. Failures surface as an empty string or 0 rather than as
 * an error code, so callers test the value itself. The functions share no state and can be called
 * in any order.
 */
#include "AdapterList.h"
#include "SettingsProgram.h"

#include "Engine/ComRelease.h"
#include "Engine/Diagnostics.h"
#include "Engine/SystemUtils.h"

#include <ddraw.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdlib>

namespace
{
constexpr size_t kMaxFriendlyName = 64;
}

std::wstring GetDeviceIdModelPart(const std::wstring& id)
{
    // Takes the text between the first and second backslash, or up to the end if there is no
    // second: MONITOR\ABC1234\0001 gives ABC1234. Without a backslash the result is empty.
    const size_t first = id.find(L'\\');
    if (first == std::wstring::npos)
        return {};
    const size_t second = id.find(L'\\', first + 1);
    return id.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitor)
{
    wchar_t wide[sizeof(monitor.DeviceID) + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, monitor.DeviceID, -1, wide, static_cast<int>(sizeof(monitor.DeviceID)));
    const std::wstring model = GetDeviceIdModelPart(wide);

    std::string name;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* results = nullptr;
    BSTR space = SysAllocString(L"ROOT\\WMI");
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
    // COM has to be initialised on the calling thread, or the first call fails and the name stays
    // empty. Each step uses the pointer got by an earlier one; the chain stops at the first
    // failure and goes on to the cleanup.
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &results)))
    {
        for (;;)
        {
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            if (FAILED(results->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0)
                break;
            VARIANT instance, length, text;
            VariantInit(&instance);
            VariantInit(&length);
            VariantInit(&text);
            // The display device and the WMI instance are compared by the model part of their ids,
            // since the rest differs between the two; an empty model is refused. The scan goes on
            // after a match, so the last one with a positive length gives the name.
            if (SUCCEEDED(object->Get(L"InstanceName", 0, &instance, nullptr, nullptr)) &&
                instance.vt == VT_BSTR && instance.bstrVal && !model.empty() &&
                GetDeviceIdModelPart(instance.bstrVal) == model &&
                SUCCEEDED(object->Get(L"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) &&
                SUCCEEDED(object->Get(L"UserFriendlyName", 0, &text, nullptr, nullptr)) &&
                (text.vt & VT_ARRAY) && text.parray)
            {
                VARIANT count;
                VariantInit(&count);
                if (SUCCEEDED(VariantChangeType(&count, &length, 0, VT_I4)) && count.lVal > 0)
                {
                    // The name is the low byte of each element; the array's own
                    // bounds limit the read, whatever length it claims.
                    LONG low = 0, high = -1;
                    // A claimed length of 20 over bounds 0 to 12 reads 13 elements; a longer array
                    // stops at the claimed length or at 64 characters. If neither bound can be
                    // read, 0 and -1 leave the loop empty.
                    SafeArrayGetLBound(text.parray, 1, &low);
                    SafeArrayGetUBound(text.parray, 1, &high);
                    std::string found;
                    for (LONG i = low; i <= high && found.size() < static_cast<size_t>(count.lVal) &&
                                       found.size() < kMaxFriendlyName;
                         ++i)
                    {
                        VARIANT element;
                        VariantInit(&element);
                        long value = 0;
                        // SafeArrayGetElement writes as many bytes as an element has, so each
                        // branch passes a variable of that width. A VT_VARIANT element is a copy
                        // that must be cleared.
                        const VARTYPE type = text.vt & ~VT_ARRAY;
                        if (type == VT_VARIANT)
                        {
                            if (SUCCEEDED(SafeArrayGetElement(text.parray, &i, &element)) &&
                                SUCCEEDED(VariantChangeType(&element, &element, 0, VT_I4)))
                                value = element.lVal;
                            VariantClear(&element);
                        }
                        else if (type == VT_I4 || type == VT_UI4)
                        {
                            SafeArrayGetElement(text.parray, &i, &value);
                        }
                        else if (type == VT_I2 || type == VT_UI2)
                        {
                            short v = 0;
                            SafeArrayGetElement(text.parray, &i, &v);
                            value = v;
                        }
                        else if (type == VT_UI1 || type == VT_I1)
                        {
                            unsigned char v = 0;
                            SafeArrayGetElement(text.parray, &i, &v);
                            value = v;
                        }
                        found.push_back(static_cast<char>(value & 0xFF));
                    }
                    name = found;
                }
                VariantClear(&count);
            }
            VariantClear(&instance);
            VariantClear(&length);
            VariantClear(&text);
            object->Release();
        }
    }
    SafeRelease(results);
    SafeRelease(services);
    SafeRelease(locator);
    SysFreeString(space);
    SysFreeString(language);
    SysFreeString(query);
    return name;
}

unsigned GetVideoMemorySize()
{
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION))
    {
        UINT adapter = 0;
        std::string stored;
        if (SUCCEEDED(RegistryReadString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "CurMonitor", &stored, true)) &&
            stored.size() >= 2)
        {
            // Stored values have the form of "3: de", a tag, a colon and the value. Skipping two
            // characters leaves the number, with a space that strtol passes over; the size check
            // above keeps the offset inside the text. A number that names no adapter falls back to
            // 0.
            const long value = strtol(stored.c_str() + 2, nullptr, 10);
            adapter = value >= 0 && static_cast<UINT>(value) < d3d->GetAdapterCount() ? static_cast<UINT>(value) : 0;
        }
        HMONITOR monitor = d3d->GetAdapterMonitor(adapter);
        DWORD bytes = 0;
        QueryAdapterMemoryWmi(monitor, &bytes);
        d3d->Release();
        // A result of 0 means WMI gave no size; DirectDraw is asked next, and if that fails too
        // the caller gets 0, which IsWeakHardware counts as weak.
        if (bytes != 0)
            return bytes;
    }

    unsigned total = 0;
    if (HMODULE ddraw = LoadLibraryA("DDRAW.DLL"))
    {
        using Create = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
        IDirectDraw7* draw = nullptr;
        if (create && SUCCEEDED(create(nullptr, reinterpret_cast<LPVOID*>(&draw), IID_IDirectDraw7, nullptr)) && draw)
        {
            DDSCAPS2 caps = {};
            caps.dwCaps = DDSCAPS_VIDEOMEMORY;
            DWORD totalMemory = 0, freeMemory = 0;
            if (SUCCEEDED(draw->GetAvailableVidMem(&caps, &totalMemory, &freeMemory)))
                total = totalMemory;
            // The object has to go before FreeLibrary, since its code lives in the DLL.
            draw->Release();
        }
        FreeLibrary(ddraw);
    }
    return total;
}

std::string GetFolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int GetFormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    // X1R5G5B5 uses 15 bits for colour but occupies 16, which is what counts here.
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

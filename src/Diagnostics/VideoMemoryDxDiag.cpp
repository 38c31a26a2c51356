// The video memory of the adapter behind a monitor, asked from the DirectX
// diagnostics provider: a second way beside WMI, kept for drivers whose WMI
// entry is missing; the start-up asks WMI.
#include "Engine/Diagnostics.h"

#include "Engine/ComRelease.h"

// The provider's class and interface ids are defined here: no import
// library carries them.
#include <initguid.h>
#include <dxdiag.h>
#include <oleauto.h>

#include <cwchar>
#include <cwctype>

namespace
{
// A string property of a container, or false.
bool ReadString(IDxDiagContainer* container, const wchar_t* name, std::wstring* text)
{
    VARIANT value;
    VariantInit(&value);
    bool ok = SUCCEEDED(container->GetProp(name, &value)) && value.vt == VT_BSTR && value.bstrVal;
    if (ok)
        *text = value.bstrVal;
    VariantClear(&value);
    return ok;
}
}

DWORD ParseDisplayMemoryText(const wchar_t* text)
{
    // "512.0 MB": the leading decimal number is megabytes. Anything that
    // would not fit 32 bits is taken as the most it can say.
    unsigned long long megabytes = 0;
    const wchar_t* p = text;
    while (*p && std::iswspace(*p))
        ++p;
    for (; *p >= L'0' && *p <= L'9'; ++p)
    {
        megabytes = megabytes * 10 + static_cast<unsigned>(*p - L'0');
        if (megabytes > 4095)
            return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(megabytes * 1048576ull);
}

HRESULT QueryAdapterMemoryDxDiag(HMONITOR monitor, DWORD* bytes)
{
    wchar_t deviceId[512] = L"";
    GetMonitorDeviceId(monitor, deviceId);
    *bytes = 0;
    const bool initialized = SUCCEEDED(CoInitialize(nullptr));
    bool found = false;

    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* devices = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<void**>(&provider))))
    {
        DXDIAG_INIT_PARAMS parameters = {};
        parameters.dwSize = sizeof(parameters);
        parameters.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        parameters.bAllowWHQLChecks = FALSE;
        if (SUCCEEDED(provider->Initialize(&parameters)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
            SUCCEEDED(root->GetChildContainer(L"DxDiag_DisplayDevices", &devices)))
        {
            DWORD count = 0;
            devices->GetNumberOfChildContainers(&count);
            for (DWORD i = 0; i < count && !found; ++i)
            {
                wchar_t name[256] = L"";
                IDxDiagContainer* device = nullptr;
                if (FAILED(devices->EnumChildContainerNames(i, name, 256)) ||
                    FAILED(devices->GetChildContainer(name, &device)))
                    continue;
                std::wstring id, memory;
                if (ReadString(device, L"szKeyDeviceID", &id) && std::wcsstr(id.c_str(), deviceId) &&
                    ReadString(device, L"szDisplayMemoryEnglish", &memory))
                {
                    *bytes = ParseDisplayMemoryText(memory.c_str());
                    found = true;
                }
                SafeRelease(device);
            }
        }
    }
    SafeRelease(devices);
    SafeRelease(root);
    SafeRelease(provider);
    if (initialized)
        CoUninitialize();
    return found ? S_OK : E_FAIL;
}

#include "Engine/DXError.h"

#include <dxerr9.h>

// Gives the DirectX name of a result code, or "Unknown" instead of null.
const char* DXErrorName(HRESULT hr)
{
    const char* name = DXGetErrorString9A(hr);
    return name ? name : "Unknown";
}

#pragma once
// Result codes in log lines are written by their symbolic names
// ("D3DERR_INVALIDCALL"), as the DirectX error-string function gives them.

#include <windows.h>

// The symbolic name of a result code; never null.
const char* DXErrorName(HRESULT hr);

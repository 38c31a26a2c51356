#pragma once
// Releases a COM interface (Direct3D, DirectShow, DirectSound, WMI) when
// there is one and clears the pointer, so that a second release does
// nothing.

template <class T>
void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

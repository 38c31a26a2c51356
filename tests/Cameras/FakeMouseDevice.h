/*
 * Implements the IDirectInputDevice8A interface in memory, so mouse code can run against known
 * input. Push queues one answer per read and GetDeviceState takes them off in the same order, so a
 * test queues its motion before it polls. The counters and the last buffer size are public and
 * change as calls arrive, for the test to check afterwards. Acquire and SetDataFormat are counted
 * and succeed, while the effect, property and event calls answer E_NOTIMPL.
 */
#pragma once
// A DirectInput mouse device that reports scripted motion: tests feed it
// the deltas a real mouse would give and count the calls made on it.

#include "Engine/DirectInputMouse.h"

#include <deque>

class CFakeMouseDevice : public IDirectInputDevice8A
{
public:
    struct Read
    {
        HRESULT result;
        LONG x, y, z;
    };
    std::deque<Read> m_Reads;  // an empty queue reads as no motion
    // Starts at one, the reference a new COM object gives its creator. A test that hands this one
    // over and keeps using the device adds its own with AddRef.
    ULONG m_uRefs = 1;
    int m_iSetDataFormat = 0;
    int m_iAcquire = 0;
    int m_iGetState = 0;
    DWORD m_dwLastSize = 0;

    void Push(LONG x, LONG y, LONG z, HRESULT result = S_OK) { m_Reads.push_back({result, x, y, z}); }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_uRefs; }
    // Reaching zero deletes nothing, so a device on the stack outlives its last Release and its
    // counters can still be read.
    STDMETHOD_(ULONG, Release)() override { return --m_uRefs; }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS) override { return E_NOTIMPL; }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetProperty)(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(Acquire)() override
    {
        ++m_iAcquire;
        return S_OK;
    }
    STDMETHOD(Unacquire)() override { return S_OK; }
    // Each call uses up one queued entry, even if its result is a failure or the buffer is too
    // small.
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override
    {
        ++m_iGetState;
        m_dwLastSize = size;
        Read read = {S_OK, 0, 0, 0};
        if (!m_Reads.empty())
        {
            read = m_Reads.front();
            m_Reads.pop_front();
        }
        DIMOUSESTATE state = {};
        state.lX = read.x;
        state.lY = read.y;
        state.lZ = read.z;
        // The deltas are written whatever the result: after Push(100, 100, 100, DIERR_NOTACQUIRED)
        // the caller holds three hundreds and a failure code, which exposes code that adds before
        // checking. A buffer smaller than DIMOUSESTATE is left untouched.
        if (size >= sizeof(state))
            *static_cast<DIMOUSESTATE*>(data) = state;
        return read.result;
    }
    STDMETHOD(GetDeviceData)(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT) override
    {
        ++m_iSetDataFormat;
        return S_OK;
    }
    STDMETHOD(SetEventNotification)(HANDLE) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEA) override { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOA, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    STDMETHOD(Poll)() override { return S_OK; }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(WriteEffectToFile)(LPCSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERA) override { return E_NOTIMPL; }
};

#pragma once
// Relative mouse motion and the wheel through DirectInput 8, so that the
// controlled camera keeps receiving motion while it pins the cursor. Two
// process-wide objects: the DirectInput interface and the system mouse with
// running totals of its motion. Device creation acquires the mouse; the
// controlled camera polls it once per input tick.

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

#include <windows.h>

#include <dinput.h>

// The DirectInput interface (null when DirectInput8Create failed).
class CDirectInput
{
public:
    // Created on first use; a failure logs "Failed to create DirectInput8\n"
    // once and leaves the interface null.
    static CDirectInput* Instance();
    static CDirectInput* GetInstance();
    // Replaces the holder (the previous one is released and freed); null
    // removes it.
    static void SetInstance(CDirectInput* holder);

    // Takes over one reference of the interface (may be null).
    explicit CDirectInput(IDirectInput8A* directInput);
    ~CDirectInput();
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    IDirectInput8A* Get() const { return m_pDirectInput; }

private:
    IDirectInput8A* m_pDirectInput;
};

class CDirectInputMouse
{
public:
    // Created on first use from the DirectInput holder: the system mouse
    // with the c_dfDIMouse format; not acquired, no cooperative level.
    static CDirectInputMouse* Instance();
    static CDirectInputMouse* GetInstance();
    // Replaces the mouse object (the previous one is released and freed);
    // null removes it.
    static void SetInstance(CDirectInputMouse* mouse);

    // Takes over one reference of the device (may be null); totals zero.
    explicit CDirectInputMouse(IDirectInputDevice8A* device);
    ~CDirectInputMouse();
    CDirectInputMouse(const CDirectInputMouse&) = delete;
    CDirectInputMouse& operator=(const CDirectInputMouse&) = delete;

    IDirectInputDevice8A* GetDevice() const { return m_pDevice; }
    // SetDataFormat(c_dfDIMouse) again when there is a device.
    void SetMouseDataFormat();
    // Reads the device once and adds lX, lY, lZ to the totals when the read
    // succeeds; returns the totals (x, y, wheel, 0) in every case.
    const int* Poll();
    const int* GetTotals() const { return m_iTotals; }
    // GetDeviceState into the caller's DIMOUSESTATE; E_FAIL without a device.
    HRESULT GetState(DIMOUSESTATE* state);

private:
    IDirectInputDevice8A* m_pDevice;
    int m_iTotals[4] = {0, 0, 0, 0};
};

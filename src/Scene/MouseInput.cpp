// The DirectInput interface and the system mouse, process-wide. Both are
// made on first use and released at process exit, the mouse first.
#include "Engine/DirectInputMouse.h"

#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <memory>

namespace
{
// Destroyed at exit in reverse row order: the mouse first, then DirectInput.
TW_STARTUP(STARTUP_DIRECTINPUT) std::unique_ptr<CDirectInput> g_pDirectInput;
TW_STARTUP(STARTUP_DIRECTINPUT_MOUSE) std::unique_ptr<CDirectInputMouse> g_pMouse;
}

// ---- CDirectInput --------------------------------------------------------------

CDirectInput::CDirectInput(IDirectInput8A* directInput) : m_pDirectInput(directInput)
{
}

CDirectInput::~CDirectInput()
{
    // A failed creation leaves a holder around a null interface, so there may be nothing to
    // release.
    if (m_pDirectInput)
        m_pDirectInput->Release();
}

// Failure is remembered as well as success: a holder with a null interface is stored, so later
// calls return it without trying again. The caller tests the interface, not the holder.
CDirectInput* CDirectInput::Instance()
{
    if (!g_pDirectInput)
    {
        IDirectInput8A* directInput = nullptr;
        // The program's module is the executable's: its handle is the
        // instance handle the application was started with.
        HRESULT hr = DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&directInput), nullptr);
        if (FAILED(hr))
        {
            LogPrintf("Failed to create DirectInput8\n");
            directInput = nullptr;
        }
        g_pDirectInput = std::make_unique<CDirectInput>(directInput);
    }
    return g_pDirectInput.get();
}

// Unlike Instance, this creates nothing and gives null until a holder exists.
CDirectInput* CDirectInput::GetInstance()
{
    return g_pDirectInput.get();
}

void CDirectInput::SetInstance(CDirectInput* holder)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep the
    // dead address. For a different pointer, the old holder is deleted and the new one is owned
    // here.
    if (holder == g_pDirectInput.get())
        return;
    g_pDirectInput.reset(holder);
}

// ---- CDirectInputMouse ------------------------------------------------------------

CDirectInputMouse::CDirectInputMouse(IDirectInputDevice8A* device) : m_pDevice(device)
{
}

CDirectInputMouse::~CDirectInputMouse()
{
    if (m_pDevice)
        m_pDevice->Release();
}

CDirectInputMouse* CDirectInputMouse::Instance()
{
    if (!g_pMouse)
    {
        IDirectInputDevice8A* device = nullptr;
        // Asking for the interface here also creates DirectInput when needed, so the mouse can be
        // the first thing used. Without an interface the mouse is still stored, with a null
        // device.
        if (IDirectInput8A* directInput = CDirectInput::Instance()->Get())
        {
            if (FAILED(directInput->CreateDevice(GUID_SysMouse, &device, nullptr)))
                device = nullptr;
        }
        g_pMouse = std::make_unique<CDirectInputMouse>(device);
        // The device needs its data format before its state can be read as a DIMOUSESTATE. A mouse
        // handed to SetInstance does not pass through here.
        g_pMouse->SetMouseDataFormat();
    }
    return g_pMouse.get();
}

CDirectInputMouse* CDirectInputMouse::GetInstance()
{
    return g_pMouse.get();
}

void CDirectInputMouse::SetInstance(CDirectInputMouse* mouse)
{
    if (mouse == g_pMouse.get())
        return;
    g_pMouse.reset(mouse);
}

void CDirectInputMouse::SetMouseDataFormat()
{
    if (m_pDevice)
        m_pDevice->SetDataFormat(&c_dfDIMouse);
}

// The device reports movement since the previous read, and this sums it: a total of 10 and an lX
// of -3 give 7. A failed read leaves the totals as they were. GetState reads the same device, so
// movement it takes is missing from these totals. The returned array is the member itself and
// changes with the next successful call.
const int* CDirectInputMouse::Poll()
{
    DIMOUSESTATE state;
    if (m_pDevice && m_pDevice->GetDeviceState(sizeof(state), &state) == S_OK)
    {
        m_iTotals[0] += state.lX;
        m_iTotals[1] += state.lY;
        m_iTotals[2] += state.lZ;
    }
    return m_iTotals;
}

HRESULT CDirectInputMouse::GetState(DIMOUSESTATE* state)
{
    if (!m_pDevice)
        return E_FAIL;
    return m_pDevice->GetDeviceState(sizeof(DIMOUSESTATE), state);
}

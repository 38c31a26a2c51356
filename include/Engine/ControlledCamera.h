#pragma once
// The free-flying camera the user steers with keyboard and mouse, and its ten
// stored views in "ControlledCameraStates.bin". It keeps its own position and
// orientation Y-up (the rise and sink keys change Y) and exchanges Y and Z
// where it meets the Z-up scene. Input is polled every 20 ms from a thread
// timer dispatched by the main message loop.

#include "Engine/Camera.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

class CControlledCamera : public Camera
{
public:
    // One stored view: the in-memory record and the file record alike
    // (little-endian, IEEE single floats).
    struct State
    {
        float position[3];
        float centre[3];
        float axis[3];
        float orientation[16];  // row-major _11 ... _44
        uint8_t reserved1[8];
        uint8_t valid;
        uint8_t reserved2[3];
        float farPlane;
        float nearPlane;
        float fov;
        float angle;
    };
    static constexpr int kStateCount = 10;
    static constexpr const char* kStateFileName = "ControlledCameraStates.bin";

    // The platform calls of an input tick; tests put a fake in place.
    class CInput
    {
    public:
        virtual ~CInput() = default;
        virtual SHORT GetKeyState(int key);
        virtual BOOL GetCursorPos(POINT* point);
        virtual BOOL SetCursorPos(int x, int y);
        virtual BOOL GetWindowRect(HWND window, RECT* rect);
        virtual int ShowCursor(BOOL show);
        // The mouse totals (x, y, wheel, 0) after one poll.
        virtual const int* PollMouse();
    };

    CControlledCamera();
    ~CControlledCamera() override;

    // ---- Object / Camera ------------------------------------------------
    D3DXVECTOR3* GetWorldPosition() override;
    HRESULT Apply(IDirect3DDevice9* device) override;
    // position = p; nothing else.
    void SetPosition(const D3DXVECTOR3& position) override;
    void UpdateView() override;

    // ---- own virtual slots ----------------------------------------------
    // One input tick.
    virtual void HandleInput();
    // Keys the camera consumes (the screensaver does not end on them).
    virtual bool IsCameraKey(int key);
    virtual const float* GetAngles() const { return m_fAngles; }

    // ---- the singleton -----------------------------------------------------
    // Creates the camera on first call (from the state file's record 1, else
    // from the source camera, which may be null) and starts its 20 ms timer.
    static CControlledCamera* Instance(Camera* source);
    static CControlledCamera* GetInstance();
    // Makes camera the singleton and deletes the previous one.
    static void SetInstance(CControlledCamera* camera);
    static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

    // ---- stored views --------------------------------------------------------
    void StoreState(int index);
    void RestoreState(int index);
    // Writes the ten records through a temporary file, so a failed write
    // keeps the previous file. False when nothing was written.
    bool SaveStates(const char* fileName);
    // Reads the records; a missing file leaves them invalid, a damaged one
    // is logged and its unusable records are made invalid. False when the
    // file could not be read as a whole.
    bool LoadStates(const char* fileName);
    const State& GetState(int index) const { return m_States[index]; }
    State& GetState(int index) { return m_States[index]; }

    // ---- settings --------------------------------------------------------------
    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_matOrientation; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    void SetAngles(float a, float b);
    void SetSpeeds(float moveSpeed);
    float GetMoveSpeed() const { return m_fMoveSpeed; }
    void SetFrozen(bool on);
    void SetWindow(HWND window) { m_hWindow = window; }
    void SetLetterKeys(bool on) { m_bLetterKeys = on; }
    void SetSaveOnDestruction(bool on) { m_bSaveOnDestruction = on; }
    bool IsCursorOutside() const { return m_bCursorOutside; }

    // The input calls (null puts the real ones back).
    static void SetInput(CInput* input);
    static CInput* GetInput();
    // The centre of the orbit drag in scene (Z-up) coordinates: the selected
    // object of the object-information overlay, or null for the origin.
    static void SetOrbitCentreSource(std::function<const D3DXVECTOR3*()> source);

protected:
    // Step 4 of creation: start from a scene camera.
    void StartFromCamera(Camera* source);
    // Whether the key is down (high bit of GetKeyState).
    bool IsDown(int key) const;
    // The one 20 ms input timer of the process (started once).
    static void StartInputTimer();

    bool m_bSaveOnDestruction = true;
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX m_matOrientation;
    float m_fAngles[2] = {0.0f, 0.0f};
    float m_fMoveSpeed = 40.0f;
    std::vector<State> m_States;
    bool m_bLetterKeys = false;
    int m_iLastMouse[4] = {0, 0, 0, 0};
    bool m_bFrozen = false;
    HWND m_hWindow = nullptr;
    bool m_bCursorOutside = false;
};

// A camera that circles a centre point and looks along an axis.
class CRoundControlledCamera : public CControlledCamera
{
public:
    explicit CRoundControlledCamera(bool saveOnDestruction);
    ~CRoundControlledCamera() override;

    D3DXVECTOR3* GetWorldPosition() override;
    void UpdateView() override;
    void HandleInput() override;
    bool IsCameraKey(int key) override;

    static CRoundControlledCamera* Instance(bool saveOnDestruction);

    void SetTiltLimits(float minimum, float maximum);
    void SetDistance(float distance);
    void SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis);
    const D3DXVECTOR3& GetAxis() const { return m_vAxis; }
    const D3DXVECTOR3& GetCentre() const { return m_vCentre; }
    float GetAngle() const { return m_fAngle; }
    void SetOptions(bool needLeftButton, bool angleKeys, bool zoomKeys, bool limitTilt);

protected:
    // normalize(position - centre) turned about the axis by the angle.
    D3DXVECTOR3 ViewDirection() const;
    void ReAim();

    D3DXVECTOR3 m_vCentre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vAxis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    float m_fAngle = 0.0f;
    float m_fMinTilt = 0.5235988f;
    float m_fMaxTilt = 2.0943952f;
    bool m_bNeedLeftButton = true;
    bool m_bAngleKeys = true;
    bool m_bLimitTilt = true;
    bool m_bZoomKeys = true;
    bool m_bCursorHidden = false;
    POINT m_HiddenCursor = {0, 0};
    bool m_bHasLastCursor = false;
    POINT m_LastCursor = {0, 0};
};

#pragma once
// Smooth, never-repeating drift for scene objects. ImprovedNoise is a 3D
// gradient noise; CNoiseCoord turns it into a three-axis vector over time
// (a clock, an amplitude or value range per axis, a fade weight); the noise
// modifiers apply that vector to an object's world matrix as a translation,
// rotation or scale, and MaxNoiseModifier displaces a geometry object's
// vertices with the same noise.

#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Object.h"
#include "Engine/Timer.h"

class Camera;

// Gradient noise, about -1 ... 1, 0 at every lattice point.
float ImprovedNoise(float x, float y, float z);

// The noise repeats every 256 units along each axis.
constexpr double kNoisePeriod = 256.0;
// A time (or any coordinate that grows without bound) as a noise
// coordinate: the same noise, taken modulo the period in double.
float NoiseTime(double t);

// point + (noise(s py, s pz, k t) ax, noise(s px, s pz, k t) ay, noise(s px, s py, k t) az)
D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& point, float time, float timeScale,
                               float spaceScale, float ax, float ay, float az);

class CNoiseCoord
{
public:
    CNoiseCoord();

    // The current vector: each enabled axis runs through the noise along its
    // own dimension at its own clock.
    D3DXVECTOR3 Evaluate();

    // Axis frequencies (speeds of the axis clocks).
    void SetSpeed(float x, float y, float z);
    void SetSpeed(const D3DXVECTOR3& speed) { SetSpeed(speed.x, speed.y, speed.z); }
    void SetSpeed(float all) { SetSpeed(all, all, all); }
    D3DXVECTOR3 GetSpeed();
    void SetPosition(const D3DXVECTOR3& position) { m_vPosition = position; }
    void SetScale(const D3DXVECTOR3& scale) { m_vScale = scale; }
    void SetScale(float all) { m_vScale = D3DXVECTOR3(all, all, all); }
    D3DXVECTOR3 GetScale() const { return m_vScale; }
    // Taken over at the first evaluation only.
    void SetTimeOffset(float x, float y, float z);
    void SetTimeOffset(const D3DXVECTOR3& o) { SetTimeOffset(o.x, o.y, o.z); }
    void SetTimeOffset(float all) { SetTimeOffset(all, all, all); }
    // Signed output, amplitude mode; an axis is enabled once |amplitude| > 1e-6.
    void SetAmplitude(float x, float y, float z);
    void SetAmplitude(const D3DXVECTOR3& a) { SetAmplitude(a.x, a.y, a.z); }
    void SetAmplitude(float all) { SetAmplitude(all, all, all); }
    D3DXVECTOR3 GetAmplitude() const { return m_vAmplitude; }
    // Unsigned output mapped to low ... high.
    void SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low);
    void GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const;
    // Ramps the weight linearly to the target over the duration (seconds).
    void FadeTo(float target, float duration);
    float GetWeight() const { return m_fWeight; }
    bool IsAxisEnabled(int axis) const { return m_bAxisEnabled[axis]; }

protected:
    CLocalTimer m_TimerX;
    CLocalTimer m_TimerY;
    CLocalTimer m_TimerZ;
    D3DXVECTOR3 m_vTimeOffset;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vScale;
    D3DXVECTOR3 m_vPendingTimeOffset;
    D3DXVECTOR3 m_vAmplitude;
    D3DXVECTOR3 m_vRangeLow;
    bool m_bSigned = true;
    bool m_bRangeMode = false;
    bool m_bAxisEnabled[3] = {false, false, false};
    float m_fWeight = 1.0f;
    bool m_bFading = false;
    CLocalTimer m_FadeTimer;
    float m_fFadeFrom = 0.0f;
    float m_fFadeTo = 0.0f;
};

// World-space offset after the object's own transform.
class CNoiseTranslation final : public ObjectModifier, public CNoiseCoord
{
public:
    void Apply(Object* object) override;
    std::string GetTypeName() override { return "NoiseTranslation"; }
};

// Rotation about the object's own axes; the noise position is the object's
// world position, so that objects differ.
class CNoiseRotation final : public ObjectModifier, public CNoiseCoord
{
public:
    void Apply(Object* object) override;
};

// Scaling in the object's own space by the noise vector.
class CNoiseScaling final : public ObjectModifier, public CNoiseCoord
{
public:
    void Apply(Object* object) override;
};

// Displaces the vertices of a geometry object's meshes with the noise.
class MaxNoiseModifier final : public ObjectModifier
{
public:
    struct SVertexCache
    {
        float x, y, z;
        float fDistance;
        float fWeight;
    };

    MaxNoiseModifier();

    void Apply(Object* object) override;
    void CaptureVertices(Object* object);

    void SetParameters(float scale, float speed, float timeOffset, const D3DXVECTOR3& amplitude,
                       bool weightByDistance);
    void SetCameraFade(bool enable, float fadeNear, float fadeFar);
    void SetScale(float scale) { m_fScale = scale; }
    void SetSpeed(float speed) { m_fSpeed = speed; }
    void SetAmplitude(const D3DXVECTOR3& amplitude) { m_vAmplitude = amplitude; }
    void SetWeightByDistance(bool on);
    void SetTimeOffset(float offset);
    void SetDrift(const D3DXVECTOR3& direction, float speed);
    bool IsCaptured() const { return m_bCaptured; }
    CLocalTimer& GetTimer() { return m_Timer; }

    // The scene publishes its current camera (possibly null) every frame.
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();

private:
    float m_fScale = 1.0f;
    float m_fSpeed = 1.0f;
    float m_fTimeOffset = 0.0f;
    D3DXVECTOR3 m_vAmplitude;
    std::vector<std::vector<SVertexCache>> m_VertexCaches;
    std::vector<std::vector<D3DXVECTOR3>> m_CapturedPositions;
    bool m_bCaptured = false;
    bool m_bWeightByDistance = false;
    double m_dPhase = 0.0;  // within one noise period
    CLocalTimer m_Timer;
    bool m_bCameraFade = false;
    float m_fFadeNear = 0.0f;
    float m_fFadeFar = 100.0f;
    double m_dLastTime = 0.0;
    D3DXVECTOR3 m_vDriftOffset;
    D3DXVECTOR3 m_vDriftDirection;
    float m_fDriftSpeed = 0.0f;
};

// Moves every vertex of a geometry object back and forth along its enabled
// axes toward random targets; the clock is shared by all users.
class RandomWalkVertexJitter
{
public:
    // An axis with an amplitude above 0 is enabled, its range 0 ... amplitude;
    // one speed range for all axes.
    void Setup(const D3DXVECTOR3& amplitude, float speedLow, float speedHigh);
    void Apply(Object* object);

private:
    struct SVertexState
    {
        D3DXVECTOR3 vBase;
        float fPosition[3];
        float fWeight;
        float fTarget[3];
        double dLastTime[3];  // milliseconds of the shared clock
        float fSpeed[3];
    };
    bool m_bAxisEnabled[3] = {false, false, false};
    float m_fAmplitudeLow[3] = {0, 0, 0};
    float m_fAmplitudeHigh[3] = {0, 0, 0};
    float m_fSpeedLow = 0.0f;
    float m_fSpeedHigh = 0.0f;
    std::vector<std::vector<SVertexState>> m_Vertices;
    bool m_bCached = false;
};

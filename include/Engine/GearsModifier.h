#pragma once
// The modifier that turns the clockwork's wheels about their own Z axis:
// continuously, in discrete steps (a ticking hand) or back and forth (a
// balance wheel). Speed, step interval and oscillation are tuning values
// bound under a per-object prefix such as "Gears.Cogwheel_01.".

#include <string>

#include "Engine/Object.h"
#include "Engine/Timer.h"

class Camera;
class TuningControl;

class GearsModifier final : public ObjectModifier
{
public:
    GearsModifier();

    // Binds prefix + "AngleSpeed" (degrees per second, sign inverted),
    // prefix + "StepInterval" (seconds) and prefix + "Oscillator" (> 0.5).
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    void Apply(Object* object) override;
    std::string GetTypeName() override { return "GearsModifier"; }

    void SetAngleSpeed(float radiansPerSecond) { m_fAngleSpeed = radiansPerSecond; }
    float GetAngleSpeed() const { return m_fAngleSpeed; }
    void SetStepInterval(float seconds) { m_fStepInterval = seconds; }
    float GetStepInterval() const { return m_fStepInterval; }
    void SetOscillator(bool on) { m_bOscillator = on; }
    bool IsOscillator() const { return m_bOscillator; }
    // Radians; a turning wheel's angle is kept within one full turn.
    float GetAngle() const { return static_cast<float>(m_dAngle); }
    CLocalTimer& GetTimer() { return m_Timer; }

private:
    CLocalTimer m_Timer;
    double m_dAngle = 0.0;
    float m_fAngleSpeed = 0.0f;
    float m_fStepInterval = 0.0f;
    double m_dNextStepTime = 0.0;
    bool m_bOscillator = false;
};

// Implemented by the application for its environment passes, which it renders
// with a copy of the current camera.
class CDynamicEnvironmentRenderer
{
public:
    virtual void RenderDynamicEnvironment(Camera* camera) = 0;

protected:
    ~CDynamicEnvironmentRenderer() = default;
};

// The wheel-turning modifier: continuous rotation, discrete steps or a
// back-and-forth swing about the object's own Z axis.

#include "Engine/GearsModifier.h"

#include <cmath>

#include "Engine/TuningControl.h"

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr int kMaxStepsPerFrame = 100000;
constexpr double kTwoPi = 6.283185307179586;

// The angle within one full turn, [0, 2 pi).
double WrapAngle(double angle)
{
    angle = std::fmod(angle, kTwoPi);
    return angle < 0.0 ? angle + kTwoPi : angle;
}
}  // namespace

GearsModifier::GearsModifier() : m_Timer(1.0f, 0.0, GetGlobalTimer()) {}

void GearsModifier::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    tuning->Bind(prefix + "AngleSpeed",
                 [this](float value) { m_fAngleSpeed = -(value * kDegreesToRadians); });
    tuning->Bind(prefix + "StepInterval", [this](float value) { m_fStepInterval = value; });
    tuning->Bind(prefix + "Oscillator", [this](float value) { m_bOscillator = value > 0.5f; });
}

void GearsModifier::Apply(Object* object)
{
    // Everything that grows with the run (the clock, the schedule of the
    // steps, the angle) is kept in double, and the angle modulo a full turn,
    // so that a wheel turns at its tuned speed after weeks as on the first
    // minute.
    if (m_bOscillator)
    {
        if (m_fStepInterval > kEpsilon)
        {
            const double amplitude = static_cast<double>(m_fStepInterval) * m_fAngleSpeed * 0.5;
            const double x = m_Timer.GetTime() / m_fStepInterval;
            m_dAngle = std::sin(kTwoPi * (x - std::floor(x))) * amplitude;
        }
        else
        {
            m_dAngle = 0.0;
        }
    }
    else if (m_fStepInterval > kEpsilon)
    {
        if (m_dNextStepTime > kEpsilon)
        {
            const double t = m_Timer.GetTime();
            // A tiny interval against a large time must not hang the frame:
            // when the step no longer moves the schedule, or after very many
            // steps, the schedule catches up with the clock at once.
            int steps = 0;
            while (t - m_dNextStepTime > m_fStepInterval)
            {
                const double next = m_dNextStepTime + m_fStepInterval;
                if (next == m_dNextStepTime || ++steps > kMaxStepsPerFrame)
                {
                    m_dNextStepTime = t;
                    break;
                }
                m_dNextStepTime = next;
                m_dAngle = WrapAngle(m_dAngle + static_cast<double>(m_fStepInterval) * m_fAngleSpeed);
            }
        }
        else
        {
            m_dNextStepTime = m_Timer.GetTime();
        }
    }
    else
    {
        m_dAngle = WrapAngle(m_dAngle + m_Timer.GetFrameTime() * m_fAngleSpeed);
    }

    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, static_cast<float>(m_dAngle));
    D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMatrixMultiply(&world, &rotation, &world);
    if (object->IsStatic())
        object->MakeDynamic();
}

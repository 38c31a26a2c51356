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
    if (m_bOscillator)
    {
        if (m_fStepInterval > kEpsilon)
        {
            const float amplitude = m_fStepInterval * m_fAngleSpeed * 0.5f;
            const float x = static_cast<float>(m_Timer.GetTime() / m_fStepInterval);
            const float f = floorf(x);
            m_fAngle = sinf(2.0f * ((x - f) * 3.1415927f)) * amplitude;
        }
        else
        {
            m_fAngle = 0.0f;
        }
    }
    else if (m_fStepInterval > kEpsilon)
    {
        if (m_fNextStepTime > kEpsilon)
        {
            const float t = static_cast<float>(m_Timer.GetTime());
            // A tiny interval against a large time must not hang the frame:
            // when the step no longer moves the float, or after very many
            // steps, the schedule catches up with the clock at once.
            int steps = 0;
            while (t - m_fNextStepTime > m_fStepInterval)
            {
                const float next = m_fNextStepTime + m_fStepInterval;
                if (next == m_fNextStepTime || ++steps > kMaxStepsPerFrame)
                {
                    m_fNextStepTime = t;
                    break;
                }
                m_fNextStepTime = next;
                m_fAngle += m_fStepInterval * m_fAngleSpeed;
            }
        }
        else
        {
            m_fNextStepTime = static_cast<float>(m_Timer.GetTime());
        }
    }
    else
    {
        m_fAngle += static_cast<float>(m_Timer.GetFrameTime()) * m_fAngleSpeed;
    }

    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, m_fAngle);
    D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMatrixMultiply(&world, &rotation, &world);
    if (object->IsStatic())
        object->MakeDynamic();
}

// The timepiece: hands, date and weekday pointers and the moon disk follow
// the local clock. Each turns about its own z axis from the pose it has in
// the scene pack.
#include "Tickwell.h"

#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Scene.h"
#include "Engine/Timer.h"

HRESULT Tickwell::InitClock()
{
    bool complete = true;
    for (int i = 0; i < kClockObjectCount; ++i)
    {
        m_ClockObjects[i] = m_pMainScene ? m_pMainScene->FindGeomObject(ClockObjectName(i)) : nullptr;
        if (!m_ClockObjects[i])
        {
            LogPrintf("%s", ClockObjectMissingText(i));
            complete = false;
        }
    }
    if (!complete)
        return E_FAIL;
    // A shadow multiplies what lies under it (2 x source x destination).
    for (int i : {CLOCK_HOUR_SHADOW, CLOCK_MINUTE_SHADOW, CLOCK_SECOND_SHADOW})
    {
        m_ClockObjects[i]->SetSrcBlendToDestColor();
        m_ClockObjects[i]->SetDestBlendToSrcColor();
        // The sun and the scene's ambient leave the shadows out: a white
        // ambient of their own shows their texture as it is (grey 128
        // leaves the colour below unchanged).
        m_ClockObjects[i]->SetAmbient(0xFFFFFFFF);
    }
    m_bClockReady = true;
    return S_OK;
}

void Tickwell::UpdateClock()
{
    if (!m_bClockReady)
        return;
    const int64_t calendar = ClockTime();
    std::tm local = {};
    if (!LocalCalendarTime(calendar, &local))
        return;
    const double now = m_AppClock.GetTime();
    if (!m_ClockState.IsStarted())
    {
        for (int i = 0; i < kClockObjectCount; ++i)
            m_ClockRest[i] = m_ClockObjects[i]->GetLocalMatrix();
        m_ClockState.Start(now, calendar, local);
    }
    const float seconds = m_ClockState.Advance(now, calendar, local.tm_sec);
    const SClockAngles angles = ComputeClockAngles(local, seconds);
    for (int i = 0; i < kClockObjectCount; ++i)
    {
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, ClockObjectAngle(angles, i));
        GeomObject* object = m_ClockObjects[i];
        D3DXMatrixMultiply(&object->GetLocalMatrix(), &rotation, &m_ClockRest[i]);
        // A frozen world matrix would not take the new local one.
        if (object->IsStatic())
            object->MakeDynamic();
    }
}

void Tickwell::DrawClockHands()
{
    if (!m_bClockReady)
        return;
    // Every object but the moon disk, shown with its children for the draw.
    auto show = [this](bool visible) {
        for (int i = 0; i < kClockObjectCount; ++i)
        {
            if (i == CLOCK_MOON)
                continue;
            m_ClockObjects[i]->SetVisible(visible, false);
            for (Object* child : m_ClockObjects[i]->GetChildren())
                if (child->GetType() == OBJECT_TYPE_GEOM)
                    static_cast<GeomObject*>(child)->SetVisible(visible, true);
        }
    };
    show(true);
    for (int i : {CLOCK_HOUR_SHADOW, CLOCK_MINUTE_SHADOW, CLOCK_SECOND_SHADOW, CLOCK_HOUR, CLOCK_MINUTE, CLOCK_SECOND,
                  CLOCK_DATE, CLOCK_WEEKDAY})
        m_ClockObjects[i]->RenderPart(m_pd3dDevice, 0);
    show(false);
}

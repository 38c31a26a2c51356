#pragma once
// Shared pieces of the scene-object tests: the fixed-step global clock (set
// before any object reads it), pack records of objects with transform keys,
// and matrix comparison.

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Timer.h"
#include "Scene.pb.h"

namespace ObjectTest
{
// The testing-mode clock can be set to any time; every object made after
// this runs on it.
inline CTimer* Clock()
{
    static CTimer* clock = [] {
        SetTestingTimerMode();
        return GetGlobalTimer();
    }();
    return clock;
}

inline void SetClock(double seconds)
{
    Clock()->SetTime(static_cast<float>(seconds));
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline void SetMatrix(ScenePack::Matrix* message, const D3DXMATRIX& m)
{
    message->clear_values();
    for (int i = 0; i < 16; ++i)
        message->add_values(m[i]);
}

// An object record with one key per time; key i is a translation by (x[i], 0, 0).
inline ScenePack::ObjectProperties Props(const std::string& name, const std::vector<int>& times,
                                         const std::vector<float>& xs, int animTimeEnd)
{
    ScenePack::ObjectProperties props;
    props.set_name(name);
    props.set_animtimeend(animTimeEnd);
    for (size_t i = 0; i < times.size(); ++i)
    {
        ScenePack::MatrixFrame* frame = props.add_matrixframe();
        frame->set_time(times[i]);
        SetMatrix(frame->mutable_matrix(), Translation(xs[i], 0.0f, 0.0f));
    }
    return props;
}

inline ::testing::AssertionResult MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b,
                                             float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                             float tolerance = 1e-4f)
{
    if (std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance ||
        std::fabs(a.z - b.z) > tolerance)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z
                                             << ") vs (" << b.x << ", " << b.y << ", " << b.z
                                             << ")";
    return ::testing::AssertionSuccess();
}
}  // namespace ObjectTest

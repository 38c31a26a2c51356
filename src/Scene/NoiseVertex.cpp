// Vertex displacement of geometry objects: the noise-driven MaxNoiseModifier
// and the random-walk jitter. Both write positions (the first 12 bytes of
// each vertex) into the CPU copy of a mesh's vertex slice and mark it for
// upload.

#include "Engine/NoiseModifier.h"

#include <cmath>
#include <cstring>

#include "Engine/BlurRender.h"
#include "Engine/BufferManager.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

namespace
{
// One camera serves all the modifiers. The pointer is not owned, so it must be replaced or set to
// null before the camera is destroyed.
Camera* g_pNoiseCamera = nullptr;

// The positions of the vertices in a mesh's vertex slice.
std::vector<D3DXVECTOR3> ReadPositions(Mesh* mesh)
{
    std::vector<D3DXVECTOR3> positions;
    const Mesh::VertexSlice& slice = mesh->GetVertexSlice();
    // A missing slice, a stride too short for a position and a failed lock all give an empty list.
    // CaptureVertices takes an empty list as not read yet and tries again at the next capture.
    if (!slice || slice->GetStride() < sizeof(D3DXVECTOR3))
        return positions;
    const uint8_t* data = static_cast<const uint8_t*>(slice->Lock(false));
    if (!data)
        return positions;
    const UINT stride = slice->GetStride();
    const UINT count = slice->GetSize() / stride;
    positions.resize(count);
    // Positions are copied byte by byte, since a vertex may hold other data after its first 12
    // bytes. A slice of 3200 bytes with a stride of 32 gives 100 positions.
    for (UINT i = 0; i < count; ++i)
        std::memcpy(&positions[i], data + i * stride, sizeof(D3DXVECTOR3));
    return positions;
}

// Writes positions back; the slice is marked for upload.
template <class PositionOf>
void WritePositions(Mesh* mesh, size_t count, PositionOf positionOf)
{
    const Mesh::VertexSlice& slice = mesh->GetVertexSlice();
    if (!slice || slice->GetStride() < sizeof(D3DXVECTOR3))
        return;
    uint8_t* data = static_cast<uint8_t*>(slice->Lock(true));
    if (!data)
        return;
    const UINT stride = slice->GetStride();
    // The mesh may hold fewer vertices now than when the caller cached them; the smaller count
    // keeps the writes inside the slice.
    const size_t n = std::min<size_t>(count, slice->GetSize() / stride);
    for (size_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3 p = positionOf(i);
        std::memcpy(data + i * stride, &p, sizeof(D3DXVECTOR3));
    }
}

// Zero counts as positive. The jitter relies on this for its first step, when the target is still
// 0.
float Sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}
}  // namespace

// ---- MaxNoiseModifier --------------------------------------------------------

MaxNoiseModifier::MaxNoiseModifier()
    : m_vAmplitude(0.0f, 0.0f, 0.0f),
      m_Timer(1.0f, 0.0, GetGlobalTimer()),
      m_vDriftOffset(0.0f, 0.0f, 0.0f),
      m_vDriftDirection(0.0f, 0.0f, 0.0f)
{
}

void MaxNoiseModifier::SetCamera(Camera* camera)
{
    g_pNoiseCamera = camera;
}

Camera* MaxNoiseModifier::GetCamera()
{
    return g_pNoiseCamera;
}

void MaxNoiseModifier::SetParameters(float scale, float speed, float timeOffset,
                                     const D3DXVECTOR3& amplitude, bool weightByDistance)
{
    // Only the time offset and the weighting ask for a new capture. Scale, speed and amplitude are
    // read afresh by each Apply, so they can change from frame to frame at no extra cost.
    if (timeOffset != m_fTimeOffset || weightByDistance != m_bWeightByDistance)
        m_bCaptured = false;
    m_fScale = scale;
    m_fSpeed = speed;
    m_fTimeOffset = timeOffset;
    m_vAmplitude = amplitude;
    m_bWeightByDistance = weightByDistance;
}

void MaxNoiseModifier::SetCameraFade(bool enable, float fadeNear, float fadeFar)
{
    m_bCameraFade = enable;
    m_fFadeNear = fadeNear;
    m_fFadeFar = fadeFar;
}

void MaxNoiseModifier::SetWeightByDistance(bool on)
{
    m_bWeightByDistance = on;
    // Weights are worked out during capture, so the caches have to be rebuilt. The rest positions
    // already read are kept.
    m_bCaptured = false;
}

void MaxNoiseModifier::SetTimeOffset(float offset)
{
    m_fTimeOffset = offset;
    m_bCaptured = false;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& direction, float speed)
{
    m_vDriftDirection = direction;
    m_fDriftSpeed = speed;
}

// Rest positions are read from a mesh once and kept, while the caches are rebuilt from them on
// each capture. A recapture in mid-animation thus does not take displaced vertices for the
// original shape.
void MaxNoiseModifier::CaptureVertices(Object* object)
{
    if (!object || object->GetType() != OBJECT_TYPE_GEOM)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    const unsigned meshCount = geom->GetPartCount();
    m_VertexCaches.clear();
    if (m_CapturedPositions.size() < meshCount)
        m_CapturedPositions.resize(meshCount);
    for (unsigned i = 0; i < meshCount; ++i)
    {
        Mesh* mesh = geom->GetMesh(i);
        if (!mesh || !m_CapturedPositions[i].empty())
            continue;
        // Apply rewrites these vertices again and again, so the buffer is requested as dynamic.
        mesh->SetBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
        m_CapturedPositions[i] = ReadPositions(mesh);
    }
    m_VertexCaches.resize(meshCount);
    for (unsigned i = 0; i < meshCount; ++i)
    {
        const std::vector<D3DXVECTOR3>& positions = m_CapturedPositions[i];
        std::vector<SVertexCache>& cache = m_VertexCaches[i];
        cache.resize(positions.size());
        float largest = 0.0f;
        for (size_t j = 0; j < positions.size(); ++j)
        {
            const D3DXVECTOR3& p = positions[j];
            cache[j] = {p.x, p.y, p.z, 0.0f, 1.0f};
            if (m_bWeightByDistance)
            {
                // The distance is measured from the mesh's own origin and squared as a share of
                // the largest. With a largest distance of 10, a vertex at 5 gets 0.5 * 0.5 = 0.25.
                // If all vertices lie on the origin, the weight is 0 and no division takes place.
                cache[j].fDistance = D3DXVec3Length(&p);
                largest = std::max(largest, cache[j].fDistance);
            }
        }
        // The centre stays still and the rim moves most.
        if (m_bWeightByDistance)
            for (SVertexCache& v : cache)
                v.fWeight = largest > 0.0f ? (v.fDistance / largest) * (v.fDistance / largest) : 0.0f;
    }
    m_bCaptured = true;
}

// The caches are indexed by mesh alone and hold one object's shape. A modifier therefore belongs
// to one object: applied to a second, it would write the first one's positions into it.
void MaxNoiseModifier::Apply(Object* object)
{
    if (!object || object->GetType() != OBJECT_TYPE_GEOM)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    if (!m_bCaptured)
        CaptureVertices(object);

    const double now = m_Timer.GetTime();
    // A second call at the same clock time would add the frame time to the phase again and run the
    // noise too fast.
    if (std::fabs(now - m_dLastTime) < 1.1920928955078125e-7)
        return;
    // The phase is built up from frame times instead of multiplying the clock by the speed, so a
    // speed change alters the pace without a jump in the pattern. Wrapping at the period keeps the
    // number small.
    m_dPhase = std::fmod(m_dPhase + m_Timer.GetFrameTime() * m_fSpeed, kNoisePeriod);
    m_dLastTime = now;

    float fade = 1.0f;
    if (m_bCameraFade)
    {
        if (!g_pNoiseCamera)
            return;
        const D3DXVECTOR3 d = *object->GetWorldPosition() - *g_pNoiseCamera->GetWorldPosition();
        const float distance = D3DXVec3Length(&d);
        // From the far distance on nothing is written, and the vertices keep the shape they had
        // last. The phase has already advanced, so the noise is further on when the camera
        // returns.
        if (distance >= m_fFadeFar)
            return;
        // Between the limits the fade falls linearly: with near 10 and far 30, a distance of 15
        // gives 15 / 20 = 0.75. Having passed both tests means far is greater than near, so the
        // divisor is positive.
        if (distance > m_fFadeNear)
            fade = (m_fFadeFar - distance) / (m_fFadeFar - m_fFadeNear);
    }

    // The drift grows by a fixed amount for each step that gets this far; frame time plays no part
    // in it.
    m_vDriftOffset += m_vDriftDirection * m_fDriftSpeed;
    const float t = NoiseTime(static_cast<double>(m_fTimeOffset) + m_dPhase);
    // Meshes added to the object after the capture have no cache and are left alone.
    const unsigned meshCount = std::min<unsigned>(geom->GetPartCount(), m_VertexCaches.size());
    for (unsigned i = 0; i < meshCount; ++i)
    {
        Mesh* mesh = geom->GetMesh(i);
        if (!mesh)
            continue;
        const std::vector<SVertexCache>& cache = m_VertexCaches[i];
        WritePositions(mesh, cache.size(), [&](size_t j) {
            const SVertexCache& v = cache[j];
            // The displacement starts from the cached rest position, never from the last written
            // one, so it does not build up over time.
            const float sx = m_fScale * v.x + m_vDriftOffset.x;
            const float sy = m_fScale * v.y + m_vDriftOffset.y;
            const float sz = m_fScale * v.z + m_vDriftOffset.z;
            const float w = m_bWeightByDistance ? v.fWeight * fade : fade;
            return D3DXVECTOR3(v.x + ImprovedNoise(sy, sz, t) * m_vAmplitude.x * w,
                               v.y + ImprovedNoise(sx, sz, t) * m_vAmplitude.y * w,
                               v.z + ImprovedNoise(sx, sy, t) * m_vAmplitude.z * w);
        });
    }
}

// ---- RandomWalkVertexJitter ------------------------------------------------------

void RandomWalkVertexJitter::Setup(const D3DXVECTOR3& amplitude, float speedLow, float speedHigh)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        // An axis with an amplitude of zero or less is switched off and keeps its base coordinate.
        m_bAxisEnabled[axis] = amplitude[axis] > 0.0f;
        m_fAmplitudeLow[axis] = 0.0f;
        m_fAmplitudeHigh[axis] = amplitude[axis];
    }
    m_fSpeedLow = speedLow;
    m_fSpeedHigh = speedHigh;
}

// Each enabled coordinate of a vertex walks at constant speed towards its base plus a target, then
// draws a new target on the other side of the base. The first call stores the base positions and
// the weights, so an instance belongs to one object.
void RandomWalkVertexJitter::Apply(Object* object)
{
    if (!object || object->GetType() != OBJECT_TYPE_GEOM)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    const unsigned meshCount = geom->GetPartCount();

    if (!m_bCached)
    {
        const D3DXVECTOR3 origin(object->GetLocalMatrix()._41, object->GetLocalMatrix()._42,
                                 object->GetLocalMatrix()._43);
        m_Vertices.assign(meshCount, {});
        for (unsigned i = 0; i < meshCount; ++i)
        {
            Mesh* mesh = geom->GetMesh(i);
            if (!mesh)
                continue;
            const std::vector<D3DXVECTOR3> positions = ReadPositions(mesh);
            std::vector<SVertexState>& states = m_Vertices[i];
            states.resize(positions.size());
            float largest = 0.0f;
            for (size_t j = 0; j < positions.size(); ++j)
            {
                const D3DXVECTOR3 d = positions[j] - origin;
                SVertexState& s = states[j];
                s.vBase = positions[j];
                s.fWeight = D3DXVec3Length(&d);
                largest = std::max(largest, s.fWeight);
                for (int axis = 0; axis < 3; ++axis)
                {
                    s.fPosition[axis] = positions[j][axis];
                    // A target of 0 makes the first step with a running clock overshoot the base.
                    // The passing test below then puts the coordinate back on its base and draws
                    // the first real target, which also discards the long time difference from 0.
                    s.fTarget[axis] = 0.0f;
                    s.dLastTime[axis] = 0.0;
                    s.fSpeed[axis] = 1.0f;
                }
            }
            // This weight is linear: half the largest distance gives 0.5. A vertex of weight 0
            // stays on its base once settled, as its targets and speeds become 0.
            for (SVertexState& s : states)
                s.fWeight = largest > 0.0f ? s.fWeight / largest : 0.0f;
        }
        m_bCached = true;
    }

    // One clock for every user of the jitter.
    static CLocalTimer s_Clock(1.0f, 0.0, GetGlobalTimer());
    // Whole milliseconds in double: a float would lose them after hours.
    const double now = std::trunc(s_Clock.GetTime() * 1000.0);

    for (unsigned i = 0; i < std::min<unsigned>(meshCount, m_Vertices.size()); ++i)
    {
        Mesh* mesh = geom->GetMesh(i);
        if (!mesh)
            continue;
        std::vector<SVertexState>& states = m_Vertices[i];
        for (SVertexState& s : states)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                if (!m_bAxisEnabled[axis])
                    continue;
                const float target = s.fTarget[axis];
                // Speed is in units per millisecond: at 0.001, a step of 16 milliseconds moves the
                // coordinate by 0.016.
                s.fPosition[axis] += static_cast<float>(now - s.dLastTime[axis]) * Sign(target) * s.fSpeed[axis];
                s.dLastTime[axis] = now;
                const float goal = s.vBase[axis] + target;
                // Until the goal is passed, the remaining way has the same sign as the target.
                // With base 2 and target -0.5 the goal is 1.5: at 1.6 the rest is -0.1 and the
                // walk goes on, at 1.4 it is 0.1 and the goal has been passed.
                if (Sign(goal - s.fPosition[axis]) != Sign(target))
                {
                    // Passed the target: settle on it and head for the other side.
                    s.fPosition[axis] = goal;
                    const float r1 = RandomFloat(0.0f, 1.0f);
                    const float r2 = RandomFloat(0.0f, 1.0f);
                    const float size =
                        (r1 * (m_fAmplitudeHigh[axis] - m_fAmplitudeLow[axis]) + m_fAmplitudeLow[axis]) *
                        s.fWeight;
                    // Negating the old sign makes the walk alternate around the base. With
                    // amplitude 0.4, a draw of 0.5 and weight 0.5 the new target is 0.1 away from
                    // it.
                    s.fTarget[axis] = -Sign(target) * size;
                    // Distance and speed carry the same weight, so vertices near the centre need
                    // about as long for a swing as those at the rim.
                    s.fSpeed[axis] = (r2 * (m_fSpeedHigh - m_fSpeedLow) + m_fSpeedLow) * s.fWeight;
                }
            }
        }
        // Positions are written for the whole mesh; disabled axes still hold their base values.
        WritePositions(mesh, states.size(), [&](size_t j) {
            const SVertexState& s = states[j];
            return D3DXVECTOR3(s.fPosition[0], s.fPosition[1], s.fPosition[2]);
        });
    }
}

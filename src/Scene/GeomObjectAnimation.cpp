// Vertex animation of geometry objects: starting it, blending the meshes
// between two mesh frames every frame, and firing the timed events whose
// time the animation passed.

#include <cmath>

#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Mesh.h"
#include "Engine/SoftwareMesh.h"

// Refuses to start with fewer than two frame times or an empty range, since Sample needs a pair of
// frames and divides by the length.
void GeomObject::PlayMeshAnimation(unsigned startMs, unsigned endMs, unsigned initialTimeMs,
                                   float speed, int32_t loopCount, bool rewindWhenDone)
{
    if (m_MeshAnimation.GetFrameTimeCount() < 2 || startMs >= endMs)
        return;
    const float start = startMs * 0.001f;
    const float end = endMs * 0.001f;
    // Different milliseconds can become the same float: 16777216 and 16777217 do. The length would
    // then be zero.
    if (end == start)
        return;
    m_MeshAnimation.Play(start, end, speed, loopCount, rewindWhenDone, initialTimeMs * 0.001f);

    // Every frame rewrites positions and normals from now on: the object
    // leaves the static set and its vertex buffers become dynamic.
    if (IsStatic())
        MakeDynamic();
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->SetBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
}

// Frames are appended unsorted, so they must be added in rising time order: blending takes
// neighbours, and the first and last times are read from the ends.
void GeomObject::AddMeshFrame(unsigned timeMs, const std::vector<SoftwareMesh*>& meshes)
{
    MeshFrame frame;
    frame.m_fTime = timeMs * 0.001f;
    frame.m_Meshes.assign(meshes.begin(), meshes.end());
    m_MeshFrames.push_back(std::move(frame));
}

unsigned GeomObject::GetFirstFrameTimeMs() const
{
    if (m_MeshFrames.empty())
        return 0;
    // Rounds because the trip through float seconds can land just below the whole number;
    // 1000.9999 still gives 1001.
    return static_cast<unsigned>(std::lround(m_MeshFrames.front().m_fTime * 1000.0f));
}

unsigned GeomObject::GetLastFrameTimeMs() const
{
    if (m_MeshFrames.empty())
        return 0;
    return static_cast<unsigned>(std::lround(m_MeshFrames.back().m_fTime * 1000.0f));
}

unsigned GeomObject::GetCurrentFrameTime()
{
    unsigned frame = 0;
    float blend = 0.0f, time = 0.0f;
    m_MeshAnimation.Sample(frame, blend, time);
    if (frame >= m_MeshAnimation.GetFrameTimeCount())
        return 0;
    return static_cast<unsigned>(m_MeshAnimation.GetFrameTime(frame));
}

float GeomObject::GetProgress()
{
    unsigned frame = 0;
    // Sample leaves blend and time untouched when nothing is playing, so these zeros are then the
    // result.
    float blend = 0.0f, time = 0.0f;
    m_MeshAnimation.Sample(frame, blend, time);
    const float length = m_MeshAnimation.GetLength();
    // Written as a negation so that NaN is caught along with zero and negative lengths.
    if (!(length > 0.0f))
        return 0.0f;
    const float progress = time / length;
    if (!(progress > 0.0f))
        return 0.0f;
    return progress < 1.0f ? progress : 1.0f;
}

void GeomObject::AddTimedEvent(float time, const TimedEvent::Callback& callback, int32_t value)
{
    // An empty callback would throw when its time comes; refuse it now.
    if (!callback)
    {
        LogPrintf("GeomObject %s: timed event at %f without a callback ignored\n",
                  GetName().c_str(), time);
        return;
    }
    TimedEvent event;
    event.m_fTime = time;
    event.m_Callback = callback;
    event.m_iValue = value;
    m_TimedEvents.push_back(std::move(event));
}

// Samples the clock once, fires the events passed since the last call, then blends the meshes.
// Static objects are skipped; PlayMeshAnimation has already made a playing one dynamic.
void GeomObject::UpdateMeshAnimation()
{
    if (IsStatic() || !m_MeshAnimation.IsPlaying())
        return;

    unsigned frame = 0;
    float blend = 0.0f;
    float current = m_fPreviousAnimationTime;
    m_MeshAnimation.Sample(frame, blend, current);

    const float previous = m_fPreviousAnimationTime;
    const float first = m_MeshAnimation.GetStart();
    const float last = first + m_MeshAnimation.GetLength();
    // Events may add events; walk by index over the ones there now.
    const size_t eventCount = m_TimedEvents.size();
    for (size_t i = 0; i < eventCount; ++i)
    {
        const float at = m_TimedEvents[i].m_fTime;
        // Events outside the range being played do not fire.
        if (at < first || at > last)
            continue;
        // Open at the start and closed at the end, so an event on the boundary of two frames is
        // not counted by both intervals.
        const bool passed = previous < at && at <= current;
        // The time fell, so a new pass began. Going from 1.8 to 0.1, events at 1.9 and 0.05 fire,
        // but one at 1.0 does not.
        const bool wrapped = previous > current && (at > previous || at <= current);
        if (passed || wrapped || at == current)
        {
            // The callback is copied because it may add an event, which can reallocate the vector
            // and destroy the function while it runs.
            TimedEvent::Callback callback = m_TimedEvents[i].m_Callback;
            callback(m_TimedEvents[i].m_iValue, this, current);
        }
    }
    // Stored before the early return below, so events keep their timing even when there is no pair
    // of frames to blend.
    m_fPreviousAnimationTime = current;

    if (frame + 1 >= m_MeshFrames.size())
        return;
    const MeshFrame& from = m_MeshFrames[frame];
    const MeshFrame& to = m_MeshFrames[frame + 1];
    for (size_t k = 0; k < m_Meshes.size(); ++k)
    {
        // Frames may hold fewer meshes than the object; a mesh without a partner in both keeps its
        // present shape.
        if (k < to.m_Meshes.size() && k < from.m_Meshes.size())
            m_Meshes[k]->BlendFrames(from.m_Meshes[k].get(), to.m_Meshes[k].get(), blend);
    }
}

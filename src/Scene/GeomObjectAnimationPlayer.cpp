// The clock of a geometry object's vertex animation: which two mesh frames
// to blend, and by how much, at the current time.

#include <cmath>

#include "Engine/GeomObject.h"

MeshAnimationPlayer::MeshAnimationPlayer() : m_Timer(1.0f, 0.0, GetGlobalTimer()) {}

void MeshAnimationPlayer::SetParentTimer(CTimer* parent)
{
    m_Timer = CLocalTimer(1.0f, 0.0, parent);
}

void MeshAnimationPlayer::Play(float start, float end, float speed, int32_t loopCount,
                               bool rewindWhenDone, float initialTime)
{
    m_iLoopCount = loopCount;
    m_fStart = start;
    m_fLength = end - start;
    m_Timer.SetSpeed(speed);
    m_bRewindWhenDone = rewindWhenDone;
    m_bPlaying = true;
    m_Timer.SetTime(initialTime);
}

void MeshAnimationPlayer::Sample(unsigned& frameIndex, float& blend, float& time)
{
    frameIndex = 0;
    if (!m_bPlaying)
        return;

    // In double: the clock grows with the run, the place within a pass not.
    const double now = m_Timer.GetTime();
    float local = static_cast<float>(std::fmod(now, static_cast<double>(m_fLength)));
    if (m_iLoopCount != -1 && std::floor(now / m_fLength) >= static_cast<double>(m_iLoopCount))
    {
        m_bPlaying = false;
        local = m_bRewindWhenDone ? 0.0f : m_fLength;
    }
    time = local + m_fStart;

    // Without two distinct frame times there is nothing to blend between.
    blend = 0.0f;
    const size_t n = m_FrameTimes.size();
    if (n < 2)
        return;
    const std::vector<float>& T = m_FrameTimes;
    const float span = T[n - 1] - T[0];
    const float guess = (time - T[0]) * static_cast<float>(n - 1) / span;
    // A time before the first frame, past the last index or not a number at
    // all gives the first frame unblended.
    if (!(guess >= 0.0f) || guess >= static_cast<float>(n))
        return;
    size_t i = static_cast<size_t>(guess);
    if (i == n - 1)
    {
        frameIndex = static_cast<unsigned>(n - 2);
        blend = 1.0f;
        return;
    }

    // Walk from the proportional guess to the pair that encloses the time.
    auto found = [&](size_t k) {
        frameIndex = static_cast<unsigned>(k);
        const float gap = T[k + 1] - T[k];
        blend = gap > 0.0f ? (time - T[k]) / gap : 0.0f;
    };
    if (time >= T[i])
    {
        for (; i < n - 1; ++i)
        {
            if (T[i] <= time && time <= T[i + 1])
                return found(i);
        }
    }
    else
    {
        for (size_t k = i; k-- > 0;)
        {
            if (T[k] <= time && time <= T[k + 1])
                return found(k);
        }
    }
    frameIndex = 0;
    blend = 0.0f;
}

// Keyframe animation of an object's local matrix: the keys are resampled onto
// a uniform tick grid with a lookup table, so that sampling is one table
// read and a component-wise blend of two key matrices.

#include "Engine/Object.h"

#include "Engine/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
// The float nearest 100/3: keys authored at 30 per second.
constexpr float kNominalTick = 33.333332f;

// Elements are blended one by one without separating rotation from scale. Midway between two
// different rotations the axes come out slightly shortened, which stays small while neighbouring
// keys are close.
D3DXMATRIX Blend(const D3DXMATRIX& a, const D3DXMATRIX& b, float f)
{
    D3DXMATRIX r;
    for (int i = 0; i < 16; ++i)
        r[i] = a[i] * (1.0f - f) + b[i] * f;
    return r;
}
}  // namespace

// Times are in milliseconds, and surplus entries in the longer list are ignored. Each table slot
// stands for one tick and holds the last key at or before it. Times 0, 100 and 300 give a tick of
// 100, steps of 1 and 2, and the table 0, 1, 1, 2. New vectors are allocated, so another holder of
// the old ones is not affected.
void Object::BuildKeys(const std::vector<int32_t>& t, const std::vector<D3DXMATRIX>& matrices)
{
    const size_t n = std::min(t.size(), matrices.size());
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(n);
    m_pKeyTimes = std::make_shared<std::vector<float>>(n, 0.0f);
    std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    std::vector<float>& times = *m_pKeyTimes;
    if (n >= 1)
    {
        keys[0] = matrices[0];
        m_matLocal = matrices[0];
    }
    m_KeyTable.assign(1, 0);
    if (n <= 1)
        return;

    // The smallest gap sets the grid, so that the closest pair of keys still falls on separate
    // ticks.
    int32_t gap = t[1] - t[0];
    for (size_t i = 2; i < n; ++i)
        gap = std::min(gap, t[i] - t[i - 1]);
    // Frames at 30 per second stored as whole milliseconds are 33 or 34 apart. Taking the true
    // length stops the rounding from adding up over a long animation.
    float tick = std::abs(gap - 33) <= 1 ? kNominalTick : static_cast<float>(gap);
    // Repeated or falling times would make the grid meaningless; one
    // millisecond keeps the arithmetic finite.
    if (tick < 1.0f)
        tick = 1.0f;

    std::vector<int> steps(n, 0);
    // Counting starts at 1 for the tick of the first key.
    float count = 1.0f;
    for (size_t i = 1; i < n; ++i)
    {
        float s = roundf(static_cast<float>(t[i] - t[i - 1]) / tick);
        steps[i] = s > 0.0f ? static_cast<int>(s) : 0;
        count = truncf(count + s);
    }
    const int ticks = count > 1.0f ? static_cast<int>(count) : 1;
    m_KeyTable.resize(ticks, 0);

    // For gaps other than 33 the animation's end time is spread evenly over the ticks, so
    // m_uAnimTimeEnd must be set before this is called.
    if (gap == 33)
        m_fTickInterval = tick;
    else if (ticks > 1)
        m_fTickInterval = static_cast<float>(m_uAnimTimeEnd) / static_cast<float>(ticks - 1);
    else
        m_fTickInterval = 0.0f;

    // Frames closer than half a tick would write past the table: every
    // write is bounded by its size.
    size_t p = 1;
    // This is the time in milliseconds of slot p, and the two advance together. Key times are
    // taken from it and not from the input, so they agree with the slots the table lookup finds.
    float r = m_fTickInterval;
    auto write = [&](int value) {
        if (p < m_KeyTable.size())
            m_KeyTable[p] = value;
    };
    for (size_t i = 1; i < n; ++i)
    {
        for (int k = 0; k < steps[i] - 1; ++k)
        {
            write(static_cast<int>(i) - 1);
            ++p;
            r += m_fTickInterval;
        }
        write(static_cast<int>(i));
        keys[i] = matrices[i];
        // The grid time is rounded to a whole millisecond and stored in seconds: the second tick
        // at 30 per second, 66.67, becomes 0.067.
        times[i] = truncf(roundf(r)) * 0.001f;
        ++p;
        r += m_fTickInterval;
    }
}

int Object::GetKeyCount() const
{
    return static_cast<int>(m_pKeyMatrices->size());
}

void Object::Play(uint32_t from, uint32_t to, float speed, int32_t loopCount, bool recursive,
                  bool rewindAtEnd, float startOffsetMs)
{
    // With fewer than two keys or an empty span this object has nothing to play, but the call
    // still reaches the children below.
    if (GetKeyCount() >= 2 && from != to)
    {
        // A count of -1 loops without end; 2 stops once the clock has covered the length twice.
        m_iLoopCount = loopCount;
        m_fAnimStart = from * 0.001f;
        if (to > from)
            m_fAnimLength = (to - from) * 0.001f;
        else
            m_fAnimLength = (m_pKeyTimes->empty() ? 0.0f : m_pKeyTimes->back()) - (from - to) * 0.001f;
        m_AnimTimer.SetSpeed(speed);
        m_bPlaying = true;
        m_AnimTimer.SetTime(startOffsetMs * 0.001f);
        m_bRewindAtEnd = rewindAtEnd;
        // Starting the event window at the start time keeps events before it from counting as
        // passed in the first step.
        m_fLastEventTime = m_fAnimStart;
        m_bBlending = false;
        m_fBlendDuration = 0.0f;
    }
    // A child that does not follow its parent is skipped together with everything below it.
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bFollowsParent)
                child->Play(from, to, speed, loopCount, true, rewindAtEnd, startOffsetMs);
    if (m_bStatic)
        MakeDynamic();
}

void Object::PlayBlended(uint32_t from, uint32_t to, float speed, int32_t loopCount,
                         bool recursive, bool rewindAtEnd, float startOffsetMs,
                         float blendDuration)
{
    if (blendDuration < 0.005f)
    {
        Play(from, to, speed, loopCount, recursive, rewindAtEnd, startOffsetMs);
        return;
    }
    // Play must run first because it clears the blend state set below. It is kept from recursing,
    // since the children are started further down with a blend of their own.
    Play(from, to, speed, loopCount, false, rewindAtEnd, startOffsetMs);
    if (GetKeyCount() >= 2 && from != to)
    {
        // The current pose is saved as the starting point of the blend.
        m_matBlendFrom = m_matLocal;
        m_bBlending = true;
        m_fBlendDuration = blendDuration;
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bFollowsParent)
                child->PlayBlended(from, to, speed, loopCount, true, rewindAtEnd, startOffsetMs,
                                   blendDuration);
}

// All children are stopped, including those that do not follow their parent. Without the reset, an
// object stays in the pose it had reached.
void Object::Stop(bool recursive, bool resetToFirstKey)
{
    if (GetKeyCount() >= 2)
    {
        if (resetToFirstKey)
        {
            m_matLocal = (*m_pKeyMatrices)[0];
            if (m_bStatic)
                MakeDynamic();
        }
        m_bPlaying = false;
    }
    if (recursive)
        for (Object* child : m_Children)
            child->Stop(true, resetToFirstKey);
}

void Object::SetAnimationSpeed(float speed)
{
    m_AnimTimer.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed);
}

float Object::GetAnimationSpeed()
{
    return static_cast<float>(m_AnimTimer.GetSpeed());
}

void Object::SetFollowsParent(bool value, bool recursive)
{
    m_bFollowsParent = value;
    if (recursive)
        for (Object* child : m_Children)
            child->SetFollowsParent(value, true);
}

// One playing descendant is enough for true, even when this object is idle.
bool Object::IsPlaying() const
{
    if (m_bPlaying)
        return true;
    for (const Object* child : m_Children)
        if (child->IsPlaying())
            return true;
    return false;
}

float Object::GetAnimationPositionMs()
{
    if (!m_bPlaying || m_fAnimLength <= 0.0f)
        return 0.0f;
    const double place = std::fmod(m_AnimTimer.GetTime(), static_cast<double>(m_fAnimLength));
    // The start time is added back, so the result is a place on the key timeline and not the time
    // since Play. A start at 2 seconds and 0.5 seconds into the pass give 2500.
    return (static_cast<float>(place) + m_fAnimStart) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    if (m_fAnimLength <= 0.0f)
        return 0.0f;
    // When nothing plays, m is 0, which is not after the start, so the clamp below gives 0.
    float m = m_bPlaying
                  ? static_cast<float>(std::fmod(m_AnimTimer.GetTime(), static_cast<double>(m_fAnimLength))) +
                        m_fAnimStart
                  : 0.0f;
    return std::clamp((m - m_fAnimStart) / m_fAnimLength, 0.0f, 1.0f);
}

void Object::AddKey(uint32_t timeMs, const D3DXMATRIX& matrix)
{
    m_pKeyMatrices->push_back(matrix);
    m_pKeyTimes->push_back(timeMs * 0.001f);
}

void Object::ClearKeys()
{
    m_pKeyMatrices->clear();
    m_bReversed = false;
}

// The call sets a state, so repeating it with the same value does not turn the keys round again.
void Object::SetReversed(bool value)
{
    if (value == m_bReversed)
        return;
    // Order and spacing are both mirrored: times 0, 0.1 and 0.3 become 0, 0.2 and 0.3, so the
    // first key is again at 0 and the times still rise.
    std::reverse(m_pKeyMatrices->begin(), m_pKeyMatrices->end());
    std::vector<float>& times = *m_pKeyTimes;
    if (!times.empty())
    {
        const float last = times.back();
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = last - time;
    }
    m_bReversed = value;
}

// The key vectors are held by shared pointers. This gives the object its own copies, so that
// changes to its keys do not show in other holders.
void Object::MakeKeysUnique()
{
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pKeyMatrices);
    m_pKeyTimes = std::make_shared<std::vector<float>>(*m_pKeyTimes);
}

// The returned frame is one static buffer for all objects and is overwritten by the next call, so
// a caller that needs it longer must copy it.
const Object::SMatrixFrame* Object::GetFirstMatrixFrame() const
{
    static SMatrixFrame s_Frame;
    if (!m_pKeyMatrices->empty())
    {
        s_Frame.fTime = m_pKeyTimes->empty() ? 0.0f : (*m_pKeyTimes)[0];
        s_Frame.Matrix = (*m_pKeyMatrices)[0];
    }
    else
    {
        s_Frame.fTime = 0.0f;
        D3DXMatrixIdentity(&s_Frame.Matrix);
    }
    return &s_Frame;
}

void Object::AddTimedEvent(float timeSeconds, const TimedEventFunction& fn, int32_t value)
{
    // An empty callback would throw when its time comes; refuse it now.
    if (!fn)
    {
        LogPrintf("Object %s: timed event at %f without a callback ignored\n", GetName().c_str(), timeSeconds);
        return;
    }
    m_TimedEvents.push_back({timeSeconds, fn, value});
}

void Object::AddKeyCallback(int32_t keyIndex, void (*callback)())
{
    m_KeyCallbacks.push_back({keyIndex, callback});
}

// A step reads the clock, ends a finished blend, finds the place in the pass, fires timed events,
// samples the keys and last runs the key callbacks. Events run before sampling, so they still see
// the matrix of the previous step.
void Object::AdvanceAnimation()
{
    if (!m_bPlaying)
        return;
    // The animation clock grows with the run: it and the place within the
    // pass are worked out in double, so that a looping animation stays
    // smooth after weeks.
    double t = m_AnimTimer.GetTime();
    // Repeated calls at the same clock time do nothing.
    if (std::fabs(t - m_dLastTimerValue) <= 1e-5)
        return;
    m_dLastTimerValue = t;

    // The clock also times the blend, during which the place stays at the start. When the blend
    // ends, its duration is taken off the clock, so the pass starts at its beginning and keeps the
    // overshoot: 0.52 with a blend of 0.5 leaves 0.02.
    if (m_bBlending && t > m_fBlendDuration)
    {
        m_AnimTimer.SetTime(t - m_fBlendDuration);
        m_bBlending = false;
        m_fBlendDuration = 0.0f;
        D3DXMatrixIdentity(&m_matBlendFrom);
        t = m_dLastTimerValue = m_AnimTimer.GetTime();
    }

    // Position within the pass.
    float l = 0.0f;
    if (!m_bBlending)
    {
        if (m_fAnimLength > 0.0f)
        {
            double place = std::fmod(t, static_cast<double>(m_fAnimLength));
            // A negative speed can take the clock below zero: -0.25 in a pass of 1 second becomes
            // 0.75.
            if (place < 0.0)
                place += m_fAnimLength;
            l = static_cast<float>(place);
        }
        // With a length of 1.5 and a count of 2, a clock of 3.1 gives floor(2.07) = 2 and the
        // animation is over. A pass without length is over at once unless it loops for ever.
        const bool finished = m_fAnimLength > 0.0f
                                  ? std::floor(t / m_fAnimLength) >= static_cast<double>(m_iLoopCount)
                                  : true;
        if (m_iLoopCount != -1 && finished)
        {
            m_bPlaying = false;
            // The remainder would leave the object a little way into a further pass; this puts it
            // exactly on the end or the start.
            l = m_bRewindAtEnd ? 0.0f : m_fAnimLength;
        }
    }
    const float m = m_fAnimStart + l;

    // Timed events whose time was passed since the last step, wrap included.
    const float last = m_fLastEventTime;
    for (size_t i = 0; i < m_TimedEvents.size(); ++i)
    {
        const float e = m_TimedEvents[i].fTime;
        if (e < m_fAnimStart || e > m_fAnimStart + m_fAnimLength)
            continue;
        // A place smaller than the last one means the pass has wrapped. Going from 0.9 to 0.1 in a
        // pass of 1 second that starts at 0 fires events at 0.95 and at 0.05, but not one at 0.5.
        const bool passed = (m > last && last < e && e <= m) || (m < last && (e > last || e <= m)) ||
                            e == m;
        if (passed)
            m_TimedEvents[i].fnCallback(m_TimedEvents[i].iValue, this, m);
    }
    m_fLastEventTime = m;

    const std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    const std::vector<float>& times = *m_pKeyTimes;
    if (keys.empty())
        return;
    // From the end time on the last key is held. The function leaves here, so key callbacks do not
    // run on this path.
    if (m >= m_uAnimTimeEnd * 0.001f)
    {
        m_matLocal = keys.back();
        return;
    }

    // The lookup is clamped to the table and to the keys: an end time past
    // the keys' span can point beyond them.
    int v = 0;
    if (!m_KeyTable.empty() && m_fTickInterval > 0.0f)
    {
        // The place is turned into a tick number: 0.21 seconds at a tick of 100 gives slot 2. With
        // the table 0, 1, 1, 2 that is key 1.
        double index = std::trunc(static_cast<double>(m) * 1000.0 / m_fTickInterval);
        size_t slot = index <= 0.0 ? 0
                      : index >= static_cast<double>(m_KeyTable.size() - 1)
                          ? m_KeyTable.size() - 1
                          : static_cast<size_t>(index);
        v = m_KeyTable[slot];
    }
    const int lastKey = static_cast<int>(keys.size()) - 1;
    v = std::clamp(v, 0, lastKey);

    // The last key has no successor to blend with, and taking it as it is keeps v + 1 below within
    // the keys.
    if (v == lastKey)
    {
        m_matLocal = keys[v];
    }
    else if (!m_bBlending)
    {
        float f = 0.0f;
        if (static_cast<size_t>(v + 1) < times.size())
        {
            // For keys at 0.1 and 0.3 a place of 0.21 gives 0.11 / 0.2 = 0.55. Two keys at the
            // same time leave f at 0, which shows the earlier one and avoids a division by zero.
            const float span = times[v + 1] - times[v];
            if (span != 0.0f)
                f = (m - times[v]) / span;
        }
        m_matLocal = Blend(keys[v], keys[v + 1], f);
    }
    else
    {
        // The blend goes from the saved pose to the key after the start position, by the share of
        // the blend duration that has passed.
        double f = m_fBlendDuration > 0.0f ? m_AnimTimer.GetTime() / m_fBlendDuration : 1.0;
        f = std::clamp(f, 0.0, 1.0);
        m_matLocal = Blend(m_matBlendFrom, keys[v + 1], static_cast<float>(f));
    }

    // A callback runs on each step sampled within its key's interval, so it can run several times
    // in a row.
    for (size_t i = 0; i < m_KeyCallbacks.size(); ++i)
        if (m_KeyCallbacks[i].iKey == v && m_KeyCallbacks[i].pfnCallback)
            m_KeyCallbacks[i].pfnCallback();
}

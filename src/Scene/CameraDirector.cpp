// The camera director: viewpoint choice, eased moves, waits and tuning.
#include "Engine/CameraDirector.h"

#include "Engine/Camera.h"
#include "Engine/FormatString.h"
#include "Engine/TuningControl.h"

#include <algorithm>
#include <cstdlib>

namespace
{
const float kEpsilon = 1.1920929e-7f;
const float kDegreesPerRadian = 57.295776f;
const float kRadiansPerDegree = 0.017453292f;
// Length of "Camera01_01": excluded pairs compare names cut to it.
const size_t kViewpointNameLength = 11;

// The Windows runtime returns 0 to 32767 from rand, so both ends can occur. Equal limits give that
// value itself.
float RandomBetween(float minimum, float maximum)
{
    return static_cast<float>(std::rand()) / 32767.0f * (maximum - minimum) + minimum;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// Tuning paths carry names with spaces and full stops as underscores.
std::string TuningName(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}
}

CameraDirector::CameraDirector()
    : m_Eye(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), 15.0f),
      m_Target(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), 15.0f), m_Fov(1.0f, 1.0f, 15.0f)
{
    m_Selector.SetLastIndex(0);
}

CameraDirector::~CameraDirector() = default;

void CameraDirector::AddCamera(Camera* camera, Object* target)
{
    CameraEntry entry;
    entry.camera = camera;
    entry.target = target;
    m_Selector.Add(entry);
    // The range starts as a single angle, the render camera's if one is set, so moves do not vary
    // the angle until tuning widens it. The render camera should be set before viewpoints are
    // added.
    const float f = m_pRenderCamera ? m_pRenderCamera->GetFov() : camera->GetFov();
    m_FovRanges[camera] = FovRange{f, f};
}

// Numbers count up from 1 and must have no gaps: the first missing camera or dummy ends its group,
// and a group without a number 1 ends the search. Camera01_01, Camera01_02 and Camera02_01 with
// their dummies give 3.
int CameraDirector::AddViewpoints(const std::function<Object*(const std::string&)>& lookup)
{
    int added = 0;
    for (int group = 1;; ++group)
    {
        int number = 1;
        for (;; ++number)
        {
            Object* camera = lookup(FormatString("Camera%02i_%02i", group, number));
            Object* target = lookup(FormatString("Camera_dummy%02i_%02i", group, number));
            // The type check must come before the cast to Camera below.
            if (!camera || camera->GetType() != OBJECT_TYPE_CAMERA || !target)
                break;
            AddCamera(static_cast<Camera*>(camera), target);
            ++added;
        }
        if (number == 1)
            break;
    }
    return added;
}

float CameraDirector::SpeedFactorFromSetting(int setting)
{
    switch (setting)
    {
    case 0:
        return 0.5f;
    case 1:
        return 0.75f;
    case 3:
        return 1.5f;
    case 4:
        return 2.0f;
    // Covers setting 2 as well as values out of range.
    default:
        return 1.0f;
    }
}

// A later BindTuning replaces all of these values.
void CameraDirector::SetTestMode(bool enable, int fromGroup, int fromCamera, int toGroup, int toCamera)
{
    m_bTestEnabled = enable;
    m_iTestFromGroup = fromGroup;
    m_iTestFromCamera = fromCamera;
    m_iTestToGroup = toGroup;
    m_iTestToCamera = toCamera;
}

void CameraDirector::AddExcludedPair(const std::string& a, const std::string& b)
{
    // Names must have the cut form, such as "Camera01_01", because IsExcluded compares them with
    // names cut to 11 characters.
    m_ExcludedPairs.emplace_back(a, b);
}

void CameraDirector::AddStartGroup(int group)
{
    // Limits only the choice of the first viewpoint, not the following ones.
    m_StartGroups.push_back(group);
}

FovRange CameraDirector::GetFovRange(Camera* camera) const
{
    auto it = m_FovRanges.find(camera);
    return it == m_FovRanges.end() ? FovRange{} : it->second;
}

// ---- tuning ------------------------------------------------------------------------------

void CameraDirector::BindTuning(TuningControl& tuning)
{
    // Only the value that the current mode uses is read. The minimum of 1 keeps durations positive
    // and, for the speed, prevents a division by zero in BeginMove. These numbers are copied now,
    // so later tuning changes need another call.
    if (m_iInterpolationMode == 0)
        m_fInterpolationTime = std::max(1.0f, *tuning.GetFloat("Camera.InterpolationTime", 15.0f));
    if (m_iInterpolationMode == 1)
        m_fInterpolationSpeed = std::max(1.0f, *tuning.GetFloat("Camera.InterpolationSpeed", 10.0f));

    const double waitMin = *tuning.GetFloat("Camera.WaitInPositionMin", 5.0f);
    m_fWaitMin = waitMin < 0.1 ? 0.1f : static_cast<float>(waitMin);
    const double waitMax = *tuning.GetFloat("Camera.WaitInPositionMax", 10.0f);
    m_fWaitMax = waitMax < 0.2 ? 0.2f : static_cast<float>(waitMax);

    m_iTestToCamera = static_cast<int>(*tuning.GetFloat("Camera.Test.To_Camera", 0.0f));
    m_iTestToGroup = static_cast<int>(*tuning.GetFloat("Camera.Test.To_Group", 0.0f));
    m_iTestFromCamera = static_cast<int>(*tuning.GetFloat("Camera.Test.From_Camera", 0.0f));
    m_iTestFromGroup = static_cast<int>(*tuning.GetFloat("Camera.Test.From_Group", 0.0f));
    m_bTestEnabled = *tuning.GetFloat("Camera.Test.Enable", 0.0f) > 0.5f;
    m_bOutputCameraNames = *tuning.GetFloat("Camera.Test.OutpuCameraNames", 0.0f) > 0.5f;
    m_bShowDebugInfo = *tuning.GetFloat("Camera.ShowDebugInfo", m_bShowDebugInfo ? 1.0f : 0.0f) > 0.5f;

    for (auto& entry : m_FovRanges)
    {
        Camera* camera = entry.first;
        const std::string base = "Camera." + TuningName(camera->GetName()) + ".Fov";
        // Tuning shows degrees while the ranges hold radians: 0.7854 is offered as 45 and
        // converted back in the callback.
        tuning.GetFloat(base + "Min", entry.second.min * kDegreesPerRadian);
        tuning.GetFloat(base + "Max", entry.second.max * kDegreesPerRadian);
        // The callback keeps this and camera, so both must outlive the binding. It writes to a key
        // that is already in the map, so it adds no entry.
        tuning.Bind2(base + "Min", base + "Max", [this, camera](float minimum, float maximum) {
            // A range that is empty, negative or upside down is ignored.
            if (minimum > kEpsilon && minimum <= maximum)
                m_FovRanges[camera] = FovRange{minimum * kRadiansPerDegree, maximum * kRadiansPerDegree};
        });
    }
}

// ---- choosing viewpoints ---------------------------------------------------------------------

CameraEntry CameraDirector::EntryAt(int index) const
{
    const auto& items = m_Selector.GetItems();
    // An index out of range, negative ones included, gives an empty entry, which callers recognise
    // by its null camera.
    if (index < 0 || index >= static_cast<int>(items.size()))
        return CameraEntry();
    return items[index];
}

CameraEntry CameraDirector::ChooseFirst()
{
    if (m_StartGroups.empty())
        return m_Selector.Choose();

    std::vector<int> indices;
    const auto& items = m_Selector.GetItems();
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
    {
        if (!items[i].camera)
            continue;
        const std::string& name = items[i].camera->GetName();
        for (int group : m_StartGroups)
        {
            // Compares only the start of the name: group 2 gives "Camera02", which matches
            // "Camera02_01".
            const std::string prefix = FormatString("Camera%02i", group);
            if (name.compare(0, prefix.size(), prefix) == 0)
            {
                indices.push_back(i);
                // One match is enough; without leaving here, a group listed twice would add the
                // viewpoint twice.
                break;
            }
        }
    }
    // If no viewpoint belongs to a start group, the choice is open to all of them.
    if (indices.empty())
        return m_Selector.Choose();
    // Shuffles from the back, swapping each place with a random one at or before it, and then
    // takes the first.
    for (int i = static_cast<int>(indices.size()) - 1; i > 0; --i)
        std::swap(indices[i], indices[std::rand() % (i + 1)]);
    return items[indices.front()];
}

// The order of the pair does not matter. A missing camera is not excluded, so the very first
// choice cannot fail here.
bool CameraDirector::IsExcluded(Camera* a, Camera* b) const
{
    if (!a || !b)
        return false;
    const std::string nameA = a->GetName().substr(0, kViewpointNameLength);
    const std::string nameB = b->GetName().substr(0, kViewpointNameLength);
    for (const auto& pair : m_ExcludedPairs)
        if ((pair.first == nameA && pair.second == nameB) || (pair.first == nameB && pair.second == nameA))
            return true;
    return false;
}

// Draws again while the pair is excluded, at most once per viewpoint. Rejected draws count as uses
// too.
CameraEntry CameraDirector::ChooseNext(const CameraEntry& after)
{
    const int n = static_cast<int>(m_Selector.GetItems().size());
    for (int attempt = 0; attempt < n; ++attempt)
    {
        const int index = m_Selector.ChooseIndex();
        m_Selector.CountUse(index);
        const CameraEntry entry = EntryAt(index);
        if (!IsExcluded(entry.camera, after.camera))
            return entry;
    }
    // When all attempts were excluded, one more draw is accepted unchecked, so the choice ends
    // even if every pair is excluded.
    const int index = m_Selector.ChooseIndex();
    m_Selector.CountUse(index);
    return EntryAt(index);
}

// ---- moving ------------------------------------------------------------------------------------

void CameraDirector::BeginMove()
{
    // With an incomplete pair no move starts, and the three interpolators keep their state.
    if (!m_From.camera || !m_To.camera || !m_From.target || !m_To.target)
        return;

    // Copies rather than pointers, because axis-swapped cameras return their position in shared
    // storage.
    const D3DXVECTOR3 eyeFrom = *m_From.camera->GetWorldPosition();
    const D3DXVECTOR3 eyeTo = *m_To.camera->GetWorldPosition();
    const D3DXVECTOR3 targetFrom = *m_From.target->GetWorldPosition();
    const D3DXVECTOR3 targetTo = *m_To.target->GetWorldPosition();

    if (m_iInterpolationMode == 0 || m_iInterpolationMode == 1)
    {
        float d = m_fInterpolationTime;
        // The longer of the two paths sets the time, so neither eye nor target exceeds the speed:
        // 30 and 50 units at speed 10 take 5 seconds. Very short moves still take 1.
        if (m_iInterpolationMode == 1)
            d = std::max(1.0f, std::max(Distance(eyeFrom, eyeTo), Distance(targetFrom, targetTo)) /
                                   m_fInterpolationSpeed);
        m_Eye.SetDuration(d);
        m_Target.SetDuration(d);
        m_Fov.SetDuration(d);
    }

    m_Eye.SetStart(eyeFrom);
    m_Eye.SetEnd(eyeTo);
    m_Eye.Start();
    m_Target.SetStart(targetFrom);
    m_Target.SetEnd(targetTo);
    m_Target.Start();

    const FovRange range = GetFovRange(m_To.camera);
    // Draws a new angle for the destination and stores it in that camera before it is read as the
    // end value. When this camera becomes the start of the next move, the angle continues without
    // a jump.
    m_To.camera->SetFov(RandomBetween(range.min, range.max));

    m_Fov.SetStart(m_From.camera->GetFov());
    m_Fov.SetEnd(m_To.camera->GetFov());
    m_Fov.Start();
}

void CameraDirector::DrawWait()
{
    // Update counts this down before it advances the interpolators, so the pause comes before the
    // move that was just set up.
    m_fWaitRemaining = RandomBetween(m_fWaitMin, m_fWaitMax);
}

void CameraDirector::TestStep()
{
    // Random ends serve as a fallback; the loop below replaces them wherever a viewpoint with the
    // requested name exists.
    m_From = ChooseFirst();
    m_To = ChooseNext(m_From);
    // A move under way is left alone: its end points were already copied into the interpolators.
    if (m_Target.IsMoving() || m_Eye.IsMoving())
        return;

    const std::string fromName = FormatString("Camera%02i_%02i", m_iTestFromGroup, m_iTestFromCamera);
    const std::string toName = FormatString("Camera%02i_%02i", m_iTestToGroup, m_iTestToCamera);
    for (const CameraEntry& entry : m_Selector.GetItems())
    {
        if (!entry.camera)
            continue;
        if (entry.camera->GetName() == fromName)
            m_From = entry;
        if (entry.camera->GetName() == toName)
            m_To = entry;
    }
    BeginMove();
    DrawWait();
}

void CameraDirector::Update(float dt)
{
    // Scales waits as well as moves.
    dt *= m_fSpeedFactor;
    // Without viewpoints there is nowhere to fly: the render camera keeps
    // whatever it has.
    if (m_Selector.GetItems().empty() || !m_pRenderCamera)
        return;

    if (m_fWaitRemaining > 0.0f)
    {
        m_fWaitRemaining -= dt;
        // The frame that uses up the wait still returns here; the move begins with the next one.
        return;
    }

    // Advanced before the checks below, so a move that ends in this frame is followed by the next
    // one at once.
    m_Target.Update(dt);
    m_Eye.Update(dt);
    m_Fov.Update(dt);

    if (m_bTestEnabled)
    {
        TestStep();
        // A wait was just drawn for a new test move, so the render camera stays where it is until
        // that has passed.
        if (m_fWaitRemaining > 0.0f)
            return;
    }
    else if (!m_From.camera && !m_To.camera)
    {
        m_From = ChooseFirst();
        m_To = ChooseNext(m_From);
        BeginMove();
        DrawWait();
    }
    else if (!m_Target.IsMoving() && !m_Eye.IsMoving())
    {
        // The last destination becomes the new start, which joins the moves without a jump.
        m_From = m_To;
        m_To = ChooseNext(m_From);
        BeginMove();
        DrawWait();
    }

    m_pRenderCamera->SetPosition(m_Eye.GetCurrent());
    // A target point makes the camera's UpdateView use its look-at, so the render camera's own
    // rotation is not used.
    m_pRenderCamera->SetTargetPoint(m_Target.GetCurrent());
    m_pRenderCamera->SetFov(m_Fov.GetCurrent());
}

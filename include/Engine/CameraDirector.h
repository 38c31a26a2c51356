#pragma once
// The camera director flies the scene's render camera between authored
// viewpoints ("Camera%02i_%02i" looking at "Camera_dummy%02i_%02i"): it
// waits at a viewpoint for a random time, then eases eye, look-at point and
// field of view to the next viewpoint, chosen at random among the least used
// ones. Its durations, waits and per-viewpoint fov ranges come from the
// "Camera." tuning keys.

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Camera;
class Object;
class TuningControl;

// A viewpoint: eye and fov from the camera, look-at point from the target.
struct CameraEntry
{
    Camera* camera = nullptr;
    Object* target = nullptr;
};

// Field-of-view range of a viewpoint, radians.
struct FovRange
{
    float min = 0.0f;
    float max = 0.0f;
};

namespace InterpolatorDetail
{
inline bool Equal(float a, float b) { return a == b; }
inline bool Equal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}

// An eased move between two values: slow at both ends, (1 - cos pi t) / 2.
template <class T>
class Interpolator
{
public:
    Interpolator(const T& start, const T& end, float duration)
        : m_Start(start), m_End(end), m_fDuration(duration), m_Current(start), m_From(start), m_To(start),
          m_fElapsed(duration)
    {
    }

    void SetStart(const T& v)
    {
        m_Start = v;
        m_Current = m_From = m_To = v;
        m_fElapsed = m_fDuration;
    }
    void SetEnd(const T& v)
    {
        m_End = v;
        m_Current = m_From = m_To = m_Start;
        m_fElapsed = m_fDuration;
    }
    void SetDuration(float d)
    {
        m_fDuration = d;
        m_Current = m_From = m_To = m_Start;
        m_fElapsed = d;
    }
    // Begins the move from the current value to the end value, unless it is
    // there already or already on its way there.
    void Start()
    {
        if (InterpolatorDetail::Equal(m_Current, m_End) || InterpolatorDetail::Equal(m_To, m_End))
            return;
        m_From = m_Current;
        m_To = m_End;
        m_fElapsed = 0.0f;
    }
    void Update(float dt)
    {
        if (InterpolatorDetail::Equal(m_Current, m_To))
            return;
        m_fElapsed = std::min(m_fElapsed + dt, m_fDuration);
        if (m_fElapsed == m_fDuration)
        {
            m_Current = m_To;
            return;
        }
        float t = m_fElapsed / m_fDuration;
        float k = 0.5f * (1.0f + std::cos(-3.1415927f * (1.0f - t)));
        m_Current = m_From + (m_To - m_From) * k;
    }
    bool IsMoving() const { return !InterpolatorDetail::Equal(m_Current, m_To); }
    const T& GetCurrent() const { return m_Current; }
    const T& GetTo() const { return m_To; }
    const T& GetFrom() const { return m_From; }
    float GetDuration() const { return m_fDuration; }
    float GetElapsed() const { return m_fElapsed; }

private:
    T m_Start;
    T m_End;
    float m_fDuration;
    T m_Current;
    T m_From;
    T m_To;
    float m_fElapsed;
};

// Chooses at random among the least used items, never the previous choice
// while there is another. rand() drives it.
template <class T>
class CRandomSelector
{
public:
    void Add(const T& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_iLastIndex = -1;
    }
    int ChooseIndex()
    {
        const int n = static_cast<int>(m_Items.size());
        if (n == 0)
            return m_iLastIndex;
        std::vector<int> candidates = Candidates();
        if (candidates.empty())
            m_iLastIndex = std::rand() % n;
        else
            m_iLastIndex = candidates[std::rand() % static_cast<int>(candidates.size())];
        return m_iLastIndex;
    }
    // ChooseIndex, counted as a use; a null item when nothing can be chosen.
    T Choose()
    {
        int i = ChooseIndex();
        CountUse(i);
        if (i < 0 || i >= static_cast<int>(m_Items.size()))
            return T();
        return m_Items[i];
    }
    void CountUse(int i)
    {
        if (i >= 0 && i < static_cast<int>(m_UseCounts.size()))
            ++m_UseCounts[i];
    }
    // The least used indices other than the last choice (the last choice
    // alone when it is the only item).
    std::vector<int> GetCandidates() const { return Candidates(); }

    const std::vector<T>& GetItems() const { return m_Items; }
    const std::vector<int>& GetUseCounts() const { return m_UseCounts; }
    int GetLastIndex() const { return m_iLastIndex; }
    void SetLastIndex(int i) { m_iLastIndex = i; }

private:
    std::vector<int> Candidates() const
    {
        std::vector<int> list;
        const int n = static_cast<int>(m_Items.size());
        int smallest = 0;
        for (int i = 0; i < n; ++i)
        {
            if (i == m_iLastIndex)
                continue;
            if (list.empty() || m_UseCounts[i] < smallest)
            {
                list.clear();
                smallest = m_UseCounts[i];
            }
            if (m_UseCounts[i] == smallest)
                list.push_back(i);
        }
        if (list.empty() && m_iLastIndex >= 0)
            list.push_back(m_iLastIndex);
        return list;
    }

    std::vector<T> m_Items;
    std::vector<int> m_UseCounts;
    int m_iLastIndex = -1;
};

class CameraDirector
{
public:
    CameraDirector();
    ~CameraDirector();
    CameraDirector(const CameraDirector&) = delete;
    CameraDirector& operator=(const CameraDirector&) = delete;

    void SetRenderCamera(Camera* camera) { m_pRenderCamera = camera; }
    Camera* GetRenderCamera() const { return m_pRenderCamera; }
    // Appends a viewpoint; its fov range starts as (f, f), f being the render
    // camera's fov when one is set, else the added camera's.
    void AddCamera(Camera* camera, Object* target);
    // Adds the viewpoints "Camera%02i_%02i" / "Camera_dummy%02i_%02i" by
    // group and number, as long as both exist; lookup gives the scene object
    // of a name or null. A name that is not a camera ends its group as a
    // missing one does. Returns the number added.
    int AddViewpoints(const std::function<Object*(const std::string&)>& lookup);
    // 0: fixed duration; 1: duration from distance and speed.
    void SetInterpolationMode(int mode) { m_iInterpolationMode = mode; }
    void SetSpeedFactor(float factor) { m_fSpeedFactor = factor; }
    // The speed factor of the user's camera-speed setting (0..4, 2 normal).
    static float SpeedFactorFromSetting(int setting);
    void SetTestMode(bool enable, int fromGroup, int fromCamera, int toGroup, int toCamera);
    void AddExcludedPair(const std::string& a, const std::string& b);
    void AddStartGroup(int group);
    // Reads and binds the "Camera." keys; may be called again at any time.
    void BindTuning(TuningControl& tuning);
    // One frame step of dt seconds.
    void Update(float dt);

    // ---- state, for the application's displays and for tests -----------
    const CRandomSelector<CameraEntry>& GetSelector() const { return m_Selector; }
    const CameraEntry& GetFrom() const { return m_From; }
    const CameraEntry& GetTo() const { return m_To; }
    float GetWaitRemaining() const { return m_fWaitRemaining; }
    float GetWaitMin() const { return m_fWaitMin; }
    float GetWaitMax() const { return m_fWaitMax; }
    float GetInterpolationTime() const { return m_fInterpolationTime; }
    float GetInterpolationSpeed() const { return m_fInterpolationSpeed; }
    bool IsTestEnabled() const { return m_bTestEnabled; }
    bool GetOutputCameraNames() const { return m_bOutputCameraNames; }
    bool GetShowDebugInfo() const { return m_bShowDebugInfo; }
    FovRange GetFovRange(Camera* camera) const;
    const Interpolator<D3DXVECTOR3>& GetEye() const { return m_Eye; }
    const Interpolator<D3DXVECTOR3>& GetTargetInterpolator() const { return m_Target; }
    const Interpolator<float>& GetFovInterpolator() const { return m_Fov; }

private:
    CameraEntry ChooseFirst();
    CameraEntry ChooseNext(const CameraEntry& after);
    bool IsExcluded(Camera* a, Camera* b) const;
    void BeginMove();
    void DrawWait();
    void TestStep();
    CameraEntry EntryAt(int index) const;

    Camera* m_pRenderCamera = nullptr;
    CRandomSelector<CameraEntry> m_Selector;
    std::map<Camera*, FovRange> m_FovRanges;
    CameraEntry m_From;
    CameraEntry m_To;
    Interpolator<D3DXVECTOR3> m_Eye;
    Interpolator<D3DXVECTOR3> m_Target;
    Interpolator<float> m_Fov;
    float m_fWaitRemaining = 0.0f;
    float m_fWaitMin = 5.0f;
    float m_fWaitMax = 10.0f;
    std::vector<std::pair<std::string, std::string>> m_ExcludedPairs;
    std::vector<int> m_StartGroups;
    int m_iInterpolationMode = 0;
    float m_fInterpolationTime = 15.0f;
    float m_fInterpolationSpeed = 10.0f;
    bool m_bTestEnabled = false;
    int m_iTestFromGroup = 0;
    int m_iTestFromCamera = 0;
    int m_iTestToGroup = 0;
    int m_iTestToCamera = 0;
    bool m_bOutputCameraNames = false;
    bool m_bShowDebugInfo = false;
    float m_fSpeedFactor = 1.0f;
};

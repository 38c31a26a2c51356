// The water surface: construction, set-up, tuning and the wave simulation.
// The mesh and drawing are in WaterSurfaceMesh.cpp, the queries and files in
// WaterSurfaceState.cpp.

#include "WaterSurface.h"

#include "Engine/Camera.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/SoundObject.h"
#include "Engine/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
// Both ends can occur: a rand() of 0 gives min and 32767 gives max. The divisor is the largest
// value rand() returns in the Microsoft runtime.
float RandomRange(float min, float max)
{
    return static_cast<float>(rand()) / 32767.0f * (max - min) + min;
}

// A drop needs a 7 x 7 stamp inside the grid.
constexpr int kStampReach = 3;
// Reach on both sides plus the centre: 2 * 3 + 1 = 7 cells.
constexpr int kMinDropGrid = 2 * kStampReach + 1;
// A sound source tries this many picks for a sound that is not playing.
constexpr int kDropSoundTries = 11;
}

// ---- CRandomSelector --------------------------------------------------------------

void CRandomSelector::AddItem(SoundObject* item)
{
    // The two lists run in parallel and must grow together, since ChooseIndex uses one index for
    // both. Resetting the previous pick lets the next choice take any item.
    m_Items.push_back(item);
    m_UseCounts.push_back(0);
    m_iPreviousPick = -1;
}

// Picks at random among the least used items, leaving out the excluded ones and the previous pick.
// With use counts 2, 1, 1 and previous pick 1, only index 2 remains. The pick is not counted here;
// callers do that where they want it.
int CRandomSelector::ChooseIndex()
{
    // An empty selector returns the old pick unchanged, which is why callers check the index
    // against the item count.
    if (m_Items.empty())
        return m_iPreviousPick;
    // The previous pick joins the exclusions only for this search and is taken out again below. A
    // value of -1 matches no index and so excludes nothing.
    m_Excluded.push_back(m_iPreviousPick);
    std::vector<int32_t> collected;
    int32_t smallest = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(m_Items.size()); ++i)
    {
        if (std::find(m_Excluded.begin(), m_Excluded.end(), i) != m_Excluded.end())
            continue;
        // A lower count throws away what was collected so far and starts the list again; equal
        // counts are added to it.
        if (collected.empty() || m_UseCounts[i] < smallest)
        {
            collected.assign(1, i);
            smallest = m_UseCounts[i];
        }
        else if (m_UseCounts[i] == smallest)
            collected.push_back(i);
    }
    // With a single item the exclusion leaves nothing, so the item is allowed to repeat.
    if (collected.empty() && m_iPreviousPick >= 0)
        collected.push_back(m_iPreviousPick);
    // Must happen before the previous pick is overwritten, as the entry is found by its value. The
    // push above guarantees that find succeeds.
    m_Excluded.erase(std::find(m_Excluded.begin(), m_Excluded.end(), m_iPreviousPick));
    // Reached when all items are excluded and there is no previous pick: any item may then be
    // taken.
    if (collected.empty())
        m_iPreviousPick = rand() % static_cast<int>(m_Items.size());
    else
        m_iPreviousPick = collected[rand() % static_cast<int>(collected.size())];
    return m_iPreviousPick;
}

int CRandomSelector::ChooseAndCount()
{
    int pick = ChooseIndex();
    if (pick >= 0 && pick < static_cast<int>(m_Items.size()))
        ++m_UseCounts[pick];
    return pick;
}

// Does not raise the use count, so calls through here leave the balance between the items as it
// was.
SoundObject* CRandomSelector::Choose()
{
    int pick = ChooseIndex();
    if (pick < 0 || pick >= static_cast<int>(m_Items.size()))
        return nullptr;
    return m_Items[pick];
}

// ---- construction and set-up ------------------------------------------------------

WaterSurface::WaterSurface()
    : m_pStateManager(CRenderStateManager::Instance()),
      m_ClockTimer(1.0f, 0.0, GetGlobalTimer()),
      m_StepTimer(1.0f, 0.0, GetGlobalTimer()),
      m_pCurrent(std::make_shared<std::vector<float>>()),
      m_pPrevious(std::make_shared<std::vector<float>>()),
      m_pAliveToken(std::make_shared<WaterSurface*>(this))
{
}

// The alive token goes with the members; after that the callbacks left in the tuning tree can no
// longer lock it and do nothing.
WaterSurface::~WaterSurface() = default;

// Returns the surface to an empty state but keeps the material, textures, camera and tuned values.
// The height arrays are replaced, not cleared, so another holder of the old ones keeps its data.
// The wave sources are gone until they are bound or added again.
void WaterSurface::Release()
{
    m_pCurrent = std::make_shared<std::vector<float>>();
    m_pPrevious = std::make_shared<std::vector<float>>();
    m_GridPositions.clear();
    m_WaveSources.clear();
    m_CellTable1.clear();
    m_CellTable2.clear();
    m_CellTable6.clear();
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    m_pTangentBuffer.reset();
    m_uVertexCapacity = m_uIndexCapacity = m_uTangentCapacity = 0;
    m_bMeshValid = false;
    m_bBuffersDirty = true;
    m_bGridDirty = true;
}

// Null detaches the material. Otherwise the effect pattern and map slots are set before the
// rebuild that applies them. Call it before BindTuning, which binds effect values only if a
// material is present.
void WaterSurface::SetMaterial(Material* material)
{
    m_pMaterial = material;
    m_bTexturesChanged = true;
    if (!material)
        return;
    material->SetEffectPattern("MoravelWater");
    material->SetMapPresent(kMapDiffuse, true);
    material->SetMapPresent(kMapEnvironment, true);
    material->SetMapPresent(kMapProjection, true);
    material->SetMapPresent(kMapSpecular, true);
    material->SetMapPresent(kMapBump, false);
    material->SetMapPresent(kMapLight, false);
    material->MarkDirty();
    material->Rebuild();
}

// The same camera again is ignored, because a dirty grid makes the next Update flatten all waves.
void WaterSurface::SetAnchorCamera(Camera* camera)
{
    if (camera == m_pAnchorCamera)
        return;
    m_pAnchorCamera = camera;
    m_bGridDirty = true;
}

void WaterSurface::SetRefractionTexture(IDirect3DBaseTexture9* texture)
{
    m_pRefractionTexture = texture;
    m_bTexturesChanged = true;
}

void WaterSurface::SetDepthTexture(IDirect3DBaseTexture9* texture)
{
    m_pDepthTexture = texture;
    m_bTexturesChanged = true;
}

void WaterSurface::SetEnvironmentTexture(IDirect3DBaseTexture9* texture)
{
    m_pEnvironmentTexture = texture;
    m_bTexturesChanged = true;
}

void WaterSurface::SetSpecularTexture(IDirect3DBaseTexture9* texture)
{
    m_pSpecularTexture = texture;
    m_bTexturesChanged = true;
}

void WaterSurface::SetPlane(float a, float b, float c, float d)
{
    m_Plane = D3DXPLANE(a, b, c, d);
}

void WaterSurface::SetNormalScale(float x, float y, float z)
{
    m_vNormalScale = D3DXVECTOR3(x, y, z);
}

void WaterSurface::SetPosition(float x, float y, float z)
{
    m_vPosition = D3DXVECTOR3(x, y, z);
}

// Changes up to 0.01 are ignored, so 10 to 10.005 does not cost a new grid and the waves on it.
void WaterSurface::SetCellSize(float size)
{
    if (std::fabs(m_fCellSize - size) > 0.01f)
    {
        m_fCellSize = size;
        m_bGridDirty = true;
    }
}

// Turns inner cells and margins into totals. With 6 x 3 inner cells and margins of 2, the grid is
// 10 x 7: 70 vertices and 6 * 9 * 6 = 324 indices. Both dirty flags are set, so the next Update
// lays the grid out anew and flattens the water.
void WaterSurface::RecomputeSize()
{
    // Totals are 16-bit; a tuning value far outside sense must not wrap
    // into a tiny grid with a huge index count.
    auto clampCount = [](long value) { return static_cast<uint16_t>(std::clamp(value, 0L, 65535L)); };
    m_uWidth = clampCount(static_cast<long>(m_iLeft) + m_uInnerColumns + m_iRight);
    m_uHeight = clampCount(static_cast<long>(m_iTop) + m_uInnerRows + m_iBottom);
    // The buffers' byte sizes are 32-bit (Direct3D's): a grid whose vertex
    // or index bytes do not fit is refused before anything is allocated.
    const uint64_t vertices = static_cast<uint64_t>(m_uWidth) * m_uHeight;
    // Each square between four vertices takes two triangles, so six indices. The test for more
    // than one row and column keeps the unsigned subtraction from wrapping at 0.
    const uint64_t indices =
        (m_uWidth > 1 && m_uHeight > 1) ? 6ull * (m_uWidth - 1u) * static_cast<uint64_t>(m_uHeight - 1u) : 0ull;
    const uint64_t limit = std::numeric_limits<uint32_t>::max();
    // The larger of the two strides decides, because the vertex and tangent data must both fit. An
    // index counts as 4 bytes.
    m_bGridTooLarge = vertices * std::max(kVertexStride, kTangentStride) > limit || indices * 4u > limit;
    if (m_bGridTooLarge)
        LogPrintf("Water: a grid of %u x %u vertices is too large for its buffers; the water is not drawn\n",
                  static_cast<unsigned>(m_uWidth), static_cast<unsigned>(m_uHeight));
    m_uVertexCount = m_bGridTooLarge ? 0u : static_cast<uint32_t>(vertices);
    m_uIndexCount = m_bGridTooLarge ? 0u : static_cast<uint32_t>(indices);
    m_bBuffersDirty = true;
    m_bGridDirty = true;
}

void WaterSurface::SetExtents(int left, int top, int right, int bottom)
{
    OnExtentsChanged(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                     static_cast<float>(bottom));
}

// The aspect is columns per row: 30 rows at an aspect of 2 give 60 columns. The margins are added
// afterwards.
void WaterSurface::SetGridSize(float aspect, int rows)
{
    m_uInnerRows = static_cast<uint16_t>(std::clamp(rows, 0, 65535));
    m_uInnerColumns = static_cast<uint16_t>(std::clamp(static_cast<long>(rows * aspect), 0L, 65535L));
    RecomputeSize();
}

// Fractions are dropped and each margin is held within 0 to 4096. The comparison uses the
// resulting integers, so a change from 2.0 to 2.9 neither resizes the grid nor disturbs the waves.
void WaterSurface::OnExtentsChanged(float left, float top, float right, float bottom)
{
    // Negative margins make no sense and would shrink the grid below its
    // inner area: they count as 0.
    auto margin = [](float v) { return std::clamp(static_cast<int>(v), 0, 4096); };
    int l = margin(left), t = margin(top), r = margin(right), b = margin(bottom);
    if (l == m_iLeft && t == m_iTop && r == m_iRight && b == m_iBottom)
        return;
    m_iLeft = l;
    m_iTop = t;
    m_iRight = r;
    m_iBottom = b;
    RecomputeSize();
}

// The cell size is held at 0.1 or more, which rules out a division by zero, and the height counts
// as at least one cell, so there is always an inner row.
void WaterSurface::OnSizeChanged(float width, float height, float cellSize)
{
    float cs = std::max(cellSize, 0.1f);
    float r = std::max(height, cs) / cs;
    float rows = std::min(std::trunc(r), 65535.0f);
    // Columns follow the truncated row count to stay near the proportions asked for. Width 65,
    // height 35 and cell size 10 give r = 3.5, 3 rows and 6.5 / 3.5 * 3 = 5.57, so 5 columns.
    float columns = std::min(std::trunc(std::max(width, cs) / cs / r * rows), 65535.0f);
    m_uInnerRows = static_cast<uint16_t>(rows);
    m_uInnerColumns = static_cast<uint16_t>(columns);
    RecomputeSize();
    // Setting the size after RecomputeSize is in time, because that call only marks the grid dirty
    // and the layout happens in the next Update.
    if (std::fabs(m_fCellSize - cs) > 0.01f)
        m_fCellSize = cs;
}

// ---- tuning -----------------------------------------------------------------------

void WaterSurface::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    if (m_pMaterial)
        if (Technique* technique = m_pMaterial->GetTechnique())
            technique->BindMaterialTuningValues(m_pMaterial, &tuning, prefix + "Effect.");

    // A value missing from the tuning file starts at its default.
    auto path = [&](const char* name, float defaultValue) {
        std::string full = prefix + name;
        tuning.GetFloat(full, defaultValue);
        return full;
    };
    // The tuning tree keeps its callbacks after this surface is gone (the
    // application replaces surfaces): each goes through a token that dies
    // with the surface.
    std::weak_ptr<WaterSurface*> alive = m_pAliveToken;
    // Wraps an action so that it accepts however many values the binding delivers. Only the weak
    // token is captured; a captured surface pointer would dangle once the surface is deleted.
    auto guarded = [alive](auto action) {
        return [alive, action](auto... values) {
            if (auto self = alive.lock())
                action(**self, values...);
        };
    };
    // The order of the names must match the parameters: left, top, right, bottom.
    tuning.Bind4(path("Extents.Left", 2), path("Extents.Top", 2), path("Extents.Right", 2),
                 path("Extents.Bottom", 2),
                 guarded([](WaterSurface& w, float l, float t, float r, float b) { w.OnExtentsChanged(l, t, r, b); }));
    tuning.Bind3(path("Width", 60), path("Height", 30), path("CellSize", 10),
                 guarded([](WaterSurface& w, float x, float y, float c) { w.OnSizeChanged(x, y, c); }));
    tuning.Bind(path("Viscosity", 0.1f), guarded([](WaterSurface& w, float v) { w.m_fViscosity = v; }));
    // Scales x and y alike and leaves z at 1, so the value changes how steep the normals look.
    tuning.Bind(path("NormalScale", 1),
                guarded([](WaterSurface& w, float v) { w.m_vNormalScale = D3DXVECTOR3(v, v, 1.0f); }));
    tuning.Bind(path("UpdatesPerSecond", 30), guarded([](WaterSurface& w, float v) { w.m_fUpdatesPerSecond = v; }));
    tuning.Bind(path("ZScale", 200), guarded([](WaterSurface& w, float v) { w.m_fZScale = v; }));
    BindWaves(tuning, prefix);
}

// Reads the values once and registers no callbacks. When called again, it updates existing sources
// in place, which keeps their schedules and sounds, and adds only those beyond the present number.
void WaterSurface::BindWaves(TuningControl& tuning, const std::string& prefix)
{
    int count = static_cast<int>(*tuning.GetFloat(prefix + "Waves.Number", 1.0f));
    // The prefix ends with a dot already; a second one would make an empty
    // branch name in the tree and the shipped values would not be found.
    static const char* const kNames[4] = {".MaxSize", ".MinSize", ".MaxTime", ".MinTime"};
    static const float kDefaults[4] = {3.0f, 1.0f, 3.0f, 1.0f};
    for (int i = 0; i < count; ++i)
    {
        // For the first source under the high-quality prefix this gives
        // "Water.HighQuality.Waves.Wave01", to which the names above add their leading dot.
        std::string source = FormatString("%sWaves.Wave%02i", prefix.c_str(), i + 1);
        float values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = *tuning.GetFloat(source + kNames[k], kDefaults[k]);
        // The tables list each maximum before its minimum, while the source functions take the
        // minimum first.
        float maxSize = values[0], minSize = values[1], maxTime = values[2], minTime = values[3];
        if (static_cast<size_t>(i) < m_WaveSources.size())
            SetWaveSource(i, minSize, maxSize, minTime, maxTime);
        else
            AddWaveSource(minSize, maxSize, minTime, maxTime, {});
    }
}

void WaterSurface::AddWaveSource(float minSize, float maxSize, float minTime, float maxTime,
                                 const std::vector<SoundObject*>& sounds)
{
    WaveSource source;
    source.fMinSize = minSize;
    source.fMaxSize = maxSize;
    source.fMinTime = minTime;
    source.fMaxTime = maxTime;
    // This is a point on the clock timer, not a delay from now: with times of 1 to 3 the first
    // drop falls due 1 to 3 seconds after clock zero, where Prewarm starts.
    source.dNextDropTime = RandomRange(minTime, maxTime);
    for (SoundObject* sound : sounds)
        source.Sounds.AddItem(sound);
    m_WaveSources.push_back(std::move(source));
}

// The next drop time stays as scheduled, so new times take effect from the drop after it. An index
// outside the list is ignored.
void WaterSurface::SetWaveSource(size_t index, float minSize, float maxSize, float minTime, float maxTime)
{
    if (index >= m_WaveSources.size())
        return;
    WaveSource& source = m_WaveSources[index];
    source.fMinSize = minSize;
    source.fMaxSize = maxSize;
    source.fMinTime = minTime;
    source.fMaxTime = maxTime;
}

// ---- simulation -------------------------------------------------------------------

void WaterSurface::Prewarm(float duration, float step)
{
    // The simulated seconds pass in one go, and their drops would otherwise set off sounds all at
    // once.
    m_bDropSoundsEnabled = false;
    m_ClockTimer.SetTime(0.0f);
    if (step > 0.0f)
    {
        // Counted steps, so that float rounding cannot add or lose one.
        for (long n = 0; n * static_cast<double>(step) < duration; ++n)
        {
            m_ClockTimer.SetTime(static_cast<float>(n * static_cast<double>(step)));
            // One second on the step timer opens the gate in Update for any rate above one update
            // per second.
            m_StepTimer.SetTime(1.0f);
            // Makes the clock jump seen by Update practically zero, so the simulated time does not
            // shift the drop schedules.
            m_dLastClockTime = m_ClockTimer.GetTime();
            Update();
        }
    }
    m_bDropSoundsEnabled = true;
}

// On success all three arrays hold the given number of cells; on failure all three are empty,
// which Update recognises by their size.
bool WaterSurface::AllocateGrid(size_t cells)
{
    // Runs inside the frame: a grid refused for its size or a failed
    // allocation leaves an empty grid (and no water drawn) instead of an
    // exception nothing would catch.
    if (!m_bGridTooLarge)
    {
        try
        {
            m_GridPositions.resize(cells);
            // All heights start at 0, so every new grid begins as still water.
            m_pCurrent = std::make_shared<std::vector<float>>(cells, 0.0f);
            m_pPrevious = std::make_shared<std::vector<float>>(cells, 0.0f);
            return true;
        }
        catch (const std::bad_alloc&)
        {
            LogPrintf("Water: not enough memory for a grid of %u x %u vertices; the water is not drawn\n",
                      static_cast<unsigned>(m_uWidth), static_cast<unsigned>(m_uHeight));
        }
    }
    // Swapping with a temporary frees the memory, which clear() would keep reserved. It also
    // undoes a resize that succeeded before a later allocation failed.
    std::vector<D3DXVECTOR3>().swap(m_GridPositions);
    m_pCurrent = std::make_shared<std::vector<float>>();
    m_pPrevious = std::make_shared<std::vector<float>>();
    return false;
}

// Finds a centre for the grid, allocates it and lays out the points. Any waves of the former grid
// are lost.
void WaterSurface::InitGrid()
{
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    bool found = false;
    if (m_pAnchorCamera)
    {
        m_pAnchorCamera->UpdateView();
        D3DXVECTOR3 direction = m_pAnchorCamera->GetDirection();
        D3DXVECTOR3 eye = *m_pAnchorCamera->GetWorldPosition();
        found = D3DXPlaneIntersectLine(&centre, &m_Plane, &eye, &direction) != nullptr;
        if (!found)
            centre = eye;
    }
    if (!found)
    {
        // No camera, or its line runs parallel to the plane: the point of
        // the plane nearest to the camera (or to the origin).
        float lengthSq = m_Plane.a * m_Plane.a + m_Plane.b * m_Plane.b + m_Plane.c * m_Plane.c;
        // A plane with a zero normal has no nearest point; the centre then stays at the camera or
        // the origin.
        if (lengthSq > 0.0f)
        {
            // Dividing by the squared length lets the normal have any length. For plane (0, 0, 2,
            // -10) and a centre at z = 10, it gives (20 - 10) / 4 = 2.5, and moving back 2.5
            // normals lands on z = 5.
            float distance = (m_Plane.a * centre.x + m_Plane.b * centre.y + m_Plane.c * centre.z + m_Plane.d) / lengthSq;
            centre -= D3DXVECTOR3(m_Plane.a, m_Plane.b, m_Plane.c) * distance;
        }
    }

    const int w = m_uWidth, h = m_uHeight;
    // Set before the allocation can fail, so the buffers are marked out of date for an empty grid
    // too.
    m_bBuffersDirty = true;
    if (!AllocateGrid(static_cast<size_t>(w) * h))
        return;
    // Points are stored row by row and all share the centre's z. With 10 columns of size 10 around
    // x = 0, they run from -50 to 40.
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            m_GridPositions[j + static_cast<size_t>(i) * w] =
                D3DXVECTOR3(j * m_fCellSize + centre.x - w * m_fCellSize * 0.5f,
                            i * m_fCellSize + centre.y - h * m_fCellSize * 0.5f, centre.z);
    m_bBuffersDirty = true;
}

// Raises a round bump: weight 6 in the middle, 5 beside it, 4 diagonally, and 1 at an offset of
// (2, 1). Cells three away come out negative and are skipped, as are cells outside the grid. A
// size of 2 raises the middle by 6 * 0.004 * 2 = 0.048.
void WaterSurface::AddStamp(float* heights, int width, int height, int column, int row, float size)
{
    for (int dy = -kStampReach; dy <= kStampReach; ++dy)
        for (int dx = -kStampReach; dx <= kStampReach; ++dx)
        {
            int weight = 6 - dx * dx - dy * dy;
            int x = column + dx, y = row + dy;
            if (weight <= 0 || x < 0 || y < 0 || x >= width || y >= height)
                continue;
            heights[x + static_cast<size_t>(y) * width] += weight * 0.004f * size;
        }
}

// Advances the waves by one step: c holds the current heights, p the previous ones, which are
// overwritten with the next. This works in place because neighbours are read only from c, and each
// p only at its own cell.
void WaterSurface::StepHeights(const float* c, float* p, int width, int height, float v)
{
    // Below 2 x 2 an edge cell would have no inner neighbour to read.
    if (width < 2 || height < 2)
        return;
    const int W = width;
    for (int row = 1; row < height - 1; ++row)
        for (int col = 1; col < W - 1; ++col)
        {
            size_t i = col + static_cast<size_t>(row) * W;
            // Simplifies to the neighbours' average plus (1 - v) * (c - p), so v is the share of
            // motion lost per step. With neighbours at 0, c = 1, p = 0 and v = 0.1, the new height
            // is 0.9; a level surface stays level.
            p[i] = ((c[i + 1] + c[i - 1] + c[i + W] + c[i - W]) * 0.25f - c[i]) +
                   ((2.0f - v) * c[i] - (1.0f - v) * p[i]);
        }
    // Edges: the three neighbours that exist, with fixed damping.
    auto edge = [&](size_t i, size_t a, size_t b, size_t inner) {
        // Simplifies to the average of the three plus half of c - p, so edges lose half their
        // motion whatever the viscosity.
        p[i] = ((c[a] + c[b] + c[inner]) / 3.0f - c[i]) + (1.5f * c[i] - 0.5f * p[i]);
    };
    const size_t last = static_cast<size_t>(height - 1) * W;
    // Top and bottom rows. The four corners are in neither edge loop and keep the heights they
    // have, though edge cells next to them read them.
    for (int col = 1; col < W - 1; ++col)
    {
        edge(col, col - 1, col + 1, col + W);
        edge(last + col, last + col - 1, last + col + 1, last + col - W);
    }
    for (int row = 1; row < height - 1; ++row)
    {
        size_t first = static_cast<size_t>(row) * W;
        edge(first, first - W, first + W, first + 1);
        // Right edge: for W = 10 and row 2, first is 20, so cell 29 reads 19 above, 39 below and
        // 28 inside.
        edge(first + W - 1, first - 1, first + 2 * W - 1, first + W - 2);
    }
}

void WaterSurface::PlayDropSound(WaveSource& source)
{
    SoundObject* sound = nullptr;
    for (int attempt = 0; attempt < kDropSoundTries; ++attempt)
    {
        int pick = source.Sounds.ChooseIndex();
        if (pick < 0 || static_cast<size_t>(pick) >= source.Sounds.GetCount())
            break;
        // A pick counts as used even if it turns out to be playing, which steers the following
        // tries toward other sounds.
        source.Sounds.AddUse(pick);
        sound = source.Sounds.GetItem(pick);
        if (!sound || !sound->IsPlaying())
            break;
    }
    // If every try found a busy sound, the drop stays silent instead of restarting one.
    if (sound && !sound->IsPlaying())
        sound->PlayBuffer(false);
}

void WaterSurface::DropFromSources()
{
    // The clock and the schedule stay in double: in float a day's seconds
    // swallow the drop interval and the sources would drip at every step.
    const double now = m_ClockTimer.GetTime();
    const int w = m_uWidth, h = m_uHeight;
    for (WaveSource& source : m_WaveSources)
    {
        // A source drops at most once per step; one that is several intervals behind catches up
        // one drop at a time.
        if (!(now > source.dNextDropTime))
            continue;
        // A grid too small for the stamp gets no drops; the source keeps
        // its rhythm so that a later larger grid gets no burst.
        if (w >= kMinDropGrid && h >= kMinDropGrid)
        {
            // For w = 10 this gives 0 to 3, and adding the reach puts the centre at 3 to 6, so the
            // stamp covers columns 0 to 9 at most. The size test above keeps the divisor at 1 or
            // more.
            int x = rand() % (w - 6);
            int y = rand() % (h - 6);
            float amplitude = RandomRange(source.fMinSize, source.fMaxSize);
            AddStamp(m_pCurrent->data(), w, h, x + kStampReach, y + kStampReach, amplitude);
        }
        // Counts from the scheduled time, not from now, so the delay until a step notices the drop
        // does not add up.
        source.dNextDropTime += RandomRange(source.fMinTime, source.fMaxTime);
        if (m_bDropSoundsEnabled && source.Sounds.GetCount() > 0)
            PlayDropSound(source);
    }
}

// Runs one simulation step when it is due. Drops go into the current heights, then the step writes
// the result over the previous ones, so after the call the newest heights are in m_pPrevious until
// the next swap.
void WaterSurface::Update()
{
    // The flag is cleared even if the allocation failed, so a refused grid is not tried again on
    // each frame, only after a setting marks it dirty.
    if (m_bGridDirty)
    {
        InitGrid();
        m_bGridDirty = false;
    }
    // At 30 updates per second a step is due after more than 0.033 seconds; calls before that
    // leave the heights alone.
    if (!(m_StepTimer.GetTime() > 1.0 / m_fUpdatesPerSecond))
        return;
    // Time beyond the interval is dropped, so a slow frame of 0.1 seconds gives one step and not
    // three.
    m_StepTimer.SetTime(0.0f);

    std::swap(m_pCurrent, m_pPrevious);

    const double now = m_ClockTimer.GetTime();
    // If the clock went back or leapt by more than a second, the schedules move with it. With a
    // last time of 100, now 160 and a drop due at 101, it becomes 161; otherwise the source would
    // drop on every step until it caught up.
    const double jump = now - m_dLastClockTime;
    if (jump < 0.0 || jump > 1.0)
        for (WaveSource& source : m_WaveSources)
            source.dNextDropTime += jump;
    m_dLastClockTime = now;

    const size_t cells = static_cast<size_t>(m_uWidth) * m_uHeight;
    // Stops here when the allocation was refused. A grid of zero cells passes, and the size checks
    // in the two calls below handle it.
    if (m_pCurrent->size() != cells || m_pPrevious->size() != cells)
        return;
    DropFromSources();
    StepHeights(m_pCurrent->data(), m_pPrevious->data(), m_uWidth, m_uHeight, m_fViscosity);
}

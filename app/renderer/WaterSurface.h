#pragma once
// The rippling pool of the clockwork scene. A rectangular grid of vertices
// whose heights follow a damped two-buffer wave simulation, excited by
// random drops from a set of wave sources. Every frame the current heights
// become a vertex buffer (position, normal, texture coordinates) and a second
// buffer of tangent frames, drawn with the water material. The caustic pass
// draws the same grid again without the material (DrawGeometry).
//
// Typical use by the application:
//   water->SetMaterial(material); water->SetAnchorCamera(camera);
//   water->BindTuning(tuning, "Water.HighQuality."); water->Prewarm(25, 0.03f);
//   per frame: SetRefractionTexture/SetDepthTexture, SetPosition, UpdateMesh, Draw.
// Main thread only. Release frees everything before the object is deleted.

#include "Engine/BufferManager.h"
#include "Engine/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CRenderStateManager;
class Material;
class SoundObject;
class TuningControl;

// Picks the next of a few items so that the least used one comes first and
// the same item never comes twice in a row while there is another.
class CRandomSelector
{
public:
    // Appends the item with use count 0 and forgets the previous pick.
    void AddItem(SoundObject* item);
    // The next pick (see the water source's drop sounds); -1 stays -1 with
    // no items.
    int ChooseIndex();
    // ChooseIndex, counting the pick as used.
    int ChooseAndCount();
    // The item of ChooseIndex; null when the pick is not valid.
    SoundObject* Choose();

    size_t GetCount() const { return m_Items.size(); }
    SoundObject* GetItem(size_t index) const { return m_Items[index]; }
    int32_t GetUseCount(size_t index) const { return m_UseCounts[index]; }
    void AddUse(size_t index) { ++m_UseCounts[index]; }
    int32_t GetPreviousPick() const { return m_iPreviousPick; }

private:
    std::vector<SoundObject*> m_Items;
    std::vector<int32_t> m_UseCounts;
    int32_t m_iPreviousPick = -1;
    std::vector<int32_t> m_Excluded;
};

// One configured wave: drops of a random size at random intervals.
struct WaveSource
{
    float fMinSize = 0.0f;
    float fMaxSize = 0.0f;
    float fMinTime = 0.0f;
    float fMaxTime = 0.0f;
    double dNextDropTime = 0.0;  // seconds on the surface's clock timer (double: it grows with the run)
    CRandomSelector Sounds;      // not owned
};

// The vertex of the water grid (FVF kWaterFVF, 36 bytes).
struct WaterVertex
{
    float x, y, z;
    float nx, ny, nz;  // not normalised
    float u, v;
    float w;  // second texture coordinate: 1 on inner vertices
};

// The tangent frame of one vertex (FVF kWaterTangentFVF, 24 bytes).
struct WaterTangent
{
    float tx, ty, tz;
    float bx, by, bz;
};

class WaterSurface
{
public:
    // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1)
    static constexpr DWORD kWaterFVF = 0xC0212;
    // D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1)
    static constexpr DWORD kWaterTangentFVF = 0x50200;
    static constexpr UINT kVertexStride = 36;
    static constexpr UINT kTangentStride = 24;
    // The state file's magic number.
    static constexpr uint32_t kStateMagic = 0xFFEEFFEE;

    WaterSurface();
    ~WaterSurface();
    WaterSurface(const WaterSurface&) = delete;
    WaterSurface& operator=(const WaterSurface&) = delete;

    // Frees heights, grid positions, wave sources, per-cell tables and the
    // three buffers.
    void Release();

    // ---- set-up -------------------------------------------------------------
    // Keeps the material, gives it the effect pattern "MoravelWater" with the
    // Diffuse, Environment, Projection and Specular maps (no Bump, no Light)
    // and rebuilds it. Null is kept as "no material".
    void SetMaterial(Material* material);
    Material* GetMaterial() const { return m_pMaterial; }
    // A different camera re-lays the grid at the next step.
    void SetAnchorCamera(Camera* camera);
    Camera* GetAnchorCamera() const { return m_pAnchorCamera; }
    void SetRefractionTexture(IDirect3DBaseTexture9* texture);
    void SetDepthTexture(IDirect3DBaseTexture9* texture);
    void SetEnvironmentTexture(IDirect3DBaseTexture9* texture);
    void SetSpecularTexture(IDirect3DBaseTexture9* texture);
    void SetPlane(float a, float b, float c, float d);
    void SetUpdatesPerSecond(float value) { m_fUpdatesPerSecond = value; }
    void SetViscosity(float value) { m_fViscosity = value; }
    void SetZScale(float value) { m_fZScale = value; }
    void SetNormalScale(float x, float y, float z);
    void SetPosition(float x, float y, float z);
    void SetCellSize(float size);
    void SetExtents(int left, int top, int right, int bottom);
    void SetGridSize(float aspect, int rows);
    // The Extents and the Width/Height/CellSize tuning callbacks.
    void OnExtentsChanged(float left, float top, float right, float bottom);
    void OnSizeChanged(float width, float height, float cellSize);

    // Binds the tuning values under the prefix (a dotted path ending with a
    // dot, e.g. "Water.HighQuality."), then BindWaves.
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    // Creates or updates the wave sources from prefix + "Waves.Number" and
    // "Waves.WaveNN.*"; sources beyond the number are kept.
    void BindWaves(TuningControl& tuning, const std::string& prefix);
    void AddWaveSource(float minSize, float maxSize, float minTime, float maxTime,
                       const std::vector<SoundObject*>& sounds);
    // An index out of range does nothing.
    void SetWaveSource(size_t index, float minSize, float maxSize, float minTime, float maxTime);

    // Runs the simulation ahead: one step per step seconds of clock time
    // while t < duration, without drop sounds.
    void Prewarm(float duration, float step);

    // ---- per frame ----------------------------------------------------------
    // One simulation step when it is due (1 / UpdatesPerSecond after the
    // last one); lays the grid out first when it is dirty.
    void Update();
    // Update, then the vertex and tangent buffers from the current heights.
    void UpdateMesh();
    // Update, then the box and steepest slope (GetMeshBox, GetMaxSlope) of
    // the mesh the next UpdateMesh writes, while the buffers still hold the
    // last one (the caustic pass draws it). False, with nothing done, while
    // the grid or the buffers are to be made again.
    bool StepAhead();
    // Draws the grid with the material's passes.
    void Draw();
    // Stream 0, the indices, the FVF and one indexed triangle list; no
    // material or state changes.
    void DrawGeometry();
    // True when the vertex and index buffers exist (DrawGeometry can draw).
    bool HasGeometry() const { return m_pVertexBuffer && m_pIndexBuffer; }
    bool IsMeshValid() const { return m_bMeshValid; }
    // The box of the grid as last written to the buffers (grid coordinates,
    // before the position) and the largest horizontal length of its vertex
    // normals (their z is 1). False before the first UpdateMesh.
    bool GetMeshBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const;
    float GetMaxSlope() const { return m_fMaxSlope; }
    // The box and slope of the mesh of heights c.
    void MeasureMesh(const std::vector<float>& c);

    // ---- queries ------------------------------------------------------------
    // Six floats: world corners of the whole grid or of the inner area;
    // zeros while the grid is dirty or empty.
    void GetBounds(bool wholeGrid, float out[6]) const;
    // Height (not scaled by ZScale) at a world point; 0 outside the grid.
    float GetHeightAt(const D3DXVECTOR3& point) const;
    // The 7 x 7 drop stamp, scaled by size, centred on the cell under the point.
    void AddDropAt(const D3DXVECTOR3& point, float size);

    // ---- persistence --------------------------------------------------------
    // The binary state file from the path, else resource resourceId of type
    // "CLOCKWATERDATFILE"; false (nothing changed) on a missing or empty
    // file, a missing resource, a wrong magic or a grid of another size.
    bool LoadState(const std::string& path, int resourceId);
    bool SaveState(const std::string& path) const;
    // Raw current + previous heights into the first free name of the format
    // (applied to 1, 2, ...); false when nothing was written.
    bool SaveHeights(const std::string& nameFormat) const;
    // The first storage file matching the pattern with 8 x W x H bytes.
    bool LoadHeights(const std::string& pattern);

    // ---- state for the application and tests --------------------------------
    CLocalTimer& GetClockTimer() { return m_ClockTimer; }
    CLocalTimer& GetStepTimer() { return m_StepTimer; }
    void SetLastClockTime(double t) { m_dLastClockTime = t; }
    double GetLastClockTime() const { return m_dLastClockTime; }
    void SetDropSoundsEnabled(bool on) { m_bDropSoundsEnabled = on; }
    bool GetDropSoundsEnabled() const { return m_bDropSoundsEnabled; }

    uint16_t GetWidth() const { return m_uWidth; }     // total columns W
    uint16_t GetHeight() const { return m_uHeight; }   // total rows H
    uint16_t GetInnerColumns() const { return m_uInnerColumns; }
    uint16_t GetInnerRows() const { return m_uInnerRows; }
    int GetExtentLeft() const { return m_iLeft; }
    int GetExtentTop() const { return m_iTop; }
    int GetExtentRight() const { return m_iRight; }
    int GetExtentBottom() const { return m_iBottom; }
    uint32_t GetVertexCount() const { return m_uVertexCount; }
    uint32_t GetIndexCount() const { return m_uIndexCount; }
    float GetCellSize() const { return m_fCellSize; }
    float GetViscosity() const { return m_fViscosity; }
    float GetZScale() const { return m_fZScale; }
    float GetUpdatesPerSecond() const { return m_fUpdatesPerSecond; }
    const D3DXVECTOR3& GetNormalScale() const { return m_vNormalScale; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    const D3DXPLANE& GetPlane() const { return m_Plane; }
    bool IsGridDirty() const { return m_bGridDirty; }
    bool AreBuffersDirty() const { return m_bBuffersDirty; }
    bool GetStateFlag() const { return m_bStateFlag; }
    void SetStateFlag(bool on) { m_bStateFlag = on; }

    // Heights, row-major (column + row x W). The arrays swap roles at each step.
    std::vector<float>& GetCurrentHeights() { return *m_pCurrent; }
    std::vector<float>& GetPreviousHeights() { return *m_pPrevious; }
    const std::vector<D3DXVECTOR3>& GetGridPositions() const { return m_GridPositions; }
    std::vector<WaveSource>& GetWaveSources() { return m_WaveSources; }

    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedVertexBuffer>& GetTangentBuffer() const { return m_pTangentBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }

    // One wave step of the heights: reads c (current) and p (previous) and
    // writes the new heights into p; the corners stay as they are.
    static void StepHeights(const float* c, float* p, int width, int height, float viscosity);
    // Adds the 7 x 7 drop stamp (amplitude 0.004 x size at weight 6 -
    // dx^2 - dy^2) centred on (column, row), skipping cells outside.
    static void AddStamp(float* heights, int width, int height, int column, int row, float size);

private:
    void InitGrid();
    // The grid's positions and the two height buffers; false (and all three
    // empty) when the memory cannot be had.
    bool AllocateGrid(size_t cells);
    void RecomputeSize();
    void CreateBuffers();
    void FillStaticBuffers();
    void DropFromSources();
    void PlayDropSound(WaveSource& source);
    // The cell (column, row) under a world point; false outside the grid.
    bool FindCell(const D3DXVECTOR3& point, int* column, int* row) const;

    CRenderStateManager* m_pStateManager;
    uint32_t m_uVertexCount = 0;
    uint32_t m_uIndexCount = 0;
    uint16_t m_uWidth = 0;
    uint16_t m_uInnerColumns = 0;
    uint16_t m_uHeight = 0;
    uint16_t m_uInnerRows = 0;
    int m_iLeft = 0;
    int m_iRight = 0;
    int m_iTop = 0;
    int m_iBottom = 0;
    float m_fZScale = 0.0f;

    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_pTangentBuffer;
    uint32_t m_uVertexCapacity = 0;
    uint32_t m_uIndexCapacity = 0;
    uint32_t m_uTangentCapacity = 0;

    // Only the state file reads and writes these: (W - 1) x (H - 1) cells,
    // [column][row].
    std::vector<std::vector<float>> m_CellTable1;
    std::vector<std::vector<float>> m_CellTable2;
    std::vector<std::vector<float>> m_CellTable6;  // six floats per cell
    bool m_bStateFlag = false;

    std::vector<WaveSource> m_WaveSources;
    CLocalTimer m_ClockTimer;
    CLocalTimer m_StepTimer;
    double m_dLastClockTime = 0.0;
    D3DXPLANE m_Plane = D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f);
    float m_fViscosity = 0.0f;
    Camera* m_pAnchorCamera = nullptr;
    std::shared_ptr<std::vector<float>> m_pCurrent;
    std::shared_ptr<std::vector<float>> m_pPrevious;
    std::vector<D3DXVECTOR3> m_GridPositions;
    // What the vertex and tangent buffers were last written from.
    std::vector<float> m_MeshHeights;
    D3DXVECTOR3 m_vMeshNormalScale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fMeshZScale = 0.0f;
    D3DXVECTOR3 m_vMeshMin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vMeshMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bMeshBox = false;
    float m_fMaxSlope = 0.0f;
    D3DXVECTOR3 m_vNormalScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    float m_fUpdatesPerSecond = 10.0f;
    bool m_bDropSoundsEnabled = true;
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Material* m_pMaterial = nullptr;
    IDirect3DBaseTexture9* m_pRefractionTexture = nullptr;
    IDirect3DBaseTexture9* m_pDepthTexture = nullptr;
    IDirect3DBaseTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DBaseTexture9* m_pSpecularTexture = nullptr;
    bool m_bTexturesChanged = true;
    bool m_bBuffersDirty = true;
    bool m_bMeshValid = false;
    bool m_bGridDirty = true;
    // The grid's buffers would not fit 32-bit byte sizes: nothing is made.
    bool m_bGridTooLarge = false;
    float m_fCellSize = 0.0f;
    // Tuning callbacks hold it weakly: they do nothing once the surface is gone.
    std::shared_ptr<WaterSurface*> m_pAliveToken;
};

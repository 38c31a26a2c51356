#pragma once
// The debug overlay: a process-wide collector of debugging graphics.
// Engine code adds coloured world-space lines and shapes, screen-space
// lines and texts, solid triangles and arrows, labels at 3D points, console
// lines, timed texts and value graphs while its own debug switches are on.
// The scene pass calls Reset at the start of every frame.
//
// Only texts added with the immediate flag reach the screen at once;
// everything else is drawn by CDebugInfo::Draw. Colours are float RGBA,
// packed per vertex to A8R8G8B8. Main thread only.
//
// Typical use:
//   CDebugInfo* debug = CDebugInfo::Instance();
//   debug->AddLine(p0, p1, D3DXVECTOR4(1, 0, 0, 1));
//   debug->AddText(10, 10, "text", D3DXVECTOR4(1, 1, 1, 1));

#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"
#include "Engine/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRenderStateManager;

// ---- SimpleMesh: coloured vertices and 32-bit indices in dynamic buffers --

struct SimpleMeshVertex  // world space
{
    float x, y, z;
    DWORD color;
};

struct SimpleMeshVertexRHW  // screen space
{
    float x, y, z, rhw;
    DWORD color;
};

// A growable collection that uploads itself in full on each draw. Buffers
// grow with 20 % headroom and never shrink; Clear keeps the vector storage.
// Render states are the caller's.
template <class Vertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
class SimpleMesh
{
public:
    static constexpr DWORD kFVF = FVF;
    static constexpr D3DPRIMITIVETYPE kPrimitive = Primitive;
    static constexpr int kIndicesPerPrimitive = Primitive == D3DPT_TRIANGLELIST ? 3 : 2;

    SimpleMesh() = default;
    SimpleMesh(const SimpleMesh&) = delete;
    SimpleMesh& operator=(const SimpleMesh&) = delete;

    int AddVertex(const Vertex& vertex)
    {
        m_Vertices.push_back(vertex);
        return static_cast<int>(m_Vertices.size()) - 1;
    }
    void AddIndex(int index) { m_Indices.push_back(static_cast<uint32_t>(index)); }
    void Clear()
    {
        m_Vertices.clear();
        m_Indices.clear();
    }
    int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
    int GetIndexCount() const { return static_cast<int>(m_Indices.size()); }
    int GetVertexCapacity() const { return m_iVertexCapacity; }
    int GetIndexCapacity() const { return m_iIndexCapacity; }
    int GetPrimitiveCount() const { return GetIndexCount() / kIndicesPerPrimitive; }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_Indices; }

    void EnsureCapacity(int vertices, int indices);
    void Upload();
    void Draw();

private:
    std::vector<Vertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    CRenderStateManager* m_pStateManager = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    int m_iVertexCapacity = 0;
    int m_iIndexCapacity = 0;
};

using CDebugLineMesh = SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
using CDebugScreenLineMesh = SimpleMesh<SimpleMeshVertexRHW, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
using CDebugTriangleMesh = SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;

extern template class SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
extern template class SimpleMesh<SimpleMeshVertexRHW, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
extern template class SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;

// ---- the overlay -------------------------------------------------------------

struct CDebugLabel
{
    D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
    std::string m_strText;  // lines separated by "\n"
    D3DXVECTOR4 m_vColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fScale = 1.0f;
};

struct CDebugTimedText
{
    float m_fRemaining = 0.0f;  // seconds
    std::string m_strText;
};

class CDebugInfo
{
public:
    static constexpr int kFormatBufferSize = 2048;

    // The process-wide overlay, made on first call, destroyed at exit.
    static CDebugInfo* Instance();
    // Destroys an overlay; nothing for null.
    static void Delete(CDebugInfo* info);

    // Loads the font from "SmallFont.fnt", else "NewFont.fnt"; when neither
    // loads, logs "CDebugInfo: FAILED to find any fonts" and goes on with
    // the empty font (texts then measure 0 and draw nothing).
    CDebugInfo();
    // The same with other font files, tried in order.
    explicit CDebugInfo(const std::vector<std::string>& fontFiles);
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // ---- world-space lines -------------------------------------------------
    void AddLine(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR4& colour);
    void AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXVECTOR4& colour);
    // Corners +- size / 2 rotated by the matrix (no translation), moved to the centre.
    void AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                const D3DXVECTOR4& colour);
    // Edges 0-1, 1-2, 2-3, 3-0, 4-5, 5-6, 6-7, 7-4, 4-0, 5-1, 6-2, 7-3.
    void AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXVECTOR4& colour);
    void AddGrid(const D3DXVECTOR3& centre, float width, float height, int cellsX, int cellsY,
                 const D3DXVECTOR4& colour);
    void AddCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal, const D3DXVECTOR4& colour);
    void AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR4& colour);
    void AddDiamond(const D3DXVECTOR3& centre, float size, const D3DXVECTOR4& colour);
    void AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                 const D3DXVECTOR4& colour);
    void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length, float radius,
                     bool spokesToTop, bool spokesToBottom, const D3DXVECTOR4& colour, float startAngle = 0.0f);

    // ---- world-space triangles -------------------------------------------------
    void AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR4& colour);
    // Head and shaft of fixed world size; the float is not used.
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float unused, const D3DXVECTOR4& colour);

    // ---- screen space ----------------------------------------------------------
    void AddLine2D(const D3DXVECTOR2& p0, const D3DXVECTOR2& p1, const D3DXVECTOR4& colour);
    void AddGraphValue(const std::string& name, float value);
    void DrawGraph(int x, int y, int width, int height, const std::string& name, float valueScale,
                   const D3DXVECTOR4& labelColour, const D3DXVECTOR4& frameColour);

    // ---- texts (scale 1) ----------------------------------------------------------
    // Immediate: drawn at once through its own batch; otherwise batched
    // for Draw. The float is not used.
    void AddText(unsigned x, unsigned y, const char* text, const D3DXVECTOR4& colour, float unused = 0.0f,
                 bool immediate = false);
    void AddTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text,
                        const D3DXVECTOR4& colour, bool immediate = false);
    int GetTextWidth(const char* text);
    int GetLineHeight() const { return m_Font.GetLineHeight(); }
    void AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXVECTOR4& colour, float scale = 1.0f);

    // ---- console and timed texts ----------------------------------------------------
    void SetConsole(int x, int y, int lineStep);
    // A white line at the console cursor in the overlay batch.
    void ConsoleLine(const char* text);
    void PrintConsole(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool HasConsoleLines() const { return !m_ConsoleLines.empty(); }
    void PrintTimed(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // ---- frame --------------------------------------------------------------------------
    // Empties the meshes, the overlay batch, the labels and the console
    // lines; graphs, timed texts and the other batches stay.
    void Reset();
    // Draws everything inside a render-state save level.
    void Draw();

    // ---- inspection ---------------------------------------------------------------------
    PackedFont& GetFont() { return m_Font; }
    CDebugLineMesh& GetLines() { return m_Lines; }
    CDebugScreenLineMesh& GetScreenLines() { return m_ScreenLines; }
    CDebugTriangleMesh& GetTriangles() { return m_Triangles; }
    CachedText& GetOverlayBatch() { return m_OverlayText; }
    CachedText& GetImmediateBatch() { return m_ImmediateText; }
    CachedText& GetLabelBatch() { return m_LabelText; }
    const std::vector<CDebugLabel>& GetLabels() const { return m_Labels; }
    const std::vector<float>* GetGraph(const std::string& name) const;
    const std::list<std::string>& GetConsoleLines() const { return m_ConsoleLines; }
    const std::vector<CDebugTimedText>& GetTimedTexts() const { return m_TimedTexts; }
    int GetConsoleX() const { return m_iConsoleX; }
    int GetConsoleTop() const { return m_iConsoleTop; }
    int GetConsoleWidth() const { return m_iConsoleWidth; }
    int GetConsoleLineStep() const { return m_iConsoleLineStep; }
    int GetConsoleCursor() const { return m_iConsoleCursor; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    void LoadFont(const std::vector<std::string>& fontFiles);
    void SetupStates();
    void UpdateTimedTexts();
    void DrawLabels();
    void AddLineVertices(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, DWORD colour);

    CRenderStateManager* m_pStateManager = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDebugLineMesh m_Lines;
    CDebugScreenLineMesh m_ScreenLines;
    CDebugTriangleMesh m_Triangles;
    PackedFont m_Font;
    CachedText m_OverlayText;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<CDebugLabel> m_Labels;
    std::map<std::string, std::vector<float>> m_Graphs;
    std::list<std::string> m_ConsoleLines;
    int m_iConsoleX = 0;
    int m_iConsoleTop = 0;
    int m_iConsoleWidth = 0;
    int m_iConsoleLineStep = 0;
    int m_iConsoleCursor = 0;
    std::vector<CDebugTimedText> m_TimedTexts;
    CLocalTimer m_Clock;
};

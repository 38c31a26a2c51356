// Debug drawing of geometry objects: world axes, the bounding box, the name
// label and the meshes' own drawing, queued on the debug overlay.

#include <algorithm>

#include "Engine/DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"

namespace
{
// Queues one part's debug view on the overlay: RenderDebugInfo reads the object's flag bits and
// adds lines and text to CDebugInfo, while GetBoxCorners and PlaceLabel do the arithmetic from
// their parameters alone. The corner order and the edge table share one numbering, so they must
// change together. The label belongs to part 0, whereas axes and box are queued for whichever part
// is passed in. The axis length is a single value shared by all objects.
float g_fDebugAxisLength = 30.0f;
}

// Pairs index the output of GetBoxCorners: four edges round the minimum z face, four round the
// maximum z face, then four joining corner i to corner i + 4.
const int GeomObject::kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

void GeomObject::SetDebugAxisLength(float length)
{
    g_fDebugAxisLength = length;
}

float GeomObject::GetDebugAxisLength()
{
    return g_fDebugAxisLength;
}

// Corners 0 to 3 go round the minimum z face and 4 to 7 repeat the same x/y order at maximum z, so
// corner 6 is (max.x, max.y, max.z). Each corner is transformed on its own, so a rotated object
// gives a rotated box.
void GeomObject::GetBoxCorners(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                               const D3DXMATRIX& world, D3DXVECTOR3 corners[8])
{
    const float z[2] = {boxMin.z, boxMax.z};
    for (int face = 0; face < 2; ++face)
    {
        const D3DXVECTOR3 local[4] = {D3DXVECTOR3(boxMin.x, boxMin.y, z[face]),
                                      D3DXVECTOR3(boxMax.x, boxMin.y, z[face]),
                                      D3DXVECTOR3(boxMax.x, boxMax.y, z[face]),
                                      D3DXVECTOR3(boxMin.x, boxMax.y, z[face])};
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&corners[face * 4 + i], &local[i], &world);
    }
}

GeomObject::SLabelPlacement GeomObject::PlaceLabel(const D3DXVECTOR4& clip, float width,
                                                   float height, uint32_t flags, int textWidth,
                                                   int lineHeight)
{
    SLabelPlacement placement;
    // Writing the test as a negated comparison also turns away a NaN depth, and the check on w
    // protects the divisions below.
    const float depth = clip.z;
    // Behind the eye there is no sensible place for a label.
    if (!(depth > 0.0f) || clip.w == 0.0f)
        return placement;
    // In an 800 by 600 viewport, x/w = 0.5 and y/w = 0.5 give pixel (600, 150); y is flipped
    // because pixel rows grow downwards.
    float x = (clip.x / clip.w * 0.5f + 0.5f) * width;
    float y = (0.5f - clip.y / clip.w * 0.5f) * height;
    // A point on the screen is settled in this block: kDebugLabel gives it a plain label, and
    // kDebugLabelClamped alone gives it none.
    if (x >= 0.0f && x < width && y >= 0.0f && y < height)
    {
        if (flags & kDebugLabel)
        {
            placement.bDraw = true;
            placement.uX = static_cast<unsigned>(x);
            placement.uY = static_cast<unsigned>(y);
        }
        return placement;
    }
    if (!(flags & kDebugLabelClamped))
        return placement;
    x = std::clamp(x, 0.0f, width);
    y = std::clamp(y, 0.0f, height);
    placement.bDraw = true;
    placement.bClamped = true;
    placement.uX = static_cast<unsigned>(x);
    placement.uY = static_cast<unsigned>(y);
    // Alignment becomes 1 on an axis where text starting at the clamped point would run past the
    // viewport. With x = 780, 60 pixels of text and a width of 800, 840 > 800 gives 1.
    placement.fAlignX = x + static_cast<float>(textWidth) > width ? 1.0f : 0.0f;
    placement.fAlignY = y + static_cast<float>(lineHeight) > height ? 1.0f : 0.0f;
    return placement;
}

// RenderPart also calls this for parts it does not draw, so part can lie past the mesh list; only
// the mesh's own drawing needs the index, and it is checked there.
void GeomObject::RenderDebugInfo(unsigned part)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    CRenderStateManager* manager = CRenderStateManager::Instance();

    if ((m_uDebugFlags & kDebugMesh) && part < m_Meshes.size())
        m_Meshes[part]->RenderDebugInfo();

    const D3DXVECTOR3 position(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    if (m_uDebugFlags & kDebugAxes)
    {
        const D3DXVECTOR4 colours[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1),
                                        D3DXVECTOR4(0, 0, 1, 1)};
        for (int axis = 0; axis < 3; ++axis)
        {
            // The matrix rows are the object's axes in world space. Normalizing them keeps a
            // scaled object's axes at the common debug length.
            D3DXVECTOR3 direction(m_matWorld.m[axis][0], m_matWorld.m[axis][1],
                                  m_matWorld.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            debug->AddLine(position, position + direction * g_fDebugAxisLength, colours[axis]);
        }
    }

    if ((m_uDebugFlags & (kDebugLabel | kDebugLabelClamped)) && part == 0)
    {
        D3DVIEWPORT9 viewport = {};
        IDirect3DDevice9* device = manager->GetDevice();
        if (device && SUCCEEDED(device->GetViewport(&viewport)))
        {
            D3DXMATRIX viewProjection;
            D3DXMatrixMultiply(&viewProjection, manager->GetTransform(D3DTS_VIEW),
                               manager->GetTransform(D3DTS_PROJECTION));
            D3DXVECTOR4 clip;
            // The homogeneous result is kept because PlaceLabel needs w for its own checks and
            // divide.
            D3DXVec3Transform(&clip, &position, &viewProjection);
            const std::string& name = GetName();
            const SLabelPlacement label =
                PlaceLabel(clip, static_cast<float>(viewport.Width),
                           static_cast<float>(viewport.Height), m_uDebugFlags,
                           debug->GetTextWidth(name.c_str()), debug->GetLineHeight());
            if (label.bDraw && !label.bClamped)
                debug->AddText(label.uX, label.uY, name.c_str(), D3DXVECTOR4(1, 1, 1, 1));
            else if (label.bDraw)
                debug->AddTextAligned(label.uX, label.uY, label.fAlignX, label.fAlignY,
                                      name.c_str(), D3DXVECTOR4(1, 0.7f, 0.7f, 1));
        }
    }

    // An object without meshes has no box to show.
    if ((m_uDebugFlags & kDebugBox) && m_vLocalBoxMin.x <= m_vLocalBoxMax.x)
    {
        D3DXVECTOR3 corners[8];
        GetBoxCorners(m_vLocalBoxMin, m_vLocalBoxMax, m_matWorld, corners);
        for (const auto& edge : kBoxEdges)
            debug->AddLine(corners[edge[0]], corners[edge[1]], D3DXVECTOR4(1, 1, 1, 1));
    }
}

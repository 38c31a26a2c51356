// The spatial tree of the octree manager: building nodes from the static
// objects' boxes and the per-frame frustum test. Nothing here knows about
// geometry objects; the verdicts go out through the marker.

#include "Engine/OctreeManager.h"

#include "PlaneMath.h"

#include <cfloat>

namespace
{
// For child i: whether it takes the upper half of x, y and z. Octree
// children 0..7 and quadtree children 0..3 share the x and y pattern.
constexpr bool kUpperX[8] = {false, true, false, true, false, true, false, true};
constexpr bool kUpperY[8] = {true, true, false, false, true, true, false, false};
constexpr bool kUpperZ[8] = {true, true, true, true, false, false, false, false};

bool BoxInside(const D3DXVECTOR3& outerMin, const D3DXVECTOR3& outerMax, const D3DXVECTOR3& innerMin,
               const D3DXVECTOR3& innerMax)
{
    // The comparison is inclusive, so a box that touches the outer face still counts as inside,
    // and a flat box lying exactly on a split plane can go to both neighbours.
    return outerMax.x >= innerMax.x && outerMax.y >= innerMax.y && outerMax.z >= innerMax.z &&
           innerMin.x >= outerMin.x && innerMin.y >= outerMin.y && innerMin.z >= outerMin.z;
}

void Half(float lo, float hi, bool upper, float* outLo, float* outHi)
{
    float centre = (lo + hi) * 0.5f;
    *outLo = upper ? centre : lo;
    *outHi = upper ? hi : centre;
}
}  // namespace

OctreeNode::OctreeNode() : m_Corners(8, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) {}

OctreeNode::~OctreeNode()
{
    ReleaseChildren();
}

void OctreeNode::ReleaseChildren()
{
    for (OctreeNode* child : m_Children)
        delete child;
    m_Children.clear();
}

void OctreeNode::ComputeCorners()
{
    const D3DXVECTOR3& a = m_vBoxMin;
    const D3DXVECTOR3& b = m_vBoxMax;
    m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

// Fills this node, then splits it depth more times: an octree with depth 2 has 1 + 8 + 64 = 73
// nodes, empty ones included. Objects taken by a child stay in this node's list too, which lets
// Test settle a whole subtree from one node.
void OctreeNode::Build(const std::vector<StaticObject*>& objects, int32_t type, const OctreeNode* parent,
                       int32_t depth)
{
    m_Objects.clear();
    if (parent)
    {
        // A child takes only boxes that lie wholly in its own. With x from 0 to 100 split at 50,
        // an object from 40 to 60 fits neither half and stays with the parent alone.
        for (StaticObject* object : objects)
            if (BoxInside(m_vBoxMin, m_vBoxMax, object->boxMin, object->boxMax))
                m_Objects.push_back(object);
    }
    else
    {
        m_Objects = objects;
        // Starting from inverted extremes makes the first box replace both corners. With no
        // objects the box stays inverted, and Test skips the node because its list is empty.
        m_vBoxMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        m_vBoxMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        for (const StaticObject* object : objects)
        {
            D3DXVec3Maximize(&m_vBoxMax, &m_vBoxMax, &object->boxMax);
            D3DXVec3Minimize(&m_vBoxMin, &m_vBoxMin, &object->boxMin);
        }
    }
    ComputeCorners();

    ReleaseChildren();
    if (depth == 0)
        return;
    int count = type == OctreeTypeOctree ? 8 : type == OctreeTypeQuadtree ? 4 : 0;
    for (int i = 0; i < count; ++i)
    {
        OctreeNode* child = new OctreeNode;
        D3DXVECTOR3 lo, hi;
        Half(m_vBoxMin.x, m_vBoxMax.x, kUpperX[i], &lo.x, &hi.x);
        Half(m_vBoxMin.y, m_vBoxMax.y, kUpperY[i], &lo.y, &hi.y);
        if (type == OctreeTypeOctree)
            Half(m_vBoxMin.z, m_vBoxMax.z, kUpperZ[i], &lo.z, &hi.z);
        else
        {
            lo.z = m_vBoxMin.z;
            hi.z = m_vBoxMax.z;
        }
        // The child's box must be set before its Build, which reads it when given a parent instead
        // of computing one.
        child->m_vBoxMin = lo;
        child->m_vBoxMax = hi;
        m_Children.push_back(child);
        child->Build(m_Objects, type, this, depth - 1);
    }
}

void OctreeNode::TestVisibility(const D3DXPLANE* planes)
{
    m_bVisible = true;
    m_bFullyInside = false;
    int inside = 0;
    for (int p = 0; p < 6; ++p)
    {
        int insideThisPlane = 0;
        for (const D3DXVECTOR3& corner : m_Corners)
            if (ScenePlaneSide(planes[p], corner) > 0.0f)
                ++insideThisPlane;
        // All eight corners on or behind one plane put the box outside. A box outside the view but
        // not wholly behind a single plane still counts as visible.
        if (insideThisPlane == 0)
        {
            m_bVisible = false;
            break;
        }
        inside += insideThisPlane;
    }
    // Six planes times eight corners gives 48; after the break the sum is at most 5 * 8 = 40.
    if (inside == 48)
        m_bFullyInside = true;
}

void OctreeNode::Test(const D3DXPLANE* planes, CullMarker marker, void* context)
{
    if (m_Objects.empty())
        return;
    TestVisibility(planes);
    if (m_bVisible && !m_bFullyInside)
        for (OctreeNode* child : m_Children)
            child->Test(planes, marker, context);
    // One verdict covers the whole list when the box is wholly in or out. For a partly visible
    // leaf nothing is reported, so its objects keep the flag they had.
    if (m_bFullyInside || !m_bVisible)
        for (StaticObject* object : m_Objects)
            marker(object, !m_bVisible, context);
}

void OctreeNode::RemoveObject(const StaticObject* object)
{
    std::erase(m_Objects, object);
    for (OctreeNode* child : m_Children)
        child->RemoveObject(object);
}

// The object tree: construction and copying, parents and children, the
// per-frame update of world matrices and modifiers, and the tree dumps.

#include "Engine/Object.h"

#include <malloc.h>

#include <new>

#include "Engine/Log.h"
#include "Scene.pb.h"

namespace
{
// Shared by all objects. While it is null, Update leaves billboards with their plain world matrix.
Camera* g_pBillboardCamera = nullptr;

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A pack matrix, row by row; values a short list lacks stay those of the
// identity.
D3DXMATRIX MatrixFromPack(const ScenePack::Matrix& message)
{
    D3DXMATRIX m = Identity();
    int n = message.values_size() < 16 ? message.values_size() : 16;
    // Value 13 lands in m[3][1], the y translation. Values past the sixteenth are ignored.
    for (int i = 0; i < n; ++i)
        m.m[i / 4][i % 4] = message.values(i);
    return m;
}
}  // namespace

// The key lists sit behind shared pointers, so the defaulted copy shares them with its source. A
// change made through one object's pointer shows in the other.
Object::Object()
    : m_matLocal(Identity()),
      m_matWorld(Identity()),
      m_matBlendFrom(Identity()),
      m_AnimTimer(1.0f, 0.0, GetGlobalTimer()),
      m_pKeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pKeyTimes(std::make_shared<std::vector<float>>())
{
}

Object::Object(const std::string& name) : Object()
{
    m_strName = name;
}

Object::Object(const ScenePack::ObjectProperties& props) : Object()
{
    m_strName = props.name();
    // Only the name of the parent is noted here; the link itself is made by AddChild.
    m_strParentName = props.parentname();
    m_bBillboardAxisLocked = true;
    m_fLastEventTime = 0.0f;
    // A prefix test: "bb3_tree" matches, while a name shorter than three characters simply
    // compares unequal.
    if (m_strName.compare(0, 3, "bb3") == 0)
    {
        m_bBillboard = true;
        m_bBillboardUpAxis = true;
    }
    m_uAnimTimeStart = static_cast<uint32_t>(props.animtimestart());
    m_uAnimTimeEnd = static_cast<uint32_t>(props.animtimeend());

    std::vector<int32_t> times;
    std::vector<D3DXMATRIX> matrices;
    times.reserve(props.matrixframe_size());
    matrices.reserve(props.matrixframe_size());
    for (const ScenePack::MatrixFrame& frame : props.matrixframe())
    {
        times.push_back(frame.time());
        matrices.push_back(MatrixFromPack(frame.matrix()));
    }
    // Both lists run in parallel, entry i of one belonging to entry i of the other. They are empty
    // for an object without frames.
    BuildKeys(times, matrices);

    if (props.has_metadata())
    {
        // Broken metadata must not take the scene down: the object keeps no
        // metadata and the load goes on.
        m_Metadata = nlohmann::json::parse(props.metadata(), nullptr, false);
        // With exceptions turned off, a parse error comes back as a discarded value, which is
        // replaced by null below.
        if (m_Metadata.is_discarded())
        {
            LogPrintf("ERROR: object \"%s\" has invalid metadata\n", m_strName.c_str());
            m_Metadata = nullptr;
        }
    }
}

// Memberwise: the copy takes over the parent, child and modifier pointers, but no parent's child
// list gains an entry for it.
Object::Object(const Object& source) = default;
Object& Object::operator=(const Object& source) = default;

// Makes a sibling of the source without its children or modifiers. The parent pointer is already
// copied, so AddChild finds no old entry to remove and appends the new object once. A source
// without a parent gives a copy without one.
Object::Object(const Object& source, const std::string& name) : Object(source)
{
    m_strName = name;
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
    m_PendingModifiers.clear();
    if (source.m_pParent)
        source.m_pParent->AddChild(this);
}

Object::~Object() = default;

// Memory from _aligned_malloc must go back through _aligned_free, so this operator and the
// matching delete have to change together. Derived classes inherit both.
void* Object::operator new(size_t size)
{
    void* p = _aligned_malloc(size, 16);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void Object::operator delete(void* p)
{
    _aligned_free(p);
}

// Points into the translation row of the matrix, so the value changes with the next update; copy
// it to keep it.
D3DXVECTOR3* Object::GetWorldPosition()
{
    return reinterpret_cast<D3DXVECTOR3*>(&m_matWorld._41);
}

// Writing through this pointer leaves the static flag set, and Update then ignores the new
// position. SetLocalPosition clears the flag.
D3DXVECTOR3* Object::GetLocalPosition()
{
    return reinterpret_cast<D3DXVECTOR3*>(&m_matLocal._41);
}

void Object::MakeDynamic()
{
    m_bStatic = false;
    for (Object* child : m_Children)
        child->MakeDynamic();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

bool Object::GetShowDebugInfo()
{
    return m_bShowDebugInfo;
}

void Object::AddChild(Object* child)
{
    if (!child)
        return;
    // A node cannot hang below itself: the update would never end.
    for (Object* o = this; o; o = o->m_pParent)
    {
        if (o == child)
        {
            LogPrintf("ERROR: object \"%s\" cannot become a child of \"%s\"\n",
                      child->m_strName.c_str(), m_strName.c_str());
            return;
        }
    }
    // Leave the old parent first, so that the child is listed once. Adding a child again to the
    // same parent moves it to the end: A, B becomes B, A.
    if (Object* old = child->m_pParent)
    {
        for (auto it = old->m_Children.begin(); it != old->m_Children.end(); ++it)
        {
            if (*it == child)
            {
                old->m_Children.erase(it);
                break;
            }
        }
        old->m_bHasChildren = !old->m_Children.empty();
    }
    // Must come after the removal above, which may have cleared this same flag when the old parent
    // is this object.
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_strParentName = m_strName;
    m_Children.push_back(child);
}

void Object::Update(const D3DXMATRIX* parentWorld)
{
    // A static object keeps its last world matrix even when its parent moves, but UpdateSubtree
    // still visits its children.
    if (m_bStatic)
        return;
    AdvanceAnimation();
    D3DXMatrixMultiply(&m_matWorld, &m_matLocal, parentWorld);
    if (m_bBillboard && g_pBillboardCamera)
        ApplyBillboard();
}

// Expects this object's world matrix to be current, so the caller runs Update on the root first.
// Modifiers run before the children are updated, so a change they make to the world matrix reaches
// the children in the same pass.
void Object::UpdateSubtree()
{
    if (m_bShowDebugInfo)
        DrawDebugInfo();
    // By index: a modifier may add another (to the pending list) while it runs.
    for (size_t i = 0; i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    if (!m_PendingModifiers.empty())
    {
        // Merged only after the loop, so a modifier added during the pass is first applied in the
        // next one.
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
    if (!m_bHasChildren)
        return;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Object* child = m_Children[i];
        child->UpdateMeshAnimation();
        child->Update(&m_matWorld);
        child->UpdateSubtree();
    }
}

// Passes all direct children first, then descends into each. With A holding A1, A1 holding X, and
// B holding B1, the order is A, B, A1, X, B1. The object itself is not passed, and fn must not
// alter the child lists being walked.
void Object::ForEachDescendant(const std::function<void(Object*)>& fn)
{
    for (Object* child : m_Children)
        fn(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(fn);
}

void Object::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_matLocal._41 = position.x;
    m_matLocal._42 = position.y;
    m_matLocal._43 = position.z;
    // Clears the flag of this object alone; static descendants stay where they are unless
    // MakeDynamic is called.
    m_bStatic = false;
}

void Object::SetBillboardCamera(Camera* camera)
{
    g_pBillboardCamera = camera;
}

Camera* Object::GetBillboardCamera()
{
    return g_pBillboardCamera;
}

// The first match wins. A modifier still on the pending list is not found until UpdateSubtree has
// merged it.
ObjectModifier* Object::FindModifier(const std::string& typeName) const
{
    for (ObjectModifier* modifier : m_Modifiers)
        if (modifier->GetTypeName() == typeName)
            return modifier;
    return nullptr;
}

void Object::DumpTree(const std::string& indent)
{
    LogPrintf("%s%s\n", indent.c_str(), m_strName.c_str());
    for (Object* child : m_Children)
        child->DumpTree(indent + "\t");
}

void Object::DumpMatrix(CLog* log, const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        LogPrintf(log, "%f %f %f %f\n", m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
}

// Breadth first, with the output list doubling as the queue. The result is the size of the whole
// list: two earlier entries and a tree of three give 5.
int CollectObjectTree(Object* root, std::vector<Object*>* out)
{
    if (!out)
        return 0;
    if (!root)
        return static_cast<int>(out->size());
    // Walk from the root's own entry, so that entries the caller put there
    // before are neither expanded nor repeated.
    size_t i = out->size();
    out->push_back(root);
    for (; i < out->size(); ++i)
    {
        // Copied out of the list, because the appends below may move its storage.
        Object* node = (*out)[i];
        for (Object* child : node->GetChildren())
            out->push_back(child);
    }
    return static_cast<int>(out->size());
}

// The object tree: world matrices from parents (row vectors), the update
// order of modifiers and children, re-parenting, static objects, copies,
// name-driven flags, metadata and the breadth-first collection.

#include "Engine/Object.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
D3DXMATRIX RotationZ(float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}

// Records the order in which modifiers run and can add another from inside
// its Apply.
struct CRecordingModifier : ObjectModifier
{
    // The log is shared by several modifiers and is not owned here, so it has to outlive each
    // modifier that writes to it.
    CRecordingModifier(std::vector<int>* log, int id) : pLog(log), iId(id) {}
    void Apply(Object* object) override
    {
        pLog->push_back(iId);
        if (pAddDuringApply)
        {
            // The pointer is cleared after use so that the addition happens once; without that,
            // each later pass would queue the same modifier again.
            object->AddPendingModifier(pAddDuringApply);
            pAddDuringApply = nullptr;
        }
    }
    std::vector<int>* pLog;
    int iId;
    ObjectModifier* pAddDuringApply = nullptr;
};

// Writes straight into the world matrix through the reference that GetWorldMatrix returns. With
// row vectors _43 is the z translation, so the object moves by 5 along z while its local matrix
// stays as it was.
struct CMoveModifier : ObjectModifier
{
    void Apply(Object* object) override { object->GetWorldMatrix()._43 += 5.0f; }
    std::string GetTypeName() override { return "Move"; }
};
}  // namespace

TEST(ObjectTree, WorldIsLocalTimesParentWorldInRowVectors)
{
    // Called for its side effect: the first use switches to the testing-mode timer, ahead of the
    // objects made below.
    Clock();
    Object root("SceneRoot"), parent("Parent"), child("Child");
    root.AddChild(&parent);
    parent.AddChild(&child);
    // With row vectors the left factor acts first, so the parent turns and then moves. The other
    // order would turn the offset as well and put the child at (0, 11, 0).
    parent.SetLocalMatrix(RotationZ(D3DX_PI / 2) * Translation(10, 0, 0));
    child.SetLocalMatrix(Translation(1, 0, 0));
    root.SetLocalMatrix(Translation(100, 0, 0));  // the root itself is never Updated

    root.UpdateSubtree();

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The pass starts below the root, so the root's world matrix is still the identity and its
    // local 100 reaches nobody. The child therefore ends at x = 10, not 110.
    EXPECT_TRUE(MatrixNear(root.GetWorldMatrix(), identity));
    // (1,0,0) turned a quarter about z is (0,1,0), then moved by (10,0,0).
    EXPECT_TRUE(VectorNear(*child.GetWorldPosition(), D3DXVECTOR3(10, 1, 0)));
    EXPECT_TRUE(MatrixNear(child.GetWorldMatrix(), child.GetLocalMatrix() * parent.GetWorldMatrix()));
}

TEST(ObjectTree, ModifierChangesAreInheritedByChildren)
{
    Object root("SceneRoot"), parent("Parent"), child("Child");
    root.AddChild(&parent);
    parent.AddChild(&child);
    child.SetLocalMatrix(Translation(1, 0, 0));
    CMoveModifier move;
    // Only the parent carries the modifier. The child can end at z = 5 only if the parent's
    // modifiers run after its own world matrix is built and before the child's is derived from it.
    parent.AddModifier(&move);
    root.UpdateSubtree();
    EXPECT_TRUE(VectorNear(*parent.GetWorldPosition(), D3DXVECTOR3(0, 0, 5)));
    EXPECT_TRUE(VectorNear(*child.GetWorldPosition(), D3DXVECTOR3(1, 0, 5)));
    // The lookup goes by the string from GetTypeName, and a name that no modifier reports gives
    // null.
    EXPECT_EQ(parent.FindModifier("Move"), &move);
    EXPECT_EQ(parent.FindModifier("GearsModifier"), nullptr);
}

TEST(ObjectTree, PendingModifierRunsFromTheNextPassAfterTheOthers)
{
    std::vector<int> log;
    CRecordingModifier first(&log, 1), second(&log, 2), added(&log, 3);
    first.pAddDuringApply = &added;
    Object root("SceneRoot");
    root.AddModifier(&first);
    root.AddModifier(&second);

    root.UpdateSubtree();
    // The third modifier was queued while the first one ran in this pass, yet it is missing from
    // the log. It joins in the second pass, behind the modifiers that were there before it.
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    log.clear();
    root.UpdateSubtree();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(ObjectTree, MovingTheLastChildClearsTheOldParentsFlag)
{
    Object a("A"), b("B"), child("Child");
    a.AddChild(&child);
    EXPECT_TRUE(a.HasChildren());
    EXPECT_EQ(child.GetParentName(), "A");
    // No removal call comes first: AddChild itself takes the child out of the old parent's list.
    // Both ends of the link are checked, since a child left in two lists would be updated under
    // both parents.
    b.AddChild(&child);
    EXPECT_FALSE(a.HasChildren());
    EXPECT_TRUE(a.GetChildren().empty());
    EXPECT_EQ(child.GetParent(), &b);
    EXPECT_EQ(child.GetParentName(), "B");
}

TEST(ObjectTree, ANodeCannotBecomeItsOwnDescendant)
{
    Object a("A"), b("B");
    a.AddChild(&b);
    // Both calls are refused without an exception: the first would close a loop of two nodes, the
    // second a loop of one. The link from b to a made before them stays intact.
    b.AddChild(&a);
    a.AddChild(&a);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), &a);
    EXPECT_TRUE(b.GetChildren().empty());
}

TEST(ObjectTree, StaticObjectKeepsItsWorldWhenItsParentMoves)
{
    Object root("SceneRoot"), parent("Parent"), child("Child");
    root.AddChild(&parent);
    parent.AddChild(&child);
    root.UpdateSubtree();
    // The pass above has already given the child a world position at the origin. That is the value
    // that has to stay, although the parent then moves to (0, 7, 0).
    child.SetStatic(true);
    parent.SetLocalMatrix(Translation(0, 7, 0));
    root.UpdateSubtree();
    EXPECT_TRUE(VectorNear(*child.GetWorldPosition(), D3DXVECTOR3(0, 0, 0)));

    // MakeDynamic reaches the descendants.
    parent.SetStatic(true);
    // The child has been static since the first part of the test, so this one call on the parent
    // has to clear both flags.
    parent.MakeDynamic();
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_FALSE(child.IsStatic());
    // The parent's local matrix still holds the move from before, so the first pass after the
    // release brings the child to y = 7.
    root.UpdateSubtree();
    EXPECT_TRUE(VectorNear(*child.GetWorldPosition(), D3DXVECTOR3(0, 7, 0)));

    // Setting a local position releases a static object by itself, with no call to MakeDynamic.
    child.SetStatic(true);
    child.SetLocalPosition(D3DXVECTOR3(1, 2, 3));
    EXPECT_FALSE(child.IsStatic());
    EXPECT_TRUE(VectorNear(*child.GetLocalPosition(), D3DXVECTOR3(1, 2, 3)));
}

TEST(ObjectTree, ForEachDescendantVisitsChildrenBeforeGrandchildren)
{
    Object r("R"), a("A"), b("B"), a1("A1"), b1("B1");
    r.AddChild(&a);
    r.AddChild(&b);
    a.AddChild(&a1);
    b.AddChild(&b1);
    std::vector<std::string> names;
    // The starting object is not visited: R is missing from the names.
    r.ForEachDescendant([&](Object* o) { names.push_back(o->GetName()); });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A1", "B1"}));
    // The call goes through to an empty std::function, which throws when invoked. R has children
    // here, so there is something to invoke it for.
    EXPECT_THROW(r.ForEachDescendant(std::function<void(Object*)>()), std::bad_function_call);
}

TEST(ObjectTree, CollectObjectTreeIsBreadthFirst)
{
    Object r("R"), a("A"), b("B"), a1("A1"), a2("A2"), b1("B1"), a11("A11");
    r.AddChild(&a);
    r.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    b.AddChild(&b1);
    a1.AddChild(&a11);

    std::vector<Object*> out;
    // Unlike ForEachDescendant, the collection includes the starting object, which makes 7 of one
    // root and six descendants.
    EXPECT_EQ(CollectObjectTree(&r, &out), 7);
    std::vector<std::string> names;
    for (Object* o : out)
        names.push_back(o->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"R", "A", "B", "A1", "A2", "B1", "A11"}));

    // Entries already in the list stay as they are and are not expanded.
    std::vector<Object*> more = {&a};
    // The result is the size of the whole list, not the number added: one entry was there already
    // and b and b1 join it, which gives 3.
    EXPECT_EQ(CollectObjectTree(&b, &more), 3);
    EXPECT_EQ(more, (std::vector<Object*>{&a, &b, &b1}));

    std::vector<Object*> single;
    EXPECT_EQ(CollectObjectTree(&a11, &single), 1);
    // A null root adds nothing and returns the size the list already has, here the 1 left from the
    // call above. A null list gives 0.
    EXPECT_EQ(CollectObjectTree(nullptr, &single), 1);
    EXPECT_EQ(CollectObjectTree(&r, nullptr), 0);
}

TEST(ObjectTree, PackRecordGivesNameParentKeysAndBillboardPrefix)
{
    ScenePack::ObjectProperties props = Props("bb3_Leaf", {0, 33}, {4, 8}, 33);
    props.set_parentname("Stem");
    props.set_animtimestart(5);
    Object o(props);
    EXPECT_EQ(o.GetName(), "bb3_Leaf");
    EXPECT_EQ(o.GetParentName(), "Stem");
    EXPECT_EQ(o.GetAnimTimeStart(), 5u);
    EXPECT_EQ(o.GetAnimTimeEnd(), 33u);
    EXPECT_TRUE(o.IsBillboard());
    EXPECT_TRUE(o.IsBillboardUpAxis());
    EXPECT_TRUE(o.IsBillboardAxisLocked());
    // No update pass has run, so the position comes from construction: it is the first key's x of
    // 4, not the 8 of the key at time 33.
    EXPECT_TRUE(VectorNear(*o.GetLocalPosition(), D3DXVECTOR3(4, 0, 0)));
    EXPECT_TRUE(o.GetMetadata().is_null());

    Object plain(Props("bb_Leaf", {0}, {1}, 0));
    EXPECT_FALSE(plain.IsBillboard());  // "bb_" and "bb2_" are the scene's to read
}

TEST(ObjectTree, MetadataIsParsedAndBrokenMetadataIsDropped)
{
    ScenePack::ObjectProperties props = Props("Thing", {0}, {0}, 0);
    props.set_metadata("{\"sound\": \"tick\", \"volume\": 0.5}");
    Object good(props);
    EXPECT_EQ(good.GetMetadata()["sound"], "tick");
    EXPECT_DOUBLE_EQ(good.GetMetadata()["volume"].get<double>(), 0.5);

    // The same record is used again with a text that breaks off after the colon. The parse failure
    // must not leave the constructor, and the rest of the record, such as the name, still has to
    // arrive.
    props.set_metadata("{\"sound\": ");
    Object bad(props);
    EXPECT_TRUE(bad.GetMetadata().is_null());
    EXPECT_EQ(bad.GetName(), "Thing");
}

TEST(ObjectTree, NamedCopySharesKeysAndHangsUnderTheSourcesParent)
{
    Object parent("Parent");
    Object* source = new Object(Props("Source", {0, 40, 80}, {0, 10, 20}, 80));
    parent.AddChild(source);
    Object grandChild("GrandChild");
    source->AddChild(&grandChild);
    CMoveModifier move;
    source->AddModifier(&move);

    // This constructor links the new object behind the source in the parent's list, but takes over
    // neither the source's children nor its modifiers.
    Object* copy = new Object(*source, "Copy");
    EXPECT_EQ(copy->GetName(), "Copy");
    EXPECT_EQ(copy->GetParent(), &parent);
    EXPECT_TRUE(copy->GetChildren().empty());
    EXPECT_TRUE(copy->GetModifiers().empty());
    EXPECT_EQ(parent.GetChildren(), (std::vector<Object*>{source, copy}));
    // Addresses are compared, not contents: until MakeKeysUnique is called, both objects use the
    // same key storage.
    EXPECT_EQ(&copy->GetKeyMatrices(), &source->GetKeyMatrices());

    copy->MakeKeysUnique();
    EXPECT_NE(&copy->GetKeyMatrices(), &source->GetKeyMatrices());
    // The key is added after the split, so the copy goes to four keys while the source stays at
    // three.
    copy->AddKey(120, Translation(30, 0, 0));
    EXPECT_EQ(copy->GetKeyCount(), 4);
    EXPECT_EQ(source->GetKeyCount(), 3);

    // Objects are 16-byte aligned for the matrix code.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    // Both objects came from new and are deleted by hand, while the parent and the grandchild they
    // were linked to are still alive on the stack.
    delete copy;
    delete source;
}

TEST(ObjectTree, DebugFlagAndDefaults)
{
    Object o;
    EXPECT_EQ(o.GetType(), OBJECT_TYPE_OBJECT);
    EXPECT_FALSE(o.HasGeometry());
    EXPECT_TRUE(o.IsVisible());
    EXPECT_FALSE(o.GetShowDebugInfo());
    EXPECT_TRUE(o.SetShowDebugInfo(true));
    EXPECT_TRUE(o.GetShowDebugInfo());
    EXPECT_TRUE(o.GetFollowsParent());
    EXPECT_FALSE(o.HasAnimation());
}

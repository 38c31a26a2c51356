// Tuning control: access by dotted path, bindings, aliases and change
// announcements.

#include "Engine/TuningControl.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Records every call of the callbacks it hands out.
struct CallLog
{
    // The callback keeps a pointer to this log and its own copy of the name, so the log must stay
    // in place as long as the callback can be called.
    TuningControl::Callback1 One(const std::string& name)
    {
        return [this, name](float v) { calls.push_back(name + "(" + Text(v) + ")"); };
    }
    TuningControl::Callback2 Two(const std::string& name)
    {
        return [this, name](float a, float b) { calls.push_back(name + "(" + Text(a) + "," + Text(b) + ")"); };
    }
    // to_string writes six decimals; the trailing zeros go, then a bare point. 0.5 becomes
    // "0.500000" and then "0.5"; 10 becomes "10.000000", "10." and "10". The point stops the
    // search, so zeros before it are kept.
    static std::string Text(float v)
    {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
        return s;
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
};

// Writes into the same log as the callbacks, which makes the order between them and the handler
// visible.
struct RecordingHandler : TuningControl::CChangeHandler
{
    explicit RecordingHandler(CallLog* log) : m_pLog(log) {}
    void OnChange(const std::string& path, float* value) override
    {
        m_pLog->calls.push_back("handler " + path + "=" + CallLog::Text(*value));
    }
    CallLog* m_pLog;
};

typedef std::vector<std::string> Calls;

class TuningControlTest : public ::testing::Test
{
protected:
    void Load(const char* line) { ASSERT_TRUE(m_Tuning.GetLoader()->ParseLine(line, 2)) << line; }
    // An empty name means the root; any other must belong to an existing branch. Leaves come in
    // the tree's order, which lets a test see the order of creation.
    std::vector<std::string> LeafNames(const std::string& branch)
    {
        std::vector<std::string> names;
        TuningControl::CBranch* b = branch.empty() ? m_Tuning.GetRoot() : m_Tuning.GetRoot()->FindBranch(branch);
        for (const TuningControl::CLeaf& leaf : b->GetLeaves())
            names.push_back(leaf.GetName());
        return names;
    }

    TuningControl m_Tuning;
    CallLog m_Calls;
};
}

// Empty parts are kept, so n dots give n + 1 parts; the empty path has one part, itself empty.
TEST(TuningPaths, SplitAtEveryDot)
{
    EXPECT_EQ((std::vector<std::string>{"Camera", "InterpolationTime"}),
              TuningControl::SplitPath("Camera.InterpolationTime"));
    EXPECT_EQ((std::vector<std::string>{"A", "", "B"}), TuningControl::SplitPath("A..B"));
    EXPECT_EQ((std::vector<std::string>{"", "A", ""}), TuningControl::SplitPath(".A."));
    EXPECT_EQ(std::vector<std::string>{"A"}, TuningControl::SplitPath("A"));
    EXPECT_EQ(std::vector<std::string>{""}, TuningControl::SplitPath(""));
}

TEST_F(TuningControlTest, AccessorsCreateEnableAndMark)
{
    EXPECT_FALSE(m_Tuning.Exists("A.B"));
    EXPECT_FALSE(m_Tuning.Exists("A.B"));  // asking creates nothing
    EXPECT_EQ(nullptr, m_Tuning.GetRoot()->FindBranch("A"));

    // The leading # loads the leaf disabled. FindOrCreate only looks it up; asking for the value's
    // address enables it and marks the value as used.
    Load("#A.B 2");
    TuningControl::CLeaf* leaf = m_Tuning.FindOrCreate("A.B");
    EXPECT_TRUE(leaf->IsDisabled());
    EXPECT_EQ(2.0f, *m_Tuning.GetValueAddress("A.B"));
    EXPECT_FALSE(leaf->IsDisabled());
    EXPECT_TRUE(leaf->PeekValue(0)->IsUsed());

    TuningControl::CLeaf* created = m_Tuning.FindOrCreate("X.Y.Z", true);
    EXPECT_TRUE(created->IsVector());
    EXPECT_EQ(1, created->GetValueCount());
    EXPECT_EQ(0.0f, created->PeekValue(0)->GetFloat());
    EXPECT_EQ(-5, created->GetDescription()->m_iPrecisionExponent);
    EXPECT_FALSE(created->PeekValue(0)->IsUsed());

    std::vector<float*> values = m_Tuning.GetValues("V");
    EXPECT_EQ(1u, values.size());
    EXPECT_TRUE(m_Tuning.FindOrCreate("V")->IsVector());
}

TEST_F(TuningControlTest, GetFloatGivesAMissingLeafItsDefault)
{
    float* value = m_Tuning.GetFloat("Camera.Speed", 0.5f);
    EXPECT_EQ(0.5f, *value);
    TuningControl::CLeaf* leaf = m_Tuning.FindOrCreate("Camera.Speed");
    // The default becomes the current value only. With 0.5 against a loaded value of 0, the tree
    // counts as modified.
    EXPECT_EQ(0.0f, leaf->PeekValue(0)->GetLoadedValue());
    EXPECT_TRUE(m_Tuning.IsModified());
    EXPECT_EQ(value, m_Tuning.GetFloat("Camera.Speed", 3.0f));  // an existing leaf keeps its value
    EXPECT_EQ(0.5f, *value);
}

// Unlike GetValueAddress, GetValue leaves the used mark of an existing leaf alone. The default 1
// applies to B only, since A already has 4.
TEST_F(TuningControlTest, GetValueMarksUsedOnlyWhenItCreates)
{
    Load("A 4");
    TuningControl::CValue* existing = m_Tuning.GetValue("A", 1.0f);
    EXPECT_EQ(4.0f, existing->GetFloat());
    EXPECT_FALSE(existing->IsUsed());
    TuningControl::CValue* created = m_Tuning.GetValue("B", 1.0f);
    EXPECT_EQ(1.0f, created->GetFloat());
    EXPECT_TRUE(created->IsUsed());
}

// Binding calls back at once with the leaf's value, 2. The announcement stores nothing: after
// f(3), CallBindingsFor still gives 2.
TEST_F(TuningControlTest, BindCallsOnceAndThenWithTheAnnouncedValue)
{
    Load("A 2");
    m_Tuning.Bind("A", m_Calls.One("f"));
    EXPECT_EQ(Calls{"f(2)"}, m_Calls.Take());
    m_Tuning.OnValueChanged(3.0f, "A");  // the value passed, not the leaf's
    EXPECT_EQ(Calls{"f(3)"}, m_Calls.Take());
    m_Tuning.OnValueChanged(3.0f, "B");
    EXPECT_TRUE(m_Calls.Take().empty());
    m_Tuning.CallBindingsFor("A");
    EXPECT_EQ(Calls{"f(2)"}, m_Calls.Take());
}

TEST_F(TuningControlTest, BindingOfTwoValues)
{
    Load("A 1");
    Load("B 2");
    m_Tuning.Bind2("A", "B", m_Calls.Two("f"));
    EXPECT_EQ(Calls{"f(1,2)"}, m_Calls.Take());
    *m_Tuning.GetValueAddress("A") = 5.0f;
    m_Tuning.OnValueChanged(9.0f, "B");  // several values are read from the tree
    EXPECT_EQ(Calls{"f(5,2)"}, m_Calls.Take());
    // The binding is entered under both of its paths, so calling all bindings runs it twice.
    m_Tuning.CallBindings();
    EXPECT_EQ((Calls{"f(5,2)", "f(5,2)"}), m_Calls.Take());
}

TEST_F(TuningControlTest, MissingPathsOfABindingAreCreatedLastFirst)
{
    // The weights show which argument holds what: P2 = 1 gives 0 + 10 * 1 + 0 = 10, after the 0 of
    // the first call.
    m_Tuning.Bind3("P1", "P2", "P3", [this](float a, float b, float c) {
        m_Calls.calls.push_back(CallLog::Text(a + 10 * b + 100 * c));
    });
    EXPECT_EQ((std::vector<std::string>{"P3", "P2", "P1"}), LeafNames(""));
    for (const char* p : {"P1", "P2", "P3"})
        EXPECT_TRUE(m_Tuning.FindOrCreate(p)->PeekValue(0)->IsUsed()) << p;
    Load("P2 1");
    m_Tuning.OnValueChanged(0.0f, "P3");
    EXPECT_EQ((Calls{"0", "10"}), m_Calls.Take());
}

TEST_F(TuningControlTest, BindingsOfFourAndFiveValues)
{
    std::vector<float> got;
    m_Tuning.Bind4("A", "B", "C", "D", [&](float a, float b, float c, float d) { got = {a, b, c, d}; });
    m_Tuning.Bind5("A", "B", "C", "D", "E", [&](float a, float b, float c, float d, float e) {
        got = {a, b, c, d, e};
    });
    // The paths are the single letters A to E, set to 1 to 5 in order. A to D are in both
    // bindings, so got ends up with the values of whichever ran last.
    for (int i = 0; i < 5; ++i)
        *m_Tuning.GetValueAddress(std::string(1, static_cast<char>('A' + i))) = static_cast<float>(i + 1);
    m_Tuning.OnValueChanged(0.0f, "D");
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5}), got);
    got.clear();
    m_Tuning.OnValueChanged(0.0f, "A");
    EXPECT_EQ(5u, got.size());  // the five-value binding runs after the four-value one
}

TEST_F(TuningControlTest, ChangeHandlerIsToldFirst)
{
    RecordingHandler handler(&m_Calls);
    m_Tuning.SetChangeHandler(&handler);
    m_Tuning.Bind("A", m_Calls.One("f"));
    m_Calls.Take();
    // The leaf still holds 0, so the 7 the handler sees is the announced value.
    m_Tuning.OnValueChanged(7.0f, "A");
    EXPECT_EQ((Calls{"handler A=7", "f(7)"}), m_Calls.Take());
    // Null switches the handler off. It also keeps m_Tuning from holding the address of a local
    // that ends with the test.
    m_Tuning.SetChangeHandler(nullptr);
    m_Tuning.OnValueChanged(7.0f, "A");
    EXPECT_EQ(Calls{"f(7)"}, m_Calls.Take());
}

TEST_F(TuningControlTest, RemoveBindingsByExpression)
{
    m_Tuning.Bind("Scene.A", m_Calls.One("a"));
    m_Tuning.Bind("Scene.B", m_Calls.One("b"));
    m_Tuning.Bind2("Scene.A", "Other", m_Calls.Two("c"));
    m_Tuning.Bind("XScene.A", m_Calls.One("x"));
    m_Calls.Take();
    // The two-value binding loses its entry under Scene.A but keeps the one under Other, so it
    // runs once. XScene.A stays, because the expression would have to match from its first
    // character.
    m_Tuning.RemoveBindings("Scene\\..*");  // whole paths only
    m_Tuning.CallBindings();
    EXPECT_EQ((Calls{"x(0)", "c(0,0)"}), m_Calls.Take());
    EXPECT_THROW(m_Tuning.RemoveBindings("(unclosed"), std::regex_error);
}

TEST_F(TuningControlTest, CallbacksMayChangeTheBindings)
{
    // Bind runs this callback at once. Each run adds another binding to A and removes those of B
    // while bindings are being called. The test checks that this comes through, not the exact
    // calls.
    m_Tuning.Bind("A", [this](float) {
        m_Tuning.Bind("A", m_Calls.One("inner"));
        m_Tuning.RemoveBindings("B");
    });
    m_Tuning.Bind("B", m_Calls.One("b"));
    m_Calls.Take();
    m_Tuning.OnValueChanged(1.0f, "A");
    m_Tuning.CallBindings();
    EXPECT_FALSE(m_Calls.Take().empty());
}

TEST_F(TuningControlTest, AliasMovesBumpMaterialsToSharedValues)
{
    const std::string path = "Scene.Materials.Bump_Steel_01.Roughness";
    m_Tuning.Bind(path, m_Calls.One("f"));
    m_Tuning.Bind("Scene.Materials.Plain.Roughness", m_Calls.One("plain"));
    m_Calls.Take();

    // The first group is lazy and stops at the next underscore: Bump_Steel_01 gives \1 = Steel,
    // and \2 is Roughness, so the target is BumpMaterials.Steel.Roughness. The Plain path does not
    // match, and its callback is not called.
    m_Tuning.AddBindingAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(Calls{"f(0)"}, m_Calls.Take());
    // FindOrCreate does not enable a leaf, so this check sees the state the alias left.
    EXPECT_TRUE(m_Tuning.FindOrCreate(path)->IsDisabled());
    TuningControl::CLeaf* shared = m_Tuning.FindOrCreate("BumpMaterials.Steel.Roughness");
    EXPECT_FALSE(shared->IsDisabled());
    EXPECT_TRUE(shared->PeekValue(0)->IsUsed());

    m_Tuning.OnValueChanged(0.5f, "BumpMaterials.Steel.Roughness");
    EXPECT_EQ(Calls{"f(0.5)"}, m_Calls.Take());
    m_Tuning.OnValueChanged(0.5f, path);
    EXPECT_TRUE(m_Calls.Take().empty());
}

TEST_F(TuningControlTest, AliasCallsMovedCallbacksWithTheTargetValue)
{
    Load("Shared.X 4");
    m_Tuning.Bind("Obj1.X", m_Calls.One("a"));
    m_Tuning.Bind("Obj2.X", m_Calls.One("b"));
    m_Tuning.Bind("Shared.X", m_Calls.One("s"));
    m_Calls.Take();
    // In the replacement & stands for the whole match and \1 for its group. \9 has no group and
    // the last backslash nothing after it, so both add nothing: Obj1.X becomes Shared.Obj1.X.X.
    m_Tuning.AddBindingAlias("Obj[0-9]\\.(X)", "Shared.&.\\1\\9\\");
    EXPECT_EQ((Calls{"a(0)", "b(0)"}), m_Calls.Take());  // "Shared.Obj1.X.X" etc. were created
    // Both moved callbacks join the one already on Shared.X, and all three are called with its 4,
    // the old one first.
    m_Tuning.AddBindingAlias("Shared\\.Obj.\\.X\\.X", "Shared.X");
    EXPECT_EQ((Calls{"s(4)", "a(4)", "b(4)"}), m_Calls.Take());
    m_Tuning.OnValueChanged(1.0f, "Shared.X");
    EXPECT_EQ((Calls{"s(1)", "a(1)", "b(1)"}), m_Calls.Take());
}

TEST(TuningAliases, AliasOntoTheSamePathOrNothingLeavesItAlone)
{
    // The first two give A.B again, the last two an empty path. Either way no callback runs, the
    // leaf stays enabled and the binding keeps its path.
    const std::pair<const char*, const char*> aliases[] = {
        {"(.*)", "\\1"}, {"A\\.B", "&"}, {"A\\.(B)", "\\7"}, {"A\\.(B)", "\\"},
    };
    for (const auto& [expression, replacement] : aliases)
    {
        TuningControl tuning;
        CallLog calls;
        tuning.Bind("A.B", calls.One("f"));
        calls.Take();
        tuning.AddBindingAlias(expression, replacement);
        EXPECT_TRUE(calls.Take().empty()) << expression;
        EXPECT_FALSE(tuning.FindOrCreate("A.B")->IsDisabled()) << expression;
        tuning.OnValueChanged(2.0f, "A.B");
        EXPECT_EQ(Calls{"f(2)"}, calls.Take()) << expression;
    }
    TuningControl tuning;
    EXPECT_THROW(tuning.AddBindingAlias("[", "x"), std::regex_error);
}

TEST_F(TuningControlTest, CursorFollowsRowsAndPaths)
{
    Load("A.B 1");
    Load("A.C 2");
    Load("D 3");
    for (const char* p : {"A.B", "A.C", "D"})
        m_Tuning.GetValueAddress(p);
    m_Tuning.GetRoot()->SetOpen(true);
    m_Tuning.MoveCursor(0);
    EXPECT_EQ(0, m_Tuning.GetCursorRow());
    EXPECT_EQ(m_Tuning.GetRoot(), m_Tuning.GetCurrentNode());
    EXPECT_TRUE(m_Tuning.GetRoot()->IsActive());

    // With A open the rows are 0 root, 1 A, 2 A.B, 3 A.C and 4 D. Index -1 means the leaf's own
    // row, not one of its values.
    m_Tuning.SetCursorPath({"A", "C"}, -1);
    EXPECT_EQ(3, m_Tuning.GetCursorRow());
    EXPECT_EQ("A.C", m_Tuning.GetCurrentPath());
    EXPECT_TRUE(m_Tuning.FindOrCreate("A.C")->IsActive());
    EXPECT_FALSE(m_Tuning.GetRoot()->IsActive());

    m_Tuning.MoveCursor(100);
    EXPECT_EQ(4, m_Tuning.GetCursorRow());
    EXPECT_EQ("D", m_Tuning.GetCurrentPath());
    // The smallest int, written this way because 2147483648 does not fit an int. The cursor stops
    // at row 0, as it stopped at the last row for 100.
    m_Tuning.MoveCursor(-2147483647 - 1);
    EXPECT_EQ(0, m_Tuning.GetCursorRow());

    m_Tuning.FindOrCreate("A.C")->Disable();
    m_Tuning.SetCursorPath({"A", "C"}, -1);  // hidden: the first row
    EXPECT_EQ(0, m_Tuning.GetCursorRow());
}

// The tuning tree: values, their descriptions, the marks that decide how a
// leaf is written back, editing of elements, rows, and stable addresses.

#include "Engine/TuningControl.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
typedef TuningControl::CDescription CDescription;

// Only type and precision are filled in; step, range and labels keep the defaults of CDescription.
// The exponents are powers of ten, so a precision of -3 means 0.001.
CDescription MakeDescription(int type, int precision = -5)
{
    CDescription d;
    d.m_iType = type;
    d.m_iPrecisionExponent = precision;
    return d;
}

// A leaf of its own, filled like a committed one.
struct LeafFixture
{
    // The leaf belongs to no tree. Set makes the given values the loaded ones too, which is why a
    // fresh fixture counts as unmodified.
    explicit LeafFixture(const CDescription& d, std::vector<float> values = {0.0f}) : leaf("L")
    {
        leaf.Set(d, values);
    }
    // The pointer is dereferenced unchecked, so the index must name an existing element.
    TuningControl::CValue& Value(int i = 0) { return *leaf.GetValueAt(i); }

    TuningControl::CLeaf leaf;
};
}

// The same negative exponents go through Normalize under each type. The default type keeps -2 and
// -3, and an int raises both to 0, since it has no decimals to step or compare by.
TEST(TuningDescription, NormaliseRaisesIntAndFixesBool)
{
    CDescription d;
    d.m_iStepExponent = -2;
    d.m_iPrecisionExponent = -3;
    CDescription f = d;
    f.Normalize();
    EXPECT_EQ(-2, f.m_iStepExponent);
    EXPECT_EQ(-3, f.m_iPrecisionExponent);

    d.m_iType = CDescription::TYPE_INT;
    CDescription i = d;
    i.Normalize();
    EXPECT_EQ(0, i.m_iStepExponent);
    EXPECT_EQ(0, i.m_iPrecisionExponent);

    // A bool gets 0 for both exponents even when they are positive: 3 and 2 are pulled down, where
    // the int case above only shows negative ones being raised.
    d.m_iType = CDescription::TYPE_BOOL;
    d.m_iStepExponent = 3;
    d.m_iPrecisionExponent = 2;
    d.Normalize();
    EXPECT_EQ(0, d.m_iStepExponent);
    EXPECT_EQ(0, d.m_iPrecisionExponent);
}

// Setting a bool stores exactly 0.0 or 1.0. The sign plays no part and there is a small tolerance
// around zero: 0.5 and -3.0 count as true, while 0.00000000005 is near enough to zero to be false.
TEST(TuningValue, BoolValuesSnapAndShowAsWords)
{
    LeafFixture f(MakeDescription(CDescription::TYPE_BOOL));
    f.Value().SetValue(0.5f);
    EXPECT_EQ(1.0f, f.Value().GetFloat());
    EXPECT_EQ("true", f.Value().GetText());
    f.Value().SetValue(0.00000000005f);
    EXPECT_EQ(0.0f, f.Value().GetFloat());
    EXPECT_EQ("false", f.Value().GetText());
    f.Value().SetValue(-3.0f);
    EXPECT_TRUE(f.Value().GetBool());
}

// The stored float is not rounded; only the text and GetInt cut it. So 2.7 shows as 2, one step
// makes it 3.7, and that shows as 3. The cut goes towards zero, which is why -2.7 gives -2 and not
// -3.
TEST(TuningValue, IntValuesTruncateButKeepTheirFraction)
{
    LeafFixture f(MakeDescription(CDescription::TYPE_INT), {2.7f});
    EXPECT_EQ("2", f.Value().GetText());
    EXPECT_EQ(2, f.Value().GetInt());
    f.leaf.Step(0, 1);
    EXPECT_FLOAT_EQ(3.7f, f.Value().GetFloat());
    EXPECT_EQ("3", f.Value().GetText());
    f.Value().SetValue(-2.7f);
    EXPECT_EQ("-2", f.Value().GetText());
    f.Value().SetValue(1e30f);  // saturates instead of overflowing
    EXPECT_EQ(2147483647, f.Value().GetInt());
}

// Text has ten decimals, so the float nearest to 0.79 shows its error as 0.7900000215. SetValue
// clamps to the range: 3.0 becomes 1.0 and -3.0 becomes 0.0.
TEST(TuningValue, FloatTextAndRange)
{
    CDescription d;
    d.m_bHasMinimum = true;
    d.m_fMinimum = 0.0f;
    d.m_bHasMaximum = true;
    d.m_fMaximum = 1.0f;
    LeafFixture f(d, {0.79f});
    EXPECT_EQ("0.7900000215", f.Value().GetText());
    f.Value().SetValue(3.0f);
    EXPECT_EQ(1.0f, f.Value().GetFloat());
    f.Value().SetValue(-3.0f);
    EXPECT_EQ(0.0f, f.Value().GetFloat());

    // A maximum below the minimum wins for every value.
    d.m_fMinimum = 5.0f;
    d.m_fMaximum = 2.0f;
    // The new range arrives on a leaf that already holds a value. Each pass sets a value before
    // reading, so the test does not depend on whether SetDescription clamps the old one.
    f.leaf.SetDescription(d);
    for (float v : {-10.0f, 3.0f, 10.0f})
    {
        f.Value().SetValue(v);
        EXPECT_EQ(2.0f, f.Value().GetFloat()) << v;
    }
}

// One step is ten to the step exponent, here 0.1, and is added to the value as it is. 0.25 goes to
// 0.35, not to a multiple of 0.1, and three steps back give 0.05.
TEST(TuningValue, StepsAddWholeStepsWithoutSnapping)
{
    CDescription d;
    d.m_iStepExponent = -1;
    LeafFixture f(d, {0.25f});
    f.leaf.Step(0, 1);
    EXPECT_NEAR(0.35f, f.Value().GetFloat(), 1e-6);
    f.leaf.Step(0, -3);
    EXPECT_NEAR(0.05f, f.Value().GetFloat(), 1e-6);
    // The argument is added to the exponent and does not replace it: -1 + 2 = 1, so the next step
    // is 10 and 0.05 becomes 10.05. An exponent of 2 would have given 100.05.
    f.leaf.ChangeStepExponent(2);
    f.leaf.Step(0, 1);
    EXPECT_NEAR(10.05f, f.Value().GetFloat(), 1e-5);
}

// With precision -3, 1.3304 is 0.0004 away from the label value 1.33 and still matches; 1.3306 is
// 0.0006 away and does not. FindLabel returns the index in m_Labels, or -1 when nothing matches.
TEST(TuningValue, LabelsMatchWithinThePrecision)
{
    CDescription d = MakeDescription(CDescription::TYPE_FLOAT, -3);
    d.m_Labels = {{"AR_4_3", 1.33f}, {"AR_5_4", 1.25f}};
    LeafFixture f(d, {1.3304f});
    EXPECT_EQ(0, f.Value().FindLabel());
    EXPECT_TRUE(f.Value().IsShowLabel());  // a matching label is shown at once
    EXPECT_EQ("AR_4_3", f.Value().GetText());
    f.Value().SetValue(1.3306f);
    EXPECT_EQ(-1, f.Value().FindLabel());
    // Losing the match does not switch the label display off. The placeholder stays until
    // SetShowLabel(false) brings the number back.
    EXPECT_EQ("--Undefined--", f.Value().GetText());
    f.Value().SetShowLabel(false);
    EXPECT_EQ("1.3306000233", f.Value().GetText());
}

// While labels are shown, Step moves by list position and not by the step exponent. One back from
// index 0 wraps to index 2 (3.0), and one forward from there wraps to index 0 (1.0).
TEST(TuningValue, StepsThroughLabelsRoundTheList)
{
    CDescription d;
    d.m_Labels = {{"One", 1.0f}, {"Two", 2.0f}, {"Three", 3.0f}};
    LeafFixture f(d, {1.0f});
    ASSERT_TRUE(f.Value().IsShowLabel());
    f.leaf.Step(0, -1);
    EXPECT_EQ(3.0f, f.Value().GetFloat());
    f.leaf.Step(0, 1);
    EXPECT_EQ(1.0f, f.Value().GetFloat());

    f.Value().SetValue(7.0f);  // no label matches
    // A step forward from an unmatched value lands on the first label, so 7.0 becomes 1.0.
    f.leaf.Step(0, 1);
    EXPECT_EQ(1.0f, f.Value().GetFloat());

    // Without labels the display cannot be switched on.
    LeafFixture plain(CDescription(), {1.0f});
    // The false result tells the caller that the display stayed on numbers.
    EXPECT_FALSE(plain.leaf.SetShowLabel(0, true));
}

// Typed characters collect in an edit text that GetText shows in place of the value. ParseEditText
// applies the leading number, empties the text, and returns true only if the whole text was a
// number.
TEST(TuningValue, EditTextIsAppliedAsANumber)
{
    LeafFixture f(CDescription(), {4.0f});
    EXPECT_FALSE(f.Value().ParseEditText());  // nothing typed: nothing happens
    EXPECT_EQ(4.0f, f.Value().GetFloat());

    for (char c : std::string("1.5x"))
        f.Value().AppendEditChar(c);
    EXPECT_EQ("1.5x", f.Value().GetText());
    // The trailing x makes the result false, yet the 1.5 in front of it is still stored. A false
    // result therefore does not mean that the value is unchanged.
    EXPECT_FALSE(f.Value().ParseEditText());
    EXPECT_EQ(1.5f, f.Value().GetFloat());
    EXPECT_EQ("", f.Value().GetEditText());

    // A leading blank, a sign and an exponent are all accepted: -2e1 is -20.
    for (char c : std::string(" -2e1"))
        f.Value().AppendEditChar(c);
    EXPECT_TRUE(f.Value().ParseEditText());
    EXPECT_EQ(-20.0f, f.Value().GetFloat());

    // A lone minus sign holds no number at all, so this time the value stays as it was.
    f.Value().AppendEditChar('-');
    EXPECT_FALSE(f.Value().ParseEditText());
    EXPECT_EQ(-20.0f, f.Value().GetFloat());
}

// The comparison has a tolerance. 1.0f + 1e-7f is a different float from 1.0f, the next one up,
// but still counts as unmodified; a difference of 0.001 does not.
TEST(TuningValue, ModifiedAgainstTheLoadedValue)
{
    LeafFixture f(CDescription(), {1.0f});
    EXPECT_FALSE(f.Value().IsModified());
    f.Value().SetValue(1.0f + 1e-7f);
    EXPECT_FALSE(f.Value().IsModified());
    f.Value().SetValue(1.001f);
    EXPECT_TRUE(f.Value().IsModified());
    EXPECT_TRUE(f.leaf.IsModified());
    f.leaf.SetFilterMatch(false);  // leaves the filter hides do not count
    EXPECT_FALSE(f.leaf.IsModified());
}

// The capture starts after the fixture is built, so it holds just what GetText logs for the
// unknown type. GetText has to run before Text is read.
TEST(TuningValue, UnknownTypeShowsNothingAndIsLogged)
{
    LeafFixture f(MakeDescription(7), {1.0f});
    CLogCapture log;
    EXPECT_EQ("", f.Value().GetText());
    EXPECT_NE(std::string::npos, log.Text().find(", line 501\n")) << log.Text();
    // A find result of 0 means the message opens the captured text, with nothing logged ahead of
    // it.
    EXPECT_EQ(0u, log.Text().find("Error in ")) << log.Text();
}

// InsertElement puts a 0.0 behind the index given, so -1 means the front and the last index
// appends. RemoveElement refuses to empty the leaf, which keeps element 0 available to its users.
TEST(TuningLeaf, ElementsAreInsertedAndRemoved)
{
    CDescription d;
    d.m_bVector = true;
    LeafFixture f(d, {5.0f});
    f.leaf.RemoveElement(0);  // the last value stays
    ASSERT_EQ(1, f.leaf.GetValueCount());
    EXPECT_EQ(5.0f, f.leaf.PeekValue(0)->GetFloat());

    f.leaf.InsertElement(-1);  // in front
    EXPECT_EQ((std::vector<float>{0.0f, 5.0f}), f.leaf.GetValues());
    f.leaf.InsertElement(1);  // after the last
    f.Value(2).SetValue(7.0f);
    EXPECT_EQ((std::vector<float>{0.0f, 5.0f, 7.0f}), f.leaf.GetValues());
    f.leaf.RemoveElement(1);
    EXPECT_EQ((std::vector<float>{0.0f, 7.0f}), f.leaf.GetValues());
    // The leaf has two values here, so 5 and -1 are both out of range. For RemoveElement, -1 has
    // no special meaning as it has for InsertElement.
    f.leaf.InsertElement(5);  // outside the values: nothing
    f.leaf.RemoveElement(-1);
    EXPECT_EQ(2, f.leaf.GetValueCount());
}

// A line starting with # is a leaf written as disabled. Parsing without the # is not enough to
// lose it: A.B was loaded plain and is still written with #, because no code has taken its value.
TEST(TuningLeaf, WrittenDisabledUntilProgramCodeAsks)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.B 1", 2));
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("#A.C 2", 2));
    EXPECT_EQ("#A.B 1.0000000000\n#A.C 2.0000000000\n", WriteTree(*tuning.GetRoot()));

    TuningControl::CLeaf* c = tuning.FindOrCreate("A.C");
    EXPECT_TRUE(c->IsDisabled());  // finding does not enable
    // Being enabled and being used are separate marks. GetFirstValue sets the first one only, so
    // the written line keeps its #.
    c->GetFirstValue();
    EXPECT_FALSE(c->IsDisabled());  // an accessor does, but marks nothing used
    EXPECT_EQ("#A.B 1.0000000000\n#A.C 2.0000000000\n", WriteTree(*tuning.GetRoot()));

    // Handing out an address marks the value used, and from then on the line is written plain.
    c->GetValueAddress();
    tuning.GetValueAddress("A.B");
    EXPECT_EQ("A.B 1.0000000000\nA.C 2.0000000000\n", WriteTree(*tuning.GetRoot()));

    // Disable brings the # back although the address was handed out earlier.
    c->Disable();
    EXPECT_EQ("A.B 1.0000000000\n#A.C 2.0000000000\n", WriteTree(*tuning.GetRoot()));
}

// The second commit finds the existing leaf and refills it. Nothing of the first one survives but
// the object and its storage: the step exponent is no longer -2, the used mark is gone and the
// loaded value is 3.
TEST(TuningLeaf, CommittingAgainReplacesDescriptionAndValues)
{
    TuningControl tuning;
    CDescription d;
    d.m_iStepExponent = -2;
    TuningControl::CommitLeaf(tuning.GetRoot(), {"A", "B"}, d, {1.0f});
    TuningControl::CLeaf* leaf = tuning.FindOrCreate("A.B");
    float* address = leaf->GetValueAddress();
    *address = 9.0f;
    ASSERT_TRUE(leaf->PeekValue(0)->IsUsed());

    TuningControl::CommitLeaf(tuning.GetRoot(), {"A", "B"}, MakeDescription(CDescription::TYPE_INT), {3.0f});
    EXPECT_EQ(leaf, tuning.FindOrCreate("A.B"));
    EXPECT_EQ(0, leaf->GetDescription()->m_iStepExponent);
    EXPECT_EQ(CDescription::TYPE_INT, leaf->GetDescription()->m_iType);
    EXPECT_FALSE(leaf->PeekValue(0)->IsUsed());
    EXPECT_EQ(3.0f, leaf->PeekValue(0)->GetLoadedValue());
    // The 9.0 written through the pointer is overwritten by the commit, and the old pointer reads
    // the new value.
    EXPECT_EQ(3.0f, *address);  // the same storage
}

// Callers keep the raw pointers, so neither new nodes nor a reload may move a value. Asking for an
// unknown path creates it with at least one element, which elements[0] relies on further down.
TEST(TuningLeaf, AddressesStayValidWhileTheTreeGrowsAndReloads)
{
    TuningControl tuning;
    float* first = tuning.GetValueAddress("Camera.InterpolationTime");
    std::vector<float*> elements = tuning.GetValues("Water.Waves");
    // Both kinds of growth are forced: 500 more leaves in the branch that holds the first pointer,
    // and 500 more branches under the root.
    for (int i = 0; i < 500; ++i)
    {
        tuning.GetValueAddress("Camera.Leaf" + std::to_string(i));
        tuning.GetValueAddress("Branch" + std::to_string(i) + ".Leaf");
    }
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("Camera.InterpolationTime 15", 2));
    EXPECT_EQ(15.0f, *first);
    EXPECT_EQ(first, tuning.GetValueAddress("Camera.InterpolationTime"));

    // A vector leaf loaded again with more and then fewer values keeps the
    // storage of its elements.
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("Water.Waves[] 1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20", 2));
    std::vector<float*> many = tuning.GetValues("Water.Waves");
    ASSERT_EQ(20u, many.size());
    EXPECT_EQ(elements[0], many[0]);
    // Going from 20 values to 1 changes the count that GetValues reports, but releases no storage.
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("Water.Waves[] 7", 2));
    EXPECT_EQ(7.0f, *many[0]);
    *many[19] = 1.0f;  // out of use, but still owned memory
    EXPECT_EQ(1u, tuning.GetValues("Water.Waves").size());
}

// A branch without an enabled leaf below it counts as disabled and takes no rows. The root is the
// exception: it is visible even while it holds nothing but an empty branch.
TEST(TuningBranch, DisabledVisibleAndOrder)
{
    TuningControl tuning;
    TuningControl::CBranch* root = tuning.GetRoot();
    EXPECT_FALSE(root->IsDisabled());
    TuningControl::CBranch* empty = root->AddBranch("Empty");
    EXPECT_TRUE(empty->IsDisabled());
    EXPECT_FALSE(empty->IsVisible());
    EXPECT_TRUE(root->IsVisible());

    ASSERT_TRUE(tuning.GetLoader()->ParseLine("#Hidden.X 1", 2));
    EXPECT_FALSE(root->FindBranch("Hidden")->IsVisible());
    EXPECT_EQ(0, root->FindBranch("Hidden")->GetRowCount());
    tuning.GetValueAddress("Hidden.X");
    EXPECT_TRUE(root->FindBranch("Hidden")->IsVisible());

    // A leaf A.B and a branch A.B side by side: the branch's lines first.
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.B 1", 2));
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.B.C 2", 2));
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.A 3", 2));
    // Names are written relative to the node passed in, so the prefix A. is missing. B comes
    // before A because leaves keep the order in which they were added.
    std::string written = WriteTree(*root->FindBranch("A"));
    EXPECT_EQ("#B.C 2.0000000000\n#B 1.0000000000\n#A 3.0000000000\n", written);

    root->FindBranch("A")->Disable();
    EXPECT_TRUE(root->FindBranch("A")->IsDisabled());
    EXPECT_TRUE(root->FindBranch("A")->FindBranch("B")->IsDisabled());
}

// The row count is what an editor would list: one row per visible node, plus the contents of open
// ones. The values are fetched first because a leaf that stays disabled would take no row.
TEST(TuningBranch, RowsOfAnOpenVectorLeaf)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.V[] 1;2;3", 2));
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.S 1", 2));
    tuning.GetValues("A.V");
    tuning.GetValueAddress("A.S");
    TuningControl::CBranch* root = tuning.GetRoot();
    root->SetOpen(true);
    EXPECT_EQ(2, root->GetRowCount());  // the root and the closed branch A
    root->FindBranch("A")->SetOpen(true);
    TuningControl::CLeaf* v = tuning.FindOrCreate("A.V");
    EXPECT_EQ(1, v->GetRowCount());
    v->SetOpen(true);
    // The open vector has its own row and three element rows, 4 in all. The root then counts
    // itself, A, those 4 and A.S, which makes 7.
    EXPECT_EQ(4, v->GetRowCount());
    EXPECT_EQ(7, root->GetRowCount());

    // Index -1 marks the row of a node itself. A.V has such a row and then elements 0 to 2 on rows
    // 3 to 5, while A.S shows its single value on its own row and so reports index 0.
    const struct
    {
        int row;
        const char* path;
        int index;
    } rows[] = {{0, "", -1}, {1, "A", -1}, {2, "A.V", -1}, {3, "A.V", 0}, {5, "A.V", 2}, {6, "A.S", 0}};
    for (const auto& r : rows)
    {
        TuningControl::CRowRef ref = root->GetRow(r.row, std::string());
        ASSERT_NE(nullptr, ref.m_pNode) << r.row;
        EXPECT_EQ(r.path, ref.m_strPath) << r.row;
        EXPECT_EQ(r.index, ref.m_iIndex) << r.row;
    }
    // Rows run from 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(nullptr, root->GetRow(7, std::string()).m_pNode);
    EXPECT_EQ(nullptr, root->GetRow(-1, std::string()).m_pNode);

    // FindRow is the reverse of GetRow: A.V is on row 2, and its element 2 is at 2 + 1 + 2 = 5.
    EXPECT_EQ(5, root->FindRow({"A", "V"}, 2));
    EXPECT_EQ(2, root->FindRow({"A", "V"}, -1));
    EXPECT_EQ(6, root->FindRow({"A", "S"}, -1));
    EXPECT_EQ(1, root->FindRow({"A", "Missing"}, -1));  // the deepest existing branch
    v->Disable();
    // The result must be negative. A hidden leaf has no row, and unlike a missing name it does not
    // fall back to its branch.
    EXPECT_GT(0, root->FindRow({"A", "V"}, -1));
}

// A branch has its own open flag and a path mark, and IsOpen is true for either, or for a path
// mark further down.
TEST(TuningBranch, OpenFlagsAndPathOpenMarks)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.GetLoader()->ParseLine("A.B.C 1", 2));
    TuningControl::CBranch* a = tuning.GetRoot()->FindBranch("A");
    TuningControl::CBranch* b = a->FindBranch("B");
    b->SetPathOpen(true);
    EXPECT_TRUE(a->IsOpen());  // a mark below opens the way down
    EXPECT_TRUE(b->IsOpen());
    a->SetOpen(false);  // and setting the flag clears the marks below
    EXPECT_FALSE(b->IsPathOpen());
    EXPECT_FALSE(a->IsOpen());

    // The node it is called on is left out; everything below is opened, leaves included.
    tuning.GetRoot()->SetOpenRecursive(true);
    EXPECT_TRUE(a->IsOpen());
    EXPECT_TRUE(b->IsOpen());
    EXPECT_TRUE(tuning.FindOrCreate("A.B.C")->IsOpen());
    EXPECT_FALSE(tuning.GetRoot()->IsOpen());  // the root keeps its state
}

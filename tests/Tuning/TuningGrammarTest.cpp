// The tuning-file grammar, line by line: what is accepted, what the line
// leaves in the tree (as the tree writes it back) and what is logged.

#include "Engine/TuningControl.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Logged once for each value after the first: "1;2;3" without [] gives it twice, and the last
// value, 3, is the one that stays.
const char* const kVectorMessage =
    "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n";

// The message for text left over after a parameter. The column counts from 1 and points just
// behind the last piece that matched: in "A.B 1 // remark" the value ends in column 5, so the
// error is at 6, on the blank.
std::string EndError(unsigned column)
{
    return "Get : Error: Expected command or object tag [Line: 1; Column: " + std::to_string(column) + "]\n";
}

// One line and all it may cause. A refused line has an empty tree, and an accepted one may have it
// too, as with comments and cursor lines.
struct GrammarCase
{
    std::string line;
    bool accepted;
    std::string tree;  // the tree's lines afterwards ("#": never asked for)
    std::string log;
};

// Googletest builds a new fixture for each test, so the tree starts empty, but the Parse calls
// within one test add to the same tree.
class TuningGrammar : public ::testing::Test
{
protected:
    // The default mode 2 loads lines marked "#" and keeps the mark.
    bool Parse(const std::string& line, int mode = 2) { return m_Tuning.GetLoader()->ParseLine(line, mode); }
    std::string Tree() { return WriteTree(*m_Tuning.GetRoot()); }

    TuningControl m_Tuning;
};
}

TEST(TuningGrammarTable, LinesTreesAndMessages)
{
    // The tree column shows what is normalised. A step becomes a power of ten, so 50 is written as
    // 10 and 0.05 as 0.1, while 5 becomes 1, the default, and is left out. The type float and
    // empty limits are left out in the same way.
    const GrammarCase cases[] = {
        // Parameters and their pieces.
        {"Camera.InterpolationTime 15", true, "#Camera.InterpolationTime 15.0000000000\n", ""},
        {"Water.HighQuality.Viscosity 0.0060000001 0.0010000000", true,
         "#Water.HighQuality.Viscosity 0.0060000001 0.0010000000\n", ""},
        {"Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)", true,
         "#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)\n", ""},
        {"Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)", true,
         "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n", ""},
        {"Tuning.EnableBackground 1.0000000000 (bool)", true, "#Tuning.EnableBackground 1.0000000000 (bool)\n", ""},
        {"ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} "
         "{AR_16_9 = 1.780000} {AR_16_10 = 1.600000}",
         true,
         "#ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} "
         "{AR_16_9 = 1.780000} {AR_16_10 = 1.600000}\n",
         ""},
        {"#Fog.Mode 2.0000000000", true, "#Fog.Mode 2.0000000000\n", ""},
        {"A.B[] 1;2;3", true, "#A.B[] 1.0000000000; 2.0000000000; 3.0000000000\n", ""},
        {"A.B 1;2;3", true, "#A.B 3.0000000000\n", std::string(kVectorMessage) + kVectorMessage},
        {"A.B 1 50", true, "#A.B 1.0000000000 10.0000000000\n", ""},  // a value and a step
        {"A.B 1 0.05", true, "#A.B 1.0000000000 0.1000000015\n", ""},
        {"A.B 1 5", true, "#A.B 1.0000000000\n", ""},
        {"A.B 1 0", true, "#A.B 1.0000000000\n", ""},
        {"A.B 1 -5", true, "#A.B 1.0000000000\n", ""},
        {"A.B inf", true, "#A.B 0.0000000000\n", ""},
        {"A.B 1 (-3)", true, "#A.B 1.0000000000 (-3)\n", ""},
        {"A.B 1 (float)", true, "#A.B 1.0000000000\n", ""},
        {"A.B 1 (int)(-3)", true, "#A.B 1.0000000000 (int)\n", EndError(12)},
        {"A.B 1 (foo)", true, "#A.B 1.0000000000\n",
         "Ошибка файла настроек: неизвестный тип параметра: foo \n"},
        {"A.B 1 <,>", true, "#A.B 1.0000000000\n", ""},
        {"A.B 1 <, 3>", true, "#A.B 1.0000000000 <, 3.0000000000>\n", ""},
        // Blanks between tokens, not inside them.
        {"  A . B [] 1 ; 2\t<\t0 , 5 > ( int ) { One = 1 }\r\n", true,
         "#A.B[] 1.0000000000; 2.0000000000 <0.0000000000, 5.0000000000> (int) {One = 1.000000}\n", ""},
        {"A . B [ ] 1", false, "", ""},
        {"A B 1", false, "", ""},
        {"Wave01.01 4", true, "#Wave01.01 4.0000000000\n", ""},
        // Numbers.
        {"A.B 1e5", true, "#A.B 100000.0000000000\n", ""},
        {"A.B 1.5E-1", true, "#A.B 0.1500000060\n", ""},
        {"A.B -.5", true, "#A.B -0.5000000000\n", ""},
        {"A.B 5.", true, "#A.B 5.0000000000\n", ""},
        {"A.B +2", true, "#A.B 2.0000000000\n", ""},
        {"A.B 1e", false, "", ""},
        {"A.B .", false, "", ""},
        {"A.B - 5", false, "", ""},
        {"A.B .5", false, "", ""},  // ".5" is read as the path word 5
        // Trailing text after a parameter: logged, the parameter still set.
        {"A.B 1 // remark", true, "#A.B 1.0000000000\n", EndError(6)},
        {"A\t1 x", true, "#A 1.0000000000\n", EndError(6)},
        {"A.B[] 1;inf", true, "#A.B[] 1.0000000000\n", EndError(8)},
        {"A.B 1 2 3", true, "#A.B 1.0000000000\n", EndError(8)},
        {"A.B 1 (99999999999)", true, "#A.B 1.0000000000\n", EndError(6)},
        // Pieces of a part that fails later have still done their work.
        {"A.B 1 <2, 3 x", true, "#A.B 1.0000000000 <2.0000000000, 3.0000000000>\n", EndError(6)},
        {"A.B 1 (bool", true, "#A.B 1.0000000000 (bool)\n", EndError(6)},
        {"A.B 1 {x = 2", true, "#A.B 1.0000000000 {x = 2.000000}\n", EndError(6)},
        // Other kinds of line.
        {"%A.B", true, "", ""},
        {"%A junk after it", true, "", ""},
        {"( ControlledCamera . FOV )", true, "", ""},
        {"(A) junk", true, "", ""},
        {"\\ comment", true, "", ""},
        {"/ comment", true, "", ""},
        {"; comment", true, "", ""},
        {"  // comment", true, "", ""},
        {"", true, "", ""},
        {"\r\n", true, "", ""},
        {"\n   ", true, "", ""},
        // Lines no alternative matches.
        {"   ", false, "", ""},
        {" \r\n", false, "", ""},
        {"A.B", false, "", ""},
        {"#%A", false, "", ""},
        {"#(A)", false, "", ""},
        {"A.B -inf", false, "", ""},
        {"()", false, "", ""},
        {"A.B \xC3\xA9", false, "", ""},
    };
    for (const GrammarCase& c : cases)
    {
        // A new tree and log for each row. Many rows use the name A.B, and in a shared tree the
        // second would be reported as a duplicate.
        TuningControl tuning;
        CLogCapture log;
        EXPECT_EQ(c.accepted, tuning.GetLoader()->ParseLine(c.line, 2)) << "line: " << c.line;
        // Checked for refused lines as well: they must leave nothing behind in the tree.
        EXPECT_EQ(c.tree, WriteTree(*tuning.GetRoot())) << "line: " << c.line;
        EXPECT_EQ(c.log, log.Text()) << "line: " << c.line;
    }
}

TEST_F(TuningGrammar, ParsedValuesAndDescription)
{
    ASSERT_TRUE(Parse("Camera.InterpolationTime 15"));
    TuningControl::CLeaf* leaf = TuningControl::FindLeafByPath(m_Tuning.GetRoot(), {"Camera", "InterpolationTime"});
    ASSERT_NE(nullptr, leaf);
    const TuningControl::CDescription* d = leaf->GetDescription();
    EXPECT_EQ(15.0f, leaf->PeekValue(0)->GetFloat());
    // The line gives neither a step nor a precision, so these are the values a parameter has when
    // its line is silent.
    EXPECT_EQ(0, d->m_iStepExponent);
    EXPECT_EQ(-5, d->m_iPrecisionExponent);
    EXPECT_FALSE(d->m_bHasMinimum || d->m_bHasMaximum);
    EXPECT_EQ(TuningControl::CDescription::TYPE_FLOAT, d->m_iType);

    ASSERT_TRUE(Parse("Water.HighQuality.Viscosity 0.0060000001 0.0010000000"));
    leaf = m_Tuning.FindOrCreate("Water.HighQuality.Viscosity");
    EXPECT_FLOAT_EQ(0.006f, leaf->PeekValue(0)->GetFloat());
    // The step 0.001 is 10 to the power of -3.
    EXPECT_EQ(-3, leaf->GetDescription()->m_iStepExponent);

    ASSERT_TRUE(Parse("Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)"));
    d = m_Tuning.FindOrCreate("Tuning.Pos.x")->GetDescription();
    EXPECT_EQ(TuningControl::CDescription::TYPE_INT, d->m_iType);
    EXPECT_EQ(1, d->m_iStepExponent);
    // The limits "<0, >" set only the lower one. The flags are needed because a minimum of 0 is
    // not the same as no minimum.
    EXPECT_TRUE(d->m_bHasMinimum);
    EXPECT_EQ(0.0f, d->m_fMinimum);
    EXPECT_FALSE(d->m_bHasMaximum);
}

TEST_F(TuningGrammar, StepExponentIsTheTruncatedLogarithm)
{
    // The logarithm is cut toward zero: 0.05 has about -1.3 and gives -1, 50 has about 1.7 and
    // gives 1. Zero, negative and extremely small steps give 0, and 1e300 gives 38, as the largest
    // float would. 0.1000000015 is how a step of 0.1 is saved and must give -1, though its exact
    // logarithm lies just above -1 and would be cut to 0.
    const std::pair<const char*, int> steps[] = {
        {"0.0099999998", -2}, {"0.1000000015", -1}, {"0.05", -1}, {"5", 0}, {"50", 1},
        {"0", 0}, {"-3", 0}, {"0.00000000001", 0}, {"1e300", 38},
    };
    for (const auto& [step, exponent] : steps)
    {
        ASSERT_TRUE(Parse(std::string("A 1 ") + step));
        // Every pass replaces the leaf A, so the description has to be fetched again each time.
        EXPECT_EQ(exponent, m_Tuning.FindOrCreate("A")->GetDescription()->m_iStepExponent) << step;
    }
}

TEST_F(TuningGrammar, ModesDecideWhatTheDisabledMarkDoes)
{
    // Mode 0 accepts the marked line but makes no leaf from it.
    ASSERT_TRUE(Parse("#Fog.Mode 2", 0));
    EXPECT_FALSE(m_Tuning.Exists("Fog.Mode"));

    // Mode 1 loads the line as if the mark were not there.
    ASSERT_TRUE(Parse("#Fog.Mode 2", 1));
    EXPECT_FALSE(m_Tuning.FindOrCreate("Fog.Mode")->IsDisabled());

    ASSERT_TRUE(Parse("#Fog.Mode 3", 2));
    // FindOrCreate does not clear the mark, so it can be used to look at a disabled leaf. Asking
    // for the value's address would clear it.
    TuningControl::CLeaf* leaf = m_Tuning.FindOrCreate("Fog.Mode");
    EXPECT_TRUE(leaf->IsDisabled());
    // A disabled leaf is hidden, yet it still holds the value from the file.
    EXPECT_FALSE(leaf->IsVisible());
    EXPECT_EQ(3.0f, leaf->PeekValue(0)->GetFloat());

    ASSERT_TRUE(Parse("#Fog.Other 2", 7));  // any other mode keeps the mark
    EXPECT_TRUE(m_Tuning.FindOrCreate("Fog.Other")->IsDisabled());
}

TEST_F(TuningGrammar, ALaterLineReplacesTheLeafAndIsReported)
{
    ASSERT_TRUE(Parse("A.B 1 0.1 <0, 5>"));
    *m_Tuning.GetValueAddress("A.B") = 4.0f;
    CLogCapture log;
    ASSERT_TRUE(Parse("A.B 2 (bool)"));
    EXPECT_EQ("ошибка файла настроек: неуникальное имя параметра ...A.B\n", log.Text());
    // The bytes are spelled out because a change of source encoding could alter the literal above
    // together with the message, and the first check would still pass.
    EXPECT_EQ(0u, log.Text().find("\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "));  // UTF-8 bytes
    // Nothing of the old leaf survives: the value 4, the step and the limits are gone. The "#" is
    // back as well, because the new leaf has not been asked for.
    EXPECT_EQ("#A.B 2.0000000000 (bool)\n", WriteTree(*m_Tuning.GetRoot()));
}

TEST_F(TuningGrammar, DeclarationsOpenExistingNodesOnly)
{
    ASSERT_TRUE(Parse("A.B.C 1"));
    ASSERT_TRUE(Parse("A.V[] 1;2"));
    ASSERT_TRUE(Parse("%A.B"));
    ASSERT_TRUE(Parse("%A.V[]"));
    // A declaration for an unknown name is accepted without adding a node, so neither of these two
    // lines shows up in the written tree.
    ASSERT_TRUE(Parse("%A.Missing"));
    ASSERT_TRUE(Parse("%A.Missing[]"));
    EXPECT_EQ("#A.B.C 1.0000000000\n"
              "#A.V[] 1.0000000000; 2.0000000000\n"
              "%A.B \n"
              "%A.V[] \n",
              WriteTree(*m_Tuning.GetRoot()));
    // Opening A.B does not open its parent.
    EXPECT_FALSE(m_Tuning.GetRoot()->FindBranch("A")->IsOpen());
}

TEST_F(TuningGrammar, CursorLineKeepsTheLastPath)
{
    EXPECT_TRUE(m_Tuning.GetLoader()->GetCursorPath().empty());
    // The path is kept by the loader without a look at the tree, which has no such parameter here.
    // The blanks around the names are dropped.
    ASSERT_TRUE(Parse("( ControlledCamera . FOV )"));
    EXPECT_EQ((std::vector<std::string>{"ControlledCamera", "FOV"}), m_Tuning.GetLoader()->GetCursorPath());
    // A parameter line in between leaves the kept path alone; only the next cursor line replaces
    // it.
    ASSERT_TRUE(Parse("A.B 1"));
    ASSERT_TRUE(Parse("(X)"));
    EXPECT_EQ(std::vector<std::string>{"X"}, m_Tuning.GetLoader()->GetCursorPath());
}

TEST_F(TuningGrammar, WrittenLinesReadBackToTheSameTree)
{
    // Between them the lines cover limits, precision, a vector, types, named values, a disabled
    // leaf and an open branch. "%A" comes last because it opens only a branch that exists.
    const char* lines[] = {
        "Tuning.Colors.ActiveAdd.r 0.79 0.01 <0, 1> (-3)",
        "A.V[] 1;-2.5;3 <-10, 10>",
        "A.Flag 0.5 (bool)",
        "A.Count 7.9 (int) {Few = 2} {Many = 8}",
        "#A.Off 2",
        "Top 0.123456789",
        "%A",
    };
    for (const char* line : lines)
        ASSERT_TRUE(Parse(line)) << line;
    // The written text is compared, not the lines above, since writing changes their form: 0.79
    // becomes 0.7900000215.
    std::string written = WriteTree(*m_Tuning.GetRoot());

    TuningControl again;
    size_t start = 0;
    // Each piece keeps its line feed, as a line from a file would. The tree ends every line with
    // one, so stopping when no more is found loses nothing.
    for (size_t end = written.find('\n'); end != std::string::npos; end = written.find('\n', start))
    {
        EXPECT_TRUE(again.GetLoader()->ParseLine(written.substr(start, end - start + 1), 2));
        start = end + 1;
    }
    EXPECT_EQ(written, WriteTree(*again.GetRoot()));
}

TEST(TuningText, LineAndColumn)
{
    const struct
    {
        const char* text;
        // An offset from 0, while line and column count from 1. An offset equal to the length, as
        // with "abc" and 3, is allowed and gives the column behind the last character.
        size_t pos;
        unsigned line, column;
    } cases[] = {
        {"abc", 0, 1, 1}, {"abc", 3, 1, 4}, {"\tx", 1, 1, 5}, {"ab\tx", 3, 1, 5}, {"abcd\tx", 5, 1, 9},
        {"a\nb", 2, 2, 1}, {"a\rb", 2, 2, 1}, {"a\r\nb", 3, 2, 1}, {"a\r\nb", 2, 1, 2},
    };
    for (const auto& c : cases)
    {
        // Zero is no valid line or column, so an output that is not set shows up as a failure.
        unsigned line = 0, column = 0;
        TuningText::GetLineColumn(c.text, c.pos, &line, &column);
        EXPECT_EQ(c.line, line) << c.text << " @" << c.pos;
        EXPECT_EQ(c.column, column) << c.text << " @" << c.pos;
    }
}

TEST_F(TuningGrammar, APathDeeperThanAnyTuningPathIsRefused)
{
    // Builds a path of the given number of names: 3 gives "A.A.A".
    auto path = [](int names) {
        std::string p = "A";
        for (int i = 1; i < names; ++i)
            p += ".A";
        return p;
    };
    ASSERT_TRUE(Parse(path(100) + " 1"));
    EXPECT_TRUE(m_Tuning.Exists(path(100)));

    CLogCapture log;
    // The line is well formed, so the parser accepts it. The refusal shows only in the log and in
    // the missing leaf.
    ASSERT_TRUE(Parse(path(100000) + " 1"));
    EXPECT_EQ("Tuning file error: a parameter path of 100000 names is too deep, ignored\n", log.Text());
    // Looks one level below the leaf of the first line, where the refused path would have had to
    // continue.
    EXPECT_FALSE(m_Tuning.Exists(path(101)));
}

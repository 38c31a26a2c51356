// The on-screen tuning editor: keys, cursor, filter and the rows it draws,
// through a recording text output.

#include "Engine/TuningControl.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
// Every text and rectangle, in order; each character is 10 pixels wide and a
// line 20 pixels high.
class RecordingOutput : public TuningControl::CTextOutput
{
public:
    struct Text
    {
        float x, y;
        std::string text;
        TuningControl::CColor colour;
    };
    struct Rect
    {
        int x0, y0, x1, y1;
    };

    int GetLineHeight() const override { return 20; }
    // Returns the width the text takes, 10 pixels a character times the scale, cut to whole
    // pixels: "Fov" at scale 1 is 30.
    int AddText(float x, float y, const std::string& text, const TuningControl::CColor& colour, float scale) override
    {
        texts.push_back({x, y, text, colour});
        return static_cast<int>(10 * text.size() * scale);
    }
    void DrawRect(int x0, int y0, int x1, int y1, const TuningControl::CColor&) override
    {
        rects.push_back({x0, y0, x1, y1});
    }
    // The texts of one line (equal y), joined.
    std::string Line(float y) const
    {
        // Pieces are joined in the order they were drawn, not by x. Comparing y exactly works
        // because the rows lie at whole pixels.
        std::string line;
        for (const Text& t : texts)
            if (t.y == y)
                line += t.text;
        return line;
    }
    bool Has(const std::string& text) const
    {
        for (const Text& t : texts)
            if (t.text == text)
                return true;
        return false;
    }

    std::vector<Text> texts;
    std::vector<Rect> rects;
};

// After path and value a line may give a step, a range in <>, a type and named values in {}; []
// marks a vector, its elements split by semicolons. Fov starts at 45, outside its range of 0 to 1:
// loading keeps such a value, while typing clamps it.
const char* const kTree =
    "Tuning.EnableDraw 1.0000000000\r\n"
    "Tuning.EnableBackground 1.0000000000 (bool)\r\n"
    "Camera.Fov 45.0000000000 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n"
    "Camera.Points[] 1;2;3\r\n"
    "Camera.Mode 1.0000000000 (int) {Fixed = 0.000000} {Free = 1.000000}\r\n"
    "Water.HighQuality.Height 2.0000000000\r\n"
    "Water.HighQuality.Viscosity 0.5000000000\r\n"
    "Water.Speed 3.0000000000\r\n"
    "Light.Height 4.0000000000\r\n";

class TuningEditorTest : public ::testing::Test
{
protected:
    // The tree switches EnableDraw on, without which the editor ignores keys such as A.
    void SetUp() override
    {
        SetModifiers(false, false);
        WriteFileBytes("editor-tree.txt", kTree);
        ASSERT_TRUE(m_Tuning.LoadFile("editor-tree.txt", 2));
        for (const char* path : {"Camera.Fov", "Camera.Points", "Camera.Mode", "Water.HighQuality.Height",
                                 "Water.HighQuality.Viscosity", "Water.Speed", "Light.Height"})
            m_Tuning.Exists(path);
        m_Tuning.GetValues("Camera.Points");
        m_Tuning.GetValueAddress("Camera.Fov");
        m_Tuning.GetValueAddress("Camera.Mode");
        m_Tuning.GetValueAddress("Water.HighQuality.Height");
        m_Tuning.GetValueAddress("Water.HighQuality.Viscosity");
        m_Tuning.GetValueAddress("Water.Speed");
        m_Tuning.GetValueAddress("Light.Height");
    }
    void TearDown() override { SetModifiers(false, false); }

    // Sets the two keys in the calling thread's keyboard table, where the high bit, 0x80, means
    // pressed. SetUp and TearDown both release them, so a test that holds Shift does not affect
    // the next.
    static void SetModifiers(bool shift, bool ctrl)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // Letters and digits have their upper-case character as virtual key code, so 'A' and '1' can
    // stand beside the VK_ names.
    void Keys(std::initializer_list<int> keys)
    {
        for (int key : keys)
            m_Tuning.OnKeyDown(key);
    }
    // Index 0 is a leaf's first value, -1 the row of the vector itself. A path without a row would
    // leave the cursor elsewhere, which the assertion reports.
    void CursorTo(const std::string& path, int index = 0)
    {
        m_Tuning.SetCursorPath(TuningControl::SplitPath(path), index);
        ASSERT_EQ(m_Tuning.GetCurrentPath(), path);
    }

    TuningControl m_Tuning;
};
}

TEST_F(TuningEditorTest, SwitchedOffOnlyXActsAndAnnounces)
{
    *m_Tuning.GetValueAddress("Tuning.EnableDraw") = 0;
    std::vector<float> announced;
    m_Tuning.Bind("Tuning.EnableDraw", [&](float v) { announced.push_back(v); });
    // Bind has already called back once with 0; only later announcements are to count.
    announced.clear();
    const int row = m_Tuning.GetCursorRow();
    Keys({'A', 'A', VK_F5});
    EXPECT_EQ(m_Tuning.GetCursorRow(), row);
    Keys({'X'});
    EXPECT_EQ(*m_Tuning.GetValueAddress("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(announced, std::vector<float>{1.0f});
    Keys({'A'});
    EXPECT_EQ(m_Tuning.GetCursorRow(), row + 1);
}

TEST_F(TuningEditorTest, TheCursorStopsAtBothEnds)
{
    m_Tuning.ExpandAll(true);
    EXPECT_EQ(m_Tuning.GetCursorRow(), 0);
    Keys({'Q'});
    EXPECT_EQ(m_Tuning.GetCursorRow(), 0);
    const int last = m_Tuning.GetRoot()->GetRowCount() - 1;
    m_Tuning.MoveCursor(1000);
    EXPECT_EQ(m_Tuning.GetCursorRow(), last);
    Keys({'A'});
    EXPECT_EQ(m_Tuning.GetCursorRow(), last);
}

TEST_F(TuningEditorTest, TypingANumberSetsItAndCallsTheBindings)
{
    CursorTo("Camera.Fov");
    std::vector<float> calls;
    m_Tuning.Bind("Camera.Fov", [&](float v) { calls.push_back(v); });
    calls.clear();
    // The typed characters stay with the value as text and nothing is announced until Enter, so
    // the single call counted below comes from Enter alone.
    Keys({'1', VK_OEM_PERIOD, '5'});
    EXPECT_EQ(m_Tuning.GetRoot()->FindBranch("Camera")->FindLeaf("Fov")->PeekValue(0)->GetText(), "1.5");
    Keys({VK_RETURN});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValueAddress("Camera.Fov"), 1.0f);  // clamped to its range
    ASSERT_EQ(calls.size(), 1u);
    // Enter with nothing typed changes nothing but still announces.
    Keys({VK_RETURN});
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FLOAT_EQ(calls.back(), 1.0f);

    CursorTo("Water.Speed");
    Keys({VK_SUBTRACT, '2', VK_OEM_PERIOD, '5', VK_RETURN});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValueAddress("Water.Speed"), -2.5f);
    // W adds the step and S takes it off: -2.5 + 1 + 1 - 1 = -1.5.
    Keys({'W', 'W', 'S'});  // step 1 by default
    EXPECT_FLOAT_EQ(*m_Tuning.GetValueAddress("Water.Speed"), -1.5f);
    // D makes the step ten times smaller, so W now adds 0.1, which a float cannot hold exactly;
    // hence the tolerance.
    Keys({'D', 'W'});  // a tenth
    EXPECT_NEAR(*m_Tuning.GetValueAddress("Water.Speed"), -1.4f, 1e-5);
}

TEST_F(TuningEditorTest, VectorElementsAreInsertedAndRemoved)
{
    CursorTo("Camera.Points", -1);
    Keys({VK_ADD});  // closed: nothing
    EXPECT_EQ(m_Tuning.GetValues("Camera.Points").size(), 3u);
    Keys({VK_TAB});  // open
    CursorTo("Camera.Points", 0);
    // The new element goes in after the cursor's, as 0, and the cursor moves onto it: 1;2;3
    // becomes 1;0;2;3.
    Keys({VK_ADD});
    std::vector<float*> values = m_Tuning.GetValues("Camera.Points");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(*values[1], 0.0f);
    EXPECT_EQ(m_Tuning.GetCurrentIndex(), 1);

    SetModifiers(true, false);
    // Four elements allow three removals; the remaining two presses change nothing.
    for (int i = 0; i < 5; ++i)
        Keys({VK_DELETE});
    EXPECT_EQ(m_Tuning.GetValues("Camera.Points").size(), 1u);  // the last one stays
}

TEST_F(TuningEditorTest, ShiftDeleteOnABranchDisablesItAll)
{
    // With everything open the branch takes three rows: its own, Height and Viscosity.
    m_Tuning.ExpandAll(true);
    CursorTo("Water.HighQuality");
    const int rows = m_Tuning.GetRoot()->GetRowCount();
    SetModifiers(true, false);
    Keys({VK_DELETE});
    EXPECT_TRUE(m_Tuning.GetRoot()->FindBranch("Water")->FindBranch("HighQuality")->IsDisabled());
    EXPECT_EQ(m_Tuning.GetRoot()->GetRowCount(), rows - 3);
}

TEST_F(TuningEditorTest, FilterTextIsTypedWithCtrlAndKeepsTheCursor)
{
    CursorTo("Camera.Mode");
    SetModifiers(false, true);
    Keys({'C', 'A', 'M', VK_OEM_PERIOD, 'I'});
    EXPECT_EQ(m_Tuning.GetFilter()->GetText(), "CAM.I");
    SetModifiers(false, false);
    CursorTo("Camera.Points", -1);
    // Without Ctrl, Backspace takes one character off the filter and Delete empties it. Rows come
    // back around the cursor, which keeps its path.
    Keys({VK_BACK});
    EXPECT_EQ(m_Tuning.GetFilter()->GetText(), "CAM.");
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "Camera.Points");
    Keys({VK_DELETE});
    EXPECT_EQ(m_Tuning.GetFilter()->GetText(), "");
    EXPECT_EQ(m_Tuning.GetCurrentPath(), "Camera.Points");
}

TEST_F(TuningEditorTest, FilterWordsMatchAlongThePath)
{
    TuningControl::CVisibleFilter* filter = m_Tuning.GetFilter();
    TuningControl::CBranch* root = m_Tuning.GetRoot();
    TuningControl::CBranch* water = root->FindBranch("Water");
    TuningControl::CBranch* high = water->FindBranch("HighQuality");

    // Words match parts of names in any case, in order from the root down, and levels may be
    // skipped: WATER fits Water, HighQuality is passed over, HEIGHT fits Height. Light.Height has
    // nothing for WATER.
    filter->SetText("WATER.HEIGHT");
    EXPECT_TRUE(high->FindLeaf("Height")->IsFilterMatch());
    EXPECT_FALSE(high->FindLeaf("Viscosity")->IsFilterMatch());
    EXPECT_FALSE(root->FindBranch("Light")->FindLeaf("Height")->IsFilterMatch());
    EXPECT_TRUE(high->IsPathOpen());

    filter->SetText("HEIGHT");
    EXPECT_TRUE(high->FindLeaf("Height")->IsFilterMatch());
    EXPECT_TRUE(root->FindBranch("Light")->FindLeaf("Height")->IsFilterMatch());
    EXPECT_FALSE(water->FindLeaf("Speed")->IsFilterMatch());

    filter->SetText("HIGH");  // a branch with no words left: everything below
    EXPECT_TRUE(high->FindLeaf("Viscosity")->IsFilterMatch());
    EXPECT_FALSE(water->FindLeaf("Speed")->IsFilterMatch());

    struct Case { const char* text; const char* rewritten; bool whole; };
    // Empty words and spaces are dropped, while a dot at the end stays if a word comes before it.
    // The hyphen ends the text, so "CAM-X" keeps only CAM and returns false.
    for (const Case& c : {Case{"CAM..INT", "CAM.INT", true}, Case{"CAM.", "CAM.", true},
                          Case{" CAM . FOV ", "CAM.FOV", true}, Case{".", "", true},
                          Case{"CAM-X", "CAM", false}})
    {
        EXPECT_EQ(filter->SetText(c.text), c.whole) << c.text;
        EXPECT_EQ(filter->GetText(), c.rewritten) << c.text;
    }
    filter->SetText("CAM-X");
    EXPECT_EQ(filter->GetWords(), std::vector<std::string>{"CAM"});
}

TEST_F(TuningEditorTest, RowsAreDrawnAroundTheCursor)
{
    TuningControl::CDisplaySettings settings;
    TuningControl::LoadDisplaySettings(&settings, &m_Tuning, "Tuning");
    // Set after loading, so the positions checked below do not depend on the loaded values.
    settings.m_iShownRows = 7;
    settings.m_fPosX = 10;
    settings.m_fPosY = 240;
    settings.m_iTabShift = 15;
    settings.m_bBackground = false;
    // Many leaves: only fifteen rows can show.
    for (int i = 0; i < 30; ++i)
        m_Tuning.GetValueAddress("Many.Leaf" + std::to_string(100 + i));
    m_Tuning.ExpandAll(true);
    CursorTo("Many.Leaf110");

    RecordingOutput out;
    m_Tuning.Draw(&out, &settings);
    int rows = 0;
    // Seven rows above the cursor, its own and seven below: 240 - 140 = 100 to 240 + 140 = 380.
    // Leaf110 has ten leaves above it and nineteen below, so there is a leaf for every row.
    for (int y = 240 - 7 * 20; y <= 240 + 7 * 20; y += 20)
        rows += out.Line(static_cast<float>(y)).empty() ? 0 : 1;
    EXPECT_EQ(rows, 15);
    EXPECT_TRUE(out.Line(240 - 8 * 20).empty());
    EXPECT_TRUE(out.Line(240 + 8 * 20).empty());
    // The cursor's row, at position y, in full detail; a leaf one level down.
    EXPECT_EQ(out.Line(240), "Leaf110 = 0.0000000000 (1.0000000000)");
    EXPECT_EQ(out.Line(240 - 20), "Leaf109 = 0.0000000000 (..)");
    EXPECT_EQ(out.Line(240 - 9 * 20), "Many.Leaf110");  // the header: the current path
}

TEST_F(TuningEditorTest, DetailsAndVectorRows)
{
    TuningControl::CDisplaySettings settings;
    TuningControl::LoadDisplaySettings(&settings, &m_Tuning, "Tuning");
    settings.m_fPosY = 240;
    settings.m_fPosX = 10;
    settings.m_iShownRows = 20;
    m_Tuning.ExpandAll(true);
    CursorTo("Camera.Fov");
    RecordingOutput out;
    m_Tuning.Draw(&out, &settings);
    EXPECT_EQ(out.Line(240), "Fov = 45.0000000000 (0.0099999998 [0.0000000000 - 1.0000000000])");

    CursorTo("Camera.Points", -1);
    // A new output, so that texts of the first drawing do not join these lines.
    out = RecordingOutput();
    m_Tuning.Draw(&out, &settings);
    // The vector's own row shows the open mark and no value. Its elements follow one to a line, so
    // [2] is at 240 + 3 * 20 = 300.
    EXPECT_EQ(out.Line(240), "- Points (1.0000000000)");
    EXPECT_EQ(out.Line(260), "[0] = 1.0000000000");
    EXPECT_EQ(out.Line(300), "[2] = 3.0000000000");
    // Below the vector the tree goes on in its order, every branch open.
    EXPECT_EQ(0u, out.Line(320).rfind("Mode = ", 0)) << out.Line(320);
    bool light = false, closed = false;
    // Ten rows either way, from 40 to 440. In the file's order Light is exactly the tenth row
    // below Points: three elements, Mode, the five rows of Water, then Light. Another row in
    // between would move it out of reach.
    for (int y = 240 - 10 * 20; y <= 240 + 10 * 20; y += 20)
    {
        const std::string line = out.Line(static_cast<float>(y));
        light |= line == "- Light";
        closed |= line.rfind("+ ", 0) == 0;
    }
    EXPECT_TRUE(light);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(out.rects.empty());  // the background is on in the file
}

TEST_F(TuningEditorTest, DisplaySettingsComeFromTheShippedValues)
{
    // A separate control, because the fixture's own is filled from kTree. The numbers below repeat
    // the resource, so a change there has to be made here too.
    TuningControl shipped;
    ASSERT_TRUE(shipped.LoadResource());
    TuningControl::CDisplaySettings s;
    TuningControl::LoadDisplaySettings(&s, &shipped, "Tuning");
    EXPECT_FLOAT_EQ(s.m_ActiveAdd.r, 0.79f);
    EXPECT_FLOAT_EQ(s.m_Branches.g, 0.40f);
    EXPECT_FLOAT_EQ(s.m_Path.r, 0.70f);
    EXPECT_FLOAT_EQ(s.m_Filter.b, 0.50f);
    EXPECT_TRUE(s.m_bBackground);
    EXPECT_EQ(s.m_fMarginX, 3.0f);
    EXPECT_EQ(s.m_fMarginY, 5.0f);
    EXPECT_EQ(s.m_iTabShift, 15);
    EXPECT_EQ(s.m_fFontScale, 1.0f);
    EXPECT_EQ(s.m_fPosX, 10.0f);
    EXPECT_EQ(s.m_fPosY, 240.0f);
    EXPECT_EQ(s.m_iShownRows, 7);
    // The shipped values start with the editor switched off, unlike kTree, so it takes X to switch
    // it on.
    EXPECT_EQ(*shipped.GetValueAddress("Tuning.EnableDraw"), 0.0f);
}

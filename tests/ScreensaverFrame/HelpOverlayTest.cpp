// The F1 help as messages on a fixed clock.
#include "LoadingScreen.h"

#include "Engine/CachedText.h"
#include "Engine/MessageList.h"

#include <gtest/gtest.h>

namespace
{
// Time stands still until Set is called, so a test decides exactly when each press and draw
// happens. The list and the overlay get the same clock, which keeps their times comparable.
class CFixedClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    void Set(double t) { m_dTime = t; }

private:
    double m_dTime = 0.0;
};

class HelpOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AddKeyBinding(m_Keys, VK_F1, WM_KEYDOWN, "F1", "- Help", nullptr, VK_F1);
        // X has an empty description. The first test expects six entries from these four bindings,
        // so a record without a description gets no line.
        AddKeyBinding(m_Keys, 'X', WM_KEYDOWN, "X", "", nullptr, 'X');
        AddKeyBinding(m_Keys, 'M', WM_KEYDOWN, "M", "- Mute", nullptr, 'M');
        AddKeyBinding(m_Keys, 'P', WM_KEYDOWN, "P", "- Take a screenshot to My Pictures", nullptr, 'P');
        m_Layout.layout.fScaleX = 1.0f;
        m_Layout.layout.fScaleY = 1.0f;
        m_Layout.layout.fTextScaleFactor = 1.0f;
        m_Layout.layout.fTextScale = 0.8f;
        m_Layout.colour = D3DXVECTOR4(1.0f, 0.5f, 0.0f, 1.0f);
    }
    void At(double t) { m_Clock.Set(t); }
    void Press() { m_Help.Press(m_List, m_Keys, m_Layout); }
    // Alpha of every entry after a draw at the current time.
    std::vector<int> Alphas()
    {
        // The alphas are those of the latest draw, so the list is drawn before they are read.
        // Entries whose time is over are gone after it, and the result can be shorter than the
        // list was before.
        m_List.Draw(nullptr);
        std::vector<int> alphas;
        for (const CMessageEntry& e : m_List.GetEntries())
            alphas.push_back(e.m_iAlpha);
        return alphas;
    }

    // Declared before the list and the overlay because both take its address when they are built.
    CFixedClock m_Clock;
    CMessageList m_List{&m_Clock};
    CHelpOverlay m_Help{&m_Clock};
    KeyBindingTable m_Keys;
    HelpLayout m_Layout;
};

TEST_F(HelpOverlayTest, FirstPressShowsStaggeredLines)
{
    At(3.0);
    Press();
    const auto& e = m_List.GetEntries();
    ASSERT_EQ(6u, e.size());
    const char* texts[] = {"F1", "- Help", "M", "- Mute", "P", "- Take a screenshot to My Pictures"};
    for (size_t i = 0; i < 6; ++i)
    {
        const size_t line = i / 2;
        EXPECT_EQ(texts[i], e[i].m_strText);
        EXPECT_FLOAT_EQ(i % 2 ? 57.0f : 37.0f, e[i].m_fX);
        EXPECT_FLOAT_EQ(100.0f + 17.0f * line, e[i].m_fY);
        EXPECT_NEAR(3.0 + 0.1 * line, e[i].m_fStartTime, 1e-5);
        // Lower lines start later but last shorter: 7, 6.75 and 6.5 s.
        EXPECT_NEAR(7.0 - 0.25 * line, e[i].m_fDuration, 1e-5);
        EXPECT_FLOAT_EQ(0.8f, e[i].m_fScale);
        EXPECT_FLOAT_EQ(0.5f, e[i].m_vColor.y);
    }
    // Both values are one step past the last line: 3 x 0.1 = 0.3 and 7 - 3 x 0.25 = 6.25.
    EXPECT_NEAR(0.3f, m_Help.GetStagger(), 1e-5f);
    EXPECT_NEAR(6.25f, m_Help.GetLastDuration(), 1e-5f);
    // Each line ends 0.15 s before the one above it.
    EXPECT_NEAR((e[0].m_fStartTime + e[0].m_fDuration) - (e[2].m_fStartTime + e[2].m_fDuration), 0.15, 1e-5);
}

TEST_F(HelpOverlayTest, SecondPressHurriesEveryLineToItsFadeOut)
{
    Press();
    At(1.0);
    EXPECT_EQ((std::vector<int>{255, 255, 255, 255, 255, 255}), Alphas());
    Press();
    // shift = 6.25 - (1 - 0.55) - 0.25 = 5.55; the help clock is at 6.55.
    EXPECT_NEAR(6.55, m_Help.GetClock().GetTime(), 1e-5);
    // The shift moves the start times back and leaves the durations alone. The lines now end at
    // -5.55 + 7 = 1.45, -5.45 + 6.75 = 1.3 and -5.35 + 6.5 = 1.15, so the bottom one has the least
    // time left.
    EXPECT_NEAR(-5.55, m_List.GetEntries()[0].m_fStartTime, 1e-5);
    // The bottom line fades first, then the ones above it.
    std::vector<int> alphas = Alphas();
    ASSERT_EQ(6u, alphas.size());
    EXPECT_LT(alphas[4], 255);
    EXPECT_LT(alphas[4], alphas[2]);
    EXPECT_LE(alphas[2], alphas[0]);
    At(1.5);
    EXPECT_TRUE(Alphas().empty());
    // The help clock passes 7 at 1.45: the next F1 shows the list again.
    Press();
    // The draw at 1.5 emptied the list, so these six are all new.
    EXPECT_EQ(6u, m_List.GetEntries().size());
}

TEST_F(HelpOverlayTest, PressWhileFadingInOrOutChangesNothing)
{
    Press();
    At(0.3);  // the last line is still fading in
    Press();
    // The help clock still reads the time since the first press at 0; a press that took effect
    // would have moved it on.
    EXPECT_NEAR(0.3, m_Help.GetClock().GetTime(), 1e-5);
    EXPECT_NEAR(0.0, m_List.GetEntries()[0].m_fStartTime, 1e-5);
    At(6.5);  // fade-outs have begun
    Press();
    EXPECT_NEAR(0.0, m_List.GetEntries()[0].m_fStartTime, 1e-5);
    // Nothing was drawn in this test, so no entry could expire: six means that neither later press
    // added lines.
    EXPECT_EQ(6u, m_List.GetEntries().size());
}

TEST_F(HelpOverlayTest, EmptyTableAddsNothingAndRestartsTheClock)
{
    KeyBindingTable none;
    At(2.0);
    m_Help.Press(m_List, none, m_Layout);
    EXPECT_TRUE(m_List.GetEntries().empty());
    EXPECT_NEAR(0.0, m_Help.GetClock().GetTime(), 1e-5);
    EXPECT_FLOAT_EQ(0.0f, m_Help.GetStagger());
}

TEST_F(HelpOverlayTest, OffsetAndScaleMoveTheLines)
{
    // The offset is added before scaling: (100 + 20) x 0.5 = 60. It does not touch x, which is 37
    // x 2 = 74.
    m_Layout.iHelpOffset = 20;
    m_Layout.layout.fScaleX = 2.0f;
    m_Layout.layout.fScaleY = 0.5f;
    m_Layout.layout.fTextScaleFactor = 1.5f;
    Press();
    const auto& e = m_List.GetEntries();
    EXPECT_FLOAT_EQ(74.0f, e[0].m_fX);
    EXPECT_FLOAT_EQ(114.0f, e[1].m_fX);
    EXPECT_FLOAT_EQ(60.0f, e[0].m_fY);
    EXPECT_FLOAT_EQ(70.0f, e[2].m_fY);  // 7.5 + 3 = 10.5 -> 10
}
}  // namespace

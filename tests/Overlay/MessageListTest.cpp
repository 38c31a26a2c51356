/*
 * Drives a message list with a clock set by the test and inspects the entries it adds to a text
 * batch, without drawing them. A visible message adds two entries, the shadow first and the text
 * second. One test uses a real timer instead, to cover pausing, and the last looks at the
 * process-wide list.
 */
#include "Engine/CachedText.h"
#include "Engine/MessageList.h"
#include "Engine/PackedFont.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayTest;

namespace
{
class MessageListTest : public ::testing::Test
{
protected:
    // The batch only collects here: nothing is drawn.
    void SetUp() override { m_Batch.SetFont(&m_Font); }

    // Tests call this before they first set the clock, so the message's life is counted from time
    // 0.
    void Add(float delay, float duration, float alpha = 1.0f)
    {
        CMessage m;
        m.m_strText = "Message";
        m.m_fX = 100;
        m.m_fY = 50;
        m.m_vColor = D3DXVECTOR4(1, 0.5f, 0.25f, alpha);
        m.m_fScale = 1.5f;
        m.m_fDelay = delay;
        m.m_fDuration = duration;
        m_List.Add(m);
    }
    // Draws the list at the time; the number of texts it added.
    size_t DrawAt(double t)
    {
        m_Clock.Set(t);
        // Entries of the previous draw would otherwise be counted again.
        m_Batch.Clear();
        m_List.Draw(&m_Batch);
        return m_Batch.GetEntries().size();
    }
    int Alpha() const { return m_List.GetFirstAlpha(); }

    CTestClock m_Clock;
    // Holds a pointer to the clock, which is declared first and so outlives the list.
    CMessageList m_List{&m_Clock};
    PackedFont m_Font;
    CachedText m_Batch;
};

TEST_F(MessageListTest, DelayedMessageFadesInStaysFadesOutAndGoes)
{
    Add(0.3f, 7.0f);
    EXPECT_EQ(0u, DrawAt(0.2));
    EXPECT_EQ(0u, DrawAt(0.3));
    EXPECT_EQ(2u, DrawAt(0.425));
    // The message is 0.125 s into its 0.25 s fade, so alpha is 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(127, Alpha());
    DrawAt(0.55);
    EXPECT_EQ(255, Alpha());
    DrawAt(7.0);
    EXPECT_EQ(255, Alpha());
    DrawAt(7.1);
    // The delay extends the life to 0.3 + 7.0 = 7.3, so 0.2 s remain here: 0.2 / 0.25 = 0.8. At
    // 7.29 the same sum gives 0.04.
    EXPECT_NEAR(0.8 * 255, Alpha(), 1.0);
    EXPECT_EQ(2u, DrawAt(7.29));
    EXPECT_NEAR(0.04 * 255, Alpha(), 1.0);
    EXPECT_EQ(0u, DrawAt(7.31));
    EXPECT_TRUE(m_List.GetEntries().empty());
    EXPECT_EQ(0, Alpha());
}

TEST_F(MessageListTest, ShortMessageOverlapsItsFades)
{
    Add(0.0f, 0.4f);
    DrawAt(0.2);
    // Both fades apply at once and multiply: 0.8 * 0.8 = 0.64. The formula is in float arithmetic
    // because the result is truncated to an int.
    EXPECT_EQ(int(0.2f / 0.25f * 1.0f * (0.4f - 0.2f) / 0.25f * 255.0f), Alpha());
    EXPECT_NEAR(0.64 * 255, Alpha(), 1.0);
}

TEST_F(MessageListTest, EntryAtExactlyItsDurationIsKeptButNotDrawn)
{
    Add(0.0f, 0.5f);
    EXPECT_EQ(0u, DrawAt(0.5));
    // Removal needs a time past the duration; at exactly 0.5 the remaining fade is zero, so the
    // entry adds no text yet stays listed.
    EXPECT_EQ(1u, m_List.GetEntries().size());
    EXPECT_EQ(0u, DrawAt(0.75));
    EXPECT_TRUE(m_List.GetEntries().empty());
}

TEST_F(MessageListTest, TextLiesUpAndLeftOfItsBlackShadow)
{
    Add(0.0f, 5.0f, 0.5f);
    m_List.SetShadowOffset(1.0f, 2.0f);
    ASSERT_EQ(2u, DrawAt(1.0));
    const CachedTextEntry& shadow = m_Batch.GetEntries()[0];
    const CachedTextEntry& text = m_Batch.GetEntries()[1];
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0.5f), shadow.m_vColor);
    EXPECT_EQ(D3DXVECTOR4(1, 0.5f, 0.25f, 0.5f), text.m_vColor);
    EXPECT_FLOAT_EQ(100.5f, shadow.m_fX);
    EXPECT_FLOAT_EQ(50.5f, shadow.m_fY);
    // The text sits at the shadow's position minus the offset: 100.5 - 1 = 99.5 and 50.5 - 2 =
    // 48.5.
    EXPECT_FLOAT_EQ(99.5f, text.m_fX);
    EXPECT_FLOAT_EQ(48.5f, text.m_fY);
    EXPECT_FLOAT_EQ(1.5f, text.m_fScale);
    EXPECT_EQ("Message", text.m_strText);
    EXPECT_EQ(127, Alpha());
}

TEST_F(MessageListTest, NothingMovesWhileTheParentClockIsPaused)
{
    CGlobalRealTimer<CMultimediaTimer> frameClock;
    CMessageList list(&frameClock);
    CMessage m;
    m.m_strText = "x";
    m.m_fDuration = 0.2f;
    list.Add(m);
    frameClock.Pause();
    // Longer than the 0.2 s duration, so the message survives only if the pause holds its clock.
    Sleep(300);
    frameClock.Tick();
    list.Draw(&m_Batch);
    EXPECT_EQ(1u, list.GetEntries().size());
    EXPECT_EQ(0.0, list.GetClock().GetTime());
    frameClock.Resume();
    Sleep(300);
    frameClock.Tick();
    list.Draw(&m_Batch);
    EXPECT_TRUE(list.GetEntries().empty());
}

TEST_F(MessageListTest, TheProcessListHasTheDefaults)
{
    CMessageList* list = CMessageList::Instance();
    EXPECT_EQ(list, CMessageList::Instance());
    EXPECT_FLOAT_EQ(0.25f, list->GetFadeInTime());
    EXPECT_FLOAT_EQ(0.25f, list->GetFadeOutTime());
    EXPECT_FLOAT_EQ(0.8f, list->GetShadowOffsetX());
    EXPECT_FLOAT_EQ(0.9f, list->GetShadowOffsetY());
    EXPECT_EQ(0, list->GetFirstAlpha());
}
}

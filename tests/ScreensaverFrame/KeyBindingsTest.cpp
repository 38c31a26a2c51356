// The command-key table and the decisions over key presses and mouse moves.
#include "Engine/KeyBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A table whose callbacks record the parameter they got and answer as told.
struct RecordingTable
{
    // The callbacks added below hold a pointer to this object, so it must stay where it is,
    // uncopied, while the table is in use.
    KeyBindingTable table;
    std::vector<std::string> calls;

    // The name is kept as a bare pointer inside the callback and must outlive the table; the tests
    // pass literals. The key doubles as the parameter, which is how it shows up in the recorded
    // calls.
    void Add(int key, const char* name, bool answer, int message = WM_KEYDOWN)
    {
        AddKeyBinding(table, key, message, name, std::string("- ") + name,
                      [this, name, answer](int& parameter) {
                          // Recorded before answering, so an offer that the callback declines
                          // counts as a call too.
                          calls.push_back(std::string(name) + ":" + std::to_string(parameter));
                          return answer;
                      },
                      key);
    }
};

TEST(KeyBindingTable, RecordsKeepTheirFieldsInRegistrationOrder)
{
    RecordingTable t;
    t.Add(VK_F1, "F1", true);
    t.Add('M', "M", true);
    ASSERT_EQ(2u, t.table.size());
    EXPECT_EQ(VK_F1, t.table[0].m_iKey);
    EXPECT_EQ(WM_KEYDOWN, t.table[0].m_iMessage);
    EXPECT_EQ("F1", t.table[0].m_strName);
    EXPECT_EQ("- F1", t.table[0].m_strDescription);
    EXPECT_EQ(VK_F1, t.table[0].m_iParameter);
    EXPECT_EQ("M", t.table[1].m_strName);
}

TEST(KeyBindingTable, FirstCallbackThatHandlesEndsTheWalk)
{
    RecordingTable t;
    t.Add('W', "W1", false);
    t.Add('X', "X", true);
    t.Add('W', "W2", true);
    t.Add('W', "W3", true);
    // W1 declines, X is passed over because its key differs, W2 handles the key and W3 is never
    // asked. 87 is the code of 'W'.
    EXPECT_TRUE(OfferKeyToBindings(t.table, WM_KEYDOWN, 'W'));
    EXPECT_EQ((std::vector<std::string>{"W1:87", "W2:87"}), t.calls);
}

TEST(KeyBindingTable, OtherMessagesAndKeysAreNotOffered)
{
    RecordingTable t;
    t.Add('W', "W", true);
    // Message and key must both match: the first call has the right key with the wrong message,
    // the second the reverse.
    EXPECT_FALSE(OfferKeyToBindings(t.table, WM_KEYUP, 'W'));
    EXPECT_FALSE(OfferKeyToBindings(t.table, WM_KEYDOWN, 'Q'));
    EXPECT_TRUE(t.calls.empty());
}

TEST(KeyBindingTable, CallbackMayChangeItsParameter)
{
    KeyBindingTable table;
    // The callback gets the record's own parameter by reference, so the change from 5 to 6 stays
    // in the table for the next press.
    AddKeyBinding(table, 'P', WM_KEYDOWN, "P", "- P", [](int& p) { return ++p > 0; }, 5);
    EXPECT_TRUE(OfferKeyToBindings(table, WM_KEYDOWN, 'P'));
    EXPECT_EQ(6, table[0].m_iParameter);
}

struct AvailabilityCase
{
    const char* label;
    CommandKeyAvailability availability;
    std::vector<std::string> names;
};

TEST(CommandKeys, RegisteredKeysFollowTheConditionsInTheirOrder)
{
    // Comparing the rows shows what each flag does: W is missing where the first is true, F
    // appears only where the second is false, S is missing where the third is true, and F9 appears
    // only where the fourth is true.
    const AvailabilityCase cases[] = {
        {"defaults (F off)", {false, true, false, false}, {"F1", "W", "M", "P", "S"}},
        {"everything", {false, false, false, true}, {"F1", "W", "F", "M", "P", "S", "F9"}},
        {"wide monitor", {true, true, false, false}, {"F1", "M", "P", "S"}},
        {"wallpaper", {true, true, true, false}, {"F1", "M", "P"}},
    };
    for (const AvailabilityCase& c : cases)
    {
        std::vector<std::string> names;
        for (const CommandKey& key : GetCommandKeys(c.availability))
            names.push_back(key.szName);
        // Whole vectors are compared, so a key in the wrong place fails as well as a missing one.
        EXPECT_EQ(c.names, names) << c.label;
    }
    // Same flags as the "everything" row, so the indexes below count through all seven keys: F1 is
    // 0, P is 4 and F9 is 6.
    const std::vector<CommandKey> all = GetCommandKeys({false, false, false, true});
    EXPECT_EQ(VK_F1, all[0].iKey);
    EXPECT_STREQ("- Take a screenshot to My Pictures", all[4].szDescription);
    EXPECT_EQ(VK_F9, all[6].iKey);
    EXPECT_STREQ("- Start/stop video recording", all[6].szDescription);
}

struct KeyCase
{
    const char* label;
    WPARAM key;
    // The flags in order, as the rows use them: Ctrl held, camera key, loading finished,
    // wallpaper.
    KeyPressContext context;
    InputOutcome outcome;
    // How many callbacks ran. It tells a key handled by its binding (1) from one handled by the
    // camera or the loading guard (0), where the outcome is the same.
    size_t calls;
};

// Bindings are asked first, even during loading, unless Ctrl is held. A key they decline goes on
// to the later checks as if it were unbound, so Q ends the program after one call.
TEST(KeyPress, OrderOfBindingsCameraLoadingGuardAndExit)
{
    // A binding that handles W and one for Q that does not (like W with the
    // letterbox forced).
    const KeyCase cases[] = {
        {"bound key", 'W', {false, false, true, false}, InputOutcome::Handled, 1},
        {"bound key during loading", 'W', {false, false, false, false}, InputOutcome::Handled, 1},
        {"Ctrl+W skips the bindings and ends", 'W', {true, false, true, false}, InputOutcome::EndProgram, 0},
        {"unhandled binding ends", 'Q', {false, false, true, false}, InputOutcome::EndProgram, 1},
        {"other key ends", 'Z', {false, false, true, false}, InputOutcome::EndProgram, 0},
        {"camera key", 'Z', {false, true, true, false}, InputOutcome::Handled, 0},
        {"key while loading", 'Z', {false, false, false, false}, InputOutcome::Handled, 0},
        {"Print Screen", VK_SNAPSHOT, {false, false, true, false}, InputOutcome::Kept, 0},
        {"wallpaper", 'Z', {false, false, true, true}, InputOutcome::Kept, 0},
    };
    for (const KeyCase& c : cases)
    {
        // A fresh table for each case, so the calls of one do not add to the next.
        RecordingTable t;
        t.Add('W', "W", true);
        t.Add('Q', "Q", false);
        EXPECT_EQ(c.outcome, ResolveKeyPress(t.table, WM_KEYDOWN, c.key, c.context)) << c.label;
        EXPECT_EQ(c.calls, t.calls.size()) << c.label;
    }
}

TEST(KeyPress, MouseButtonEndsLikeAKey)
{
    KeyBindingTable table;
    // For a button message the "key" is the wParam, here MK_LBUTTON. With no bindings to ask, it
    // takes the same way out as an unbound key.
    EXPECT_EQ(InputOutcome::EndProgram,
              ResolveKeyPress(table, WM_LBUTTONDOWN, MK_LBUTTON, {false, false, true, false}));
}

TEST(MouseMove, FirstPositionIsRememberedAndAnyDifferenceEnds)
{
    // -1, -1 means that no position has been remembered yet. The first move only fills it in,
    // since Windows can send a move message when the pointer has not moved; after that one pixel
    // is enough to end.
    int x = -1, y = -1;
    const MouseMoveContext running{true, false, false};
    EXPECT_EQ(InputOutcome::Kept, ResolveMouseMove(&x, &y, MAKELPARAM(100, 200), running));
    EXPECT_EQ(100, x);
    EXPECT_EQ(200, y);
    EXPECT_EQ(InputOutcome::Kept, ResolveMouseMove(&x, &y, MAKELPARAM(100, 200), running));
    EXPECT_EQ(InputOutcome::EndProgram, ResolveMouseMove(&x, &y, MAKELPARAM(101, 200), running));
}

TEST(MouseMove, NegativeCoordinatesAreSignExtended)
{
    int x = -1, y = -1;
    const MouseMoveContext running{true, false, false};
    // MAKELPARAM keeps 16 bits of each coordinate: -5 is packed as 0xFFFB, which would come back
    // as 65531 if read unsigned.
    ResolveMouseMove(&x, &y, MAKELPARAM(-5, -7), running);
    EXPECT_EQ(-5, x);
    EXPECT_EQ(-7, y);
}

TEST(MouseMove, LoadingSettingAndWallpaperKeepTheProgram)
{
    int x = -1, y = -1;
    // A move during loading is Handled, while the setting and the wallpaper give Kept. All three
    // calls share x and y, so the check at the end covers each of them.
    EXPECT_EQ(InputOutcome::Handled, ResolveMouseMove(&x, &y, MAKELPARAM(1, 1), {false, false, false}));
    EXPECT_EQ(InputOutcome::Kept, ResolveMouseMove(&x, &y, MAKELPARAM(1, 1), {true, true, false}));
    EXPECT_EQ(InputOutcome::Kept, ResolveMouseMove(&x, &y, MAKELPARAM(1, 1), {true, false, true}));
    // None of them remembered a position.
    EXPECT_EQ(-1, x);
    EXPECT_EQ(-1, y);
}
}  // namespace

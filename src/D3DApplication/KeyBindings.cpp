// The command-key table and the decisions over key presses and mouse moves.
#include "Engine/KeyBindings.h"

#include "Engine/Localization.h"

#include <utility>

// Keeps a table of key bindings and decides what a key press or mouse move leads to, leaving the
// acting to the caller. Records are appended by AddKeyBinding and tried in that order by
// OfferKeyToBindings, which ResolveKeyPress consults before applying its own rules. Both Resolve
// functions answer Handled, Kept or EndProgram, and CScreensaverApp closes its window on the last
// of these.
void AddKeyBinding(KeyBindingTable& table, int key, int message, const std::string& name,
                   const std::string& description, KeyBindingCallback callback, int parameter)
{
    CKeyBinding binding;
    binding.m_iKey = key;
    binding.m_iMessage = message;
    binding.m_Callback = std::move(callback);
    binding.m_strName = name;
    binding.m_strDescription = description;
    binding.m_iParameter = parameter;
    table.push_back(std::move(binding));
}

bool OfferKeyToBindings(KeyBindingTable& table, UINT message, WPARAM key)
{
    // By index: a callback may register further bindings, which must not
    // invalidate the walk.
    for (size_t i = 0; i < table.size(); ++i)
    {
        CKeyBinding& binding = table[i];
        if (static_cast<WPARAM>(binding.m_iKey) != key || static_cast<UINT>(binding.m_iMessage) != message)
            continue;
        // Calling an empty std::function would throw, so a record without a callback is passed
        // over; it can still appear in the key list.
        if (!binding.m_Callback)
            continue;
        // The callback gets a reference to this copy, not to the record, because a binding added
        // during the call can move the table's storage. The result is written back by index, if
        // that index still exists.
        int parameter = binding.m_iParameter;
        bool handled = binding.m_Callback(parameter);
        if (i < table.size())
            table[i].m_iParameter = parameter;
        if (handled)
            return true;
    }
    return false;
}

bool IsControlKeyDown()
{
    const SHORT left = GetKeyState(VK_LCONTROL);
    const SHORT right = GetKeyState(VK_RCONTROL);
    // The high bit marks a held key, the lowest bit a toggled one: 0x8000 passes the mask, 0x0001
    // does not.
    return ((static_cast<unsigned short>(left) | static_cast<unsigned short>(right)) & 0xF000) != 0;
}

std::vector<CommandKey> GetCommandKeys(const CommandKeyAvailability& availability)
{
    std::vector<CommandKey> keys;
    keys.push_back({VK_F1, "F1", Translatable("- Help")});
    if (!availability.bWDisabled)
        keys.push_back({'W', "W", Translatable("- Widescreen emulation")});
    if (!availability.bFDisabled)
        keys.push_back({'F', "F", Translatable("- Show FPS")});
    keys.push_back({'M', "M", Translatable("- Mute")});
    keys.push_back({'P', "P", Translatable("- Take a screenshot to My Pictures")});
    if (!availability.bWallpaperMode)
        keys.push_back({'S', "S", Translatable("- Open settings")});
    if (availability.bVideoRecording)
        keys.push_back({VK_F9, "F9", Translatable("- Start/stop video recording")});
    return keys;
}

// The order of the tests is the priority. Bindings come first, so they work even while the scene
// loads, but holding Ctrl skips them and the key goes on to the later rules.
InputOutcome ResolveKeyPress(KeyBindingTable& table, UINT message, WPARAM key, const KeyPressContext& context)
{
    if (!context.bControlDown && OfferKeyToBindings(table, message, key))
        return InputOutcome::Handled;
    if (context.bCameraTakesKey)
        return InputOutcome::Handled;
    // While the scene loads nothing may end the program.
    if (!context.bInputEndsProgram)
        return InputOutcome::Handled;
    if (key == VK_SNAPSHOT)
        return InputOutcome::Kept;
    if (context.bWallpaperActive)
        return InputOutcome::Kept;
    return InputOutcome::EndProgram;
}

InputOutcome ResolveMouseMove(int* firstX, int* firstY, LPARAM lParam, const MouseMoveContext& context)
{
    if (!context.bInputEndsProgram)
        return InputOutcome::Handled;
    if (context.bMoveDisabled || context.bWallpaperActive)
        return InputOutcome::Kept;
    // The cast to short keeps the sign of coordinates left of or above the window's origin: 0xFFF6
    // becomes -10, not 65526.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    // The first move that gets this far only sets the reference point, since Windows can send
    // WM_MOUSEMOVE without any movement. After a first move at (500, 300), another at the same
    // point is kept and (501, 300) ends the program. Moves during loading return earlier and leave
    // the reference unset.
    if (*firstX == -1)
        *firstX = x;
    if (*firstY == -1)
        *firstY = y;
    if (x == *firstX && y == *firstY)
        return InputOutcome::Kept;
    return InputOutcome::EndProgram;
}

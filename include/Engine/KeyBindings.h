#pragma once
// The screensaver's command keys and the rules that decide what a key press
// or a mouse move does.
//
// A screensaver has to end on the first sign of the user, yet it offers a
// few command keys (help, widescreen, frame rate, mute, screenshot,
// settings). Command keys are records in a table kept in registration
// order; the key list overlay draws them in that order, and a key press is
// offered to them in that order before the free camera and the exit rule
// see it. The decisions are plain functions over the table and a few flags,
// so the application's window procedure only gathers the flags and carries
// out the outcome (post WM_CLOSE after clearing the rendering flag).
//
// Main thread only.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A binding's callback gets the record's parameter by reference; true means
// the key was handled.
typedef std::function<bool(int&)> KeyBindingCallback;

struct CKeyBinding
{
    int m_iKey = 0;      // virtual-key code, compared with wParam
    int m_iMessage = 0;  // window message the binding reacts to
    KeyBindingCallback m_Callback;
    std::string m_strName;         // "F1"
    std::string m_strDescription;  // localised "- Help"
    int m_iParameter = 0;          // handed to the callback
};

typedef std::vector<CKeyBinding> KeyBindingTable;

void AddKeyBinding(KeyBindingTable& table, int key, int message, const std::string& name,
                   const std::string& description, KeyBindingCallback callback, int parameter);

// Walks the table in order; each record with this key and message gets its
// callback called; the first that answers true ends the walk with true.
bool OfferKeyToBindings(KeyBindingTable& table, UINT message, WPARAM key);

// Whether the left or the right Ctrl key is held (any of the high four bits
// of GetKeyState's word). With Ctrl held no binding is consulted.
bool IsControlKeyDown();

// ---- the command keys ----------------------------------------------------------

// What decides which command keys exist in this run.
struct CommandKeyAvailability
{
    bool bWDisabled = false;      // the monitor is already wider than 16:10
    bool bFDisabled = true;       // "EnableShowFPS" is not "1", or wallpaper mode
    bool bWallpaperMode = false;  // no settings key behind the desktop
    bool bVideoRecording = false; // "EnableVideoRecording" is "1"
};

struct CommandKey
{
    int iKey;
    const char* szName;
    const char* szDescription;  // the language table's tag
};

// The command keys of this run, in registration order: F1, W, F, M, P, S, F9.
std::vector<CommandKey> GetCommandKeys(const CommandKeyAvailability& availability);

// ---- key presses and mouse moves ------------------------------------------------

enum class InputOutcome
{
    Handled,     // the handler answers true; nothing else happens
    Kept,        // the handler answers false; the program goes on
    EndProgram,  // the handler answers false after ending the program
};

struct KeyPressContext
{
    bool bControlDown = false;       // IsControlKeyDown()
    bool bCameraTakesKey = false;    // the free camera is current and its filter takes the key
    bool bInputEndsProgram = false;  // a frame has been drawn
    bool bWallpaperActive = false;   // wallpaper mode with the presentation active
};

// The order a key (or mouse button) press is offered in: the bindings
// (unless Ctrl is held), the free camera, the loading guard, Print Screen,
// then the exit rule.
InputOutcome ResolveKeyPress(KeyBindingTable& table, UINT message, WPARAM key, const KeyPressContext& context);

struct MouseMoveContext
{
    bool bInputEndsProgram = false;
    bool bMoveDisabled = false;  // the setting "DisableOnMouseActivate" is a non-zero int
    bool bWallpaperActive = false;
};

// The first position seen is remembered (x and y start at -1); any later
// position that differs from it ends the program.
InputOutcome ResolveMouseMove(int* firstX, int* firstY, LPARAM lParam, const MouseMoveContext& context);

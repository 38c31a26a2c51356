#pragma once
// RenderToDesktop: the desktop side of wallpaper mode. It owns the presenter
// that frames go to and the one copy of the user's desktop state that the
// mode replaces (wallpaper picture, wallpaper style, background colour), and
// puts that state back: at the end of the run, when the wallpaper is
// stopped, and - as a last resort - when it is destroyed while the desktop
// still shows the mode's state. Changes the user makes while the mode runs
// are kept. Main thread only.

#include "Engine/DesktopRenderer.h"

#include <windows.h>

#include <string>

// The user's desktop colour and picture before the mode changed them.
struct SavedDesktop
{
    SavedDesktop() : crColor(0) {}
    SavedDesktop(const SavedDesktop&) = default;
    COLORREF crColor;
    std::string strWallpaper;
};

class RenderToDesktop
{
public:
    RenderToDesktop();
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    HRESULT SaveWallpaper();
    HRESULT RestoreWallpaper();
    HRESULT SetBackgroundWallpaper();
    HRESULT SetKeyColorBackground();
    // Creates and initialises the overlay presenter for a frame size.
    HRESULT InitOverlay(int width, int height);
    // Takes a presenter made elsewhere (owned from now on).
    void AttachRenderer(DesktopRenderer* renderer, bool initialized);
    HRESULT DrawFrame(const DWORD* pixels);
    void SetPreconverted();
    bool IsKeyColorLost();
    bool IsWallpaperChanged();
    bool IsStyleChanged();
    void ReleaseRenderers();
    bool IsInitialized() const { return m_bInitialized; }
    void SetInitialized(bool initialized) { m_bInitialized = initialized; }
    void SetColorControl(bool on) { m_bColorControl = on; }
    // Desktop composition was switched off for the overlay; switched on again
    // on destruction if it is still off.
    void NoteCompositionSwitchedOff() { m_bCompositionSwitchedOff = true; }
    DesktopRenderer* GetCurrentRenderer() const { return m_pCurrent; }
    OverlayRenderer* GetOverlayRenderer() const { return m_pOverlay; }
    void SetCurrentRenderer(DesktopRenderer* renderer) { m_pCurrent = renderer; }
    const std::string& GetBackgroundPath() const { return m_strBackgroundPath; }
    void SetBackgroundPath(const std::string& path) { m_strBackgroundPath = path; }
    bool IsSaved() const { return m_bSaved; }
    // The desktop shows the mode's picture or colour and has not been
    // restored since.
    bool IsDesktopChanged() const { return m_bDesktopChanged; }
    const SavedDesktop& GetSaved() const { return m_Saved; }
    const std::string& GetSavedStyle() const { return m_strSavedStyle; }

    // The current desktop picture path and wallpaper style.
    static std::string GetDesktopWallpaper();
    static bool ReadWallpaperStyle(std::string* style);

    // Where the user's desktop state is kept from the first change until it
    // is restored (HKEY_CURRENT_USER), so that a run that ends without
    // restoring it (a crash, a forced end) cannot lose it.
    static const char* const kSavedDesktopKey;
    // A kept state found at start-up is what a run left behind: its
    // leftovers on the desktop are replaced by the user's state from the
    // record, and the record goes. True when there was one.
    static bool GiveBackLeftDesktop();

private:
    // The saved state into the record, before the desktop is first changed.
    void KeepSavedDesktop();
    static void ForgetSavedDesktop();

    bool m_bInitialized = false;
    DesktopRenderer* m_pCurrent = nullptr;
    OverlayRenderer* m_pOverlay = nullptr;     // owned
    BitBltRenderer* m_pBitBlt = nullptr;       // owned
    DesktopRenderer* m_pAttached = nullptr;    // owned
    bool m_bSaved = false;
    SavedDesktop m_Saved;
    std::string m_strBackgroundPath;
    std::string m_strSavedStyle;
    COLORREF m_crAppliedKey = 0;
    bool m_bColorControl = false;
    bool m_bDesktopChanged = false;
    bool m_bCompositionSwitchedOff = false;
};

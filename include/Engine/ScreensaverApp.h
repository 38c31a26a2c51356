#pragma once
// CScreensaverApp: the screensaver application over the Direct3D framework.
//
// The renderer program has one application object, the concrete application
// (derived from this class), built on the stack of WinMain from the command
// line. This class reads the settings, keeps one instance per mode, opens the
// log, installs the crash handling, sets up the device objects (font, key
// bindings, letterbox, tray icon), draws the frame's overlays, handles input,
// owns the sounds and the music player and runs the wallpaper mode. The
// concrete application loads and draws the scene.
//
// Its operations are implemented in several files of src/D3DApplication:
// ScreensaverApp*.cpp (life cycle), SingleInstance*.cpp, Settings*.cpp,
// DisplayModes*.cpp, AppStartup*.cpp (device objects), AppFrame*.cpp,
// KeyBindings*.cpp, LoadingScreen*.cpp, Help*.cpp, AppSound*.cpp,
// Wallpaper*.cpp, Desktop*.cpp, Tray*.cpp and Idle*.cpp.
//
// Everything runs on the main thread, except the tray menu thread, which
// only reads settings and posts the chosen command back, and the thread that
// holds the single-instance claim.

#include "Engine/CachedText.h"
#include "Engine/D3DApplication.h"
#include "Engine/KeyBindings.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderToTexture.h"
#include "Engine/SettingsTree.h"
#include "Engine/SingleInstance.h"
#include "Engine/Timer.h"
#include "Engine/TuningControl.h"

#include <d3d9.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMusicPlayer;
class CRenderStateManager;
class Scene;
class SoundObject;

// ---- the engine's handler interfaces ----------------------------------------------
// The scene loader, the sound loader and texture loading each call back into
// the application through a one-operation interface of their own.
#include "Engine/Scene.h"
using CSceneLoadingProgressHandler = Scene::CLoadingProgressHandler;

#include "Engine/SoundObject.h"
using CSoundLoadingProgressHandler = SoundObject::CLoadingProgressHandler;

#include "Engine/Map.h"
using CTextureSizeModifierBase = Map::CTextureSizeModifier;

// ---- the command line --------------------------------------------------------------
struct ScreensaverCommandLine
{
    bool bWallpaperMode = false;  // "/w" anywhere (case-sensitive)
    bool bAutorun = false;        // "/a" anywhere; acted on only with "/w"
};
ScreensaverCommandLine ParseScreensaverCommandLine(const std::string& commandLine);
// The full process command line asks for the missing-resource message
// ("/SHOWNORES") or for the crash report of the last run ("/SHOWEXCEPTION").
// "/SHOWNORES" wins when both are present.
enum class SpecialStart
{
    None,
    ShowNoRes,
    ShowException,
};
SpecialStart GetSpecialStart(const std::string& processCommandLine);

// The parent of this process is explorer.exe (a start from the shell's Run
// value at log-on).
bool IsStartedByExplorer();

// Where the renderer finds the screensaver file, for the settings key and
// the tray's "Settings...": in the system folder (on an NTFS system drive
// first the name with underscores for blanks), else in the renderer's own
// folder, where the two programs stand side by side before they are
// installed.
struct SettingsProgramSearch
{
    std::string strPath;              // the first place that holds it; empty when none does
    std::vector<std::string> places;  // the places looked at, in order
};
SettingsProgramSearch FindSettingsProgram(const std::string& screensaverTitle);

// The log file of a run: LogsRootDir (a backslash added when missing) or the
// system folder, then the application name and ".log" (with the mode before
// it when given: LogFileName).
std::string BuildLogFilePath(const std::string& logsRootDir, const std::string& systemFolder,
                             const std::string& applicationName, const std::string& mode = std::string());

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public CSceneLoadingProgressHandler,
                        public CSoundLoadingProgressHandler,
                        public CTextureSizeModifierBase
{
public:
    explicit CScreensaverApp(const std::string& commandLine);

    // ---- the framework's table, overridden where this class acts -----------------
    HRESULT InitApplication() override;       // settings, windowed flag, display mode
    HRESULT InitDeviceObjects() override;     // device objects, scene, sounds
    HRESULT RestoreDeviceObjects() override;  // reset after a lost device
    HRESULT RenderScene() override;           // one frame with its overlays
    HRESULT DeleteDeviceObjects() override;   // shutdown of the device objects
    void OnIdle() override;                   // quit request and wallpaper pause
    void OnFrameEnd() override;               // the frame's progress noted for the instance claim
    void SetupDisplayModes(DWORD adapterIndex) override;
    HRESULT Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CScreensaverApp() override;
    std::string GetLocalizedText(const std::string& text) override;
    std::wstring GetLocalizedTextW(const std::string& text) override;
    std::string GetApplicationName() override;
    std::string GetApplicationShortName() override;
    std::string GetVersionString() override;
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // ---- new virtual operations, in slot order ---------------------------------------
    virtual void StartLoopSounds() {}
    virtual void DrawLoadingScreen(int steps);
    virtual void DrawKeyBindings(D3DCOLOR color, int x, int y, int lineStep);
    virtual void DrawLoadingScreenExtras() {}
    virtual int DrawMessages();
    virtual void DrawHelp();
    virtual std::string FindInstallPaths(const std::string& name);
    virtual std::string FindSceneFile();
    // The scene cannot be had (missing or damaged): starts the program again
    // with "/SHOWNORES", which tells the user to reinstall, and ends this
    // one. Returns only when the new instance could not be started.
    void RestartForMissingResource();
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool SetMuted(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCameraKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    virtual void InitSound();
    virtual int ReadSettings();
    virtual void RegisterDefaultSettings();
    virtual void ApplySoundsVolume(int percent, bool only3D);
    virtual void FreeSounds();
    virtual void ReleaseSceneDeviceObjects() = 0;
    virtual void UpdateSound();
    virtual HRESULT RenderSceneContent() = 0;
    virtual void ApplyTextureSettings();
    virtual bool OnCommandKey(int key);
    virtual void RegisterKeyBinding(int key, int unused, int message, const std::string& name,
                                    const std::string& description, std::function<bool(int&)> callback,
                                    int param);

    // ---- the engine's handler interfaces ------------------------------------------------
    // Tuning changes: nothing here (the concrete application reacts).
    void OnChange(const std::string&, float*) override {}
    // Scene and sound loading: redraws the loading screen and pumps messages;
    // WM_CLOSE ends the process at once.
    void OnLoadingProgress(int32_t done, int32_t total) override;
    // Halves every texture unless high-quality textures are on.
    void ModifyTextureSize(const std::string& textureName, UINT* width, UINT* height) override;

    // ---- the wallpaper presentation the framework calls ------------------------------
    void FindWallpaperWindow(bool force) override;
    HRESULT InitWallpaperMode() override;
    HRESULT PresentToDesktop() override;
    HRESULT ReadBackFrame(const std::function<void(const DWORD*)>& sink) override;

    // ---- start-up pieces ---------------------------------------------------------------
    // The text-scale factor for the current back-buffer width.
    float GetTextScale() const;
    void LoadFonts();
    // No caller in this program.
    void ResizeDevice();
    // MonitorAspectRatio as a ratio (4: from the desktop display mode).
    float GetMonitorAspectRatio();

    // ---- sounds ------------------------------------------------------------------------------
    SoundObject* LoadSound(int resourceId, const std::string& name, bool sound3D, bool frequencyControl);
    SoundObject* LoadSoundByName(const std::string& name, bool sound3D, bool frequencyControl);
    bool GetSoundsInWallpaper();
    bool GetMusicInWallpaper();
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    // SoundsVolumePercentage or MusicVolumePercentage as the sounds take it:
    // within 0-100, whatever the registry holds.
    int GetVolumeSetting(const char* name);
    bool HasSoundsOption() const { return m_bSoundsOption; }
    bool HasMusicOption() const { return m_bMusicOption; }

    // ---- wallpaper, tray, idle and restarts -------------------------------------------------
    void StartWallpaper();
    void StopWallpaper();
    // The run tail in wallpaper mode: the desktop presenter restores the
    // wallpaper and releases its renderers; composition is switched on again.
    void EndWallpaperPresentation();
    int FindAdapterByName(const char* deviceName);
    int FindMonitorByHandle(HMONITOR monitor);
    int HasDisplayModeChanged(DWORD adapterIndex);
    HRESULT CreateOverlayShader();
    HRESULT ConvertWithOverlayShader();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void RefreshTrayIcon();
    void SetTrayTip(const std::string& text, float seconds);
    // 0 when handled, -1 when the message goes on.
    LRESULT OnTrayMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // What the tray menu shows and the window its choice goes to, taken on
    // the main thread at the click.
    struct TrayMenuSnapshot
    {
        HWND hOwner = nullptr;
        bool bRunning = false;
        bool bSoundsOption = false, bSounds = false;
        bool bMusicOption = false, bMusic = false;
        bool bAutorun = false;
        std::wstring strStart, strStop, strRestart, strSounds, strMusic, strSettings, strAutorun, strExit;
    };
    TrayMenuSnapshot TakeTrayMenuSnapshot(HWND owner);
    // The menu thread's body; it owns the snapshot (new) it is given.
    static DWORD WINAPI TrayMenuThread(void* snapshot);
    void RestartSelf();
    bool MonitorDesktopWallpaper();
    void IsAutorunEnabled();
    void SetAutorun();
    std::string GetAutorunCommand();
    bool GetAutorunEnabled() const { return m_bAutorunEnabled; }
    void SetAutorunEnabled(bool enabled) { m_bAutorunEnabled = enabled; }
    void MarkAutorunChanged() { m_bAutorunChanged = true; }
    bool IsWallpaperStopped() const;
    void LaunchSettings();
    // Tells the user why the settings program did not start: found nowhere
    // (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND), with the places looked
    // at, or refused with that system error.
    void ShowSettingsError(const SettingsProgramSearch& search, DWORD error);
    // Rendering-active off, then WM_CLOSE to the device window.
    void PostClose();
    // True once after another instance (or a run's Ctrl-C) asked this one to
    // quit: seen by the claim's thread, or by a look at the quit event when
    // the claim has no thread.
    bool TakeQuitRequest();
    // Ends the process while the scene or the sounds load (closed, or a
    // screensaver asked to quit), with the line given: nothing is set up yet
    // that a shutdown would have to give back. The log and then the claim
    // are let go of first, for the next instance.
    [[noreturn]] void EndWhileLoading(const char* line);

    // ---- life-cycle pieces (also driven by tests) ------------------------------------------
    // Start-up step 4: mutex, quit event and pause event of the mode.
    HRESULT ClaimInstance();
    // The claim of this instance. A new instance waits for it while this one
    // shuts down: the program's entry keeps it until everything is given
    // back, the application object's end and the log's included.
    std::shared_ptr<CInstanceClaim> GetInstanceClaim() const { return m_pInstanceClaim; }
    // The run tail's start of the settings program.
    void StartSettingsProgram();
    // Waits up to a minute for the settings program's primary thread; a quit
    // request from another instance ends the wait.
    void WaitForSettingsProgram(HANDLE thread);
    // The entry's last steps, in every case: the display mode restored when
    // asked, the window hidden, the shell told when the wallpaper was a
    // child window, the device and the Direct3D object released and the
    // window destroyed.
    void ShutdownDisplay();
    // The title of the mode followed by the notice with the current year.
    std::string BuildWindowTitle() const;
    // Opens the log file unless DisableLogging is "1"; when the LogsRootDir
    // folder cannot take it, the system folder's file does, with a first
    // line naming that folder. When the other mode's instance writes the
    // usual file, this one writes its mode's own (LogFileName), with a first
    // line naming the usual one. A start whose claim failed (not claimed)
    // writes its mode's own file in any case, with a first line that says
    // why.
    void OpenLogFile(bool claimed);
    // The usual log file in the folder (LogsRootDir, else the system
    // folder), or the mode's own one when the usual one is in use or the
    // claim failed; false when the file could not be opened.
    bool OpenLogFileIn(const std::string& root, const std::string& systemFolder, bool claimed);
    // "screensaver" or "wallpaper": the log's and the log lines' name of the mode.
    const char* LogModeName() const;
    // What the claim found of another instance of its mode, and, when the
    // claim failed, why this start gives up.
    void LogHandOver(bool claimed) const;
    // Start-up step 14: current monitor, multi-monitor, blank screens,
    // antialiasing and monitor sleep into the framework.
    void CopySettingsToFramework();
    Node& GetSettings() { return m_Settings; }
    TuningControl& GetTuning() { return m_Tuning; }
    bool IsWallpaperMode() const { return m_bWallpaperMode; }
    const std::string& GetScreensaverTitle() const { return m_strScreensaverTitle; }

protected:
    // The wallpaper's own messages: desktop composition switched, the tray
    // menu's commands, then the tray messages. -1 when the message goes on.
    LRESULT OnWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Drawing stops and the window is asked to close.
    void CloseWithoutRendering(HWND window);

    // ---- names -----------------------------------------------------------------------------
    std::string m_strApplicationName = "Simple";
    std::string m_strScreensaverTitle = "Simple 3D Screensaver";
    std::string m_strWallpaperTitle;
    std::string m_strShortName = "simple";
    std::string m_strVersion;
    std::string m_strBuildHash;
    // The user's language and the renderer's text block are selected at the
    // first translated text.
    void SelectTextLanguage();
    bool m_bTextLanguageSelected = false;

    // ---- single instance -------------------------------------------------------------------
    // Shared with the program's entry, which lets go of it only after the
    // application object is gone (see GetInstanceClaim).
    std::shared_ptr<CInstanceClaim> m_pInstanceClaim = std::make_shared<CInstanceClaim>();
    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;  // wallpaper mode only
    bool m_bAutorunSwitch = false;   // "/a" on the command line

    // ---- settings, scene, sounds -------------------------------------------------------------
    Node m_Settings;
    Scene* m_pMainScene = nullptr;
    CMusicPlayer* m_pMusicPlayer = nullptr;  // owned
    std::vector<SoundObject*> m_Sounds;      // owned, in creation order

    // ---- text --------------------------------------------------------------------------------
    PackedFont m_Font;
    CachedText m_Text;  // its font is m_Font
    float m_MarkerColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fTextScale = 1.0f;

    std::vector<CKeyBinding> m_KeyBindings;
    CLocalTimer m_AppClock;  // speed 1, child of the global timer
    TuningControl m_Tuning;

    // ---- display state ------------------------------------------------------------------------
    int m_iShowFPS = 0;
    bool m_bShowFPSChanged = false;
    bool m_bWidescreen = false;
    bool m_bWidescreenChanged = false;
    bool m_bFDisabled = true;
    bool m_bWDisabled = false;
    float m_fCurrentAspect = 4.0f / 3.0f;  // given to the scene cameras
    float m_fWidescreenAspect = 1.6f;
    bool m_bLetterboxForced = false;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_LetterboxViewport = {};
    float m_TextScaleFactors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    D3DCOLOR m_ClearColor = 0xFF000000;
    unsigned m_uLoadingIndex = 0;
    unsigned m_uLoadingTotal = 0;
    bool m_bCreateLoadingTarget = true;
    int m_iHighQualityTextures = 1;

    // ---- sound state -----------------------------------------------------------------------------
    bool m_bSoundEnabled = true;  // the sound half of InitSound has not run yet
    bool m_bMusicEnabled = true;  // the music half of InitSound has not run yet
    bool m_bSoundsReady = false;
    bool m_bMusicReady = false;
    float m_fGamma = 1.0f;

    // ---- input -----------------------------------------------------------------------------------
    bool m_bSettingsRequested = false;
    bool m_bInputEndsProgram = false;  // set by the first drawn frame
    bool m_bTuningViewAllowed = true;
    int m_iFirstMouseX = -1;
    int m_iFirstMouseY = -1;
    bool m_bSoundsMuted = false;
    bool m_bMusicMuted = false;
    bool m_bSoundsOption = true;
    bool m_bMusicOption = true;
    HWND m_hMenuOwner = nullptr;
    int m_iHelpOffset = 0;

    // ---- frame statistics ---------------------------------------------------------------------
    int m_iFrameCount = 0;
    float m_fLowestFPS = 0.0f;
    float m_fHighestFPS = 0.0f;
    float m_fStatsStartTime = 0.0f;
    bool m_bFirstFrameDrawn = false;  // the start time is taken
    bool m_bStatsStarted = false;     // lowest and highest hold a figure
    bool m_bMemoryReported = false;
    int m_iMarkerF = 0;
    int m_iMarkerR = 0;

    // ---- tray, autorun, desktop wallpaper ------------------------------------------------------
    // Wide, so that the tip and the balloons read right in every language.
    NOTIFYICONDATAW m_TrayIcon = {};
    UINT m_uTaskbarCreatedMessage = 0;
    bool m_bAutorunEnabled = false;
    bool m_bAutorunChanged = false;
    bool m_bPausedByScreensaver = false;
    std::string m_strDesktopWallpaper;
    HANDLE m_hDesktopChangeEvent = nullptr;
    HKEY m_hDesktopKey = nullptr;

    // ---- wallpaper presentation ----------------------------------------------------------------
    bool m_bWallpaperErrorReported = false;
    bool m_bKeyColorApplied = false;
    bool m_bProgmanFallback = false;
    IDirect3DTexture9* m_pWallpaperSysMemTexture = nullptr;  // owned; the first copy of the ring
    static constexpr unsigned kWallpaperCopies = 3;
    IDirect3DTexture9* m_pWallpaperExtraCopies[kWallpaperCopies - 1] = {};  // owned
    unsigned m_uWallpaperFrame = 0;  // frames copied into the ring
    std::vector<DWORD> m_WallpaperRows;
    void ReleaseWallpaperCopies();
    RefPtr<CManagedTexture> m_pOverlayRenderTexture;
    IDirect3DPixelShader9* m_pOverlayShader = nullptr;  // owned

    // ---- developer paths -------------------------------------------------------------------------
    int m_iRecording = 0;
    int m_iDeveloperSwitch = 0;

    CRenderStateManager* m_pRenderStateManager = nullptr;  // set by InitDeviceObjects
};

// RandomFloat (rand() / 32767 x (max - min) + min) is declared in BlurRender.h.

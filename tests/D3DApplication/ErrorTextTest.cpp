// The message box of a fatal start-up failure: its text for every code, in
// every language of the renderer's table, and what it does to the window.
#include "Engine/Localization.h"

#include "FrameworkTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Translates as the screensaver application does: the "Screensaver" block
// of the language table in the chosen language.
class CTranslatingApplication : public CTestApplication
{
public:
    std::string m_strLanguage = "en";
    std::string GetLocalizedText(const std::string& text) override
    {
        // Language and block are selected on each lookup because g_Localization is shared by the
        // whole program, and other code may have selected something else since the last call.
        g_Localization.SelectLanguage(m_strLanguage);
        g_Localization.SelectTextBlock("Screensaver");
        return Translate(text);
    }
    std::wstring GetLocalizedTextW(const std::string& text) override
    {
        g_Localization.SelectLanguage(m_strLanguage);
        g_Localization.SelectTextBlock("Screensaver");
        return TranslateWide(text);
    }
    // What the message box shows, in UTF-8.
    std::string Localized(const std::string& text) { return WideToUtf8(GetLocalizedTextW(text)); }
};

// Both the English closing line and the key it is translated by.
const char* const kExit = "This screensaver will now exit.";

// Translated tells whether the message itself is looked up. If false, it is expected in English in
// every language, followed by a translated closing line.
struct TErrorText
{
    HRESULT Code;
    const char* English;
    bool Translated;
};

// For translated rows the English text is also the table key, so it must match to the letter, line
// breaks included.
const TErrorText kTexts[] = {
    {ErrNoDirect3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly installed "
     "on your\nsystem",
     false},
    {ErrNoCompatibleDevices,
     "Could not find any compatible Direct3D devices.\nPlease refer to https://www.quorvane.com/support", true},
    {ErrNoWindowableDevice,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false},
    {ErrNoHardwareDevice,
     "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.quorvane.com/support", true},
    {ErrHalNotCompatible,
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.", false},
    {ErrNoWindowedHal, "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false},
    {ErrNoDesktopHal,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n",
     false},
    {ErrNoHalThisMode,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\n",
     false},
    {ErrNonZeroRefCount,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).", false},
    {ErrMediaNotFound, "Could not load required media.", false},
    {ErrResetFailed, "Could not reset the Direct3D device.", false},
    {ErrWallpaperInit, "Could not initialize wallpaper mode. Please write us at support@quorvane.com", true},
    {E_OUTOFMEMORY, "Not enough memory.", true},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
    {static_cast<HRESULT>(0x82000002), "Generic application error. Enable\ndebug output for detailed information.",
     false},
    {E_FAIL, "Generic application error. Enable\ndebug output for detailed information.", false},
};
}

TEST(ErrorTextTest, EveryCodeInEveryLanguage)
{
    for (const char* language : {"en", "de", "fr", "ru"})
    {
        CTranslatingApplication app;
        app.m_strLanguage = language;
        const std::string exitLine = app.Localized(kExit);
        // Without this check a missing entry would go unnoticed, because an untranslated key would
        // appear on both sides of the comparison below. English is left out, as there the text may
        // equal its key.
        if (std::string(language) != "en")
        {
            EXPECT_NE(kExit, exitLine) << language;
        }
        for (const TErrorText& t : kTexts)
        {
            // Looked up in the same table as the application uses, so this test checks the choice
            // and joining of the texts; the German test below checks actual wording.
            std::string message = t.Translated ? app.Localized(t.English) : std::string(t.English);
            // A translated text must be a key of the table: every language has it.
            if (t.Translated && std::string(language) != "en")
            {
                EXPECT_NE(t.English, message) << language << ": " << t.English;
            }
            // Message, blank line, closing line: out of memory in English gives "Not enough
            // memory.\n\nThis screensaver will now exit."
            EXPECT_EQ(message + "\n\n" + exitLine, app.GetErrorText(t.Code)) << language << " " << std::hex << t.Code;
        }
    }
}

TEST(ErrorTextTest, GermanTexts)
{
    CTranslatingApplication app;
    app.m_strLanguage = "de";
    // The texts are UTF-8, whatever the language's code page.
    EXPECT_EQ("Nicht genügend Arbeitsspeicher.\n\nDer Bildschirmschoner wird jetzt beendet.",
              app.GetErrorText(E_OUTOFMEMORY));
    EXPECT_EQ("Es wurde kein Direct3D-Gerät mit Hardwarebeschleunigung gefunden.\nWeitere Informationen "
              "finden Sie unter https://www.quorvane.com/support\n\nDer Bildschirmschoner wird jetzt "
              "beendet.",
              app.GetErrorText(ErrNoHardwareDevice));
    // A message without a translation stays English, yet its closing line is German.
    EXPECT_EQ("Could not load required media.\n\nDer Bildschirmschoner wird jetzt beendet.",
              app.GetErrorText(ErrMediaNotFound));
}

TEST(ErrorTextTest, WithoutTranslationsTheEnglishTextsStand)
{
    // The plain test application has no lookup of its own, so keys are expected to come through as
    // they are.
    CTestApplication app;
    EXPECT_EQ("Not enough memory.\n\nThis screensaver will now exit.", app.GetErrorText(E_OUTOFMEMORY));
}

TEST(ErrorTextTest, TheMessageBoxAsksTheWindowToClose)
{
    // Declared before the application so that it is destroyed after it. It records the message
    // boxes checked below.
    CFrameworkSeams seams;
    CTestApplication app;
    app.m_strWindowTitle = "Tickwell test";
    EXPECT_EQ(ErrResetFailed, app.ShowError(ErrResetFailed));  // no window: nothing to close
    ASSERT_NE(nullptr, app.CreateFrameworkWindow());
    // Set by hand so that the clearing done by ShowError can be seen.
    app.m_bDeviceObjectsReady = true;
    EXPECT_EQ(ErrMediaNotFound, app.ShowError(ErrMediaNotFound));
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    // The call without a window showed a box too, so the one checked here is the second. The
    // assertion stops the test before a missing entry is indexed.
    ASSERT_EQ(2u, seams.s_MessageBoxes.size());
    EXPECT_EQ("Could not load required media.\n\nThis screensaver will now exit.", seams.s_MessageBoxes[1].Text);
    EXPECT_EQ("Tickwell test", seams.s_MessageBoxes[1].Caption);
    EXPECT_EQ(UINT(MB_ICONERROR), seams.s_MessageBoxes[1].Type);
    MSG close;
    // The close request is expected in the queue, not already handled. The first call removes it
    // and the second shows that there was just one.
    EXPECT_TRUE(PeekMessageA(&close, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&close, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

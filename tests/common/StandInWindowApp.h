#pragma once
// A screensaver application (or one derived from it) driven in process
// without a scene of its own start-up: a plain hidden window stands in as its
// device window (DirectSound needs one), and a settings title of its own
// keeps its registry reads and writes away from the real settings.

#include <windows.h>

#include <string>
#include <utility>

namespace TestCommon
{
template <class TApp> class CStandInWindowApp : public TApp
{
public:
    // The window is named after the test's application; the remaining
    // arguments go to the application's constructor.
    template <class... TArgs>
    CStandInWindowApp(const std::string& title, const char* windowName, TArgs&&... args)
        : TApp(std::forward<TArgs>(args)...)
    {
        this->m_strScreensaverTitle = title;
        this->m_hWnd = CreateWindowExA(0, "Static", windowName, WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
    }
    ~CStandInWindowApp() override
    {
        // The sounds go before the window they play on.
        this->FreeSounds();
        if (this->m_hWnd)
            DestroyWindow(this->m_hWnd);
        this->m_hWnd = nullptr;
    }
};
}

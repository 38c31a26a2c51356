// The crash report dialog driven for real: the test finds the dialog of its
// own process and presses its buttons, the close box and Esc.
#include "Engine/CrashReport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
HWND FindOwnDialog()
{
    struct Search
    {
        DWORD process;
        HWND found;
    } search = {GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Search* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char title[64] = {}, className[64] = {};
            GetWindowTextA(window, title, sizeof(title));
            GetClassNameA(window, className, sizeof(className));
            if (process == s->process && std::string(title) == "Error" && std::string(className) == "#32770" &&
                IsWindowVisible(window))
            {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct DialogLook
{
    std::string strText201, strText203, strButton200, strButton202;
    bool bCentred = false;
};

// Shows the dialog; another thread looks at it and then acts on it.
INT_PTR ShowAndAct(void (*act)(HWND dialog), DialogLook* look = nullptr)
{
    std::thread driver([act, look] {
        HWND dialog = nullptr;
        for (int i = 0; i < 200 && !dialog; ++i)
        {
            Sleep(50);
            dialog = FindOwnDialog();
        }
        if (!dialog)
            return;
        if (look)
        {
            char text[512];
            const struct
            {
                int id;
                std::string* target;
            } items[] = {{201, &look->strText201}, {203, &look->strText203}, {200, &look->strButton200},
                         {202, &look->strButton202}};
            for (const auto& item : items)
            {
                GetDlgItemTextA(dialog, item.id, text, sizeof(text));
                *item.target = text;
            }
            RECT rect = {};
            GetWindowRect(dialog, &rect);
            const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
            look->bCentred = std::abs(cx - GetSystemMetrics(SM_CXSCREEN) / 2) <= 2 &&
                             std::abs(cy - GetSystemMetrics(SM_CYSCREEN) / 2) <= 2;
        }
        act(dialog);
    });
    const INT_PTR result = ShowCrashDialog();
    driver.join();
    return result;
}

int g_iExitCode = -1;
int g_iReportHookCalls = 0;
INT_PTR g_iDialogAnswer = 0;
}

TEST(CrashDialogTest, SendErrorReportButton)
{
    DialogLook look;
    EXPECT_EQ(ShowAndAct([](HWND dialog) { PostMessageA(GetDlgItem(dialog, 202), BM_CLICK, 0, 0); }, &look), 202);
    EXPECT_EQ(look.strText201,
              "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.");
    EXPECT_EQ(look.strText203, "We have created an error report that you can send to us.\nWe will treat this report "
                               "as confidencial and anonymous.\nPlease tell Quorvane about this problem.");
    EXPECT_EQ(look.strButton200, "Don't send");
    EXPECT_EQ(look.strButton202, "Send Error Report");
    EXPECT_TRUE(look.bCentred);
}

TEST(CrashDialogTest, EveryOtherWayOutIsDontSend)
{
    EXPECT_EQ(ShowAndAct([](HWND dialog) { PostMessageA(GetDlgItem(dialog, 200), BM_CLICK, 0, 0); }), 200);
    EXPECT_EQ(ShowAndAct([](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); }), 200);
    EXPECT_EQ(ShowAndAct([](HWND dialog) { PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0); }), 200);
}

TEST(CrashDialogTest, ReportHookRunsOnlyWhenTheUserSends)
{
    const CrashReportSeams saved = g_CrashReportSeams;
    const CrashHookFunction savedHook = g_pfnOnReportSend;
    g_CrashReportSeams.pfnShowDialog = [] { return g_iDialogAnswer; };
    g_CrashReportSeams.pfnExit = [](int code) { g_iExitCode = code; };
    g_pfnOnReportSend = [] { ++g_iReportHookCalls; };
    CrashMailConfig config = DefaultCrashMailConfig();
    config.strSmtpServer = "127.0.0.1:1";  // refused at once: the failure is ignored

    g_iDialogAnswer = 200;
    SendCrashReportWith({"missing.log"}, "", config);
    EXPECT_EQ(g_iReportHookCalls, 0);
    EXPECT_EQ(g_iExitCode, 1);

    g_iExitCode = -1;
    g_iDialogAnswer = 202;
    SendCrashReportWith({"missing.log"}, "", config);
    EXPECT_EQ(g_iReportHookCalls, 1);
    EXPECT_EQ(g_iExitCode, 1);

    g_CrashReportSeams = saved;
    g_pfnOnReportSend = savedHook;
}

// The crash report dialog driven for real: the test finds the dialog of its
// own process and presses its buttons, the close box and Esc.
#include "Engine/CrashReport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <mapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// The tests here drive the crash dialog, the report flow behind it and the MAPI mail class. For
// the real dialog, ShowAndAct calls ShowCrashDialog on the test's own thread while a second thread
// polls FindOwnDialog, reads the controls if asked and posts the input that ends the dialog. The
// other tests swap function pointers in g_CrashReportSeams, so the user's answer, the process exit
// and the mail program become small functions that work on globals. The seams belong to the whole
// process, so a test that swaps them saves them first and puts them back at its end.
HWND FindOwnDialog()
{
    struct Search
    {
        DWORD process;
        HWND found;
    } search = {GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // The callback captures nothing, as it must convert to a plain function pointer; the
            // search travels through the LPARAM instead.
            Search* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char title[64] = {}, className[64] = {};
            GetWindowTextA(window, title, sizeof(title));
            GetClassNameA(window, className, sizeof(className));
            // "#32770" is the system's window class for dialogs. The process check keeps out an
            // "Error" box of another program, and the visibility check keeps the driver from
            // acting on a dialog that is not shown yet.
            if (process == s->process && std::string(title) == "Error" && std::string(className) == "#32770" &&
                IsWindowVisible(window))
            {
                s->found = window;
                // FALSE ends the enumeration at the first match; found stays null when no window
                // matches.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The numbers are the dialog's control ids. The driver thread fills this in, and the test may read
// it only after ShowAndAct has joined that thread.
struct DialogLook
{
    std::string strText201, strText203, strButton200, strButton202;
    bool bCentred = false;
};

// Shows the dialog; another thread looks at it and then acts on it. That
// thread waits for the dialog until it shows, or until the call that shows
// it has returned without it.
INT_PTR ShowAndAct(void (*act)(HWND dialog), DialogLook* look = nullptr)
{
    // Written by this thread and read by the driver, hence atomic. It ends the driver's wait when
    // ShowCrashDialog comes back without a dialog having been seen.
    std::atomic<bool> returned{false};
    std::thread driver([act, look, &returned] {
        HWND dialog = nullptr;
        // The condition stores the handle it finds, so a null dialog afterwards means that none
        // was seen.
        TestCommon::WaitFor([&] { return (dialog = FindOwnDialog()) != nullptr || returned; });
        if (!dialog)
            return;
        // The controls are read before act runs, because act makes the dialog close and its
        // controls go with it.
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
            // Halving whole numbers loses up to a pixel on each side, so two pixels of difference
            // are allowed. A dialog from 700 to 1221 has its centre at 1921 / 2 = 960, the middle
            // of a screen 1920 wide.
            look->bCentred = std::abs(cx - GetSystemMetrics(SM_CXSCREEN) / 2) <= 2 &&
                             std::abs(cy - GetSystemMetrics(SM_CYSCREEN) / 2) <= 2;
        }
        act(dialog);
    });
    // This call blocks until the dialog ends, so the driver has to be running before it.
    const INT_PTR result = ShowCrashDialog();
    returned = true;
    driver.join();
    return result;
}

// Plain globals, because the lambdas put into the seams are function pointers and cannot capture.
// The -1 differs from the exit code 1 that the tests expect, so an exit that never came shows.
int g_iExitCode = -1;
int g_iReportHookCalls = 0;
INT_PTR g_iDialogAnswer = 0;
}

TEST(CrashDialogTest, SendErrorReportButton)
{
    DialogLook look;
    // The click is posted, not sent: the driver goes on at once and the dialog's own thread
    // handles it. The result is the id of the button, 202.
    EXPECT_EQ(ShowAndAct([](HWND dialog) { PostMessageA(GetDlgItem(dialog, 202), BM_CLICK, 0, 0); }, &look), 202);
    EXPECT_EQ(look.strText201,
              "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.");
    EXPECT_EQ(look.strText203, "We have created an error report that you can send to us.\nWe will treat this report "
                               "as confidencial and anonymous.\nPlease tell Quorvane about this problem.");
    EXPECT_EQ(look.strButton200, "Don't send");
    EXPECT_EQ(look.strButton202, "Send Error Report");
    EXPECT_TRUE(look.bCentred);
}

// Button 200, the close box and Esc all give 200, so a caller that compares with 202 treats them
// alike as a refusal.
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

    // After a refusal the hook stays silent, but the process is still ended with code 1.
    g_iDialogAnswer = 200;
    SendCrashReportWith({"missing.log"}, "", config);
    EXPECT_EQ(g_iReportHookCalls, 0);
    EXPECT_EQ(g_iExitCode, 1);

    // Back to -1, so that the 1 checked below can only come from the second run. The hook counter
    // is not reset: its 0 and 1 are running totals.
    g_iExitCode = -1;
    g_iDialogAnswer = 202;
    SendCrashReportWith({"missing.log"}, "", config);
    EXPECT_EQ(g_iReportHookCalls, 1);
    EXPECT_EQ(g_iExitCode, 1);

    g_CrashReportSeams = saved;
    g_pfnOnReportSend = savedHook;
}

namespace
{
// What the mail program was handed.
struct SentMail
{
    int iCalls = 0;
    ULONG ulFlags = 0;
    std::string strSubject, strNote;
    std::vector<std::pair<ULONG, std::string>> Recipients;
    std::vector<std::pair<ULONG, std::string>> Files;  // position, path
    std::vector<std::string> FileNames;
    // The one field that goes the other way: the test sets it and the fake returns it to the mail
    // class.
    ULONG ulResult = SUCCESS_SUCCESS;
};
SentMail g_Sent;

// Takes the place of the mail program's send function. Texts are copied into strings, because the
// message and what it points to belong to the caller. The lists are cleared on each call and show
// the last message only, while iCalls counts on until g_Sent is replaced.
ULONG WINAPI FakeMapiSendMail(ULONG_PTR, ULONG_PTR, void* data, ULONG flags, ULONG)
{
    const MapiMessage* message = static_cast<const MapiMessage*>(data);
    ++g_Sent.iCalls;
    g_Sent.ulFlags = flags;
    g_Sent.strSubject = message->lpszSubject ? message->lpszSubject : "";
    g_Sent.strNote = message->lpszNoteText ? message->lpszNoteText : "";
    g_Sent.Recipients.clear();
    for (ULONG i = 0; i < message->nRecipCount; ++i)
        g_Sent.Recipients.push_back({message->lpRecips[i].ulRecipClass, message->lpRecips[i].lpszAddress});
    g_Sent.Files.clear();
    g_Sent.FileNames.clear();
    for (ULONG i = 0; i < message->nFileCount; ++i)
    {
        g_Sent.Files.push_back({message->lpFiles[i].nPosition, message->lpFiles[i].lpszPathName});
        // A null file name is kept as "", so the record does not tell the two apart.
        g_Sent.FileNames.push_back(message->lpFiles[i].lpszFileName ? message->lpFiles[i].lpszFileName : "");
    }
    return g_Sent.ulResult;
}
}

TEST(MapiMailTest, RecipientsCarbonCopiesFilesAndTheErrorState)
{
    const CrashReportSeams saved = g_CrashReportSeams;
    g_CrashReportSeams.pfnMapiSendMail = FakeMapiSendMail;
    g_Sent = SentMail();
    {
        CMapiMail mail;
        EXPECT_EQ(CMapiMail::ERROR_NONE, mail.GetError());
        EXPECT_TRUE(mail.AddRecipient("SMTP:support@example.org"));
        EXPECT_TRUE(mail.AddCarbonCopy("SMTP:copy@example.org"));
        EXPECT_TRUE(mail.AddFile("C:\\logs\\Tickwell.log", "Tickwell.txt"));
        EXPECT_TRUE(mail.AddFile("C:\\temp\\minidump.dmp", ""));
        mail.SetSubject("Error report");
        mail.SetNoteText("note");
        EXPECT_TRUE(mail.Send());
        EXPECT_EQ(1, g_Sent.iCalls);
        EXPECT_EQ(static_cast<ULONG>(MAPI_LOGON_UI), g_Sent.ulFlags);
        EXPECT_EQ("Error report", g_Sent.strSubject);
        // One blank per file behind the note; each file sits on its blank.
        EXPECT_EQ("note  ", g_Sent.strNote);
        const std::vector<std::pair<ULONG, std::string>> recipients = {
            {MAPI_TO, "SMTP:support@example.org"}, {MAPI_CC, "SMTP:copy@example.org"}};
        EXPECT_EQ(recipients, g_Sent.Recipients);
        // "note" fills positions 0 to 3, so the two added blanks are at 4 and 5, one for each
        // file.
        const std::vector<std::pair<ULONG, std::string>> files = {{4u, "C:\\logs\\Tickwell.log"},
                                                                  {5u, "C:\\temp\\minidump.dmp"}};
        EXPECT_EQ(files, g_Sent.Files);
        EXPECT_EQ((std::vector<std::string>{"Tickwell.txt", ""}), g_Sent.FileNames);

        // A cancelled or refused logon still counts as sent; a failure sets
        // the error state, which stays until it is cleared.
        for (ULONG result : {static_cast<ULONG>(MAPI_USER_ABORT), static_cast<ULONG>(MAPI_E_LOGIN_FAILURE)})
        {
            g_Sent.ulResult = result;
            EXPECT_TRUE(mail.Send());
            EXPECT_EQ(CMapiMail::ERROR_NONE, mail.GetError());
        }
        g_Sent.ulResult = MAPI_E_FAILURE;
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(CMapiMail::ERROR_SEND, mail.GetError());
        g_Sent.ulResult = SUCCESS_SUCCESS;
        EXPECT_TRUE(mail.Send());
        EXPECT_EQ(CMapiMail::ERROR_SEND, mail.GetError());
        mail.ClearError();
        EXPECT_EQ(CMapiMail::ERROR_NONE, mail.GetError());
    }

    // The report through MAPI: the dialog, the hook, then the text to the
    // support address, and the end of the process.
    g_CrashReportSeams.pfnShowDialog = [] { return g_iDialogAnswer; };
    g_CrashReportSeams.pfnExit = [](int code) { g_iExitCode = code; };
    const CrashHookFunction savedHook = g_pfnOnReportSend;
    g_pfnOnReportSend = [] { ++g_iReportHookCalls; };
    g_Sent = SentMail();
    g_iReportHookCalls = 0;
    g_iExitCode = -1;
    g_iDialogAnswer = 200;
    // SendMapiMail returns 0 after a refusal as well as after a sent report; only the call counts
    // tell the two cases apart.
    EXPECT_EQ(0, SendMapiMail("report"));
    EXPECT_EQ(0, g_Sent.iCalls);
    EXPECT_EQ(0, g_iReportHookCalls);
    EXPECT_EQ(1, g_iExitCode);
    g_iExitCode = -1;
    g_iDialogAnswer = 202;
    EXPECT_EQ(0, SendMapiMail("report"));
    EXPECT_EQ(1, g_Sent.iCalls);
    EXPECT_EQ(1, g_iReportHookCalls);
    EXPECT_EQ(1, g_iExitCode);
    // No file is attached here, so no blank follows the text.
    EXPECT_EQ("report", g_Sent.strNote);
    ASSERT_EQ(1u, g_Sent.Recipients.size());
    EXPECT_EQ(static_cast<ULONG>(MAPI_TO), g_Sent.Recipients[0].first);
    EXPECT_EQ("SMTP:" + ReadCrashMailConfig().strSupportAddress, g_Sent.Recipients[0].second);
    g_pfnOnReportSend = savedHook;
    g_CrashReportSeams = saved;
}

// The first answer is kept for the life of the process. An earlier call to IsMapiAvailable in the
// same process would therefore fix the result before the "1" written here could count.
TEST(MapiMailTest, AvailabilityIsAskedOnceAndKept)
{
    // Wine has MAPI32.DLL; the profile's [MAIL] entry decides.
    char saved[16] = {};
    GetProfileStringA("MAIL", "MAPI", "", saved, sizeof(saved));
    ASSERT_TRUE(WriteProfileStringA("MAIL", "MAPI", "1"));
    const bool first = CMapiMail::IsMapiAvailable();
    ASSERT_TRUE(WriteProfileStringA("MAIL", "MAPI", "0"));
    const bool second = CMapiMail::IsMapiAvailable();
    // A null value deletes the entry, which puts back a profile that had none.
    WriteProfileStringA("MAIL", "MAPI", saved[0] ? saved : nullptr);
    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);

    // The system's library and its send function are found.
    const CrashReportSeams seams = g_CrashReportSeams;
    g_CrashReportSeams.pfnMapiSendMail = nullptr;
    CMapiMail real;
    EXPECT_EQ(CMapiMail::ERROR_NONE, real.GetError());
    g_CrashReportSeams = seams;
}

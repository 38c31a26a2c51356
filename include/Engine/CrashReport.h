#pragma once
// Crash handling of the renderer: the minidump filter, the crash hook that
// restarts the program with " /SHOWEXCEPTION" (at most once a calendar day
// after a sent report), the report hook that records the day, and the report
// dialog with the mail that carries the log and the minidump over SMTP.
//
// What the application calls, and when:
//   - at the very start of Create: SetCrashReportTitle(screensaver title)
//     and g_pfnOnReportSend = SaveReportDay;
//   - when the command line holds "/SHOWEXCEPTION": HandleShowException(
//     application name, command line) in place of the rest of Create (it
//     never returns);
//   - right after the log file is open: InstallCrashHandler().

#include <windows.h>

#include <string>
#include <vector>

// ---- hooks ----------------------------------------------------------------
using CrashHookFunction = void (*)();
extern CrashHookFunction g_pfnOnCrash;       // OnUnhandledException once installed
extern CrashHookFunction g_pfnOnReportSend;  // SaveReportDay once installed

// The registry key of LastErrorReportTime: "Software\Quorvane\" + title
// (HKLM, 64-bit view). SetCrashReportKey takes a whole path (tests).
void SetCrashReportTitle(const std::string& screensaverTitle);
void SetCrashReportKey(HKEY root, const std::string& path);

// SEM_NOGPFAULTERRORBOX, MiniDumpExceptionFilter as the unhandled-exception
// filter and OnUnhandledException as the crash hook.
void InstallCrashHandler();
// The " /SHOWEXCEPTION" start: offers the report of the previous run with
// the system folder's "<applicationName>.log" (the mode's own file when the
// command line names one, see BuildRestartCommandLine) and the temporary
// folder's "minidump.dmp"; ends the process with code 1.
[[noreturn]] void HandleShowException(const std::string& applicationName, const std::string& processCommandLine);
// The mode of the log file a "/SHOWEXCEPTION=<mode>" command line names
// ("screensaver" or "wallpaper"), empty for any other.
std::string GetReportLogMode(const std::string& processCommandLine);

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* pointers);
[[noreturn]] void OnUnhandledException();
void SaveReportDay();
LONG WINAPI LogException(EXCEPTION_POINTERS* pointers);

// ---- the pieces, for the tests ------------------------------------------------
// The temporary folder (with its backslash), ".\" when there is none.
std::string GetTempFolder();
// The temporary folder's "minidump.dmp".
std::string GetMinidumpPath();
// The program folder's DBGHELP.DLL for a module path; empty without a backslash.
std::string GetLocalDbgHelpPath(const std::string& modulePath);
// Writes a minidump of the current process; TRUE when written.
BOOL WriteMinidump(EXCEPTION_POINTERS* pointers, const std::string& path);
// Today as "ddMMyy".
std::string GetReportDay();
// Whether a report was already sent today (the stored text equals today's).
bool IsReportSentToday();
// The restarted instance's command line: "\"<path>\" /SHOWEXCEPTION", with
// "=screensaver" or "=wallpaper" after it when the crashed instance's log
// was its mode's own file (LogFileName), so that the report carries that one.
std::string BuildRestartCommandLine(const std::string& programPath, const std::string& logFile = std::string());

// ---- the report ---------------------------------------------------------------

// Where the report goes. Settings (REG_SZ under HKLM "Software\Quorvane":
// CrashReportAddress, CrashReportMailDomain, CrashReportSmtpServer) whose
// defaults are the shipped values; never logged. The server is "host:port".
struct CrashMailConfig
{
    std::string strSupportAddress;
    std::string strMailDomain;
    std::string strSmtpServer;
};
CrashMailConfig DefaultCrashMailConfig();
CrashMailConfig ReadCrashMailConfig();
CrashMailConfig ReadCrashMailConfigAt(HKEY root, const std::string& path);

// RFC 4648 base64 with padding, no line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);
// A header text (subject, display name) for the mail: as it is when it is
// plain ASCII, else one RFC 2047 encoded word of its UTF-8 bytes.
std::string EncodeHeaderText(const std::string& text);

class CMailMessage
{
public:
    CMailMessage() = default;
    ~CMailMessage();
    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    void SetTo(const std::string& address);
    // The display name and the subject are UTF-8.
    void SetFrom(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& subject);
    // Leaves the file out when it cannot be read; an empty name takes the
    // text after the path's last backslash.
    void AddAttachment(const std::string& path, const std::string& name);
    // "smtp://<server>" (host:port); STARTTLS is used whenever the server
    // offers it. A failed send is ignored, as the user cannot act on it.
    // Returns libcurl's result for the tests.
    int Send(const std::string& smtpServer);

    // Appends the MIME body once.
    void Build();
    // The whole mail as sent.
    std::string GetText();
    const std::string& GetRecipient() const { return m_strTo; }
    size_t GetAttachmentCount() const { return m_Attachments.size(); }

    // libcurl's read callback: one whole line per call, 0 at the end.
    static size_t ReadLine(char* buffer, size_t size, size_t count, void* message);

private:
    struct Attachment
    {
        std::string strName;
        std::vector<std::string> Lines;
    };

    void* m_pCurl = nullptr;
    std::string m_strTo;
    std::vector<std::string> m_Lines;
    std::vector<Attachment> m_Attachments;
    size_t m_uNextLine = 0;
    bool m_bBuilt = false;
};

// The mail's attachment name for a path: the file name, ".log" made ".txt".
std::string AttachmentNameForPath(const std::string& path);
// The sender's display name and address: the name, or a time-based name when
// it is empty; blanks become "_" in the address's local part.
std::string CrashSenderDisplayName(const std::string& senderName, unsigned long long now);
std::string CrashSenderAddress(const std::string& displayName, const std::string& mailDomain);

// Fills a message with the report of the given files.
void ComposeCrashReport(CMailMessage* message, const std::vector<std::string>& files, const std::string& senderName,
                        const CrashMailConfig& config, unsigned long long now);

// The report dialog (caption "Error"): 202 "Send Error Report", 200 "Don't
// send" (also the close box and Esc).
INT_PTR ShowCrashDialog();
INT_PTR CALLBACK CrashDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Seams of SendCrashReport: the dialog and the end of the process; and of
// the Simple MAPI mail: its send function (null: MAPI32.DLL's MAPISendMail).
struct CrashReportSeams
{
    INT_PTR (*pfnShowDialog)() = ShowCrashDialog;
    void (*pfnExit)(int code) = nullptr;  // null: exit()
    ULONG(WINAPI* pfnMapiSendMail)(ULONG_PTR session, ULONG_PTR window, void* message, ULONG flags,
                                   ULONG reserved) = nullptr;
};
extern CrashReportSeams g_CrashReportSeams;

// Shows the dialog and, when the user agrees, records the day and mails the
// files; then ends the process with code 1 (through the exit seam).
void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName);
// The same with a given mail configuration (the crash path reads the settings).
void SendCrashReportWith(const std::vector<std::string>& files, const std::string& senderName,
                         const CrashMailConfig& config);

// A mail sent through Simple MAPI (MAPI32.DLL, MAPISendMail) with the user's
// own mail program: recipients, carbon copies, attached files, subject and
// note, and an error state that stays until it is cleared.
class CMapiMail
{
public:
    enum EError
    {
        ERROR_NONE = 0,
        ERROR_NO_LIBRARY = 1,   // MAPI32.DLL is missing
        ERROR_NO_FUNCTION = 2,  // it has no MAPISendMail
        ERROR_RECIPIENT = 3,    // memory ran out adding a recipient
        ERROR_CARBON_COPY = 4,  // ... a carbon-copy recipient
        ERROR_FILE = 5,         // ... a file
        ERROR_SEND = 6,         // MAPISendMail failed
    };

    // Loads MAPI32.DLL and finds MAPISendMail (or takes the seam's function).
    CMapiMail();
    // Frees the lists and unloads the library.
    ~CMapiMail();
    CMapiMail(const CMapiMail&) = delete;
    CMapiMail& operator=(const CMapiMail&) = delete;

    // Whether Simple MAPI can be used: the [MAIL] entry "MAPI" of the
    // Windows profile is non-zero and MAPI32.DLL is on the search path.
    // Asked once; the answer is kept for the process.
    static bool IsMapiAvailable();

    bool AddRecipient(const std::string& address);
    bool AddCarbonCopy(const std::string& address);
    bool AddFile(const std::string& path, const std::string& displayName);
    void SetSubject(const std::string& subject) { m_strSubject = subject; }
    void SetNoteText(const std::string& text) { m_strNoteText = text; }

    // Sends with the mail program's logon dialog when needed. True when it was
    // sent, or when the user cancelled or could not log on; false (error
    // state 6) on any other failure, or when there is nothing to send with.
    bool Send();

    int GetError() const { return m_iError; }
    void ClearError() { m_iError = ERROR_NONE; }

private:
    struct Recipient
    {
        std::string strAddress;
        ULONG ulClass;
    };
    struct File
    {
        std::string strPath;
        std::string strName;
    };
    bool AddRecipientOfClass(const std::string& address, ULONG recipientClass, int error);

    HMODULE m_hLibrary = nullptr;
    ULONG(WINAPI* m_pfnSend)(ULONG_PTR, ULONG_PTR, void*, ULONG, ULONG) = nullptr;
    std::vector<Recipient> m_Recipients;
    std::vector<File> m_Files;
    std::string m_strSubject;
    std::string m_strNoteText;
    int m_iError = ERROR_NONE;
};

// The Simple MAPI way of sending a report (no caller): the report dialog,
// then a mail of the text to the support address. Returns the mail's error
// state (0 ok) when the exit seam returns.
int SendMapiMail(const std::string& text);

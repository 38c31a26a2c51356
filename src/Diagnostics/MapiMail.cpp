// A mail through Simple MAPI, with the user's own mail program, and the
// report sent that way.
#include "Engine/CrashReport.h"

#include <mapi.h>

#include <cstdlib>
#include <new>

namespace
{
// A pfnExit that is set may return, which is why SendMapiMail still has a return behind each call.
void EndProcess()
{
    if (g_CrashReportSeams.pfnExit)
        g_CrashReportSeams.pfnExit(1);
    else
        std::exit(1);
}
}

// Finds the send function and throws nothing on failure: m_iError tells a missing library from a
// missing function. With pfnMapiSendMail set, no library is loaded.
CMapiMail::CMapiMail()
{
    if (g_CrashReportSeams.pfnMapiSendMail)
    {
        m_pfnSend = g_CrashReportSeams.pfnMapiSendMail;
        return;
    }
    m_hLibrary = LoadLibraryA("MAPI32.DLL");
    if (!m_hLibrary)
    {
        m_iError = ERROR_NO_LIBRARY;
        return;
    }
    m_pfnSend = reinterpret_cast<decltype(m_pfnSend)>(
        reinterpret_cast<void*>(GetProcAddress(m_hLibrary, "MAPISendMail")));
    if (!m_pfnSend)
        m_iError = ERROR_NO_FUNCTION;
}

CMapiMail::~CMapiMail()
{
    m_Recipients.clear();
    m_Files.clear();
    // m_pfnSend points into this library, so it has to stay loaded as long as the object can send.
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
}

// Needs both a non-zero MAPI entry in the MAIL section of win.ini and the DLL on the search path.
// The answer is worked out once per process, so later changes go unnoticed.
bool CMapiMail::IsMapiAvailable()
{
    static const bool s_bAvailable = [] {
        char found[MAX_PATH];
        return GetProfileIntA("MAIL", "MAPI", 0) != 0 &&
               SearchPathA(nullptr, "MAPI32.DLL", nullptr, MAX_PATH, found, nullptr) != 0;
    }();
    return s_bAvailable;
}

// The caller passes the error code, so GetError can tell which kind of recipient ran out of
// memory.
bool CMapiMail::AddRecipientOfClass(const std::string& address, ULONG recipientClass, int error)
{
    try
    {
        m_Recipients.push_back({address, recipientClass});
        return true;
    }
    catch (const std::bad_alloc&)
    {
        m_iError = error;
        return false;
    }
}

bool CMapiMail::AddRecipient(const std::string& address)
{
    return AddRecipientOfClass(address, MAPI_TO, ERROR_RECIPIENT);
}

bool CMapiMail::AddCarbonCopy(const std::string& address)
{
    return AddRecipientOfClass(address, MAPI_CC, ERROR_CARBON_COPY);
}

bool CMapiMail::AddFile(const std::string& path, const std::string& displayName)
{
    try
    {
        m_Files.push_back({path, displayName});
        return true;
    }
    catch (const std::bad_alloc&)
    {
        m_iError = ERROR_FILE;
        return false;
    }
}

bool CMapiMail::Send()
{
    if (!m_pfnSend)
    {
        // An error from the constructor is kept, since it names the cause more closely than
        // ERROR_SEND.
        m_iError = m_iError != ERROR_NONE ? m_iError : ERROR_SEND;
        return false;
    }
    // The records point into these copies, which live until the call returns.
    std::vector<Recipient> recipients = m_Recipients;
    std::vector<File> files = m_Files;
    std::string subject = m_strSubject;
    // Each file takes the place of one blank behind the note's text.
    std::string note = m_strNoteText;
    const ULONG noteLength = static_cast<ULONG>(note.size());
    // With the note "Hi" and two files, noteLength is 2, the text grows to four characters, and
    // the files take positions 2 and 3.
    note.append(files.size(), ' ');

    std::vector<MapiRecipDesc> recipientRecords(recipients.size());
    for (size_t i = 0; i < recipients.size(); ++i)
    {
        recipientRecords[i].ulRecipClass = recipients[i].ulClass;
        recipientRecords[i].lpszName = recipients[i].strAddress.data();
        recipientRecords[i].lpszAddress = recipients[i].strAddress.data();
    }
    std::vector<MapiFileDesc> fileRecords(files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        fileRecords[i].nPosition = noteLength + static_cast<ULONG>(i);
        fileRecords[i].lpszPathName = files[i].strPath.data();
        // With a null name, MAPI shows the file name from the path.
        fileRecords[i].lpszFileName = files[i].strName.empty() ? nullptr : files[i].strName.data();
    }
    MapiMessage message = {};
    message.lpszSubject = subject.data();
    message.lpszNoteText = note.data();
    message.nRecipCount = static_cast<ULONG>(recipientRecords.size());
    message.lpRecips = recipientRecords.empty() ? nullptr : recipientRecords.data();
    message.nFileCount = static_cast<ULONG>(fileRecords.size());
    message.lpFiles = fileRecords.empty() ? nullptr : fileRecords.data();
    // Allows a logon dialog, but without MAPI_DIALOG no compose window is asked for.
    const ULONG result = m_pfnSend(0, 0, &message, MAPI_LOGON_UI, 0);
    // A user who cancels or does not log in counts as handled: m_iError stays as it was.
    if (result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGIN_FAILURE)
        return true;
    m_iError = ERROR_SEND;
    return false;
}

int SendMapiMail(const std::string& text)
{
    if (g_CrashReportSeams.pfnShowDialog() != 202)
    {
        EndProcess();
        return 0;
    }
    if (g_pfnOnReportSend)
        g_pfnOnReportSend();

    CMapiMail mail;
    if (mail.GetError() == CMapiMail::ERROR_NONE)
    {
        mail.AddRecipient("SMTP:" + ReadCrashMailConfig().strSupportAddress);
        mail.SetSubject("Error report");
        mail.SetNoteText(text);
        // The result can be dropped because a failure is also kept in m_iError, which is read
        // below before the process ends.
        mail.Send();
    }
    const int state = mail.GetError();
    EndProcess();
    return state;
}

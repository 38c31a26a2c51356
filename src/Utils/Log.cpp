#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

CExternLog g_ExternLog TW_STARTUP(STARTUP_EXTERN_LOG) (&g_Log);
CLogFile g_Log TW_STARTUP(STARTUP_LOG);

const char* const CLogFile::kLimitWarning =
    "WARNING! Maximum lines count was reached. Logging was suspended.\n";

namespace
{
// Room kept below the size limit for the closing line.
constexpr size_t kClosingReserve = 200;

char g_szMessage[LogDetail::kMessageBufferSize];

// Music threads log too. The lock outlives every global (it is never
// destroyed), so a message from a destructor at exit finds it intact.
std::recursive_mutex& LogLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Set once g_Log has been destroyed: later messages (singletons destroyed
// after the log) are dropped instead of touching a dead object. Constant-
// initialised, so it is valid during the whole shutdown.
bool g_bLogDestroyed = false;

bool IsDeadLog(const CLog* log)
{
    return g_bLogDestroyed && log == &g_Log;
}

// The copy in memory holds every message whole, repeats too (tests read it
// as the record of what was logged), but only the latest ones: past the
// size limit the older half drops out at a line boundary.
void AppendToCopy(std::string& copy, const char* text, size_t length, size_t limit)
{
    copy.append(text, length);
    if (copy.size() <= limit)
        return;
    const size_t line = copy.find('\n', copy.size() - limit / 2);
    copy.erase(0, line == std::string::npos ? copy.size() : line + 1);
}

std::string LocalStamp()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return stamp;
}
}

CLogFile::~CLogFile()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    m_bOpen = false;
    if (this == &g_Log)
        g_bLogDestroyed = true;
}

bool CLogFile::Open(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = fopen(path, "w+");
    if (!m_pFile)
        return false;
    m_bOpen = true;
    // A new file: its own size count, and no repeat counted into it.
    m_uFileSize = 0;
    m_bFull = false;
    m_strLast.clear();
    m_uRepeats = 0;
    std::string full(65536, '\0');
    DWORD n = GetFullPathNameA(path, 65535, full.data(), nullptr);
    if (n == 0 || n >= 65535)
        m_strFileName = path;
    else
        m_strFileName.assign(full.data(), n);
    return true;
}

void CLogFile::WriteThrough(const char* text, size_t length)
{
    if (m_bFull || !m_bOpen || !m_pFile)
        return;
    std::string closing;
    // The file is written in text mode: each newline takes two bytes there.
    const size_t after = m_uFileSize + length + static_cast<size_t>(std::count(text, text + length, '\n'));
    if (after > m_uSizeLimit - std::min<size_t>(m_uSizeLimit, kClosingReserve))
    {
        // The last line that fits says why the file ends here; the copy
        // tells it too.
        closing = LocalStamp() + "Log size limit of " + std::to_string(m_uSizeLimit) +
                  " bytes reached: later messages are not written.\n";
        if (!m_strText.empty() && m_strText.back() != '\n')
            closing.insert(closing.begin(), '\n');
        text = closing.c_str();
        length = closing.size();
        m_bFull = true;
        AppendToCopy(m_strText, text, length, m_uSizeLimit);
    }
    fwrite(text, 1, length, m_pFile);
    fflush(m_pFile);
    const long position = ftell(m_pFile);
    if (position >= 0)
        m_uFileSize = static_cast<size_t>(position);
}

bool CLogFile::CountRepeat(const char* message)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_bCandidate = false;
    if (IsDeadLog(this) || !message || m_iMessageCounter == 0)
        return false;
    const size_t length = strlen(message);
    if (length == 0 || message[length - 1] != '\n')
        return false;
    if (!m_strLast.empty() && m_strLast == message && !m_bFull)
    {
        ++m_uRepeats;
        WriteRepeatCount();
        std::string stamped(LogDetail::kMessageBufferSize, '\0');
        SYSTEMTIME st;
        GetLocalTime(&st);
        const LogDetail::Time time{st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
        LogDetail::StampText(message, true, time, stamped.data(), stamped.size());
        AppendToCopy(m_strText, stamped.c_str(), strlen(stamped.c_str()), m_uSizeLimit);
        return true;
    }
    m_strCandidate.assign(message, length);
    m_bCandidate = true;
    return false;
}

void CLogFile::WriteRepeatCount()
{
    // In the file, one line under the message carries the count; each
    // further repeat writes it again over itself (it only grows), so the
    // file is up to date after every message, as after a crash.
    if (!m_bOpen || !m_pFile)
        return;
    if (m_uRepeats > 1)
    {
        fseek(m_pFile, static_cast<long>(m_uRepeatFileAt), SEEK_SET);
        m_uFileSize = m_uRepeatFileAt;
    }
    else
        m_uRepeatFileAt = m_uFileSize;
    const std::string line = LocalStamp() + "The message above was repeated " + std::to_string(m_uRepeats) +
                             (m_uRepeats == 1 ? " more time.\n" : " more times.\n");
    WriteThrough(line.data(), line.size());
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (IsDeadLog(this) || !text)
        return true;
    // Only a message LogPrintf announced through CountRepeat can be repeated;
    // any other text ends the run of repeats.
    m_strLast.clear();
    if (m_bCandidate)
        m_strLast.swap(m_strCandidate);
    m_bCandidate = false;
    m_uRepeats = 0;
    if (m_iMessageCounter != 0)
    {
        AppendToCopy(m_strText, text, strlen(text), m_uSizeLimit);
        WriteThrough(text, strlen(text));
        if (m_iMessageCounter > 0 && --m_iMessageCounter == 0)
        {
            AppendToCopy(m_strText, kLimitWarning, strlen(kLimitWarning), m_uSizeLimit);
            WriteThrough(kLimitWarning, strlen(kLimitWarning));
        }
    }
    else
    {
        if (static_cast<int>(m_Ring.size()) >= m_iRingCapacity && !m_Ring.empty())
            m_Ring.pop_front();
        m_Ring.emplace_back(text);
    }
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (m_bOpen)
    {
        if (m_pFile)
            fclose(m_pFile);
        m_pFile = nullptr;
        m_bOpen = false;
    }
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    return m_strText;
}

std::string CLogFile::GetFileName()
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    return m_strFileName;
}

void CLogFile::SetLineLimit(int n)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_iMessageCounter = n;
    if (n != -1)
        return;
    while (!m_Ring.empty())
    {
        AppendToCopy(m_strText, m_Ring.front().data(), m_Ring.front().size(), m_uSizeLimit);
        WriteThrough(m_Ring.front().data(), m_Ring.front().size());
        m_Ring.pop_front();
    }
}

void CExternLog::Printf(int, int, int, const char* text)
{
    if (m_pTarget && text)
        LogPrintf(m_pTarget, "%s", text);
}

bool LogDetail::StampText(const char* text, bool atLineStart, const Time& time, char* out, size_t outSize)
{
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", time.hour, time.minute, time.second,
             time.millisecond);

    std::string result;
    if (atLineStart)
        result = stamp;
    bool endsWithNewline = false;
    const char* rest = text;
    for (const char* nl = strchr(rest, '\n'); nl; nl = strchr(rest, '\n'))
    {
        if (nl[1] == '\0')
        {
            endsWithNewline = true;
            break;
        }
        result.append(rest, nl - rest);
        result += '\n';
        result += stamp;
        rest = nl + 1;
    }
    result += rest;

    if (outSize > 0)
    {
        size_t n = std::min(result.size(), outSize - 1);
        memcpy(out, result.data(), n);
        out[n] = '\0';
    }
    return endsWithNewline;
}

bool InsertLogTimeStamps(bool atLineStart)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    LogDetail::Time t{st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    // The result is built apart from the buffer, so stamping in place is safe.
    std::string text(g_szMessage);
    return LogDetail::StampText(text.c_str(), atLineStart, t, g_szMessage, sizeof(g_szMessage));
}

static bool LogVPrintf(CLog* log, const char* format, va_list args)
{
    if (!log || !format)
        return false;
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (IsDeadLog(log))
        return false;
    int n = vsnprintf(g_szMessage, LogDetail::kFormatLimit + 1, format, args);
    if (n < 0)
        g_szMessage[0] = '\0';
    if (log->m_bLineStart && log->CountRepeat(g_szMessage))
        return true;
    log->m_bLineStart = InsertLogTimeStamps(log->m_bLineStart);
    return log->Write(g_szMessage);
}

bool LogPrintf(CLog* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = LogVPrintf(log, format, args);
    va_end(args);
    return ok;
}

bool LogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = LogVPrintf(&g_Log, format, args);
    va_end(args);
    return ok;
}

char* TempFormat(const char* format, ...)
{
    constexpr int kCount = 10;
    struct Buffers
    {
        char text[kCount][LogDetail::kMessageBufferSize];
        int index = 0;
    };
    static Buffers* buffers = new Buffers();  // kept to the end: callers may hold a text at exit
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    char* out = buffers->text[buffers->index];
    buffers->index = (buffers->index + 1) % kCount;
    va_list args;
    va_start(args, format);
    if (vsnprintf(out, LogDetail::kFormatLimit + 1, format, args) < 0)
        out[0] = '\0';
    va_end(args);
    return out;
}

const char* GetBuildArchitecture()
{
#if defined(_WIN64)
    return "x64";
#else
    return "x86";
#endif
}

void WriteLogHeader(CLog* log, const char* title, const char* version, const char* buildDate,
                    const char* buildTime, const char* buildHash)
{
    LogPrintf(log, "%s %s (%s %s)\n", title, version, buildDate, buildTime);
    LogPrintf(log, "Architecture: %s\n", GetBuildArchitecture());
    LogPrintf(log, "Build Hash: %s\n", buildHash);
}

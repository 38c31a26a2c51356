#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

CExternLog g_ExternLog TW_STARTUP(STARTUP_EXTERN_LOG) (&g_Log);
CLogFile g_Log TW_STARTUP(STARTUP_LOG);

const char* const CLogFile::kLimitWarning =
    "WARNING! Maximum lines count was reached. Logging was suspended.\n";

namespace
{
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
    m_strText.append(text, length);
    if (m_bOpen && m_pFile)
    {
        fwrite(text, 1, length, m_pFile);
        fflush(m_pFile);
    }
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (IsDeadLog(this) || !text)
        return true;
    if (m_iMessageCounter != 0)
    {
        WriteThrough(text, strlen(text));
        if (m_iMessageCounter > 0 && --m_iMessageCounter == 0)
            WriteThrough(kLimitWarning, strlen(kLimitWarning));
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

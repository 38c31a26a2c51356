#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <io.h>
#include <share.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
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

// A whole message as LogPrintf would write it now.
std::string StampedNow(const char* message)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    const LogDetail::Time time{st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    std::string stamped(LogDetail::kMessageBufferSize, '\0');
    LogDetail::StampText(message, true, time, stamped.data(), stamped.size());
    stamped.resize(strlen(stamped.c_str()));
    return stamped;
}

// The length of a time stamp ("hh:mm:ss:mmmm - ").
constexpr size_t kStampLength = 16;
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
    // One writer to a file: another instance that finds it taken (the other
    // mode's, running beside this one) writes a file of its own instead of
    // cutting this one short under its writer.
    m_pFile = _fsopen(path, "w+", _SH_DENYWR);
    if (!m_pFile)
    {
        m_ulOpenError = GetLastError();
        return false;
    }
    m_bOpen = true;
    // A new file: its own size and line counts, and nothing of it to repeat.
    m_uFileSize = 0;
    m_uFileLines = 0;
    m_bFull = false;
    ForgetHistory();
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
    m_uFileLines += static_cast<size_t>(std::count(text, text + length, '\n'));
    const long position = ftell(m_pFile);
    if (position >= 0)
        m_uFileSize = static_cast<size_t>(position);
}

bool CLogFile::CountRepeat(const char* message)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    m_bCandidate = false;
    if (IsDeadLog(this) || !message || m_iMessageCounter == 0 || m_bFull)
        return false;
    const size_t length = strlen(message);
    if (length == 0 || message[length - 1] != '\n')
        return false;
    // A fold goes on while each message equals the one a period before it.
    if (m_uFoldPeriod > 0 && m_History.size() >= m_uFoldPeriod &&
        m_History[m_History.size() - m_uFoldPeriod].text == message)
    {
        FoldMessage(message, length);
        return true;
    }
    EndFold();
    // A new fold repeats the latest messages from one that has lines of its
    // own in the file, which the count line can point back to.
    for (size_t period = 1; period <= m_History.size(); ++period)
    {
        const SLogged& earlier = m_History[m_History.size() - period];
        if (earlier.text != message || !earlier.ownLine)
            continue;
        m_uFoldPeriod = period;
        m_uFoldLines = m_uFileLines - std::min(m_uFileLines, earlier.line);
        m_uFoldFileAt = m_uFileSize;
        m_uFoldLineAt = m_uFileLines;
        FoldMessage(message, length);
        return true;
    }
    m_strCandidate.assign(message, length);
    m_bCandidate = true;
    return false;
}

void CLogFile::FoldMessage(const char* message, size_t length)
{
    // The copy in memory keeps every message.
    const std::string stamped = StampedNow(message);
    AppendToCopy(m_strText, stamped.data(), stamped.size(), m_uSizeLimit);
    m_History.push_back({std::string(message, length), m_uFileLines, true});
    if (m_History.size() > kFoldWindow)
        m_History.pop_front();
    if (++m_uFoldPosition < m_uFoldPeriod)
    {
        // Until its round is complete, the message stands in the file as it
        // is: a crash now leaves it there.
        WriteThrough(stamped.data(), stamped.size());
        return;
    }
    // A complete round: its messages are counted instead of written.
    m_uFoldPosition = 0;
    ++m_uFoldRounds;
    for (size_t i = 0; i < m_uFoldPeriod && i < m_History.size(); ++i)
        m_History[m_History.size() - 1 - i].ownLine = false;
    WriteFoldCount();
}

void CLogFile::WriteFoldCount()
{
    // The count line under the repeated lines is written again over itself
    // at each round, together with what the finished round had written, so
    // the file is up to date after every message, as after a crash.
    if (!m_bOpen || !m_pFile || m_bFull)
        return;
    const size_t end = m_uFileSize;
    fseek(m_pFile, static_cast<long>(m_uFoldFileAt), SEEK_SET);
    m_uFileSize = m_uFoldFileAt;
    m_uFileLines = m_uFoldLineAt;
    std::string line = LocalStamp();
    if (m_uFoldPeriod == 1)
        line += "The message above was repeated ";
    else
        line += "The " + std::to_string(m_uFoldLines) + " lines above were repeated ";
    line += std::to_string(m_uFoldRounds) + (m_uFoldRounds == 1 ? " more time.\n" : " more times.\n");
    WriteThrough(line.data(), line.size());
    if (m_uFileSize < end)
        _chsize(_fileno(m_pFile), static_cast<long>(m_uFileSize));
}

void CLogFile::EndFold()
{
    // The count line and the lines of a round left unfinished stay as they
    // are in the file.
    m_uFoldPeriod = 0;
    m_uFoldPosition = 0;
    m_uFoldRounds = 0;
}

void CLogFile::ForgetHistory()
{
    EndFold();
    m_History.clear();
    m_bCandidate = false;
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (IsDeadLog(this) || !text)
        return true;
    // Only a message LogPrintf announced through CountRepeat can be repeated
    // later; any other text ends what could be repeated.
    const bool candidate = m_bCandidate;
    m_bCandidate = false;
    EndFold();
    if (!candidate)
        m_History.clear();
    if (m_iMessageCounter != 0)
    {
        const size_t line = m_uFileLines;
        AppendToCopy(m_strText, text, strlen(text), m_uSizeLimit);
        WriteThrough(text, strlen(text));
        if (candidate)
        {
            m_History.push_back({std::move(m_strCandidate), line, true});
            if (m_History.size() > kFoldWindow)
                m_History.pop_front();
        }
        if (m_iMessageCounter > 0 && --m_iMessageCounter == 0)
        {
            AppendToCopy(m_strText, kLimitWarning, strlen(kLimitWarning), m_uSizeLimit);
            WriteThrough(kLimitWarning, strlen(kLimitWarning));
            m_History.clear();
        }
    }
    else
    {
        if (static_cast<int>(m_Ring.size()) >= m_iRingCapacity && !m_Ring.empty())
            m_Ring.pop_front();
        m_Ring.emplace_back(text);
        m_History.clear();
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
    if (!m_Ring.empty())
        ForgetHistory();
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
        CutMiddle(result, outSize - 1);
        memcpy(out, result.data(), result.size());
        out[result.size()] = '\0';
    }
    return endsWithNewline;
}

void LogDetail::CutMiddle(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    // The note is never longer than this one, which counts the whole text.
    const size_t noteRoom = ("[" + std::to_string(text.size()) + " characters cut]").size();
    const size_t tail = std::min(kCutTail, limit / 4);
    if (limit < noteRoom + tail + 1 || tail == 0)
    {
        // Too short for a note: the start, and the line break when there is one.
        const bool lineBreak = text.back() == '\n' && limit > 0;
        text.resize(limit - (lineBreak ? 1 : 0));
        if (lineBreak)
            text += '\n';
        return;
    }
    const size_t head = limit - tail - noteRoom;
    const std::string note = "[" + std::to_string(text.size() - head - tail) + " characters cut]";
    text = text.substr(0, head) + note + text.substr(text.size() - tail);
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
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(g_szMessage, LogDetail::kFormatLimit + 1, format, args);
    std::string whole;
    if (n < 0)
        g_szMessage[0] = '\0';
    else if (static_cast<size_t>(n) > LogDetail::kFormatLimit)
    {
        try
        {
            whole.assign(static_cast<size_t>(n) + 1, '\0');
            vsnprintf(whole.data(), whole.size(), format, again);
            whole.resize(static_cast<size_t>(n));
        }
        catch (const std::bad_alloc&)
        {
            whole.clear();  // the plain cut stands
        }
    }
    va_end(again);
    if (whole.empty())
    {
        if (log->m_bLineStart && log->CountRepeat(g_szMessage))
            return true;
        log->m_bLineStart = InsertLogTimeStamps(log->m_bLineStart);
        return log->Write(g_szMessage);
    }
    // Too long for the buffer: stamped whole, then the middle goes, so that
    // the end (often what the line means) stays with its line break and the
    // next message starts a line of its own.
    if (log->m_bLineStart && log->CountRepeat(whole.c_str()))
        return true;
    SYSTEMTIME st;
    GetLocalTime(&st);
    const LogDetail::Time time{st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    const size_t lines = static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n'));
    std::string stamped(whole.size() + kStampLength * (lines + 1) + 1, '\0');
    log->m_bLineStart = LogDetail::StampText(whole.c_str(), log->m_bLineStart, time, stamped.data(), stamped.size());
    stamped.resize(strlen(stamped.c_str()));
    LogDetail::CutMiddle(stamped, sizeof(g_szMessage) - 1);
    memcpy(g_szMessage, stamped.c_str(), stamped.size() + 1);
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

std::string LogFileName(const std::string& applicationName, const std::string& mode)
{
    return applicationName + (mode.empty() ? std::string() : "." + mode) + ".log";
}

std::string LogFileModeOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string extension = ".log";
    if (name.size() <= extension.size() || _stricmp(name.c_str() + name.size() - extension.size(), extension.c_str()) != 0)
        return std::string();
    name.resize(name.size() - extension.size());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    const std::string mode = name.substr(dot + 1);
    for (const char* known : {"screensaver", "wallpaper"})
        if (_stricmp(mode.c_str(), known) == 0)
            return known;
    return std::string();
}

#pragma once
// The program's one text log: every line starts with the local time, every
// message reaches the disk file at once (so the file is complete after a
// crash) and the latest messages are kept in memory. The log stays bounded
// over a run of any length: in the file, messages that repeat what came just
// before are counted on one line instead of being written again, and the
// file stops growing at a fixed size with a closing line that says so; the
// copy in memory keeps every message, repeats too, up to that size (older
// ones drop out).
//
// Folding repeats: a whole message that equals the one p messages before it
// (p from 1 to kFoldWindow, the smallest that fits, the earlier one a line
// of its own in the file) starts a fold with the period p; while each next
// message equals the one p before it, the fold goes on. Each complete round
// of p messages is counted on one line under the lines it repeats ("The
// message above was repeated N more times." for p = 1, "The L lines above
// were repeated N more times." for longer rounds), rewritten in place as the
// count grows. The messages of a round in progress are written as they come,
// so the file is complete at every moment, and the round's lines give way to
// the count once it is complete. Any other message ends the fold and is
// written: nothing new is ever folded away, and the file reads back as the
// full sequence.

#include <deque>
#include <cstdio>
#include <string>

class CLog
{
public:
    // Writes the text unchanged.
    virtual bool Write(const char* text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetFileName() { return m_strFileName; }
    // Called by LogPrintf with a whole message (before its time stamps) that
    // starts and ends a line: true when the log counted it as a repeat of
    // what came just before and nothing more is to be written.
    virtual bool CountRepeat(const char*) { return false; }

    bool m_bLineStart = true;   // the last LogPrintf message ended with a newline
    bool m_bOpen = false;       // a log file is open
    std::string m_strFileName;  // full path of the open log file

protected:
    ~CLog() = default;  // globals only, never deleted through a base pointer
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens (replaces) the file, which no other writer may open while it is
    // open here; false when it cannot be created or another writer has it
    // open (GetOpenError: ERROR_SHARING_VIOLATION), and the log then lives in
    // memory only.
    bool Open(const char* path);
    // The system error code of the last Open that failed.
    unsigned long GetOpenError() const { return m_ulOpenError; }

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetFileName() override;
    // -1 (any negative): unlimited; n > 0: n more messages; 0: suspended.
    // -1 also writes out the messages kept back while suspended.
    virtual void SetLineLimit(int n);
    bool CountRepeat(const char* message) override;

    // The size the file and the copy stop growing at (bytes, the closing
    // line included); tests may set a smaller one.
    void SetSizeLimit(size_t bytes) { m_uSizeLimit = bytes; }
    size_t GetSizeLimit() const { return m_uSizeLimit; }

    static const char* const kLimitWarning;
    static constexpr size_t kDefaultSizeLimit = 4 * 1024 * 1024;
    // The longest round of messages that is folded.
    static constexpr size_t kFoldWindow = 8;

protected:
    void WriteThrough(const char* text, size_t length);
    void FoldMessage(const char* message, size_t length);
    void WriteFoldCount();
    void EndFold();
    void ForgetHistory();

    FILE* m_pFile = nullptr;
    std::string m_strText;
    int m_iMessageCounter = -1;
    int m_iRingCapacity = 10;
    std::deque<std::string> m_Ring;

    size_t m_uSizeLimit = kDefaultSizeLimit;
    size_t m_uFileSize = 0;    // bytes in the file since it was opened
    size_t m_uFileLines = 0;   // lines in the file since it was opened
    bool m_bFull = false;      // the closing line is written; nothing more is
    unsigned long m_ulOpenError = 0;

    // The latest whole messages (at most kFoldWindow), oldest first: what a
    // new message may repeat. Any other text written clears it.
    struct SLogged
    {
        std::string text;
        size_t line;       // the file line it starts at, when it has one
        bool ownLine;      // written as lines of its own (not counted in a fold)
    };
    std::deque<SLogged> m_History;
    std::string m_strCandidate;  // the message LogPrintf is about to write
    bool m_bCandidate = false;

    // The fold in progress (period 0: none).
    size_t m_uFoldPeriod = 0;
    size_t m_uFoldLines = 0;     // the lines one round takes in the file
    size_t m_uFoldPosition = 0;  // messages of the round in progress
    unsigned m_uFoldRounds = 0;  // complete rounds counted
    size_t m_uFoldFileAt = 0;    // where the count line starts in the file
    size_t m_uFoldLineAt = 0;    // the file line it is
};

class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}
    // Passes the text on to the target log as plain text; the first three
    // values are not used.
    void Printf(int, int, int, const char* text);

    CLog* m_pTarget;
};

extern CLogFile g_Log;
extern CExternLog g_ExternLog;

// Formats into the shared message buffer, puts a time stamp at the start of
// every line and writes the message. A message too long for the buffer
// loses characters from its middle, with a note of how many: its start and
// its end, line break included, are kept. Messages of several threads never
// mix.
bool LogPrintf(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, to g_Log.
bool LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Rewrites the message buffer with time stamps; true when the text ends with
// a newline.
bool InsertLogTimeStamps(bool atLineStart);

// Formats into one of ten rotating buffers; the text stays valid for ten
// further calls.
char* TempFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace LogDetail
{
constexpr size_t kMessageBufferSize = 15000;
constexpr size_t kFormatLimit = 14997;
// The stamping of one text, at a given time: the testable core of
// InsertLogTimeStamps. Writes the result to out (at most outSize-1
// characters, cut as CutMiddle does) and returns whether the text ended
// with a newline.
struct Time { unsigned hour, minute, second, millisecond; };
bool StampText(const char* text, bool atLineStart, const Time& time, char* out, size_t outSize);
// Shortens a text to at most limit characters by leaving out a part of its
// middle, marked with the count of characters left out; the start and the
// last characters (up to kCutTail, the line break included) stay.
constexpr size_t kCutTail = 2000;
void CutMiddle(std::string& text, size_t limit);
}

// The three header lines the application writes right after opening the log:
// "<title> <version> (<build date> <build time>)", the architecture this
// build runs as, and the build hash.
void WriteLogHeader(CLog* log, const char* title, const char* version, const char* buildDate,
                    const char* buildTime, const char* buildHash);

// The architecture of this build as the log header names it ("x64" or "x86").
const char* GetBuildArchitecture();

// The log file's name by mode. An instance writes "<name>.log" unless the
// other mode's instance, running beside it, writes that file: it then
// writes "<name>.screensaver.log" or "<name>.wallpaper.log" (the mode given
// as "screensaver" or "wallpaper"; empty for the usual file).
std::string LogFileName(const std::string& applicationName, const std::string& mode);
// The mode of such a file name or path ("screensaver" or "wallpaper"), empty
// for the usual file and for any other name.
std::string LogFileModeOf(const std::string& path);

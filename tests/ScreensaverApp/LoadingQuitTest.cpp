// A screensaver asked to quit while it loads its scene ends at once, at the
// next step of the loading, without drawing a frame: it does not make the
// new instance (or the run's Ctrl-C) wait for the rest of the loading.
//
// The moment is made certain, not hoped for: this test holds the claim as
// an instance before the program, so that the program's main thread waits
// for the claim; it stops that thread there, lets go, asks the program to
// quit once its claim's thread has taken over, and only then lets the main
// thread go on. The request therefore comes before the first step of the
// loading, on any machine.
#include "LogText.h"
#include "RendererProgram.h"
#include "TestFiles.h"

#include "Engine/SingleInstance.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
// An instance of the screensaver mode played by a thread of this test: the
// mutex, the quit event and a heartbeat record that notes progress, so that
// the program's claim waits patiently for it to let go.
class CHoldingInstance
{
public:
    CHoldingInstance() : m_Names(GetSingleInstanceNames(false))
    {
        m_hQuit = CreateEventA(nullptr, FALSE, FALSE, m_Names.strQuitEvent.c_str());
        m_hHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_hLetGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_Thread = std::thread([this] { Hold(); });
        WaitForSingleObject(m_hHeld, INFINITE);
    }
    ~CHoldingInstance()
    {
        LetGo();
        CloseHandle(m_hQuit);
        CloseHandle(m_hHeld);
        CloseHandle(m_hLetGo);
    }
    CHoldingInstance(const CHoldingInstance&) = delete;
    CHoldingInstance& operator=(const CHoldingInstance&) = delete;

    bool Holds() const { return m_bHolds; }
    // Signalled when another start asked this instance to quit (taken once).
    HANDLE QuitEvent() const { return m_hQuit; }
    // Lets go of the mutex and the record.
    void LetGo()
    {
        SetEvent(m_hLetGo);
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    void Hold()
    {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, m_Names.strMutex.c_str());
        m_bHolds = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
        HANDLE record = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * sizeof(LONG),
                                           m_Names.strHeartbeat.c_str());
        auto* beat = record ? static_cast<volatile LONG*>(MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
        if (beat)
        {
            beat[0] = static_cast<LONG>(GetTickCount());
            beat[1] = static_cast<LONG>(GetCurrentProcessId());
        }
        SetEvent(m_hHeld);
        while (WaitForSingleObject(m_hLetGo, 50) == WAIT_TIMEOUT)
            if (beat)
                beat[0] = static_cast<LONG>(GetTickCount());
        if (mutex)
        {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
        if (beat)
            UnmapViewOfFile(const_cast<LONG*>(beat));
        if (record)
            CloseHandle(record);
    }

    SingleInstanceNames m_Names;
    HANDLE m_hQuit = nullptr;
    HANDLE m_hHeld = nullptr;
    HANDLE m_hLetGo = nullptr;
    std::atomic<bool> m_bHolds{false};
    std::thread m_Thread;
};

// Whether another thread took the auto-reset event after it was set: the
// test's own look takes it too, and sets it again then.
bool TakenByAnother(HANDLE event)
{
    if (WaitForSingleObject(event, 0) == WAIT_TIMEOUT)
        return true;
    SetEvent(event);
    return false;
}

std::string LogNow()
{
    std::string text = ReadTestFile(RendererLogPath());
    std::string lines;
    for (char c : text)
        if (c != '\r')
            lines += c;
    return WithoutTimeStamps(lines);
}
}  // namespace

TEST(LoadingQuitTest, AScreensaverAskedToQuitWhileItLoadsEndsAtOnce)
{
    CDefaultRendererLog defaultLog;
    DeleteFileA(RendererLogPath().c_str());
    CHoldingInstance holder;
    ASSERT_TRUE(holder.Holds());

    char exe[MAX_PATH];
    GetFullPathNameA(RENDERER_EXE, MAX_PATH, exe, nullptr);
    std::string commandLine = "\"" + std::string(exe) + "\" /TESTINGMODE=1,1,1";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));

    // The program's claim has asked the holder to quit: its main thread
    // waits for the claim. It is stopped there (the context is read only
    // once it has stopped), and the holder lets go.
    const bool asked = TestCommon::WaitForProgram(process.hProcess, [&] {
        return WaitForSingleObject(holder.QuitEvent(), 0) == WAIT_OBJECT_0;
    });
    ASSERT_TRUE(asked) << "the program never asked the holder to quit";
    ASSERT_NE(DWORD(-1), SuspendThread(process.hThread));
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    ASSERT_TRUE(GetThreadContext(process.hThread, &context));
    holder.LetGo();

    // Its claim's thread takes over (its record names it), and takes the
    // request; a second one taken shows that the first was passed on.
    const SingleInstanceNames names = GetSingleInstanceNames(false);
    ASSERT_TRUE(TestCommon::WaitForProgram(process.hProcess, [&] {
        SingleInstanceHeartbeat heartbeat;
        return ReadHeartbeat(names.strHeartbeat, &heartbeat) && heartbeat.dwProcessId == process.dwProcessId;
    })) << "the program did not take the claim over";
    for (int request = 0; request < 2; ++request)
    {
        ASSERT_TRUE(SignalNamedEvent(names.strQuitEvent));
        ASSERT_TRUE(TestCommon::WaitForProgram(process.hProcess, [&] { return TakenByAnother(holder.QuitEvent()); }))
            << "request " << request << " was not taken";
    }
    ResumeThread(process.hThread);

    ASSERT_TRUE(TestCommon::WaitForProgramEnd(process.hProcess));
    DWORD code = 999;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(0u, code);
    const std::string log = LogNow();
    // Ended at the first step of the loading: no frame drawn, the sounds
    // never loaded, and no shutdown of a running program.
    EXPECT_EQ(std::string::npos, log.find("Deleting splash screen")) << log;
    EXPECT_EQ(std::string::npos, log.find("Sound initialization")) << log;
    EXPECT_EQ(std::string::npos, log.find("Release m_pD3D")) << log;
    const size_t last = log.rfind('\n', log.size() - 2);
    EXPECT_EQ("Asked to quit while loading\n", log.substr(last == std::string::npos ? 0 : last + 1)) << log;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

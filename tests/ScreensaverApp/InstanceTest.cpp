// The single-instance objects in process, under names of the test's own:
// claiming, the quit request to the holder, the failure when the holder
// stays, the pause event, quick hand-overs, and the forced end of the holder
// its record names.
#include "Engine/SingleInstance.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
SingleInstanceNames TestNames(const char* tag)
{
    const std::string prefix = "TwInstanceTest " + std::to_string(GetCurrentProcessId()) + " " + tag + " ";
    return {prefix + "mutex", prefix + "event", prefix + "pause event", prefix + "heartbeat"};
}

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

void CloseAll(SingleInstanceHandles& handles)
{
    for (HANDLE* h : {&handles.hMutex, &handles.hQuitEvent, &handles.hPauseEvent})
        if (*h)
        {
            CloseHandle(*h);
            *h = nullptr;
        }
}
}

TEST(InstanceTest, TheNamesOfBothModes)
{
    SingleInstanceNames screensaver = GetSingleInstanceNames(false);
    SingleInstanceNames wallpaper = GetSingleInstanceNames(true);
    EXPECT_EQ("Quorvane Screensaver mutex", screensaver.strMutex);
    EXPECT_EQ("Quorvane Screensaver event", screensaver.strQuitEvent);
    EXPECT_EQ("Quorvane Animated Wallpaper mutex", wallpaper.strMutex);
    EXPECT_EQ("Quorvane Animated Wallpaper event", wallpaper.strQuitEvent);
    EXPECT_EQ("Quorvane Animated Wallpaper pause event", wallpaper.strPauseEvent);
    EXPECT_EQ(wallpaper.strPauseEvent, screensaver.strPauseEvent);
    EXPECT_EQ("Quorvane Screensaver heartbeat", screensaver.strHeartbeat);
    EXPECT_EQ("Quorvane Animated Wallpaper heartbeat", wallpaper.strHeartbeat);
}

TEST(InstanceTest, AWallpaperClaimKeepsItsObjects)
{
    const SingleInstanceNames names = TestNames("wallpaper");
    SingleInstanceHandles handles;
    ASSERT_EQ(S_OK, ClaimSingleInstance(names, true, 1, &handles));
    EXPECT_NE(nullptr, handles.hMutex);
    EXPECT_NE(nullptr, handles.hQuitEvent);
    ASSERT_NE(nullptr, handles.hPauseEvent);
    EXPECT_FALSE(IsSignalled(handles.hQuitEvent));
    EXPECT_FALSE(IsSignalled(handles.hPauseEvent));
    // Another instance's quit request reaches the quit event, once (auto-reset).
    EXPECT_TRUE(SignalNamedEvent(names.strQuitEvent));
    EXPECT_TRUE(IsSignalled(handles.hQuitEvent));
    EXPECT_FALSE(IsSignalled(handles.hQuitEvent));
    CloseAll(handles);
    EXPECT_FALSE(SignalNamedEvent(names.strQuitEvent));
}

TEST(InstanceTest, AScreensaverClaimPausesARunningWallpaperOnly)
{
    const SingleInstanceNames names = TestNames("pause");
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, names.strPauseEvent.c_str());
    ASSERT_NE(nullptr, pause);
    SingleInstanceHandles handles;
    ASSERT_EQ(S_OK, ClaimSingleInstance(names, false, 1, &handles));
    EXPECT_EQ(nullptr, handles.hPauseEvent);
    EXPECT_TRUE(IsSignalled(pause));
    CloseAll(handles);
    CloseHandle(pause);

    // Without a wallpaper no pause event exists and the claim goes on.
    SingleInstanceHandles alone;
    ASSERT_EQ(S_OK, ClaimSingleInstance(TestNames("alone"), false, 1, &alone));
    EXPECT_EQ(nullptr, alone.hPauseEvent);
    CloseAll(alone);
}

TEST(InstanceTest, AHolderThatStaysMakesTheClaimFailAfterTheRetries)
{
    const SingleInstanceNames names = TestNames("holder");
    SingleInstanceHandles holder;
    ASSERT_EQ(S_OK, ClaimSingleInstance(names, false, 1, &holder));

    // The mutex is held on another thread, so that this thread's claim
    // cannot take it over.
    HANDLE mutexHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Args
    {
        std::string name;
        HANDLE held, release;
    } args{names.strMutex, mutexHeld, release};
    CloseHandle(holder.hMutex);
    holder.hMutex = nullptr;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            Args* a = static_cast<Args*>(p);
            HANDLE mutex = CreateMutexA(nullptr, TRUE, a->name.c_str());
            SetEvent(a->held);
            WaitForSingleObject(a->release, INFINITE);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_TRUE(TestCommon::WaitFor([&] { return IsSignalled(mutexHeld); }));

    // The holder keeps no heartbeat record: after the liveness time it counts
    // as frozen.
    const SingleInstanceTimes times = {1000, 1500, 15000};
    SingleInstanceHandles second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(E_FAIL, ClaimSingleInstance(names, false, 1, &second, times));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One second for the quit request, the liveness time, then ten tries
    // half a second apart.
    EXPECT_GE(seconds, 7.0);
    EXPECT_TRUE(IsSignalled(holder.hQuitEvent));
    EXPECT_EQ(nullptr, second.hQuitEvent);

    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(mutexHeld);
    CloseHandle(release);

    // Once the holder has gone the claim succeeds.
    ASSERT_EQ(S_OK, ClaimSingleInstance(names, false, 1, &second));
    EXPECT_NE(nullptr, second.hMutex);
    CloseAll(second);
    CloseAll(holder);
}

namespace
{
// Another instance's claim, made on a thread of its own (as in another
// process: a claim made again on the holding thread would simply nest).
struct SOtherClaim
{
    HRESULT hr = E_FAIL;
    double dSeconds = 0.0;
    SingleInstanceHandles handles;
    SingleInstanceHandOver handOver;
};

std::future<SOtherClaim> StartClaimElsewhere(const SingleInstanceNames& names, const SingleInstanceTimes& times = {})
{
    return std::async(std::launch::async, [names, times] {
        SOtherClaim other;
        const auto start = std::chrono::steady_clock::now();
        other.hr = ClaimSingleInstance(names, false, 1, &other.handles, times, &other.handOver);
        other.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return other;
    });
}

bool MutexExists(const std::string& name)
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}
}  // namespace

TEST(InstanceTest, AQuitRequestWaitsForAnOwnerThatMakesProgressAndNoLongerForAFrozenOne)
{
    // This thread plays the owner's main thread: it notes progress (or
    // not) while another instance's claim waits, and gives the claim up
    // after a while. A claim not given up in time ends in the forced path,
    // which here cannot end the owner (this process): the claim fails after
    // the ten tries of five seconds. The owner notes progress every 50 ms,
    // a hundred times within the liveness time, so that a busy machine
    // holding this process back cannot make it look frozen; how each wait
    // ended is told by its verdict, not by how long it took.
    using Verdict = SingleInstanceHandOver::Verdict;
    const struct
    {
        const char* name;
        SingleInstanceTimes times;
        bool beats;
        int giveUpAfterMs;  // -1: only after the other claim has ended
        HRESULT expected;
        Verdict verdict;
        double minSeconds;
    } cases[] = {
        // Shutting down: kept past the quit request's second and past the
        // liveness time, taken once given up.
        {"shutting down", {1000, 5000, 60000}, true, 6500, S_OK, Verdict::LetGo, 6.4},
        // Frozen: given up on once its progress is older than the liveness
        // time, long before the shutdown limit.
        {"frozen", {1000, 5000, 60000}, false, -1, E_FAIL, Verdict::NoProgress, 9.0},
        // Alive but never letting go: waited for until the shutdown limit.
        {"never ending", {1000, 5000, 8000}, true, -1, E_FAIL, Verdict::ShutdownLimit, 11.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SingleInstanceNames names = TestNames(c.name);
        CInstanceClaim first;
        SingleInstanceHandles handles;
        ASSERT_EQ(S_OK, first.Claim(names, false, 1, &handles));
        EXPECT_TRUE(first.IsWatching());
        EXPECT_EQ(nullptr, handles.hMutex);  // the claim's thread keeps it
        ASSERT_NE(nullptr, handles.hQuitEvent);
        EXPECT_TRUE(MutexExists(names.strMutex));
        EXPECT_FALSE(first.TakeQuitRequest());

        const auto start = std::chrono::steady_clock::now();
        std::future<SOtherClaim> pending = StartClaimElsewhere(names, c.times);
        while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (c.giveUpAfterMs >= 0 && ms.count() >= c.giveUpAfterMs)
                first.GiveUp();
            else if (c.beats)
                first.Beat();
        }
        const double sinceStart = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        SOtherClaim second = pending.get();
        EXPECT_EQ(c.expected, second.hr);
        EXPECT_TRUE(second.handOver.bOtherInstance);
        EXPECT_EQ(c.verdict, second.handOver.verdict);
        // A give-up is timed by this thread's clock, which starts before the
        // other claim's thread does (late on a busy machine); the other
        // claim's own waits by its own.
        EXPECT_GE(c.giveUpAfterMs >= 0 ? sinceStart : second.dSeconds, c.minSeconds);
        // The request reached the owner; the claim was kept all the same.
        EXPECT_TRUE(first.TakeQuitRequest());
        first.GiveUp();
        CloseAll(second.handles);
        CloseHandle(handles.hQuitEvent);
        EXPECT_FALSE(MutexExists(names.strMutex));
    }
}

TEST(InstanceTest, ARequestLeftForTheInstanceBeforeDoesNotReachTheNewOne)
{
    // The quit event outlives an instance while another process holds it
    // open. A request signalled just before the holder lets go (the new
    // start's own, made again at every slice of its wait, or another
    // start's) is meant for the holder: the new instance takes over the
    // event, not the request. A thread of this test plays the holder, with
    // the mutex and the event of its own.
    const SingleInstanceNames names = TestNames("leftover");
    HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE quit = nullptr;
    std::thread holder([&] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, names.strMutex.c_str());
        quit = CreateEventA(nullptr, FALSE, FALSE, names.strQuitEvent.c_str());
        SetEvent(holding);
        // Asked by the new start; once more just before letting go.
        WaitForSingleObject(quit, INFINITE);
        SetEvent(quit);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    ASSERT_TRUE(TestCommon::WaitFor([&] { return IsSignalled(holding); }));

    // Patient: the holder keeps no record, and is waited for all the same.
    CInstanceClaim next;
    SingleInstanceHandles handles;
    EXPECT_EQ(S_OK, next.Claim(names, false, 1, &handles, {1000, TestCommon::kHangLimitMs, TestCommon::kHangLimitMs}));
    holder.join();
    EXPECT_TRUE(next.GetHandOver().bOtherInstance);
    EXPECT_EQ(SingleInstanceHandOver::Verdict::LetGo, next.GetHandOver().verdict);
    // Once the claim's thread has ended, what it did with the request is
    // final: taken (and passed on as one for this instance), or still in
    // the event. Neither may be.
    next.GiveUp();
    EXPECT_FALSE(next.TakeQuitRequest());
    EXPECT_FALSE(IsSignalled(quit));
    CloseHandle(handles.hQuitEvent);
    CloseHandle(quit);
    CloseHandle(holding);
}

TEST(InstanceTest, AClaimGivenUpLeavesNoMutexAndNoRequest)
{
    // An instance that has shut down lets go: the next one finds nobody to
    // displace.
    const SingleInstanceNames names = TestNames("given up");
    CInstanceClaim first;
    SingleInstanceHandles handles;
    ASSERT_EQ(S_OK, first.Claim(names, true, 1, &handles));
    ASSERT_TRUE(MutexExists(names.strMutex));
    // The record names the holder's process.
    SingleInstanceHeartbeat heartbeat;
    ASSERT_TRUE(ReadHeartbeat(names.strHeartbeat, &heartbeat));
    EXPECT_EQ(GetCurrentProcessId(), heartbeat.dwProcessId);
    first.GiveUp();
    EXPECT_FALSE(MutexExists(names.strMutex));
    // Its heartbeat record went with it: the next holder's is its own.
    EXPECT_FALSE(ReadHeartbeat(names.strHeartbeat, &heartbeat));
    EXPECT_FALSE(first.TakeQuitRequest());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first.GetQuitRequestedEvent(), 0));

    // Nobody to ask: the claim does not wait the quit request's time (a
    // minute here, so that a busy machine cannot make it look as if it had).
    SOtherClaim second = StartClaimElsewhere(names, {60000, 60000, 60000}).get();
    EXPECT_EQ(S_OK, second.hr);
    EXPECT_FALSE(second.handOver.bOtherInstance);
    EXPECT_LT(second.dSeconds, 60.0);
    CloseAll(second.handles);
    CloseAll(handles);
}

TEST(InstanceTest, QuickHandOversNeverEndAHolderByForce)
{
    // Instances that come and go as fast as they can, three at a time: each
    // new one asks the holder to quit, the holder gives its claim up at
    // once, and the waiting ones read the holder's record while claims
    // change hands. No claim may ever take a holder that is shutting down,
    // or one that has only just claimed, for a frozen one.
    const SingleInstanceNames names = TestNames("quick");
    // The holder's record is read at once after the request, and again at
    // every slice of the wait.
    const SingleInstanceTimes times = {0, 10000, 20000};
    constexpr int kThreads = 3;
    constexpr int kClaimsEach = 40;
    struct SResult
    {
        int claims = 0;
        int failed = 0;
        int forced = 0;
    };
    std::vector<std::future<SResult>> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::async(std::launch::async, [&names, &times, t] {
            SResult result;
            for (int i = 0; i < kClaimsEach; ++i)
            {
                CInstanceClaim claim;
                SingleInstanceHandles handles;
                if (claim.Claim(names, false, 1, &handles, times) != S_OK)
                {
                    ++result.failed;
                    continue;
                }
                ++result.claims;
                if (claim.GetHandOver().GivenUpOn())
                    ++result.forced;
                // Holds for a moment or until asked, noting progress, then
                // shuts down.
                for (int beat = 0; beat < (i + t) % 4; ++beat)
                {
                    claim.Beat();
                    if (claim.TakeQuitRequest())
                        break;
                    Sleep(1);
                }
                claim.GiveUp();
                CloseHandle(handles.hQuitEvent);
            }
            return result;
        }));
    SResult total;
    for (auto& worker : workers)
    {
        const SResult result = worker.get();
        total.claims += result.claims;
        total.failed += result.failed;
        total.forced += result.forced;
    }
    EXPECT_EQ(kThreads * kClaimsEach, total.claims);
    EXPECT_EQ(0, total.failed);
    EXPECT_EQ(0, total.forced);
    EXPECT_FALSE(MutexExists(names.strMutex));
}

namespace
{
std::string OwnFileName()
{
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string path = own;
    return path.substr(path.find_last_of("\\/") + 1);
}

// A copy of the sleeper program under a name of its own, started.
class CSleeper
{
public:
    explicit CSleeper(const std::string& fileName, const std::string& arguments = std::string()) : m_strPath(fileName)
    {
        char source[MAX_PATH];
        GetFullPathNameA(INSTANCE_SLEEPER_EXE, MAX_PATH, source, nullptr);
        CopyFileA(source, m_strPath.c_str(), FALSE);
        char full[MAX_PATH];
        GetFullPathNameA(m_strPath.c_str(), MAX_PATH, full, nullptr);
        std::string commandLine = "\"" + std::string(full) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(full, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &m_Process) != FALSE;
    }
    ~CSleeper()
    {
        if (m_bStarted)
        {
            TerminateProcess(m_Process.hProcess, 0);
            TestCommon::WaitForProgramEnd(m_Process.hProcess);
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
        DeleteFileA(m_strPath.c_str());
    }
    bool Started() const { return m_bStarted; }
    DWORD ProcessId() const { return m_Process.dwProcessId; }
    // A handle with the access a claim opens the holder's process with.
    HANDLE OpenAsHolder() const
    {
        return OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           m_Process.dwProcessId);
    }
    // The exit code once it has ended; STILL_ACTIVE when it stopped making
    // progress first.
    DWORD ExitCode()
    {
        TestCommon::WaitForProgramEnd(m_Process.hProcess);
        return ExitCodeNow();
    }
    // The exit code now; STILL_ACTIVE while it runs.
    DWORD ExitCodeNow() const
    {
        DWORD code = 0;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return code;
    }
    HANDLE Process() const { return m_Process.hProcess; }

private:
    std::string m_strPath;
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
};
}

TEST(InstanceTest, OnlyTheHolderItsRecordNamesIsEnded)
{
    // Two processes under this program's own file name (elsewhere), and one
    // under another name: only the one named is ended, and only while it
    // runs this program; this process never.
    const std::string ownName = OwnFileName();
    MakeEmptyTestFolder("holders");
    CreateDirectoryA("holders\\other", nullptr);
    CSleeper holder("holders\\" + ownName);
    CSleeper other("holders\\other\\" + ownName);
    CSleeper stranger("holders\\Tw Sleeper Screensaver.exe");
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(stranger.Started());

    HANDLE strangerHandle = stranger.OpenAsHolder();
    HANDLE holderHandle = holder.OpenAsHolder();
    EXPECT_FALSE(TerminateOtherInstance(strangerHandle));
    EXPECT_FALSE(TerminateOtherInstance(GetCurrentProcess()));
    EXPECT_FALSE(TerminateOtherInstance(nullptr));
    EXPECT_TRUE(TerminateOtherInstance(holderHandle));
    EXPECT_EQ(kForcedEndExitCode, holder.ExitCode());
    EXPECT_EQ(DWORD(STILL_ACTIVE), other.ExitCodeNow());
    EXPECT_EQ(DWORD(STILL_ACTIVE), stranger.ExitCodeNow());
    CloseHandle(strangerHandle);
    CloseHandle(holderHandle);
}

namespace
{
// The sleeper's arguments for a claim of the mode named, waiting up to the
// liveness time for the holder.
std::string ClaimArguments(const SingleInstanceNames& names, DWORD livenessMs)
{
    return "claim \"" + names.strMutex + "\" \"" + names.strQuitEvent + "\" \"" + names.strPauseEvent + "\" \"" +
           names.strHeartbeat + "\" " + std::to_string(livenessMs);
}

// The process the mode's record names, 0 without a record.
DWORD RecordedHolder(const SingleInstanceNames& names)
{
    SingleInstanceHeartbeat heartbeat;
    return ReadHeartbeat(names.strHeartbeat, &heartbeat) ? heartbeat.dwProcessId : 0;
}
}  // namespace

TEST(InstanceTest, TwoStartsMeetingAFrozenHolderEndOnlyItAndOneTakesTheClaim)
{
    // A holder (a process of this program's file name) freezes once asked
    // to quit. A patient start asks it first and waits; a quick one, given a
    // short liveness time, gives up on it and ends it. The patient one takes
    // the claim the holder left behind and runs on; the quick one cannot
    // claim any more, names the one that took the claim, and ends nobody but
    // the holder it judged.
    const SingleInstanceNames names = TestNames("two starts");
    MakeEmptyTestFolder("starts");
    CreateDirectoryA("starts\\patient", nullptr);
    CSleeper holder("starts\\" + OwnFileName(), ClaimArguments(names, 60000));
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(
        TestCommon::WaitForProgram(holder.Process(), [&] { return RecordedHolder(names) == holder.ProcessId(); }));

    CSleeper patient("starts\\patient\\" + OwnFileName(), ClaimArguments(names, 60000));
    ASSERT_TRUE(patient.Started());
    // Asked by the patient start (and by no other), the holder stops noting
    // progress: its record ages.
    ASSERT_TRUE(TestCommon::WaitForProgram(holder.Process(), [&] {
        SingleInstanceHeartbeat heartbeat;
        return ReadHeartbeat(names.strHeartbeat, &heartbeat) && heartbeat.dwAgeMs > 300;
    }));

    SOtherClaim quick = StartClaimElsewhere(names, {1000, 1500, 15000}).get();
    EXPECT_EQ(E_FAIL, quick.hr);
    EXPECT_EQ(kForcedEndExitCode, holder.ExitCode());
    EXPECT_EQ(holder.ProcessId(), quick.handOver.dwProcessId);
    EXPECT_EQ(SingleInstanceHandOver::Verdict::NoProgress, quick.handOver.verdict);
    EXPECT_TRUE(quick.handOver.bEnded);
    EXPECT_EQ(patient.ProcessId(), quick.handOver.dwTakenBy);
    // The patient start holds the claim and runs on.
    EXPECT_EQ(DWORD(STILL_ACTIVE), patient.ExitCodeNow());
    EXPECT_EQ(patient.ProcessId(), RecordedHolder(names));
    EXPECT_TRUE(MutexExists(names.strMutex));
}

TEST(InstanceTest, TheHandOverIsDescribedAsItWent)
{
    using Verdict = SingleInstanceHandOver::Verdict;
    auto handOver = [](DWORD process, Verdict verdict, bool ended, DWORD exitCode, DWORD takenBy) {
        SingleInstanceHandOver h;
        h.bOtherInstance = true;
        h.dwProcessId = process;
        h.dwWaitedMs = 1234;
        h.verdict = verdict;
        h.bEnded = ended;
        h.bEndedWithoutLettingGo = exitCode != STILL_ACTIVE;
        h.dwExitCode = exitCode;
        h.dwTakenBy = takenBy;
        return h;
    };
    const DWORD alive = STILL_ACTIVE;
    const struct
    {
        SingleInstanceHandOver handOver;
        bool claimed;
        std::vector<std::string> lines;
    } cases[] = {
        {handOver(42, Verdict::LetGo, false, alive, 0), true,
         {"Another screensaver instance (process 42) was asked to quit and shut down by itself in 1234 ms"}},
        {handOver(42, Verdict::LetGo, false, kForcedEndExitCode, 0), true,
         {"Another screensaver instance (process 42) was asked to quit and was ended by force by another start "
          "(exit code 9) after 1234 ms"}},
        {handOver(42, Verdict::LetGo, false, 3221225477u, 0), true,
         {"Another screensaver instance (process 42) was asked to quit and ended without letting go (exit code "
          "3221225477) after 1234 ms"}},
        {handOver(42, Verdict::NoProgress, true, alive, 0), true,
         {"Another screensaver instance (process 42) made no progress after the quit request: it was ended by force "
          "(exit code 9) after 1234 ms"}},
        {handOver(42, Verdict::ShutdownLimit, true, alive, 0), true,
         {"Another screensaver instance (process 42) kept making progress but had not shut down at the shutdown "
          "limit after the quit request: it was ended by force (exit code 9) after 1234 ms"}},
        {handOver(42, Verdict::NoProgress, false, kForcedEndExitCode, 0), true,
         {"Another screensaver instance (process 42) made no progress after the quit request: it was ended by force "
          "by another start (exit code 9) after 1234 ms"}},
        {handOver(42, Verdict::NoProgress, false, alive, 0), true,
         {"Another screensaver instance (process 42) made no progress after the quit request and could not be "
          "ended; it let go after 1234 ms"}},
        // No record named the holder: no process is named.
        {handOver(0, Verdict::NoProgress, false, alive, 0), true,
         {"Another screensaver instance made no progress after the quit request, and no record named its process: "
          "none was ended; it let go after 1234 ms"}},
        // Starts that give up say why.
        {handOver(42, Verdict::NoProgress, true, alive, 77), false,
         {"Another screensaver instance (process 42) made no progress after the quit request: it was ended by force "
          "(exit code 9) after 1234 ms",
          "This screensaver start gives up (exit code 1): another start (process 77) took the claim first"}},
        {handOver(42, Verdict::ShutdownLimit, false, alive, 42), false,
         {"Another screensaver instance (process 42) kept making progress but had not shut down at the shutdown "
          "limit after the quit request and could not be ended",
          "This screensaver start gives up (exit code 1): that instance still holds the claim"}},
        {handOver(0, Verdict::NoProgress, false, alive, 0), false,
         {"Another screensaver instance made no progress after the quit request, and no record named its process: "
          "none was ended",
          "This screensaver start gives up (exit code 1): the claim is still held 1234 ms after the quit request, "
          "and no record names its holder"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, DescribeHandOver(c.handOver, "screensaver", c.claimed));
    EXPECT_TRUE(DescribeHandOver(SingleInstanceHandOver(), "wallpaper", true).empty());
    const SingleInstanceHandOver wallpaper = handOver(5, Verdict::LetGo, false, alive, 0);
    EXPECT_EQ(std::vector<std::string>{"Another wallpaper instance (process 5) was asked to quit and shut down by "
                                       "itself in 1234 ms"},
              DescribeHandOver(wallpaper, "wallpaper", true));
}

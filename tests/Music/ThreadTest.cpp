// The worker-thread base: ending a thread whose handle cannot resume it.

#include "Engine/Thread.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace
{
// A worker owner over a thread handle of the test's choosing.
class CForeignThread : public CThreadT<1>
{
public:
    explicit CForeignThread(HANDLE thread) { m_hThread = thread; }
};

DWORD WINAPI WaitForever(void*)
{
    Sleep(INFINITE);
    return 1;
}

DWORD WINAPI TerminateOnce(void* owner)
{
    static_cast<CForeignThread*>(owner)->Terminate(300);
    return 0;
}

// The processor time a thread has used, in seconds.
double ProcessorSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0.0;
    const auto value = [](const FILETIME& t) { return ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 1e7;
}
}

TEST(ThreadTest, EndingAThreadWhoseHandleCannotResumeItReturns)
{
    HANDLE thread = CreateThread(nullptr, 0, WaitForever, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Without THREAD_SUSPEND_RESUME every ResumeThread fails with (DWORD)-1.
    HANDLE limited = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &limited,
                                SYNCHRONIZE | THREAD_TERMINATE | THREAD_QUERY_INFORMATION, FALSE, 0));
    ASSERT_EQ(ResumeThread(limited), static_cast<DWORD>(-1));

    auto* owner = new CForeignThread(limited);
    HANDLE caller = CreateThread(nullptr, 0, TerminateOnce, owner, 0, nullptr);
    ASSERT_NE(caller, nullptr);
    // It waits its 300 ms for a safe point, then ends the thread by force,
    // using next to no processor time; one that spins on the failing
    // ResumeThread keeps a processor busy. Seconds of processor time tell
    // the spin, however long a busy machine holds the caller up.
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(caller, 20) == WAIT_TIMEOUT && ProcessorSeconds(caller) < 2.0 &&
           GetTickCount() - start < TestCommon::kHangLimitMs)
    {
    }
    const bool returned = WaitForSingleObject(caller, 0) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "Terminate spins on the failing ResumeThread";
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    if (returned)
        delete owner;  // closes the limited handle
    else
        TerminateThread(caller, 0);
    CloseHandle(caller);
    TerminateThread(thread, 0);
    CloseHandle(thread);
}

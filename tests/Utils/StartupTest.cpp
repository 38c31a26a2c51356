#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// Built after the log objects (a higher row): may log before main.
struct EarlyUser
{
    EarlyUser() { LogPrintf("built before main\n"); }
} g_EarlyUser TW_STARTUP(STARTUP_LUA_OUTPUT);

// Built before the log objects, so destroyed after them: what it logs while
// being destroyed must be dropped harmlessly. The result goes to a file the
// test reads on its next run... here it is checked through the exit code.
struct LateSingleton
{
    ~LateSingleton()
    {
        bool written = LogPrintf("destroyed after the log\n");
        g_Log.Write("raw text after the log\n");
        if (written)
            _exit(3);  // a message reached a destroyed log
    }
} g_LateSingleton TW_STARTUP(STARTUP_UNUSED_VECTORS);
}

TEST(StartupOrder, LogExistsBeforeLaterGlobals)
{
    EXPECT_NE(std::string::npos, g_Log.GetText().find("built before main"));
    EXPECT_EQ(&g_Log, g_ExternLog.m_pTarget);
}

// The interpreter the templates run in: effect files may come from disk
// folders, so blocks get no way to the file system or the process, cannot
// load precompiled code, and cannot run forever.

#include "LuaTestHelpers.h"
#include "TestFiles.h"

namespace
{
// Runs Lua code through the fixture's Run and checks what the interpreter offers and where it
// stops. A table of names is tested with type(), and a table of endless loops is run against a
// lowered instruction limit; single tests cover dates, bytecode and the limits themselves. A block
// that is refused or stopped keeps what it printed before, and the text around it still appears,
// so tests put marks such as '|' or 'after' behind it and count the messages with a LogWatch made
// before the run.
struct GlobalCase
{
    const char* szName;
    bool bPresent;
};

class SandboxGlobals : public LuaTemplate, public ::testing::WithParamInterface<GlobalCase>
{
};

TEST_P(SandboxGlobals, PresentOrAbsent)
{
    std::string name = GetParam().szName;
    // For a name such as os.execute the table os itself must exist: indexing nil would raise an
    // error and leave an empty text, which is not "nil".
    LuaMetaUpdate update = Run("<lua>print(type(" + name + "))</lua>");
    if (GetParam().bPresent)
        EXPECT_NE("nil", update.GeneratedText) << name;
    else
        EXPECT_EQ("nil", update.GeneratedText) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Globals, SandboxGlobals,
    ::testing::Values(GlobalCase{"os", true}, GlobalCase{"os.time", true}, GlobalCase{"os.clock", true},
                      GlobalCase{"os.date", true}, GlobalCase{"os.difftime", true}, GlobalCase{"os.execute", false},
                      GlobalCase{"os.remove", false}, GlobalCase{"os.rename", false}, GlobalCase{"os.exit", false},
                      GlobalCase{"os.getenv", false}, GlobalCase{"os.tmpname", false},
                      GlobalCase{"os.setlocale", false}, GlobalCase{"io", false}, GlobalCase{"package", false},
                      GlobalCase{"debug", false}, GlobalCase{"dofile", false}, GlobalCase{"loadfile", false},
                      GlobalCase{"module", false}, GlobalCase{"jit", false}, GlobalCase{"string", true},
                      GlobalCase{"table", true}, GlobalCase{"math", true}, GlobalCase{"pcall", true},
                      GlobalCase{"coroutine", true}, GlobalCase{"load", true}, GlobalCase{"loadstring", true},
                      GlobalCase{"require", true}, GlobalCase{"print", true}, GlobalCase{"PrintToLog", true},
                      GlobalCase{"Variable", true}, GlobalCase{"__variable_index", true}),
    [](const ::testing::TestParamInfo<GlobalCase>& info) {
        // GoogleTest names allow no dots, so "os.time" becomes "os_time".
        std::string name = info.param.szName;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST_F(LuaTemplate, LibrariesTheTemplatesUseWork)
{
    // sqrt(2) is formatted as 1.41 and 7 / 2 = 3.5 is floored to 3; print puts no separator
    // between its arguments.
    LuaMetaUpdate update = Run(
        "<lua>print(string.format('%.2f', math.sqrt(2)), table.concat({'a', 'b'}, ','), "
        "string.upper('x'), math.floor(7 / 2))</lua>");
    EXPECT_EQ("1.41a,bX3", update.GeneratedText);
}

TEST_F(LuaTemplate, TheClockAndDateFunctionsWork)
{
    LogWatch log;
    // The leading '!' asks for UTC, so the machine's time zone doesn't matter: 86400 seconds are
    // one day after 1970-01-01 00:00. The two bad conversions sit in blocks of their own, since
    // each error ends its block.
    LuaMetaUpdate update = Run(
        "<lua>print(os.date('!%Y-%m-%d %H:%M', 86400), ' ', type(os.time()), ' ', type(os.clock()), ' ', "
        "os.date('!*t', 0).year)</lua>"
        "<lua>print(os.date('%Q'))</lua>|<lua>print(os.date('%Ez'))</lua>|");
    EXPECT_EQ("1970-01-02 00:00 number number 1970||", update.GeneratedText);
    // A conversion the C library does not know is refused with a Lua error.
    EXPECT_EQ(2, log.Count("os.date: unknown conversion in '%"));
}

TEST_F(LuaTemplate, TextChunksLoadAndBinaryChunksDoNot)
{
    // The loaders return nil and a message for bytecode instead of raising an error, so the block
    // goes on to print both results.
    LuaMetaUpdate update = Run(
        "<lua>print(load('return 5')(), loadstring('return 6')())\n"
        "local code = string.dump(function() return 1 end)\n"
        "local f1, e1 = loadstring(code)\n"
        "local f2, e2 = load(code)\n"
        "print(' ', tostring(f1), ' ', tostring(f2), ' ', tostring(e1 ~= nil and e2 ~= nil))</lua>");
    EXPECT_EQ("56 nil nil true", update.GeneratedText);
}

TEST_F(LuaTemplate, BinaryBlockIsRefused)
{
    LogWatch log;
    // A block that starts like LuaJIT bytecode is not handed to the loader
    // as bytecode.
    LuaMetaUpdate update = Run("a<lua>\x1bLJ\x02garbage</lua>b");
    EXPECT_EQ("ab", update.GeneratedText);
    EXPECT_EQ(1, log.Count("Error CLuaMetaText::Update in block:\n"));
}

struct LoopCase
{
    const char* szName;
    // Runs after print('before') in the same block and must not end by itself, or there would be
    // no stop message to count.
    const char* szCode;
};

class EndlessLoop : public LuaTemplate, public ::testing::WithParamInterface<LoopCase>
{
};

// Every way of looping forever is stopped with a message, and the next
// block runs with a fresh budget.
TEST_P(EndlessLoop, IsStoppedWithAMessage)
{
    m_pLua->SetInstructionLimit(2000000);
    LogWatch log;
    LuaMetaUpdate update = Run(std::string("<lua>print('before')\n") + GetParam().szCode +
                               "</lua>|<lua>print('after')</lua>");
    EXPECT_EQ("before|after", update.GeneratedText);
    EXPECT_EQ(1, log.Count("Error CLuaMetaText::Update in block:\n"));
    EXPECT_EQ(1, log.Count("Lua code stopped: it ran more than 2000000 instructions\n"))
        << log.Text();
}

// Recursion uses tail calls, so the stack doesn't grow and only the budget can end it;
// LongStringWork empties its string past 1000 characters so that memory doesn't grow either.
// PcallSwallowsErrors shows that catching the stop doesn't let the loop go on.
INSTANTIATE_TEST_SUITE_P(
    Loops, EndlessLoop,
    ::testing::Values(
        LoopCase{"While", "while true do end"},
        LoopCase{"Counting", "local i = 0 while true do i = i + 1 end"},
        LoopCase{"Recursion", "local function f(n) if n > 100 then return f(0) end return f(n + 1) end f(0)"},
        LoopCase{"PcallSwallowsErrors", "while true do pcall(function() while true do end end) end"},
        LoopCase{"InCoroutine", "coroutine.wrap(function() while true do end end)()"},
        LoopCase{"ThroughLoadstring", "loadstring('while true do end')()"},
        LoopCase{"LongStringWork", "local s = '' while true do s = s .. 'x' if #s > 1000 then s = '' end end"},
        // A hot numeric loop is what the JIT compiler would turn into a trace.
        LoopCase{"HotNumericLoop", "local n = 0 for i = 1, 1e15 do n = (n + i) % 7 end"}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.szName); });

TEST_F(LuaTemplate, TheDefaultLimitStopsAnEndlessLoop)
{
    EXPECT_EQ(CLuaState::kDefaultInstructionLimit, m_pLua->GetInstructionLimit());
    LogWatch log;
    LuaMetaUpdate update = Run("<lua>while true do end</lua>done");
    EXPECT_EQ("done", update.GeneratedText);
    EXPECT_EQ(1, log.Count("Lua code stopped: it ran more than 100000000 instructions"));
}

TEST_F(LuaTemplate, EachBlockHasItsOwnBudget)
{
    m_pLua->SetInstructionLimit(1000000);
    LogWatch log;
    // Each block runs well over half of the limit.
    const char* work = "<lua>local n = 0 for i = 1, 200000 do n = n + i end print('ok')</lua>";
    // Two runs together would pass the limit of 1,000,000, so a budget shared by the blocks would
    // stop the second one.
    LuaMetaUpdate update = Run(std::string(work) + work + work);
    EXPECT_EQ("okokok", update.GeneratedText);
    EXPECT_EQ(0, log.Count("Error"));
}

TEST_F(LuaTemplate, OutputHasALimit)
{
    LogWatch log;
    // 40 prints of 1,048,576 characters ask for 41,943,040, more than kMaxLuaOutput.
    LuaMetaUpdate update = Run(
        "<lua>local s = string.rep('x', 1048576) for i = 1, 40 do print(s) end</lua><lua>print('next')</lua>");
    // The first block's output ends at exactly the limit; the 4 more are "next", as the second
    // block has its own allowance.
    EXPECT_EQ(kMaxLuaOutput + 4, update.GeneratedText.size());
    EXPECT_EQ(1, log.Count("print: the output of the block is too long"));
}
}

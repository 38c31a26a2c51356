// `require`: libraries found through the search patterns in the storage (the
// test program's resources and a disk folder), run once per update.

#include "LuaTestHelpers.h"
#include "TestFiles.h"

#include <lua.hpp>

namespace
{
// Runs small template texts through the fixture's Run, which parses them and updates m_Text on the
// Lua state in m_pLua, and judges `require` by what later prints leave in GeneratedText. A
// LogWatch made before the run counts the messages that a failed load writes. The global
// utils_loads, left by the UTILS library, shows how many times that library ran. Tests on
// DiskLibraries also attach a folder to the shared main storage, so it has to be detached again
// after each of them.
TEST_F(LuaTemplate, SetUpMatchesTheEffectManager)
{
    EXPECT_EQ((std::vector<std::string>{"?.lua", "?"}), GetLuaSearchPatterns());
    EXPECT_EQ("Variable", m_pLua->GetVariableTableName());
    EXPECT_EQ(Storage::CMainStorage::Instance(), GetLuaMainStorage());
    // Made again (the manager may be made again): patterns are not doubled.
    auto again = CreateMetaEffectLuaState(Storage::CMainStorage::Instance());
    // The list is read without naming a state, so a second call that simply appended would give
    // four entries here.
    EXPECT_EQ(2u, GetLuaSearchPatterns().size());
}

TEST_F(LuaTemplate, BareNameFindsTheLuaFile)
{
    // The pattern "?.lua" turns the name into "UTILS.lua". Repeat is a global the library defines,
    // so the block can call it right after the load.
    LuaMetaUpdate update = Run("<lua>require('UTILS') print(Repeat('ab', 3))</lua>");
    EXPECT_EQ("ababab", update.GeneratedText);
}

TEST_F(LuaTemplate, FullNameFindsTheFileItself)
{
    // "?.lua" gives "PHOTOSHOPMATHFP.LUA.lua", which matches no file, so the plain "?" pattern has
    // to find it.
    LuaMetaUpdate update = Run("<lua>require('PHOTOSHOPMATHFP.LUA') print(Screen('a', 'b'))</lua>");
    EXPECT_EQ("1 - (1 - a) * (1 - b)", update.GeneratedText);
}

TEST_F(LuaTemplate, NamesIgnoreCase)
{
    EXPECT_EQ("xx", Run("<lua>require('utils') print(Repeat('x', 2))</lua>").GeneratedText);
}

TEST_F(LuaTemplate, ALibraryRunsOncePerUpdate)
{
    // UTILS is named four times over two blocks; the count stays 1 because the blocks of one
    // update share the state.
    std::string text = "<lua>require('UTILS') require('UTILS', 'UTILS')</lua><lua>require 'UTILS' print(utils_loads)</lua>";
    EXPECT_EQ("1", Run(text).GeneratedText);
    // The next update starts over: a fresh state, and the library runs again.
    EXPECT_EQ("1", m_Text.Update({}).GeneratedText);
}

TEST_F(LuaTemplate, ANameReachedThroughBothPatternsRunsTwice)
{
    // "UTILS.LUA" expands to "UTILS.LUA.lua" (no file) and "UTILS.LUA"; after
    // that the bare name expands to "UTILS.lua", another expanded name.
    EXPECT_EQ("2", Run("<lua>require('UTILS.LUA') require('UTILS') print(utils_loads)</lua>").GeneratedText);
}

TEST_F(LuaTemplate, BrokenLibrariesAreLoggedAndTheBlockGoesOn)
{
    LogWatch log;
    // BeforeFailure was defined before FAILING.LUA raised its error and survives it: a failed
    // library is not rolled back.
    LuaMetaUpdate update = Run("<lua>require('BROKEN', 'FAILING') print(BeforeFailure(), '|', type(Broken))</lua>");
    EXPECT_EQ("defined|nil", update.GeneratedText);
    EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \n"));
    EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'FAILING.LUA' = 1 \n"));
    EXPECT_EQ(0, log.Count("Error CLuaMetaText"));
}

TEST_F(LuaTemplate, MissingLibraryIsSkippedSilently)
{
    LogWatch log;
    EXPECT_EQ("go", Run("<lua>require('NOSUCHLIB', 42) print('go')</lua>").GeneratedText);
    EXPECT_EQ(0, log.Lines());
}

// A required name is matched literally, not as a pattern over all names.
TEST_F(LuaTemplate, NamesAreNotPatterns)
{
    LogWatch log;
    // As regular expressions the first three would match UTILS, and the last two would not
    // compile.
    LuaMetaUpdate update = Run(
        "<lua>require('UTIL.', '.*', 'UTILS|BROKEN', '(', '[') print(type(Repeat), type(utils_loads))</lua>");
    EXPECT_EQ("nilnil", update.GeneratedText);
    EXPECT_EQ(0, log.Lines());
}

TEST_F(LuaTemplate, OverlongNameIsRefused)
{
    LogWatch log;
    EXPECT_EQ("on", Run("<lua>require(string.rep('A', 100000)) print('on')</lua>").GeneratedText);
    EXPECT_EQ(1, log.Count("library name of 100000 characters is too long"));
}

TEST_F(LuaTemplate, WrongArgumentFailsTheBlock)
{
    LogWatch log;
    EXPECT_EQ("", Run("<lua>require({}) print('never')</lua>").GeneratedText);
    EXPECT_EQ(1, log.Count("Error message: incorrect argument\n"));
}

TEST_F(LuaTemplate, EndlessLibraryStopsTheBlock)
{
    m_pLua->SetInstructionLimit(1000000);
    LogWatch log;
    // Unlike an ordinary library error, the stop also ends the calling block: 'b' is not printed,
    // while the next block still prints 'c'.
    LuaMetaUpdate update = Run("<lua>print('a') require('ENDLESS') print('b')</lua><lua>print('c')</lua>");
    EXPECT_EQ("ac", update.GeneratedText);
    EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'ENDLESS.LUA' = 1 \n"));
    EXPECT_EQ(1, log.Count("Lua code stopped"));
}

class DiskLibraries : public LuaTemplate
{
protected:
    void SetUp() override
    {
        LuaTemplate::SetUp();
        MakeEmptyTestFolder("libs");
        m_Folder.SetRoot("libs");
        Storage::CMainStorage::Instance()->AddStorage(&m_Folder, false);
    }
    // AddStorage got the member's address, so the folder must be removed before the fixture is
    // destroyed.
    void TearDown() override { Storage::CMainStorage::Instance()->RemoveStorage(&m_Folder); }

    Storage::CDiskStorage m_Folder;
};

TEST_F(DiskLibraries, AFileInAFolderIsFound)
{
    ASSERT_TRUE(WriteTestFile("libs\\Disk.lua", "function FromDisk() return 'disk' end"));
    EXPECT_EQ("disk", Run("<lua>require('Disk') print(FromDisk())</lua>").GeneratedText);
    EXPECT_EQ(0u, Storage::CMainStorage::Instance()->GetOpenFileCount());
}

TEST_F(DiskLibraries, PrecompiledLibraryIsRefused)
{
    // Bytecode made by a full interpreter of the test's own.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(0, luaL_dostring(L, "return string.dump(function() Compiled = true end)"));
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    // The length is passed because bytecode can hold zero bytes, and the copy is made before
    // lua_close frees the string.
    ASSERT_TRUE(WriteTestFile("libs\\compiled.lua", std::string(bytes, length)));
    lua_close(L);

    LogWatch log;
    EXPECT_EQ("nil", Run("<lua>require('compiled') print(type(Compiled))</lua>").GeneratedText);
    EXPECT_EQ(1, log.Count("Error LoadLuaLibraries in file 'compiled.lua' = 1 \n"));
}
}

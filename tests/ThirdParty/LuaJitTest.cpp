// LuaJIT's Lua 5.1 C API runs a chunk inside a Windows program.

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

namespace
{
// A fresh state for each test keeps globals such as double_it from reaching the next one.
class LuaState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pState = luaL_newstate();
        ASSERT_NE(nullptr, m_pState);
        luaL_openlibs(m_pState);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the state may still be null.
        if (m_pState)
            lua_close(m_pState);
    }

    lua_State* m_pState = nullptr;
};

TEST_F(LuaState, ChunkReturnsItsResults)
{
    const char* szChunk = R"(
        local squares = {}
        for i = 1, 5 do squares[#squares + 1] = i * i end
        return table.concat(squares, ","), string.format("%d-%s", 6 * 7, string.upper("ok")), math.sqrt(2.25)
    )";
    ASSERT_EQ(0, luaL_loadstring(m_pState, szChunk));
    // Exactly three results are asked for. On failure the top of the stack holds the error message
    // instead, which the output shows.
    ASSERT_EQ(0, lua_pcall(m_pState, 0, 3, 0)) << lua_tostring(m_pState, -1);
    // Results lie in return order, so -3 is the first and -1 the last.
    EXPECT_STREQ("1,4,9,16,25", lua_tostring(m_pState, -3));
    EXPECT_STREQ("42-OK", lua_tostring(m_pState, -2));
    EXPECT_DOUBLE_EQ(1.5, lua_tonumber(m_pState, -1));
}

TEST_F(LuaState, HostFunctionAndGlobalsMeet)
{
    // The lambda captures nothing, so it converts to a plain C function; its return value counts
    // the results it pushed.
    lua_pushcfunction(m_pState, [](lua_State* L) -> int {
        lua_pushnumber(L, luaL_checknumber(L, 1) * 2);
        return 1;
    });
    lua_setglobal(m_pState, "double_it");
    ASSERT_EQ(0, luaL_loadstring(m_pState, "result = double_it(21)"));
    ASSERT_EQ(0, lua_pcall(m_pState, 0, 0, 0)) << lua_tostring(m_pState, -1);
    lua_getglobal(m_pState, "result");
    EXPECT_EQ(42, lua_tointeger(m_pState, -1));
}

TEST_F(LuaState, ErrorsComeBackAsMessages)
{
    EXPECT_EQ(LUA_ERRSYNTAX, luaL_loadstring(m_pState, "return (1 +"));
    lua_pop(m_pState, 1);
    ASSERT_EQ(0, luaL_loadstring(m_pState, "error('broken template')"));
    EXPECT_EQ(LUA_ERRRUN, lua_pcall(m_pState, 0, 0, 0));
    EXPECT_NE(std::string::npos, std::string(lua_tostring(m_pState, -1)).find("broken template"));
}
}

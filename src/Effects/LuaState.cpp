// The Lua interpreter of the text templates: a sandbox with the base, table,
// math, string and os libraries (os without the functions that touch the
// system), and an instruction budget per run.

#include "Engine/Log.h"
#include "Engine/LuaMetaText.h"
#include "Engine/FormatString.h"
#include "LuaGlue.h"

#include <lua.hpp>

namespace
{
// How many instructions run between two budget checks.
constexpr int kHookStep = 1000;

// Registry key of the owning CLuaState (its address is the key).
char g_cStateKey;

// Base functions that read files from disk; effect files are outside input.
const char* const kRemovedGlobals[] = {"dofile", "loadfile"};

// The os functions that run programs, change files, end the process or read
// the environment and the locale; the clock and date functions stay.
const char* const kRemovedOsFunctions[] = {"execute", "remove", "rename", "exit", "getenv", "tmpname", "setlocale"};

// `load` and `loadstring` accept text chunks only: LuaJIT's bytecode loader
// trusts its input and must never see bytes from an effect file. `os.date`
// takes only the conversions of C89: the C library of Windows ends the
// process on any other.
const char kTextOnlyLoaders[] =
    "local rawload = load\n"
    "load = function(chunk, name) return rawload(chunk, name, 't') end\n"
    "loadstring = function(text, name) return rawload(text, name, 't') end\n"
    "local rawdate = os.date\n"
    "os.date = function(format, time)\n"
    "  if type(format) == 'string' and format:gsub('%%[aAbBcdHIjmMpSUwWxXyYZ%%]', ''):find('%', 1, true) then\n"
    "    error(\"os.date: unknown conversion in '\" .. format .. \"'\", 2)\n"
    "  end\n"
    "  return rawdate(format, time)\n"
    "end\n";

int OpenSandbox(lua_State* L)
{
    // The instruction budget is a count hook, and compiled traces do not run
    // hooks: a loop the JIT compiled would never be stopped.
    if (!luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF))
        luaL_error(L, "can't switch the JIT compiler off");
    const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string, luaopen_os};
    for (lua_CFunction open : libraries)
    {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    for (const char* name : kRemovedGlobals)
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    for (const char* name : kRemovedOsFunctions)
    {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    if (luaL_loadbufferx(L, kTextOnlyLoaders, sizeof(kTextOnlyLoaders) - 1, "=sandbox", "t") != 0)
        lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

int CreateTable(lua_State* L)
{
    const auto* name = static_cast<const std::string*>(lua_touserdata(L, 1));
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, name->c_str());
    lua_pushcclosure(L, LuaVariableIndex, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "__variable_index");
    lua_createtable(L, 0, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "__variable_index");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    return 0;
}

using FunctionList = std::vector<std::pair<lua_CFunction, std::string>>;

int SetFunctions(lua_State* L)
{
    const auto* functions = static_cast<const FunctionList*>(lua_touserdata(L, 1));
    for (const auto& entry : *functions)
    {
        lua_pushcclosure(L, entry.first, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, entry.second.c_str());
    }
    return 0;
}

// Runs a setup step protected, so that a memory error is logged instead of
// ending the program through Lua's panic handler.
void Protected(lua_State* L, lua_CFunction step, void* data, const char* what)
{
    if (!L)
        return;
    if (lua_cpcall(L, step, data) != 0)
    {
        const char* message = lua_tostring(L, -1);
        LogPrintf("Error: Lua %s failed: %s\n", what, message ? message : "?");
    }
    lua_settop(L, 0);
}
}

CLuaState::CLuaState()
{
    Open();
}

CLuaState::~CLuaState()
{
    Close();
}

void CLuaState::Open()
{
    m_pState = luaL_newstate();
    if (!m_pState)
    {
        LogPrintf("Error: can't create a Lua state\n");
        return;
    }
    Protected(m_pState, OpenSandbox, nullptr, "libraries");
    lua_pushlightuserdata(m_pState, &g_cStateKey);
    lua_pushlightuserdata(m_pState, this);
    lua_rawset(m_pState, LUA_REGISTRYINDEX);
    StartInstructionBudget();
}

void CLuaState::Close()
{
    if (m_pState)
        lua_close(m_pState);
    m_pState = nullptr;
}

void CLuaState::SetVariableTableName(const std::string& name)
{
    m_strVariableTableName = name;
    CreateVariableTable();
}

void CLuaState::CreateVariableTable()
{
    if (m_strVariableTableName.empty())
        return;
    Protected(m_pState, CreateTable, &m_strVariableTableName, "variable table");
}

void CLuaState::RegisterFunction(lua_CFunction function, const std::string& name)
{
    m_Functions.emplace_back(function, name);
    FunctionList one{{function, name}};
    Protected(m_pState, SetFunctions, &one, "function registration");
}

void CLuaState::RegisterFunctions()
{
    Protected(m_pState, SetFunctions, &m_Functions, "function registration");
}

void CLuaState::Reset()
{
    Close();
    Open();
    CreateVariableTable();
    RegisterFunctions();
}

void CLuaState::StartInstructionBudget()
{
    m_uInstructionsRun = 0;
    if (m_pState)
        lua_sethook(m_pState, CountHook, LUA_MASKCOUNT, kHookStep);
}

void CLuaState::CountHook(lua_State* L, lua_Debug*)
{
    lua_pushlightuserdata(L, &g_cStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* self = static_cast<CLuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!self)
        return;
    self->m_uInstructionsRun += kHookStep;
    if (self->m_uInstructionsRun <= self->m_uInstructionLimit)
        return;
    // From now on every instruction fails, so a pcall inside the block
    // cannot swallow the stop and carry on.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    char message[128];
    snprintf(message, sizeof(message), "Lua code stopped: it ran more than %llu instructions",
             static_cast<unsigned long long>(self->m_uInstructionLimit));
    LuaGlue::RaiseError(L, message);
}

bool CLuaState::RunChunk(const char* code, size_t length, const char* chunkName, std::string* error)
{
    if (!m_pState)
    {
        if (error)
            *error = "no Lua state";
        return false;
    }
    int top = lua_gettop(m_pState);
    StartInstructionBudget();
    int result = luaL_loadbufferx(m_pState, code, length, chunkName, "t");
    if (result == 0)
        result = lua_pcall(m_pState, 0, LUA_MULTRET, 0);
    if (result != 0 && error)
    {
        const char* message = lua_tostring(m_pState, -1);
        *error = message ? message : "(error object is not a string)";
    }
    lua_settop(m_pState, top);
    return result == 0;
}

// The C functions the template blocks call (`print`, `PrintToLog`,
// `require` and the variable table's lookup) and the process-wide state they
// share. Everything here runs on the main thread.
//
// Lua errors unwind through these functions, so each raises its error only
// where no C++ object with a destructor is alive, and no Lua error is raised
// inside a try block (catch (...) would swallow it).

#include "Engine/Log.h"
#include "Engine/LuaMetaText.h"
#include "Engine/StartupOrder.h"
#include "Engine/Storage.h"
#include "LuaGlue.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <regex>
#include <vector>

std::string g_LuaSourceName TW_STARTUP(STARTUP_LUA_SOURCE_NAME);

namespace
{
std::set<std::string> g_LuaNewVariables TW_STARTUP(STARTUP_LUA_MISSING_NAMES);
std::vector<std::string> g_LuaSearchPatterns TW_STARTUP(STARTUP_LUA_REQUIRE_PATTERNS);
std::set<std::string> g_LuaTriedLibraries TW_STARTUP(STARTUP_LUA_REQUIRE_TRIED);
std::string g_LuaOutput TW_STARTUP(STARTUP_LUA_OUTPUT);

// Plain values, valid before and after the objects above.
constinit Storage::IStorage* g_pLuaStorage = nullptr;
constinit const LuaVariableMap* g_pLuaVariables = nullptr;
constinit int32_t g_iLuaBlockIndex = 0;

// Library names longer than this are not looked up (they would only make a
// huge search pattern).
constexpr size_t kMaxLibraryName = 256;

const char kIncorrectArgument[] = "incorrect argument";

// A required name is a name, not a pattern: its special characters are
// matched literally.
std::string EscapeForPattern(const char* text, size_t length)
{
    static const char kSpecial[] = "\\^$.|?*+()[]{}";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i)
    {
        if (std::strchr(kSpecial, text[i]))
            out += '\\';
        out += text[i];
    }
    return out;
}

std::string ReplaceAll(const std::string& text, char what, const std::string& with)
{
    std::string out;
    for (char c : text)
    {
        if (c == what)
            out += with;
        else
            out += c;
    }
    return out;
}

// Runs one library file in the state. Lua errors stay inside lua_pcall.
void RunLibraryFile(lua_State* L, Storage::IStorage* storage, const std::string& name)
{
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return;
    int size = file->GetSize();
    std::vector<char> text(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
    if (size > 0)
        file->Read(text.data(), size);
    std::string chunkName = "=" + name;
    int top = lua_gettop(L);
    int result = luaL_loadbufferx(L, text.data(), std::strlen(text.data()), chunkName.c_str(), "t");
    if (result == 0)
        result = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (result != 0)
        LogPrintf("Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
    lua_settop(L, top);
    storage->Close(file);
}

// Every search pattern with the name put in; each expanded name is tried
// once per update.
void RequireLibrary(lua_State* L, const char* name, size_t length)
{
    if (length > kMaxLibraryName)
    {
        LogPrintf("Error LoadLuaLibraries: library name of %u characters is too long\n",
                  static_cast<unsigned>(length));
        return;
    }
    if (std::memchr(name, '\0', length))
        return;  // no storage name holds a zero byte
    try
    {
        std::string plain(name, length);
        std::string escaped = EscapeForPattern(name, length);
        for (const std::string& pattern : g_LuaSearchPatterns)
        {
            std::string expanded = ReplaceAll(pattern, '?', plain);
            if (!g_LuaTriedLibraries.insert(expanded).second)
                continue;
            if (!g_pLuaStorage)
                continue;
            std::vector<std::string> found;
            g_pLuaStorage->FindFiles(ReplaceAll(pattern, '?', escaped).c_str(), &found);
            for (const std::string& file : found)
                RunLibraryFile(L, g_pLuaStorage, file);
        }
    }
    catch (const std::exception& e)
    {
        LogPrintf("Error LoadLuaLibraries: %s\n", e.what());
    }
}

// The value of a name read through the variable table.
lua_Number LookUpVariable(const char* key, size_t length)
{
    try
    {
        std::string name(key, length);
        if (g_pLuaVariables)
        {
            auto found = g_pLuaVariables->find(name);
            if (found != g_pLuaVariables->end())
                return found->second ? *found->second : 0;
        }
        g_LuaNewVariables.insert(name);
    }
    catch (const std::exception& e)
    {
        LogPrintf("Error: Lua variable lookup failed: %s\n", e.what());
    }
    return 0;
}

// Appends to the output buffer; false when it would grow past its limit.
bool AppendOutput(const char* text, size_t length)
{
    if (length > kMaxLuaOutput - g_LuaOutput.size())
        return false;
    try
    {
        g_LuaOutput.append(text, length);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void LogArgument(const char* text)
{
    LogPrintf("%s(%i) - %s \n", g_LuaSourceName.c_str(), static_cast<int>(g_iLuaBlockIndex), text);
}
}

namespace LuaGlue
{
void BeginBlock(int32_t index)
{
    g_LuaOutput.clear();
    g_iLuaBlockIndex = index;
}

std::string TakeOutput()
{
    std::string out;
    out.swap(g_LuaOutput);
    return out;
}

void RaiseError(lua_State* L, const char* message)
{
    lua_pushstring(L, message);
    lua_error(L);
    __builtin_unreachable();
}
}

void SetLuaMainStorage(Storage::IStorage* storage)
{
    g_pLuaStorage = storage;
}

Storage::IStorage* GetLuaMainStorage()
{
    return g_pLuaStorage;
}

void AddLuaSearchPattern(const std::string& pattern)
{
    if (std::find(g_LuaSearchPatterns.begin(), g_LuaSearchPatterns.end(), pattern) == g_LuaSearchPatterns.end())
        g_LuaSearchPatterns.push_back(pattern);
}

void ClearLuaSearchPatterns()
{
    g_LuaSearchPatterns.clear();
}

const std::vector<std::string>& GetLuaSearchPatterns()
{
    return g_LuaSearchPatterns;
}

void ClearLoadedLuaLibraries()
{
    g_LuaTriedLibraries.clear();
}

void SetCurrentLuaVariables(const LuaVariableMap* variables)
{
    g_pLuaVariables = variables;
}

const std::set<std::string>& GetNewAccessedVariables()
{
    return g_LuaNewVariables;
}

void ClearNewAccessedVariables()
{
    g_LuaNewVariables.clear();
}

extern "C" {
int LuaPrint(lua_State* L)
{
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!lua_isstring(L, i))
            LuaGlue::RaiseError(L, kIncorrectArgument);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        if (!AppendOutput(text, length))
            LuaGlue::RaiseError(L, "print: the output of the block is too long");
    }
    return 0;
}

int PrintToLog(lua_State* L)
{
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!lua_isstring(L, i))
            LuaGlue::RaiseError(L, kIncorrectArgument);
        LogArgument(lua_tostring(L, i));
    }
    return 0;
}

int LoadLuaLibraries(lua_State* L)
{
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!lua_isstring(L, i))
            LuaGlue::RaiseError(L, kIncorrectArgument);
        size_t length = 0;
        const char* name = lua_tolstring(L, i, &length);
        RequireLibrary(L, name, length);
    }
    return 0;
}

int LuaVariableIndex(lua_State* L)
{
    if (!lua_isstring(L, 2))
    {
        lua_pushvalue(L, 2);
        return 1;
    }
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    lua_pushnumber(L, LookUpVariable(key, length));
    return 1;
}
}

std::shared_ptr<CLuaState> CreateMetaEffectLuaState(Storage::IStorage* storage)
{
    SetLuaMainStorage(storage);
    auto state = std::make_shared<CLuaState>();
    AddLuaSearchPattern("?.lua");
    AddLuaSearchPattern("?");
    state->SetVariableTableName("Variable");
    state->RegisterFunction(PrintToLog, "PrintToLog");
    state->RegisterFunction(LoadLuaLibraries, "require");
    state->RegisterFunction(LuaPrint, "print");
    return state;
}

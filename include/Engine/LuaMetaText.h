#pragma once
// Lua text templates. A meta text is plain text with Lua blocks between two
// delimiters ("<lua>" and "</lua>"); running the blocks and joining what they
// print with the plain pieces around them gives the generated text, usually
// effect XML. Blocks read numbers through the global table `Variable`; every
// name they read that the caller did not supply is reported back, so the
// caller can supply it and run the blocks again.
//
// Effect files come from disk folders too, so the Lua state is a sandbox:
// no os, io, package or debug library, no file loading, no binary chunks,
// and every block runs under an instruction budget that stops endless loops.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
extern "C" {
typedef int (*lua_CFunction)(lua_State* L);
}

namespace Storage
{
class IStorage;
}

// Name -> pointer to a value owned by the caller; a null pointer reads as 0.
using LuaVariableMap = std::map<std::string, const int32_t*>;

// One Lua interpreter with the libraries the templates may use, the C
// functions registered as globals and the variable table.
class CLuaState
{
public:
    // Instructions a single block (with the libraries it requires) may run.
    static constexpr uint64_t kDefaultInstructionLimit = 100000000;

    CLuaState();
    ~CLuaState();
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;

    // Stores the name and creates the table in the state.
    void SetVariableTableName(const std::string& name);
    const std::string& GetVariableTableName() const { return m_strVariableTableName; }
    // A new empty global table of the variable-table name whose missing
    // fields are answered by the current variable map; nothing without a name.
    void CreateVariableTable();

    // Records the function and sets the global of that name at once.
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // Sets every recorded function again, in registration order.
    void RegisterFunctions();

    // A new interpreter with the same libraries, variable table and functions.
    void Reset();

    // Null when the interpreter could not be created.
    lua_State* GetState() const { return m_pState; }

    // Runs text Lua code under a fresh instruction budget. Binary (precompiled)
    // chunks are refused. False with the Lua error message when loading or
    // running failed; the stack is left as it was.
    bool RunChunk(const char* code, size_t length, const char* chunkName, std::string* error);

    void SetInstructionLimit(uint64_t limit) { m_uInstructionLimit = limit; }
    uint64_t GetInstructionLimit() const { return m_uInstructionLimit; }
    // Starts a new budget for the code run next.
    void StartInstructionBudget();

private:
    void Open();
    void Close();
    static void CountHook(lua_State* L, struct lua_Debug* ar);

    lua_State* m_pState = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
    std::string m_strVariableTableName;
    uint64_t m_uInstructionLimit = kDefaultInstructionLimit;
    uint64_t m_uInstructionsRun = 0;
};

// A Lua state set up as the effect manager uses it: the variable table
// "Variable", the globals "PrintToLog", "require" and "print", and the
// library search patterns "?.lua" and "?"; `require` reads from the storage.
std::shared_ptr<CLuaState> CreateMetaEffectLuaState(Storage::IStorage* storage);

// What one run of the blocks gives back.
struct LuaMetaUpdate
{
    // Names read through the variable table that the map did not hold.
    std::set<std::string> NewVariables;
    std::string GeneratedText;
};

class CLuaMetaText
{
public:
    // (is block, index into the pieces or the blocks)
    using OrderEntry = std::pair<bool, int32_t>;

    CLuaMetaText();

    // Both replace what they set and mark the text as not updated; neither
    // parses.
    void SetDelimiters(const std::string& open, const std::string& close);
    void SetText(const char* text, size_t length);

    // Splits the source into plain pieces and blocks.
    void Parse();

    // Runs the blocks in a fresh interpreter with the given variables and
    // rebuilds the generated text.
    LuaMetaUpdate Update(const LuaVariableMap& variables);

    bool HasLuaBlocks() const { return !m_Blocks.empty(); }
    bool IsUpdated() const { return m_bUpdated; }
    const std::string& GetGeneratedText() const { return m_strGenerated; }
    const std::string& GetSourceText() const { return m_strSource; }
    // Empties the generated text and marks the text as not updated.
    void Invalidate();

    // The state is shared: a meta text keeps it alive, even past the effect
    // manager that made it.
    void SetLuaState(std::shared_ptr<CLuaState> state) { m_pLuaState = std::move(state); }
    CLuaState* GetLuaState() const { return m_pLuaState.get(); }
    const std::shared_ptr<CLuaState>& GetSharedLuaState() const { return m_pLuaState; }

    const std::string& GetOpenDelimiter() const { return m_strOpen; }
    const std::string& GetCloseDelimiter() const { return m_strClose; }
    const std::vector<std::string>& GetPieces() const { return m_Pieces; }
    // (code, what it printed at the last update)
    const std::vector<std::pair<std::string, std::string>>& GetBlocks() const { return m_Blocks; }
    const std::list<OrderEntry>& GetOrder() const { return m_Order; }

private:
    bool m_bUpdated = false;
    std::shared_ptr<CLuaState> m_pLuaState;
    std::string m_strOpen;
    std::string m_strClose;
    std::string m_strSource;
    std::string m_strGenerated;
    std::vector<std::string> m_Pieces;
    std::vector<std::pair<std::string, std::string>> m_Blocks;
    std::list<OrderEntry> m_Order;
};

// Supplies a value for a name the blocks read; null reads as 0.
using LuaVariableResolver = std::function<const int32_t*(const std::string& name)>;

// Upper bound of block runs while names are collected: blocks that read a
// new name on every run (from a clock or a counter) must not hang a load.
constexpr int kMaxLuaVariableRounds = 32;

// The repetition a meta-effect user runs: sets g_LuaSourceName to the source
// name, runs the blocks, enters every name they read that the map lacks
// (with the resolver's pointer, or null without a resolver), and runs them
// again until no new name turns up. The names entered are added to
// readNames when given. False, with a log line, when the names did not
// settle within kMaxLuaVariableRounds runs; the text then holds the output
// of the last run.
bool UpdateLuaMetaTextVariables(CLuaMetaText& text, LuaVariableMap& variables,
                                const std::string& sourceName,
                                const LuaVariableResolver& resolve = nullptr,
                                std::set<std::string>* readNames = nullptr);

// A block of text between two delimiters, found by plain scanning (no
// regular expression, so texts of any length are safe).
struct TextBlock
{
    size_t uBegin = 0;         // the open delimiter
    size_t uContentBegin = 0;  // just after it
    size_t uContentEnd = 0;    // the close delimiter
    size_t uEnd = 0;           // just after the close delimiter
};
// The first block at or after from: the first open delimiter followed by a
// close delimiter, which is the first one after it. With sameLine the
// content may hold neither a line feed nor a carriage return (an open
// delimiter without a close on its line is passed over). False when there is
// none or a delimiter is empty.
bool FindTextBlock(const std::string& text, const std::string& open, const std::string& close,
                   size_t from, bool sameLine, TextBlock* block);

// The process-wide side of the Lua functions; everything runs on the main
// thread.

// The source name that PrintToLog prints; set before the blocks run.
extern std::string g_LuaSourceName;

// The storage `require` reads from.
void SetLuaMainStorage(Storage::IStorage* storage);
Storage::IStorage* GetLuaMainStorage();
// Search patterns of `require`: "?" stands for the name required. A pattern
// already present is not added twice.
void AddLuaSearchPattern(const std::string& pattern);
void ClearLuaSearchPatterns();
const std::vector<std::string>& GetLuaSearchPatterns();
// Forgets the library names `require` has tried.
void ClearLoadedLuaLibraries();
// The variables the variable table answers from; null for none.
void SetCurrentLuaVariables(const LuaVariableMap* variables);
// Names read through the variable table that the current map lacked.
const std::set<std::string>& GetNewAccessedVariables();
void ClearNewAccessedVariables();

// The Lua globals.
extern "C" {
int PrintToLog(lua_State* L);        // "PrintToLog"
int LoadLuaLibraries(lua_State* L);  // "require"
int LuaPrint(lua_State* L);          // "print"
int LuaVariableIndex(lua_State* L);  // "__variable_index", the variable table's __index
}

// Longest text one block may print.
constexpr size_t kMaxLuaOutput = 32u << 20;

#pragma once
// The running block's side of the Lua functions, used by CLuaMetaText.

#include <cstdint>
#include <string>

struct lua_State;

namespace LuaGlue
{
// Empties the output buffer and makes index the running block.
void BeginBlock(int32_t index);
// The text printed since BeginBlock; the buffer is left empty.
std::string TakeOutput();

// Raises a Lua error with the message; never returns. Call it only where no
// C++ object with a destructor is alive in the calling function.
[[noreturn]] void RaiseError(lua_State* L, const char* message);
}

// The memory of a script's Lua state: one fixed arena, taken with the
// program, handed out by first fit with neighbours joined again on free.
// Nothing is asked of the system allocator.
#pragma once
#include <cstddef>

namespace LuaArena {

constexpr size_t kSize = 4 * 1024 * 1024;

// Forgets everything handed out: the arena is whole and free again.
void reset();
// The allocator Lua is given (lua_Alloc): nsize 0 frees ptr; a null ptr
// takes a new block; else the block grows or shrinks, in place when it can.
// A shrink never fails; a block that does not fit gives nullptr.
void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
// Bytes in use (blocks and their headers).
size_t used();

}  // namespace LuaArena

// The Lua arena: blocks handed out aligned and whole, freed blocks joined
// again so that the arena comes back whole, growth in place, and failure
// (not a crash) when it is full.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "script/lua_arena.h"

namespace {

void* Take(size_t n) { return LuaArena::allocate(nullptr, nullptr, 0, n); }
void Give(void* p) { LuaArena::allocate(nullptr, p, 0, 0); }
void* Resize(void* p, size_t n) { return LuaArena::allocate(nullptr, p, 1, n); }

TEST(LuaArena, FreedBlocksJoinUntilTheArenaIsWholeAgain) {
    LuaArena::reset();
    std::mt19937 random(7);
    std::vector<std::pair<uint8_t*, size_t>> held;
    for (int round = 0; round < 20000; ++round) {
        if (held.empty() || random() % 3 != 0) {
            size_t n = 1 + random() % 3000;
            auto* p = static_cast<uint8_t*>(Take(n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            memset(p, static_cast<int>(n & 0xFF), n);
            held.push_back({p, n});
        } else {
            size_t i = random() % held.size();
            auto [p, n] = held[i];
            for (size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], static_cast<uint8_t>(n & 0xFF)) << "overwritten";
            if (random() % 2 == 0) {
                size_t m = 1 + random() % 5000;
                auto* q = static_cast<uint8_t*>(Resize(p, m));
                ASSERT_NE(q, nullptr);
                for (size_t k = 0; k < std::min(n, m); ++k) ASSERT_EQ(q[k], static_cast<uint8_t>(n & 0xFF));
                memset(q, static_cast<int>(m & 0xFF), m);
                held[i] = {q, m};
            } else {
                Give(p);
                held.erase(held.begin() + static_cast<long>(i));
            }
        }
        if (held.size() > 600) {
            Give(held.back().first);
            held.pop_back();
        }
    }
    for (auto& h : held) Give(h.first);
    EXPECT_EQ(LuaArena::used(), 0u);
    // Whole again: one block of nearly all of it fits.
    void* all = Take(LuaArena::kSize - 64);
    EXPECT_NE(all, nullptr);
    Give(all);
}

TEST(LuaArena, AFullArenaSaysSoAndAShrinkNeverFails) {
    LuaArena::reset();
    std::vector<void*> held;
    for (;;) {
        void* p = Take(100000);
        if (p == nullptr) break;
        held.push_back(p);
    }
    EXPECT_EQ(held.size(), LuaArena::kSize / 100016);
    EXPECT_EQ(Take(LuaArena::kSize + 1), nullptr);
    void* shrunk = Resize(held[0], 10);
    EXPECT_EQ(shrunk, held[0]) << "in place";
    // What the shrink gave back is taken by the next small block.
    EXPECT_NE(Take(50000), nullptr);
    // A block grows into its free neighbour without moving.
    Give(held[2]);
    EXPECT_EQ(Resize(held[1], 150000), held[1]);
}

}  // namespace

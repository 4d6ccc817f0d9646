// A first-fit allocator over one static arena, with boundary tags: each
// block's header holds its own size and its left neighbour's, so a freed
// block joins the free blocks on both sides.
#include "script/lua_arena.h"

#include <cstdint>
#include <cstring>

namespace LuaArena {

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kUsedBit = 1;

struct Header {
    size_t previousSize;  // the block to the left, 0 for the first
    size_t size;          // this block with its header; kUsedBit when in use
};
static_assert(sizeof(Header) == kAlign);

// A free block's payload links it into the free list.
struct FreeLinks {
    Header* next;
    Header* previous;
};
constexpr size_t kMinBlock = sizeof(Header) + sizeof(FreeLinks);

alignas(kAlign) uint8_t arena[kSize];
Header* freeList = nullptr;
size_t inUse = 0;
bool ready = false;

size_t sizeOf(const Header* h) { return h->size & ~kUsedBit; }
bool isUsed(const Header* h) { return (h->size & kUsedBit) != 0; }
Header* rightOf(Header* h) { return reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) + sizeOf(h)); }
Header* leftOf(Header* h) {
    return reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) - h->previousSize);
}
FreeLinks* links(Header* h) { return reinterpret_cast<FreeLinks*>(h + 1); }
// The end marker: a used header of size 0 after the last block.
Header* endMarker() { return reinterpret_cast<Header*>(arena + kSize - sizeof(Header)); }

void unlink(Header* h) {
    FreeLinks* l = links(h);
    if (l->previous != nullptr) links(l->previous)->next = l->next;
    else freeList = l->next;
    if (l->next != nullptr) links(l->next)->previous = l->previous;
}

void push(Header* h) {
    links(h)->previous = nullptr;
    links(h)->next = freeList;
    if (freeList != nullptr) links(freeList)->previous = h;
    freeList = h;
}

void setSize(Header* h, size_t size, bool used) {
    h->size = size | (used ? kUsedBit : 0);
    Header* right = rightOf(h);
    right->previousSize = size;
}

// Cuts what h does not need off its right end as a free block.
void trim(Header* h, size_t need) {
    const size_t size = sizeOf(h);
    if (size - need < kMinBlock) return;
    setSize(h, need, true);
    Header* rest = rightOf(h);
    setSize(rest, size - need, false);
    // The rest may meet a free block on its right.
    Header* right = rightOf(rest);
    if (!isUsed(right)) {
        unlink(right);
        setSize(rest, sizeOf(rest) + sizeOf(right), false);
    }
    push(rest);
}

size_t blockFor(size_t bytes) {
    size_t need = (bytes + sizeof(Header) + kAlign - 1) & ~(kAlign - 1);
    return need < kMinBlock ? kMinBlock : need;
}

void* take(size_t bytes) {
    if (bytes > kSize) return nullptr;
    const size_t need = blockFor(bytes);
    for (Header* h = freeList; h != nullptr; h = links(h)->next) {
        if (sizeOf(h) < need) continue;
        unlink(h);
        setSize(h, sizeOf(h), true);
        trim(h, need);
        inUse += sizeOf(h);
        return h + 1;
    }
    return nullptr;
}

void give(void* p) {
    Header* h = static_cast<Header*>(p) - 1;
    inUse -= sizeOf(h);
    size_t size = sizeOf(h);
    Header* right = rightOf(h);
    if (!isUsed(right)) {
        unlink(right);
        size += sizeOf(right);
    }
    if (h->previousSize != 0) {
        Header* left = leftOf(h);
        if (!isUsed(left)) {
            unlink(left);
            size += sizeOf(left);
            h = left;
        }
    }
    setSize(h, size, false);
    push(h);
}

void* resize(void* p, size_t bytes) {
    Header* h = static_cast<Header*>(p) - 1;
    const size_t need = blockFor(bytes);
    const size_t size = sizeOf(h);
    if (need <= size) {
        inUse -= size;
        trim(h, need);
        inUse += sizeOf(h);
        return p;
    }
    Header* right = rightOf(h);
    if (!isUsed(right) && size + sizeOf(right) >= need) {
        unlink(right);
        inUse -= size;
        setSize(h, size + sizeOf(right), true);
        trim(h, need);
        inUse += sizeOf(h);
        return p;
    }
    void* moved = take(bytes);
    if (moved == nullptr) return nullptr;
    memcpy(moved, p, size - sizeof(Header));
    give(p);
    return moved;
}

}  // namespace

void reset() {
    Header* first = reinterpret_cast<Header*>(arena);
    first->previousSize = 0;
    Header* end = endMarker();
    end->size = kUsedBit;
    setSize(first, kSize - sizeof(Header), false);
    freeList = nullptr;
    push(first);
    inUse = 0;
    ready = true;
}

void* allocate(void*, void* ptr, size_t, size_t nsize) {
    if (!ready) reset();
    if (nsize == 0) {
        if (ptr != nullptr) give(ptr);
        return nullptr;
    }
    if (ptr == nullptr) return take(nsize);
    return resize(ptr, nsize);
}

size_t used() { return inUse; }

}  // namespace LuaArena

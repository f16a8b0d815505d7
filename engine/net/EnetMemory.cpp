// Pooled memory for ENet; see EnetMemory.h.
#include "engine/net/EnetMemory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace wm::enetmemory {

namespace {

// Each block carries its size class in a header of one alignment unit before it.
constexpr size_t kHeader = 16;
constexpr size_t kSmallest = 64;  // bytes of the smallest class, header included
constexpr int kClasses = 6;       // 64 ... 2048
constexpr uint32_t kLarge = 0xFF;
constexpr size_t kKeepBytes = 1 << 20;  // per class and thread

struct Header {
    uint32_t sizeClass;
    uint32_t unused[3];
};
static_assert(sizeof(Header) == kHeader);

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so a thread's pools need no constructor; Drain empties them at its end.
struct Pools {
    FreeBlock* heads[kClasses];
    size_t counts[kClasses];
    bool started;
    bool ended;  // the thread is ending: blocks go straight back to the system
};
thread_local Pools pools;

struct Drain {
    ~Drain() {
        for (int c = 0; c < kClasses; ++c)
            while (FreeBlock* b = pools.heads[c]) {
                pools.heads[c] = b->next;
                std::free(reinterpret_cast<char*>(b) - kHeader);
            }
        pools.ended = true;
    }
};
thread_local Drain drain;

size_t ClassBytes(int c) {
    return kSmallest << c;
}

int ClassOf(size_t size) {
    for (int c = 0; c < kClasses; ++c)
        if (size + kHeader <= ClassBytes(c)) return c;
    return -1;
}

void* Fresh(size_t bytes, uint32_t sizeClass) {
    auto* h = static_cast<Header*>(std::malloc(bytes));
    if (!h) return nullptr;
    h->sizeClass = sizeClass;
    return reinterpret_cast<char*>(h) + kHeader;
}

}  // namespace

void* Allocate(size_t size) {
    int c = ClassOf(size);
    if (c < 0) return Fresh(size + kHeader, kLarge);
    if (!pools.started && !pools.ended) {
        pools.started = true;
        (void)&drain;  // the first use on this thread arranges the drain at its end
    }
    if (FreeBlock* b = pools.heads[c]) {
        pools.heads[c] = b->next;
        --pools.counts[c];
        return b;
    }
    return Fresh(ClassBytes(c), static_cast<uint32_t>(c));
}

void Release(void* block) {
    if (!block) return;
    char* start = static_cast<char*>(block) - kHeader;
    uint32_t c = reinterpret_cast<Header*>(start)->sizeClass;
    if (c == kLarge || !pools.started || pools.ended ||
        pools.counts[c] * ClassBytes(static_cast<int>(c)) >= kKeepBytes) {
        std::free(start);
        return;
    }
    auto* b = static_cast<FreeBlock*>(block);
    b->next = pools.heads[c];
    pools.heads[c] = b;
    ++pools.counts[c];
}

}  // namespace wm::enetmemory

// The physics library's arena; see BulletMemory.h.
//
// One large range of address space is reserved up front and committed in steps as a
// bump pointer advances; freed blocks go to a list per power-of-two size class and are
// reused last-in first-out. Nothing here depends on the ordinary heap, so the library's
// addresses depend only on its own sequence of calls. A request the arena cannot serve
// (an odd alignment, or the reservation is full) falls back to the ordinary heap; such
// blocks are told apart by their address.
#include "engine/physics/BulletMemory.h"

#include <LinearMath/btAlignedAllocator.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define WM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define WM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define WM_POISON(p, n) ((void)(p), (void)(n))
#define WM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace wm {
namespace {

constexpr size_t kHeader = 16;   // in front of every arena block: its size class
constexpr size_t kMinClass = 4;  // 16 bytes
constexpr size_t kClasses = 48;
constexpr size_t kCommitStep = size_t(4) << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct Arena {
    std::mutex lock;
    char* base = nullptr;
    size_t reserved = 0;
    size_t committed = 0;
    size_t used = 0;
    size_t live = 0;
    std::array<FreeBlock*, kClasses> freeLists{};

    Arena() {
        // As much address space as the platform grants, largest first; nothing is
        // committed until it is used.
        for (size_t gb : {size_t(32), size_t(8), size_t(2)}) {
            size_t bytes = gb << 30;
            void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p != MAP_FAILED) {
                base = static_cast<char*>(p);
                reserved = bytes;
                break;
            }
        }
    }

    bool Owns(const void* p) const {
        auto* c = static_cast<const char*>(p);
        return base && c >= base && c < base + reserved;
    }

    static size_t ClassOf(size_t bytes) {
        size_t c = kMinClass;
        while ((size_t(1) << c) < bytes) ++c;
        return c;
    }

    void* Allocate(size_t size) {
        std::lock_guard<std::mutex> hold(lock);
        size_t cls = ClassOf(size + kHeader);
        if (!base || cls >= kClasses) return nullptr;
        size_t blockSize = size_t(1) << cls;
        char* block = nullptr;
        if (FreeBlock* f = freeLists[cls]) {
            WM_UNPOISON(f, sizeof(FreeBlock));
            freeLists[cls] = f->next;
            block = reinterpret_cast<char*>(f);
        } else {
            if (used + blockSize > reserved) return nullptr;
            while (used + blockSize > committed) {
                size_t step = std::min(kCommitStep + blockSize, reserved - committed);
                if (mprotect(base + committed, step, PROT_READ | PROT_WRITE) != 0) return nullptr;
                committed += step;
            }
            block = base + used;
            used += blockSize;
        }
        WM_UNPOISON(block, blockSize);
        *reinterpret_cast<size_t*>(block) = cls;
        ++live;
        return block + kHeader;
    }

    void Free(void* p) {
        std::lock_guard<std::mutex> hold(lock);
        char* block = static_cast<char*>(p) - kHeader;
        size_t cls = *reinterpret_cast<size_t*>(block);
        WM_POISON(block, size_t(1) << cls);
        WM_UNPOISON(block, sizeof(FreeBlock));
        auto* f = reinterpret_cast<FreeBlock*>(block);
        f->next = freeLists[cls];
        freeLists[cls] = f;
        WM_POISON(block, sizeof(FreeBlock));
        if (--live == 0) {
            // Nothing is held: the next world starts from the same layout as this one did.
            freeLists.fill(nullptr);
            used = 0;
            WM_POISON(base, committed);
        }
    }
};

Arena& TheArena() {
    static Arena* arena = new Arena();  // never destroyed: the library may free during exit
    return *arena;
}

// Blocks from the ordinary heap carry their own header too, so that free() finds the
// start of the allocation whatever the alignment asked for.
void* HeapAllocate(size_t size, size_t alignment) {
    alignment = std::max(alignment, alignof(std::max_align_t));
    size_t offset = std::max(alignment, sizeof(void*));
    char* raw = static_cast<char*>(std::malloc(size + offset + alignment));
    if (!raw) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + offset;
    start = (start + alignment - 1) & ~(uintptr_t(alignment) - 1);
    char* user = reinterpret_cast<char*>(start);
    reinterpret_cast<void**>(user)[-1] = raw;
    return user;
}

void* AlignedAllocate(size_t size, int alignment) {
    if (alignment <= static_cast<int>(kHeader))
        if (void* p = TheArena().Allocate(size)) return p;
    return HeapAllocate(size, static_cast<size_t>(std::max(alignment, 1)));
}

void* PlainAllocate(size_t size) {
    return AlignedAllocate(size, static_cast<int>(kHeader));
}

void Release(void* p) {
    if (!p) return;
    Arena& arena = TheArena();
    if (arena.Owns(p)) {
        arena.Free(p);
    } else {
        std::free(reinterpret_cast<void**>(p)[-1]);
    }
}

}  // namespace

void InstallPhysicsMemory() {
    static const bool installed = [] {
        TheArena();
        btAlignedAllocSetCustom(PlainAllocate, Release);
        btAlignedAllocSetCustomAligned(AlignedAllocate, Release);
        return true;
    }();
    (void)installed;
}

size_t PhysicsMemoryBlocks() {
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> hold(arena.lock);
    return arena.live;
}

}  // namespace wm

namespace {
// Before main, so that no allocation of the library can come from another allocator.
[[maybe_unused]] const bool kInstalledEarly = (wm::InstallPhysicsMemory(), true);
}  // namespace

// ENet's pooled memory: every size up to the largest class and beyond is usable to its
// last byte and keeps its contents while held; a freed block of a class comes back for
// the next request of that class on the same thread; blocks freed on another thread, or
// after that thread has ended, are taken back without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/net/EnetMemory.h"

namespace wm {
namespace {

TEST(EnetMemory, BlocksHoldWhatIsWrittenAndFreedOnesComeBackBySize) {
    const size_t sizes[] = {1, 40, 48, 49, 100, 112, 113, 500, 1200, 2032, 2033, 70000};
    std::vector<std::pair<unsigned char*, size_t>> held;
    for (int round = 0; round < 3; ++round)
        for (size_t size : sizes) {
            auto* p = static_cast<unsigned char*>(enetmemory::Allocate(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            std::memset(p, static_cast<int>(held.size() & 0xFF), size);
            held.emplace_back(p, size);
        }
    std::set<unsigned char*> distinct;
    for (size_t i = 0; i < held.size(); ++i) {
        distinct.insert(held[i].first);
        for (size_t b = 0; b < held[i].second; b += 97)
            ASSERT_EQ(held[i].first[b], static_cast<unsigned char>(i & 0xFF)) << held[i].second;
    }
    EXPECT_EQ(distinct.size(), held.size());
    for (auto& [p, size] : held) enetmemory::Release(p);

    // The block last freed of a class is the next one handed out for any size of that class.
    void* a = enetmemory::Allocate(100);
    enetmemory::Release(a);
    EXPECT_EQ(enetmemory::Allocate(112), a);
    enetmemory::Release(a);
    void* small = enetmemory::Allocate(40);
    EXPECT_NE(small, a) << "a smaller class keeps its own blocks";
    enetmemory::Release(small);
    enetmemory::Release(nullptr);
}

TEST(EnetMemory, BlocksCrossThreadsAndOutliveTheThreadThatMadeThem) {
    std::vector<void*> made;
    std::thread maker([&] {
        for (int i = 0; i < 1000; ++i) made.push_back(enetmemory::Allocate(static_cast<size_t>(i % 3000)));
        for (int i = 0; i < 500; ++i) enetmemory::Release(made[static_cast<size_t>(i)]);
    });
    maker.join();
    for (size_t i = 500; i < made.size(); ++i) {
        std::memset(made[i], 0xAB, i % 3000);
        enetmemory::Release(made[i]);
    }
    std::thread other([] {
        void* p = enetmemory::Allocate(700);
        std::memset(p, 1, 700);
        enetmemory::Release(p);
    });
    other.join();
}

}  // namespace
}  // namespace wm

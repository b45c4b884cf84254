// Slots of one size from huge-page blocks: aligned, made in a row, reused
// after they are given back, and safe to take and give from many threads.
#include "ZoSlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct alignas(64) TLine
{
    std::uint64_t Values[8] = {};
};

TEST(SlabPool, SlotsAreAlignedAndMadeInARowAcrossBlocks)
{
    struct TCase
    {
        std::size_t Size, Alignment, WantSlot;
    };
    for (const TCase &c : {TCase{1, 1, 16}, TCase{72, 8, 80}, TCase{280, 8, 288}, TCase{512, 64, 512},
                           TCase{100, 64, 128}}) {
        TZoSlabPool pool(c.Size, c.Alignment);
        EXPECT_EQ(pool.SlotSize(), c.WantSlot) << c.Size;
        // More than one block's worth: the second block starts where a block may.
        const std::size_t count = ZoSlabBlockSize / pool.SlotSize() + 3;
        std::vector<void *> slots;
        for (std::size_t i = 0; i < count; ++i)
            slots.push_back(pool.Take());
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = reinterpret_cast<std::uintptr_t>(slots[i]);
            EXPECT_EQ(at % std::max(c.Alignment, alignof(std::max_align_t)), 0u) << c.Size << " slot " << i;
            if (i > 0 && i % (ZoSlabBlockSize / pool.SlotSize()) != 0) {
                EXPECT_EQ(at, reinterpret_cast<std::uintptr_t>(slots[i - 1]) + pool.SlotSize()) << c.Size;
            }
        }
        EXPECT_EQ(std::set<void *>(slots.begin(), slots.end()).size(), count);
        for (void *slot : slots)
            pool.Give(slot);
        // Every slot given back comes out again before a new block is made.
        std::set<void *> again;
        for (std::size_t i = 0; i < count; ++i)
            again.insert(pool.Take());
        EXPECT_EQ(again, std::set<void *>(slots.begin(), slots.end())) << c.Size;
    }
}

TEST(SlabPool, SharedObjectsAndManyThreads)
{
    // Objects of a type come from its pool and keep its alignment.
    std::vector<std::shared_ptr<TLine>> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.push_back(std::allocate_shared<TLine>(TZoSlabAllocator<TLine>()));
        lines.back()->Values[0] = std::uint64_t(i);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lines.back().get()) % alignof(TLine), 0u);
    }
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(lines[size_t(i)]->Values[0], std::uint64_t(i));

    // Threads take and give at once; a slot never goes to two holders.
    TZoSlabPool pool(48);
    constexpr int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&pool, t] {
            std::vector<std::uint64_t *> held;
            for (int i = 0; i < rounds; ++i) {
                auto *slot = static_cast<std::uint64_t *>(pool.Take());
                *slot = std::uint64_t(t) << 32 | std::uint64_t(i);
                held.push_back(slot);
                if (held.size() > 64) {
                    for (std::uint64_t *h : held) {
                        EXPECT_EQ(*h >> 32, std::uint64_t(t));
                        pool.Give(h);
                    }
                    held.clear();
                }
            }
            for (std::uint64_t *h : held)
                pool.Give(h);
        });
    for (std::thread &w : workers)
        w.join();
}

} // namespace

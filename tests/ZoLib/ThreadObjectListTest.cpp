// The owning list guarded by the readers/writer lock.
#include "ZoClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts the live items, so the tests see which ones the list freed.
struct TCounted
{
    static inline std::atomic<int> Alive{0};
    explicit TCounted(int V) : Value(V) { ++Alive; }
    ~TCounted() { --Alive; }
    int Value;
};

class ThreadObjectList : public ::testing::Test
{
protected:
    void SetUp() override { TCounted::Alive = 0; }
    static void Fill(TZoThreadObjectList<TCounted> &List, int N)
    {
        auto items = List.Locked();
        for (int i = 0; i < N; ++i)
            items->push_back(std::make_unique<TCounted>(i));
    }
};

} // namespace

TEST_F(ThreadObjectList, ClearAndDestructionFreeEveryItem)
{
    {
        TZoThreadObjectList<TCounted> list;
        EXPECT_EQ(list.Count(), 0);
        Fill(list, 3);
        EXPECT_EQ(list.Count(), 3);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(TCounted::Alive, 0);
        Fill(list, 5);
        EXPECT_EQ(TCounted::Alive, 5);
    }
    EXPECT_EQ(TCounted::Alive, 0);
}

TEST_F(ThreadObjectList, WriterClearsAndRefillsUnderItsLock)
{
    // The way the journal list reloads itself: one write lock around Clear,
    // Count and the refill, all of which take the lock again.
    TZoThreadObjectList<TCounted> list;
    Fill(list, 2);
    auto &items = list.LockList();
    list.Clear();
    Fill(list, 4);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(items.size(), 4u);
    {
        const auto &read = list.LockListRead();
        EXPECT_EQ(read.back()->Value, 3);
        list.UnlockListRead();
    }
    list.UnlockList();
    EXPECT_EQ(TCounted::Alive, 4);
}

TEST_F(ThreadObjectList, ConcurrentReadersAndWriters)
{
    TZoThreadObjectList<TCounted> list;
    std::atomic<bool> badSum{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto items = list.Locked();
                items->clear();
                for (int v = 0; v < 4; ++v)
                    items->push_back(std::make_unique<TCounted>(v));
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto items = list.LockedRead();
                int sum = 0;
                for (const auto &item : *items)
                    sum += item->Value;
                // Readers never see a half-filled list.
                if (sum != 0 && sum != 6)
                    badSum = true;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_FALSE(badSum);
    EXPECT_EQ(list.Count(), 4);
}

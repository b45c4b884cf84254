// The lock for many readers or one writer: re-entry by the writer, nested
// reads, exclusion, and promotion refused.
#include "ZoRWLock.h"
#include "ZoUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs Body on a thread and ends the program with a message when it doesn't
// finish in time: a naive lock deadlocks in these cases, and a blocked lock
// can't be recovered to let the suite go on.
void RunWithWatchdog(const std::function<void()> &Body)
{
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread runner([&] {
        Body();
        finished.set_value();
    });
    if (done.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "Deadlock: the lock did not let the thread through\n");
        std::abort();
    }
    runner.join();
}

// True while the flag stays unset for a moment; then the flag's waiter is blocked.
bool StaysUnset(const std::atomic<bool> &Flag)
{
    std::this_thread::sleep_for(100ms);
    return !Flag.load();
}

} // namespace

TEST(RWLock, WriterRetakesWriteAndReadLocks)
{
    TZoRWLock lock;
    RunWithWatchdog([&] {
        TZoWriteLocker w1(lock);
        {
            TZoWriteLocker w2(lock);
            TZoReadLocker r1(lock);
            TZoReadLocker r2(lock);
        }
    });
    // Fully released: another thread can write now.
    RunWithWatchdog([&] { TZoWriteLocker w(lock); });
}

TEST(RWLock, TwoReadersAtOnce)
{
    TZoRWLock lock;
    std::promise<void> firstHolds, release;
    std::thread first([&] {
        TZoReadLocker r(lock);
        firstHolds.set_value();
        release.get_future().wait();
    });
    firstHolds.get_future().wait();
    RunWithWatchdog([&] { TZoReadLocker r(lock); });
    release.set_value();
    first.join();
}

TEST(RWLock, WriterWaitsForReader)
{
    TZoRWLock lock;
    std::atomic<bool> written{false};
    lock.BeginRead();
    std::thread writer([&] {
        TZoWriteLocker w(lock);
        written = true;
    });
    EXPECT_TRUE(StaysUnset(written));
    lock.EndRead();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(RWLock, ReaderWaitsForWriter)
{
    TZoRWLock lock;
    std::atomic<bool> read{false};
    lock.BeginWrite();
    std::thread reader([&] {
        TZoReadLocker r(lock);
        read = true;
    });
    EXPECT_TRUE(StaysUnset(read));
    lock.EndWrite();
    reader.join();
    EXPECT_TRUE(read);
}

TEST(RWLock, NestedReadPassesQueuedWriter)
{
    TZoRWLock lock;
    std::atomic<bool> written{false};
    RunWithWatchdog([&] {
        lock.BeginRead();
        std::thread writer([&] {
            TZoWriteLocker w(lock);
            written = true;
        });
        EXPECT_TRUE(StaysUnset(written)); // the writer is queued now
        lock.BeginRead();                 // must not wait for the writer, which waits for us
        lock.EndRead();
        EXPECT_FALSE(written);
        lock.EndRead();
        writer.join();
    });
    EXPECT_TRUE(written);
}

TEST(RWLock, NewReaderWaitsBehindQueuedWriter)
{
    // Writers are not starved by a stream of readers.
    TZoRWLock lock;
    std::atomic<bool> written{false}, read{false};
    lock.BeginRead();
    std::thread writer([&] {
        TZoWriteLocker w(lock);
        written = true;
    });
    ASSERT_TRUE(StaysUnset(written));
    std::thread reader([&] {
        TZoReadLocker r(lock);
        read = true;
    });
    EXPECT_TRUE(StaysUnset(read));
    lock.EndRead();
    writer.join();
    reader.join();
    EXPECT_TRUE(written && read);
}

TEST(RWLock, PromotionAndUnbalancedReleaseFailAssertions)
{
    TZoRWLock lock;
    {
        TZoReadLocker r(lock);
        EXPECT_THROW(lock.BeginWrite(), EZoAssertionFailed);
    }
    EXPECT_THROW(lock.EndRead(), EZoAssertionFailed);
    EXPECT_THROW(lock.EndWrite(), EZoAssertionFailed);
    // The failed attempts left the lock usable.
    RunWithWatchdog([&] { TZoWriteLocker w(lock); });
}

TEST(RWLock, WriterKeepingReadBecomesReader)
{
    TZoRWLock lock;
    std::atomic<bool> read{false}, written{false};
    lock.BeginWrite();
    lock.BeginRead();
    lock.EndWrite();
    std::thread reader([&] {
        TZoReadLocker r(lock);
        read = true;
    });
    reader.join(); // readers pass while only a read is held
    std::thread writer([&] {
        TZoWriteLocker w(lock);
        written = true;
    });
    EXPECT_TRUE(StaysUnset(written));
    lock.EndRead();
    writer.join();
    EXPECT_TRUE(read && written);
}

TEST(RWLock, StressKeepsWritersExclusive)
{
    TZoRWLock lock;
    int shared = 0;
    std::atomic<int> readersInside{0};
    std::atomic<bool> overlap{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 4 == 0) {
                    TZoWriteLocker w(lock);
                    TZoReadLocker nested(lock);
                    if (readersInside.load() != 0)
                        overlap = true;
                    ++shared;
                } else {
                    TZoReadLocker r(lock);
                    ++readersInside;
                    seen += shared;
                    --readersInside;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(shared, 2000);
}

// The worker thread base: stop requests that are never lost, captured
// exceptions, and joining on destruction.
#include "TestSupport.h"
#include "ZoClasses.h"
#include "ZoThread.h"
#include "ZoUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <stdexcept>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Generous bound for "at once": far below the 10 s sleeps, far above any
// scheduling delay on a loaded machine or under a sanitizer.
constexpr auto AtOnce = 1s;

// Sleeps once in WaitWake and records the result and how long it took.
class TSleeper : public TZoThread
{
public:
    explicit TSleeper(int TimeoutMs) : m_timeoutMs(TimeoutMs) {}
    ~TSleeper() override
    {
        Terminate();
        WaitFor();
    }

    std::function<void()> BeforeWait; // set before Start
    std::atomic<bool> Entered{false};
    bool Woken = false; // read after WaitFor
    Clock::duration Slept{};

protected:
    void Execute() override
    {
        Entered = true;
        if (BeforeWait)
            BeforeWait();
        const auto start = Clock::now();
        Woken = WaitWake(m_timeoutMs);
        Slept = Clock::now() - start;
    }

private:
    int m_timeoutMs;
};

void WaitUntilEntered(const TSleeper &T)
{
    ASSERT_TRUE(WaitUntil([&T] { return T.Entered.load(); }));
}

} // namespace

TEST(Thread, TerminateInterruptsLongWait)
{
    TSleeper t(10000);
    t.Start();
    WaitUntilEntered(t);
    std::this_thread::sleep_for(20ms); // most likely inside the wait by now
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(t.Woken);
    EXPECT_LT(t.Slept, AtOnce);
}

TEST(Thread, WakeEndsWaitAndTimeoutReportsFalse)
{
    TSleeper woken(10000);
    woken.Start();
    WaitUntilEntered(woken);
    const auto start = Clock::now();
    while (!woken.Finished() && Clock::now() - start < AtOnce) {
        woken.Wake(); // a wake before the wait begins is dropped: repeat
        std::this_thread::sleep_for(1ms);
    }
    woken.WaitFor();
    EXPECT_TRUE(woken.Woken);
    EXPECT_FALSE(woken.Terminated());

    TSleeper idle(20);
    idle.Start();
    idle.WaitFor();
    EXPECT_FALSE(idle.Woken);
    EXPECT_GE(idle.Slept, 20ms);
}

TEST(Thread, TerminateJustBeforeWaitIsNotLost)
{
    // The stop lands after the loop saw Terminated unset, before it sleeps.
    {
        TSleeper t(10000);
        std::promise<void> checked, stopped;
        t.BeforeWait = [&] {
            checked.set_value();
            stopped.get_future().wait();
        };
        t.Start();
        checked.get_future().wait();
        t.Terminate();
        stopped.set_value();
        t.WaitFor();
        EXPECT_TRUE(t.Woken);
        EXPECT_LT(t.Slept, AtOnce);
    }

    // Wherever the stop lands between the start and the wait, the wait ends
    // at once.
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> delayUs(0, 150);
    for (int i = 0; i < 200; ++i) {
        TSleeper t(10000);
        t.Start();
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        t.Terminate();
        t.WaitFor();
        ASSERT_TRUE(t.Woken) << "round " << i;
        ASSERT_LT(t.Slept, AtOnce) << "round " << i;
    }

    // Terminated before the thread even starts.
    TSleeper early(10000);
    early.Terminate();
    early.Start();
    early.WaitFor();
    EXPECT_TRUE(early.Woken);
    EXPECT_LT(early.Slept, AtOnce);
}

namespace {
class TThrower : public TZoThread
{
public:
    ~TThrower() override { WaitFor(); }

protected:
    void Execute() override { throw EZoException(QStringLiteral("lost connection")); }
};
} // namespace

TEST(Thread, ExceptionInExecuteIsCaptured)
{
    TThrower t;
    EXPECT_EQ(t.FatalException(), nullptr);
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    ASSERT_NE(t.FatalException(), nullptr);
    try {
        std::rethrow_exception(t.FatalException());
    } catch (const EZoException &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("lost connection"));
    }
}

namespace {
std::atomic<bool> LoopEntered{false};
std::atomic<bool> LoopLeft{false};

// Stops nothing in its own destructor: ~TZoThread's last-resort join is what
// is tested. It touches no members of its own after the loop.
class TLooper : public TZoThread
{
protected:
    void Execute() override
    {
        LoopEntered = true;
        while (!Terminated())
            WaitWake(10000);
        LoopLeft = true;
    }
};
} // namespace

TEST(Thread, DestructorTerminatesAndJoins)
{
    LoopEntered = false;
    LoopLeft = false;
    auto *t = new TLooper;
    t->Start();
    while (!LoopEntered)
        std::this_thread::yield();
    const auto start = Clock::now();
    delete t;
    EXPECT_TRUE(LoopLeft);
    EXPECT_LT(Clock::now() - start, AtOnce);
}

TEST(Thread, StartTwiceFailsAndNeverStartedIsHarmless)
{
    TSleeper t(0);
    t.Start();
    EXPECT_THROW(t.Start(), EZoAssertionFailed);
    t.WaitFor();
    EXPECT_THROW(t.Start(), EZoAssertionFailed);

    TSleeper never(0);
    never.WaitFor(); // nothing to wait for
    EXPECT_FALSE(never.Finished());
}

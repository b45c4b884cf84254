/*
 * Tests the posted-message layer: a QObject registered as a window gets a handle, messages posted
 * to that handle from any thread arrive through its customEvent on the thread that owns it, and
 * unregistering stops further posts and deliveries. TestReceiver records each delivery under a
 * mutex, so other threads can read what arrived while delivery goes on. The last test checks that
 * registered message names map to stable numbers regardless of letter case or calling thread.
 */
#include "QloMessages.h"
#include "TestPrinters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One delivered message, together with the id of the thread that ran customEvent for it.
struct TReceived
{
    quint32 Msg;
    quintptr WParam;
    qintptr LParam;
    std::thread::id Thread;
};

// Records every posted message with the thread it arrived on.
class TestReceiver final : public QObject
{
public:
    // Set before registering; it is called after the record is stored, so it sees the message
    // already counted.
    std::function<void(quint32)> OnMessage; // runs on the receiver's thread

    std::vector<TReceived> Received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    size_t Count() const
    {
        std::lock_guard lock(m_lock);
        return m_received.size();
    }

protected:
    void customEvent(QEvent *Event) override
    {
        // Events that are not posted messages yield null here and are ignored.
        if (const QloMessageEvent *m = QloMessageEvent::From(Event)) {
            {
                std::lock_guard lock(m_lock);
                m_received.push_back({m->Msg, m->WParam, m->LParam, std::this_thread::get_id()});
            }
            // Called after the lock is released, so a callback that calls Received or Count cannot
            // deadlock on the non-recursive mutex.
            if (OnMessage)
                OnMessage(m->Msg);
        }
    }

private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex m_lock;
    std::vector<TReceived> m_received;
};

// Two message numbers of the program, as any layer defines its own.
constexpr quint32 MsgNotify = WM_USER + 172;
constexpr quint32 MsgDone = WM_USER + 178;

// The condition never holds, so this always waits the full Ms.
void Spin(int Ms)
{
    SpinUntil([] { return false; }, Ms);
}

} // namespace

TEST(Messages, DeliveredOnReceiverThreadInOrderPerPoster)
{
    // The window thread: a receiver and an event loop that ends on WM_USER.
    std::promise<QloWindowHandle> registered;
    std::vector<TReceived> received;
    std::thread::id windowThreadId;
    // The window thread owns the loop and the receiver; the promise holds the posters back until
    // the handle exists.
    std::thread windowThread([&] {
        windowThreadId = std::this_thread::get_id();
        QEventLoop loop;
        TestReceiver receiver;
        receiver.OnMessage = [&](quint32 Msg) {
            if (Msg == WM_USER)
                loop.quit();
        };
        const QloWindowHandle handle = QloRegisterWindow(&receiver);
        registered.set_value(handle);
        loop.exec();
        // Unregistered before the receiver goes out of scope at the end of the lambda.
        QloUnregisterWindow(handle);
        received = receiver.Received();
    });
    const QloWindowHandle handle = registered.get_future().get();
    ASSERT_NE(handle, 0u);

    constexpr int Posters = 4, PerPoster = 200;
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p)
        posters.emplace_back([handle, p] {
            for (int i = 0; i < PerPoster; ++i)
                EXPECT_TRUE(QloPostMessage(handle, MsgNotify, quintptr(p), qintptr(i)));
        });
    // Posted alongside the posters, so its position is unchecked; only its parameters are.
    EXPECT_TRUE(QloPostMessage(handle, MsgDone, 7, -1));
    for (std::thread &t : posters)
        t.join();
    // Posted only after every poster has joined, so it is the last message; 4 × 200 + 2 gives the
    // 802 expected.
    EXPECT_TRUE(QloPostMessage(handle, WM_USER));
    windowThread.join();

    ASSERT_EQ(received.size(), size_t(Posters * PerPoster + 2));
    // The next LParam expected from each poster: order is checked per poster, while posters may
    // interleave freely.
    std::vector<qintptr> next(Posters, 0);
    for (const TReceived &r : received) {
        EXPECT_EQ(r.Thread, windowThreadId);
        if (r.Msg == MsgDone) {
            EXPECT_EQ(r.WParam, 7u);
            EXPECT_EQ(r.LParam, -1);
            continue;
        }
        if (r.Msg == WM_USER)
            continue;
        ASSERT_EQ(r.Msg, MsgNotify);
        ASSERT_LT(r.WParam, quintptr(Posters));
        EXPECT_EQ(r.LParam, next[r.WParam]++) << "poster " << r.WParam;
    }
    EXPECT_EQ(received.back().Msg, WM_USER);
}

TEST(Messages, UnknownOrGoneHandlesRefusePosts)
{
    EXPECT_FALSE(QloPostMessage(0, WM_USER));
    // A handle that was never issued.
    EXPECT_FALSE(QloPostMessage(~QloWindowHandle(0), WM_USER));

    auto *receiver = new TestReceiver;
    const QloWindowHandle handle = QloRegisterWindow(receiver);
    EXPECT_EQ(QloRegisterWindow(receiver), handle) << "one handle per receiver";
    // The handle outlives its receiver, so posts to it must fail.
    delete receiver; // forgot to unregister: the handle must not reach freed memory
    EXPECT_FALSE(QloPostMessage(handle, WM_USER));
    QloUnregisterWindow(handle);

    TestReceiver second;
    const QloWindowHandle handle2 = QloRegisterWindow(&second);
    EXPECT_NE(handle2, handle) << "handles are never reused";
    QloUnregisterWindow(handle2);
    EXPECT_FALSE(QloPostMessage(handle2, WM_USER));
    QloUnregisterWindow(handle2); // twice is harmless
}

TEST(Messages, NothingArrivesAfterUnregister)
{
    TestReceiver receiver;
    const QloWindowHandle handle = QloRegisterWindow(&receiver);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(QloPostMessage(handle, WM_USER + 1, quintptr(i)));
    // The ten queued messages must never reach the receiver.
    QloUnregisterWindow(handle); // before the loop ran: the queued ones are dropped
    Spin(50);
    EXPECT_EQ(receiver.Count(), 0u);
}

TEST(Messages, UnregisterWaitsOutConcurrentPosts)
{
    TestReceiver receiver;
    const QloWindowHandle handle = QloRegisterWindow(&receiver);
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&] {
            // Each poster keeps posting until it is refused, so it can only end after the
            // unregister.
            while (QloPostMessage(handle, WM_USER + 2))
                std::this_thread::yield();
            ++refused;
        });
    ASSERT_TRUE(SpinUntil([&] { return receiver.Count() > 100; }));
    QloUnregisterWindow(handle);
    // Any message delivered after this point would raise the count compared below.
    const size_t atUnregister = receiver.Count();
    for (std::thread &t : posters)
        t.join();
    Spin(50);
    EXPECT_EQ(refused.load(), 4);
    EXPECT_EQ(receiver.Count(), atUnregister);
}

TEST(Messages, RegisteredNamesKeepTheirNumbers)
{
    const quint32 a = QloRegisterWindowMessage(QStringLiteral("{572240E4-C9EC-413A-A820-91414168985_5}"));
    const quint32 b = QloRegisterWindowMessage(QStringLiteral("QuilloTestOther"));
    // Registered numbers fall between 0xC000 and 0xFFFF.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    // Lookup ignores letter case: this differs from the first name only in case.
    EXPECT_EQ(QloRegisterWindowMessage(QStringLiteral("{572240e4-c9ec-413a-a820-91414168985_5}")), a);
    EXPECT_EQ(QloRegisterWindowMessage(QStringLiteral("QUILLOTESTOTHER")), b);

    quint32 fromThread = 0;
    // Another thread gets the same number for the same name.
    std::thread([&] { fromThread = QloRegisterWindowMessage(QStringLiteral("QuilloTestOther")); }).join();
    EXPECT_EQ(fromThread, b);
}

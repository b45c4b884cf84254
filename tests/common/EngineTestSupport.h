#pragma once
// Helpers of the tests of the journal list and its entries: a window
// stand-in that records the list's notifications, a clock the test moves by
// hand, a fake owner for an entry without a list, and a synchronisation
// thread that runs the test's function.

#include "Jrn_Db.h"
#include "QloMessages.h"
#include "TestSupport.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Stands in for a window: registered with the message layer and the list,
// it records every WM_JRNDB_NOTIFY as (code, RuntimeId).
class TNotifyRecorder final : public QObject
{
public:
    using TNotice = std::pair<quintptr, qintptr>;

    explicit TNotifyRecorder(TJrnDb *Db = nullptr) : Handle(QloRegisterWindow(this)), m_db(Db)
    {
        if (m_db)
            m_db->RegisterWindow(Handle);
    }
    ~TNotifyRecorder() override
    {
        if (m_db)
            m_db->UnregisterWindow(Handle);
        QloUnregisterWindow(Handle);
    }

    const QloWindowHandle Handle;

    std::vector<TNotice> Notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    int CountOf(quintptr Code) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const TNotice &notice : m_notices)
            n += notice.first == Code;
        return n;
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_notices.clear();
    }

protected:
    void customEvent(QEvent *Event) override
    {
        const QloMessageEvent *m = QloMessageEvent::From(Event);
        if (!m || m->Msg != WM_JRNDB_NOTIFY)
            return;
        std::lock_guard lock(m_mutex);
        m_notices.emplace_back(m->WParam, m->LParam);
    }

private:
    TJrnDb *m_db;
    mutable std::mutex m_mutex;
    std::vector<TNotice> m_notices;
};

// A clock that moves only when the test says so; safe to read from workers.
class TFakeClock
{
public:
    explicit TFakeClock(TDateTime Start) : m_now(Start) {}
    TDateTime operator()() const { return m_now.load(); }
    void Advance(qint64 Seconds) { m_now.store(ZoIncSecond(m_now.load(), Seconds)); }
    TJrnClock AsClock() const
    {
        return [this] { return m_now.load(); };
    }

private:
    std::atomic<TDateTime> m_now;
};

// Owns an entry in place of the journal list: the test's clock, the list's
// modified flag, the scheduler passes asked for, and the notifications as
// they are made (no window, no event loop). Creates no synchronisation.
class TFakeEntryOwner final : public TJrnEntryOwner
{
public:
    using TNotice = std::pair<quintptr, qintptr>;

    explicit TFakeEntryOwner(TDateTime Start = ZoEncodeDate(2024, 5, 1)) : Clock(Start) {}

    TDateTime Now() const override { return Clock(); }
    void SetModified(bool Value) override { Modified.store(Value); }
    void ResetTick() override { ++TickRequests; }
    std::unique_ptr<TJrnSyncThreadBase> CreateSyncThread(TLjdbEntry &) const override { return nullptr; }
    void Notify(TJrnDbNotifyCode Code, qint32 RuntimeId) override
    {
        std::lock_guard lock(m_mutex);
        m_notices.emplace_back(Code, RuntimeId);
    }

    std::vector<TNotice> Notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

    TFakeClock Clock;
    std::atomic<bool> Modified{false};
    std::atomic<int> TickRequests{0};

private:
    mutable std::mutex m_mutex;
    std::vector<TNotice> m_notices;
};

// A synchronisation thread whose run is the test's function.
class TFakeSync final : public TJrnSyncThreadBase
{
public:
    using TBody = std::function<void(TFakeSync &)>;
    TFakeSync(TLjdbEntry &Entry, TBody Body) : TJrnSyncThreadBase(Entry), m_body(std::move(Body)) {}
    ~TFakeSync() override
    {
        Terminate();
        WaitFor();
    }
    bool Pause() { return RetryPause(); }

protected:
    void Run() override
    {
        if (m_body)
            m_body(*this);
    }

private:
    TBody m_body;
};

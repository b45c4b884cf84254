#pragma once
// Helpers of the journal list tests: a window stand-in that records the
// list's notifications, and a clock the test moves by hand.

#include "Jrn_Db.h"
#include "TestSupport.h"
#include "QloMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <functional>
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
    // Delivers what is queued (the list posts, never sends).
    static void Drain()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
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

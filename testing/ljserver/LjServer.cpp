/*
 * Runs the HTTP listener on its own thread with its own event loop, while the calling thread sets
 * up and inspects the server through TLjCore, to which most methods forward. Start blocks until
 * the thread has reported its port through m_lock and m_ready. Stop raises m_stop and joins the
 * thread.
 */
#include "LjServer.h"

#include "LjHttp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <stdexcept>

TLjServer::TLjServer() = default;

TLjServer::~TLjServer()
{
    Stop();
}

void TLjServer::Start()
{
    // Starting a server that is already running does nothing.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_started = false;
    m_thread = std::thread([this] { Run(); });
    {
        std::unique_lock lock(m_lock);
        // The predicate covers both a spurious wakeup and a notify that came before this wait.
        m_ready.wait(lock, [this] { return m_started; });
    }
    // Port 0 means listening failed; Run has already returned, so the join is quick.
    if (m_port == 0) {
        m_thread.join();
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    // The base URL can only be built once the port is known.
    m_core.SetBaseUrl(Url().toLatin1());
}

void TLjServer::Stop()
{
    if (!m_thread.joinable())
        return;
    // The loop in Run sees the flag within one timer tick.
    m_stop = true;
    m_thread.join();
    m_port = 0;
}

void TLjServer::Run()
{
    QEventLoop loop;  // gives this thread an event dispatcher before any socket exists
    // Created on this thread so its sockets belong to this thread's event loop; it is destroyed
    // here when Run returns.
    auto listener = std::make_unique<TLjHttpListener>(m_core);
    const quint16 port = listener->Listen();
    {
        std::lock_guard lock(m_lock);
        m_port = port;
        m_started = true;
    }
    m_ready.notify_one();
    if (port == 0)
        return;
    // The 10 ms timer makes WaitForMoreEvents return regularly, so the stop flag is checked even
    // when no client is active.
    QTimer tick;  // wakes the loop so that the stop flag is seen
    tick.start(10);
    while (!m_stop) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Sent explicitly so that sockets released with deleteLater in Drop are actually deleted
        // in this manual loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString TLjServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void TLjServer::Edit(const std::function<void(TLjScenario &)> &Change)
{
    m_core.Edit(Change);
}

TLjScenario TLjServer::Scenario() const
{
    return m_core.Scenario();
}

void TLjServer::AddFault(const TLjFault &Fault)
{
    m_core.AddFault(Fault);
}

void TLjServer::ClearFaults()
{
    m_core.ClearFaults();
}

void TLjServer::SetRequestCap(int Cap)
{
    m_core.SetRequestCap(Cap);
}

bool TLjServer::CapReached() const
{
    return m_core.CapReached();
}

QList<TLjRequest> TLjServer::Requests() const
{
    return m_core.Requests();
}

QList<TLjRequest> TLjServer::Requests(const QByteArray &Kind) const
{
    return m_core.Requests(Kind);
}

int TLjServer::Count(const QByteArray &Kind) const
{
    return int(Requests(Kind).size());
}

// Searches bodies, paths, and the names and values of query fields, headers and form fields, but
// not cookies or the fault name.
bool TLjServer::LogContains(const QByteArray &Text) const
{
    for (const TLjRequest &r : m_core.Requests()) {
        if (r.Body.contains(Text) || r.Path.contains(Text))
            return true;
        for (const auto &pair : r.Query + r.Headers + r.Form) {
            if (pair.first.contains(Text) || pair.second.contains(Text))
                return true;
        }
    }
    return false;
}

void TLjServer::ClearLog()
{
    m_core.ClearLog();
}

QByteArray TLjServer::AuthResponse(const QByteArray &Challenge, const QString &Password)
{
    return TLjAuth::Response(Challenge, Password);
}

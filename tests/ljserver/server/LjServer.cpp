/*
 * Runs a fake HTTP server for tests on a private Qt thread and forwards scenario, fault,
 * request-cap and log calls to a core object it owns. Start must run before Url gives a usable
 * port. The listener is created and deleted only on the worker thread, through blocking
 * invocations. Stop, which the destructor also calls, deletes the listener before the thread
 * quits.
 */
#include "LjServer.h"

#include "LjHttp.h"

#include <stdexcept>

TLjServer::TLjServer() = default;

TLjServer::~TLjServer()
{
    Stop();
}

void TLjServer::Start()
{
    // Calling Start again while running keeps the first listener and port.
    if (m_thread.isRunning())
        return;
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    // Blocking until the lambda returns makes m_port readable right after this call; Listen
    // returning 0 marks failure.
    QMetaObject::invokeMethod(m_context, [this] {
        m_listener = new TLjHttpListener(m_core);
        m_port = m_listener->Listen();
    }, Qt::BlockingQueuedConnection);
    if (m_port == 0) {
        Stop();
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    m_core.SetBaseUrl(Url().toLatin1());
}

void TLjServer::Stop()
{
    if (!m_thread.isRunning())
        return;
    // The listener is deleted on its own thread before that thread stops, because after quit the
    // queued call could no longer run.
    QMetaObject::invokeMethod(m_context, [this] {
        delete m_listener;
        m_listener = nullptr;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
    m_context = nullptr;
    // After Stop, Url ends in ":0" until the next Start.
    m_port = 0;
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
    QList<TLjRequest> result = m_core.Requests();
    // "*" keeps every request; any other kind keeps only exact matches.
    if (Kind != "*")
        result.removeIf([&](const TLjRequest &r) { return r.Kind != Kind; });
    return result;
}

int TLjServer::Count(const QByteArray &Kind) const
{
    return int(Requests(Kind).size());
}

bool TLjServer::LogContains(const QByteArray &Text) const
{
    for (const TLjRequest &r : m_core.Requests()) {
        if (r.Body.contains(Text) || r.Path.contains(Text))
            return true;
        // Query, header and form pairs are joined into one list, so names and values of all three
        // are searched.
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

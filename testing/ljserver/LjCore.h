// The fake server's state behind one lock: scenario, planned faults, sign-in
// state and the request log. Answers one parsed request at a time.
#pragma once

#include "LjCall.h"

#include <QHash>
#include <functional>
#include <mutex>

class TLjCore
{
public:
    //! Answers one request (any thread) and records it in the log.
    TLjAnswer Handle(TLjRequest Request);

    void SetBaseUrl(const QByteArray &Url);
    void Edit(const std::function<void(TLjScenario &)> &Change);
    TLjScenario Scenario() const;
    void AddFault(const TLjFault &Fault);
    void ClearFaults();
    //! The logged requests of one kind ("*" = all), copied under the lock.
    QList<TLjRequest> Requests(const QByteArray &Kind = "*") const;
    void ClearLog();
    void SetRequestCap(int Cap);
    bool CapReached() const;

private:
    const TLjFault *FindFault(const QByteArray &Kind, int Nth, int NthOverall) const;

    mutable std::mutex m_lock;  // std::mutex, so ThreadSanitizer sees it
    TLjScenario m_scenario;
    TLjAuth m_auth;
    QList<TLjFault> m_faults;
    QList<TLjRequest> m_log;
    QHash<QByteArray, int> m_kindCounts;
    int m_count = 0;
    int m_cap = 2000;
    bool m_capReached = false;
    QByteArray m_baseUrl;
};

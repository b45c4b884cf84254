/*
 * Runs a derived class's Execute on a std::thread and coordinates how it stops. m_mutex and
 * m_wakeCond carry the wake and stop flags between Wake or Terminate and WaitWake. m_joinMutex
 * serialises Start, WaitFor and the destructor around the std::thread object.
 */
#include "ZoThread.h"

#include "ZoUtils.h"

#include <algorithm>
#include <chrono>

TZoThread::TZoThread() = default;

TZoThread::~TZoThread()
{
    std::lock_guard join(m_joinMutex);
    if (!m_thread.joinable())
        return;
    Terminate();
    // A thread that deletes itself can't join itself; it ends on its own.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void TZoThread::Start()
{
    std::lock_guard join(m_joinMutex);
    // m_finished stays true after a join, so a thread that has run once can't be started again.
    ZoAssert(!m_thread.joinable() && !m_finished, QStringLiteral("TZoThread.Start: the thread was already started"));
    m_thread = std::thread(&TZoThread::Run, this);
}

void TZoThread::Run()
{
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_fatalException = std::current_exception();
    }
    // Set after the exception is stored, so a caller that sees Finished() can then read
    // FatalException.
    m_finished = true;
}

void TZoThread::Terminate()
{
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
        m_woken = true;
    }
    m_wakeCond.notify_all();
}

void TZoThread::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeCond.notify_all();
}

bool TZoThread::WaitWake(int TimeoutMs)
{
    std::unique_lock lock(m_mutex);
    // Cleared before waiting, so an earlier Wake is dropped; because m_terminated is part of the
    // predicate, an earlier stop request still returns true at once.
    m_woken = false;
    return m_wakeCond.wait_for(lock, std::chrono::milliseconds(std::max(TimeoutMs, 0)),
                               [this] { return m_woken || m_terminated; });
}

void TZoThread::WaitFor()
{
    std::lock_guard join(m_joinMutex);
    if (!m_thread.joinable())
        return;
    ZoAssert(m_thread.get_id() != std::this_thread::get_id(),
             QStringLiteral("TZoThread.WaitFor: a thread can't wait for itself"));
    m_thread.join();
}

std::exception_ptr TZoThread::FatalException() const
{
    std::lock_guard lock(m_mutex);
    return m_fatalException;
}

/*
 * Lets many threads read, or one thread write, with both kinds of lock reentrant for the same
 * thread, using one mutex and one condition variable. m_reads counts each reading thread's depth,
 * m_writer and m_writeDepth record the single writer, and m_queuedWriters makes new readers wait
 * so that a stream of readers can't starve a writer. Every Begin and End call takes the mutex,
 * changes the counts, and then waits or notifies on m_changed.
 */
#include "ZoRWLock.h"

#include "ZoUtils.h"

TZoRWLock::~TZoRWLock() = default;

TZoRWLock::TReads::iterator TZoRWLock::FindRead(std::thread::id Self)
{
    auto it = m_reads.begin();
    while (it != m_reads.end() && it->first != Self)
        ++it;
    return it;
}

void TZoRWLock::BeginRead()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    auto it = FindRead(self);
    if (it != m_reads.end()) {
        // Nested read: waiting for a queued writer here would deadlock, since
        // that writer waits for this thread's outer read.
        ++it->second;
        return;
    }
    // The writer may read its own data; waiting here would mean waiting for its own write depth to
    // drop.
    if (!IsWriter(self))
        m_changed.wait(lock, [this] { return m_writeDepth == 0 && m_queuedWriters == 0; });
    m_reads.emplace_back(self, 1);
}

void TZoRWLock::EndRead()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    auto it = FindRead(self);
    ZoAssert(it != m_reads.end(), QStringLiteral("TZoRWLock.EndRead: this thread holds no read lock"));
    if (--it->second > 0)
        return;
    *it = m_reads.back();
    m_reads.pop_back();
    // Only writers wait for the reader list to empty; unlocking first lets a woken writer take the
    // mutex at once.
    if (m_reads.empty()) {
        lock.unlock();
        m_changed.notify_all();
    }
}

void TZoRWLock::BeginWrite()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    if (IsWriter(self)) {
        ++m_writeDepth;
        return;
    }
    // Two readers that both wait to write would wait for each other forever.
    ZoAssert(FindRead(self) == m_reads.end(),
             QStringLiteral("TZoRWLock.BeginWrite: a read lock can't be promoted to a write lock"));
    ++m_queuedWriters;
    m_changed.wait(lock, [this] { return m_writeDepth == 0 && m_reads.empty(); });
    --m_queuedWriters;
    m_writer = self;
    m_writeDepth = 1;
}

void TZoRWLock::EndWrite()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    ZoAssert(IsWriter(self), QStringLiteral("TZoRWLock.EndWrite: this thread holds no write lock"));
    if (--m_writeDepth > 0)
        return;
    m_writer = std::thread::id();
    lock.unlock();
    m_changed.notify_all();
}

#pragma once
// A multi-reader / single-writer lock whose writer may take the write or the
// read lock again. std::shared_mutex and QReadWriteLock both forbid that, and
// the journal list clears and refills itself while it holds the write lock.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

//! Many readers or one writer. The writing thread may re-take the write lock
//! and take read locks; a thread that already reads may read again without
//! waiting behind a queued writer. Taking the write lock while only reading
//! (promotion) fails an assertion instead of deadlocking.
class TZoRWLock final
{
public:
    TZoRWLock() = default;
    ~TZoRWLock();
    TZoRWLock(const TZoRWLock &) = delete;
    TZoRWLock &operator=(const TZoRWLock &) = delete;

    //! Takes the shared lock; waits while another thread writes or a writer
    //! is queued, unless this thread already holds a lock.
    void BeginRead();
    //! Releases one level of the shared lock taken by this thread.
    void EndRead();
    //! Takes the exclusive lock; waits until no other thread reads or writes.
    void BeginWrite();
    //! Releases one level of the exclusive lock taken by this thread.
    void EndWrite();

private:
    bool IsWriter(std::thread::id Self) const { return m_writeDepth > 0 && m_writer == Self; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Read depth per reading thread. Readers are few, so a small vector that
    // keeps its capacity beats a hash map, which allocated on every read.
    using TReads = std::vector<std::pair<std::thread::id, int>>;
    TReads m_reads;
    TReads::iterator FindRead(std::thread::id Self);
    std::thread::id m_writer;
    int m_writeDepth = 0;
    int m_queuedWriters = 0; // new readers wait while a writer is queued
};

//! Holds the shared lock for its lifetime.
class TZoReadLocker final
{
public:
    explicit TZoReadLocker(TZoRWLock &Lock) : m_lock(Lock) { m_lock.BeginRead(); }
    ~TZoReadLocker() { m_lock.EndRead(); }
    TZoReadLocker(const TZoReadLocker &) = delete;
    TZoReadLocker &operator=(const TZoReadLocker &) = delete;

private:
    TZoRWLock &m_lock;
};

//! Holds the exclusive lock for its lifetime.
class TZoWriteLocker final
{
public:
    explicit TZoWriteLocker(TZoRWLock &Lock) : m_lock(Lock) { m_lock.BeginWrite(); }
    ~TZoWriteLocker() { m_lock.EndWrite(); }
    TZoWriteLocker(const TZoWriteLocker &) = delete;
    TZoWriteLocker &operator=(const TZoWriteLocker &) = delete;

private:
    TZoRWLock &m_lock;
};

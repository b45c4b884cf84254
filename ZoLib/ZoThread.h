#pragma once
// Base of the program's worker threads: an explicit start, a stop request
// that wakes the thread, and an interruptible sleep between work passes.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

//! A worker thread. Derived classes override Execute, which typically loops
//! "work pass; WaitWake(interval)" until Terminated().
//!
//! Stopping: C++ destroys a derived object's members before ~TZoThread runs,
//! while Execute may still use them. So a derived class must call Terminate()
//! and WaitFor() in its own destructor, or its owner must do so before
//! deleting it. ~TZoThread terminates and joins only as a last resort.
class TZoThread
{
public:
    TZoThread();
    virtual ~TZoThread();
    TZoThread(const TZoThread &) = delete;
    TZoThread &operator=(const TZoThread &) = delete;

    //! Starts Execute on a new thread; only once.
    void Start();
    //! Asks the thread to stop: sets Terminated, then wakes it.
    void Terminate();
    //! Wakes the thread if it sleeps in WaitWake; a wake while it is not
    //! waiting is not kept.
    void Wake();
    //! Waits until Execute has returned; does nothing if never started.
    void WaitFor();

    bool Terminated() const { return m_terminated.load(); }
    //! Execute has returned (normally or by an exception).
    bool Finished() const { return m_finished.load(); }
    //! The exception that escaped Execute, or null.
    std::exception_ptr FatalException() const;

protected:
    //! The thread's work. An exception that escapes it is kept as
    //! FatalException and ends only this thread.
    virtual void Execute() = 0;
    //! Sleeps up to TimeoutMs milliseconds; true when woken or when a stop is
    //! pending (also one requested just before the call), false on time-out.
    bool WaitWake(int TimeoutMs);

private:
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeCond;
    bool m_woken = false;                  // guarded by m_mutex
    std::exception_ptr m_fatalException;   // guarded by m_mutex
    std::atomic<bool> m_terminated{false}; // set under m_mutex, so no waiter misses it
    std::atomic<bool> m_finished{false};
    std::mutex m_joinMutex; // one joiner at a time
    std::thread m_thread;
};

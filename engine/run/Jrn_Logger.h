#pragma once
// The program log: numbered records from every part of the program, the
// newest kept in memory for the log page and written in batches to numbered
// files by a writer thread.
//
// Log file "<n>.log" in the log folder (UTF-8 XML with declaration); the
// document is complete after every write, the next write takes the closing
// tag back and appends:
//   <Records>
//     <R ID='1' D='2024/05/01 12:00:00.000' C='0' S='0' L='1' J='' F='0'>text</R>
//   </Records>
// ID number, D time, C class, S status, L level (1 when absent), J journal,
// F flags; the element text is the message.

#include "ZoClasses.h"
#include "ZoUtils.h"

#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class TJrn_Logger final
{
public:
    // Record classes.
    static constexpr quint8 LOGCL_GEN = 0;
    static constexpr quint8 LOGCL_SYNC = 1;
    static constexpr quint8 LOGCL_FATAL = 2; // the log's own failures
    static constexpr quint8 LOGCL_DB = 3;
    // Record flags.
    static constexpr int FlagCommunity = 1;
    static constexpr int FlagEarlierRun = 8;

    struct TEntry
    {
        int Number = 0;
        TDateTime Time = 0;
        quint8 Class = 0;
        quint8 Status = 0; // 1 marks an error; 0, 2, 3 lesser notes
        int Level = 1;     // 1 always shown, higher is more detailed
        QString Journal;
        int Flags = 0;
        QString Text;
    };

    struct TEntry1
    {
        TEntry Entry;
        bool Written = false; // the record is in a file; only the writer touches it
    };

    //! The writer's pacing. The defaults are the program's; tests shorten them.
    struct TTimings
    {
        int CheckMs = 10000;    //!< longest sleep between two checks
        int TimeoutMs = 300000; //!< pending records are written at the latest after this
        int BatchSize = 100;    //!< more pending records than this are written at the next check
        int FileLimit = 1000;   //!< records of a run after which every write starts a new file
        int MaxPending = 10000; //!< unwritten records kept beyond Capacity while writes fail
    };

    //! Capacity is raised to 10 when smaller. Nothing is read or written yet.
    TJrn_Logger(const QString &Folder, int Capacity);
    //! Stops the writer (which writes what is pending) and frees the records.
    ~TJrn_Logger();
    TJrn_Logger(const TJrn_Logger &) = delete;
    TJrn_Logger &operator=(const TJrn_Logger &) = delete;

    //! Reads the newest records of earlier runs in front of the list; a file
    //! that can't be read adds one fatal record and the others still load.
    void LoadLastSession();
    //! Starts the writer thread; once, after LoadLastSession.
    void StartFiler();
    //! Asks the writer to write the pending records now rather than at its
    //! next due time. A hint: a request that finds the writer busy waits for
    //! its next check, and the final write on destruction writes the rest.
    void RequestWrite();
    //! Only before StartFiler.
    void SetTimings(const TTimings &Timings);
    //! The writer's clock (ZoNow by default): the day change, the time-outs
    //! and the age of old files follow it. Only before StartFiler.
    using TClock = std::function<TDateTime()>;
    void SetClock(TClock Clock);

    //! Appends a copy numbered NextNumber, its text on one line. Never
    //! filtered by level and never wakes the writer.
    void Add(const TEntry &Entry);
    //! Add, unless the program is closing (JrnAppClosing): the workers' way in.
    void AddFromWorker(const TEntry &Entry);
    //! A general record, only when Level passes LogLevel.
    void AddText(quint8 Status, int Level, int Flags, const QString &Text);
    //! Fills Entry with the time now and number 0.
    static void FillEntry(TEntry &Entry, quint8 Class, const QString &Text, int Flags, const QString &Journal,
                          int Level, quint8 Status);
    bool LevelPasses(int Level) const { return Level <= LogLevel(); }

    //! Numbers of the records in view: First of the newest Capacity records,
    //! Last the newest; 0 and -1 when empty.
    void GetRange(int &First, int &Last);
    //! The record numbered Number, or a cleared record when absent.
    bool GetEntry(int Number, TEntry &Entry);
    //! The language text of a class ("Class %d" for unknown ones).
    static QString ClassName(int Class);
    static bool EntryIsCommunity(const TEntry &Entry) { return Entry.Flags & FlagCommunity; }
    static bool EntryFlag3(const TEntry &Entry) { return Entry.Flags & FlagEarlierRun; }

    const QString &Folder() const { return m_folder; }
    int Capacity() const { return m_capacity; }
    void SetCapacity(int Value);
    int LogLevel() const { return m_logLevel; }
    void SetLogLevel(int Value);
    int KeepDays() const { return m_keepDays; }
    void SetKeepDays(int Value);
    int ChangeCount() const { return m_changeCount; }
    //! Set when the main window closes; AddFromWorker then adds nothing.

private:
    class TFiler;
    friend class TFiler;

    void LoadNewestFiles();
    // Reads FileName's last Remaining records in front of the list.
    int LoadFile(const QString &FileName, int Remaining);
    void AddFatal(const QString &Text);

    const QString m_folder;
    std::atomic<int> m_capacity;
    std::atomic<int> m_logLevel{1};
    std::atomic<int> m_keepDays{30};
    std::atomic<int> m_changeCount{1};
    std::atomic<bool> m_writeRequested{false};
    // Oldest first; a full log drops its oldest record at each new one.
    TZoThreadObjectList<TEntry1, std::deque<std::unique_ptr<TEntry1>>> Records;
    int m_nextNumber = 1;                 // guarded by the list's write lock
    TTimings m_timings;
    TClock m_clock{&ZoNow};
    std::unique_ptr<TFiler> Filer;
};

//! The program log; null until the main window makes it and after it frees it.
extern std::atomic<TJrn_Logger *> JrnLogger;

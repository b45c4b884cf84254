#pragma once
// One synchronisation run of one journal: waits for the journal, signs in,
// takes the account's friend groups, moods, userpics and description, pages
// through the changed items, fetches the changed entries by id and pages
// through the comment export, merges everything into the journal and saves
// it. A request that fails in a passing way is made again on its own inside
// the session (see TJrnSession::Retrying); a failure that outlasts that is
// retried after RunOnFailEvery seconds inside the same run until it
// succeeds, fails fatally or is stopped.
//
// Resuming. The journal's next sync time and next comment id move on after
// every batch and page, and only over what the journal already holds; the
// journal is saved every SaveEveryMs while the download goes on. So a
// failed, stopped, retried or killed run resumes where the last save left it.
//
// Threads. The run is the only user of its session and, by the scheduler's
// protocol, the only writer of its journal's content while it exists; the
// journal's own locks guard the readers.

#include "Jrn_Entry.h"
#include "Jrn_Net.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

class TJrnSyncThread final : public TJrnSyncThreadBase
{
public:
    explicit TJrnSyncThread(TLjdbEntry &Entry);
    ~TJrnSyncThread() override;

    // Counters of the current run, for the log lines.
    qint32 CreatedCount = 0;
    qint32 UpdatedCount = 0;
    qint32 CommentCount = 0;
    //! Set when the failure must not be retried.
    bool Fatal = false;
    //! A hint logged after a fatal failure.
    QString Advice;

    //! HTTP time-outs of the run's sessions, in seconds.
    int ConnectTimeout = 30;
    int StallTimeout = 120;
    //! A failed request is made again on its own, RequestAttempts times in
    //! all, after pauses growing from RetryPauseMs up to MaxRetryPauseMs; a
    //! rate limit waits what the server says, else RateLimitPauseMs.
    int RequestAttempts = 6;
    int RetryPauseMs = 2000;
    int MaxRetryPauseMs = 60000;
    int RateLimitPauseMs = 60000;
    //! While downloading, the journal is saved at least this often, so a
    //! crash or a kill loses no more than this much of the work.
    qint64 SaveEveryMs = 3 * 60 * 1000;

protected:
    void Run() override;

private:
    // Waits until the journal is loaded or new; null when the run must end.
    TJrnJournal *WaitForJournal();
    // One attempt with a new session; true when it ran to its end.
    bool RunSession();
    bool SyncJournal(TJrnSession &Session);
    // Saves the journal in this thread; a failure is logged by the entry.
    void SaveJournal();
    void UpdateAccountInfo(TJrnSession &Session);
    // All changed-items pages from the journal's next sync time on.
    void ListChangedItems(TJrnSession &Session, TJrnSyncItems &Items);
    void DownloadEvents(TJrnSession &Session, const TJrnSyncItems &Items);
    // True when the comments ran to their end.
    bool SyncComments(TJrnSession &Session);
    // Takes the states of comments already stored from the metadata.
    void ApplyCommentStates(const TJrnCommentMeta &Meta, qint32 Below);
    void FetchComments(TJrnSession &Session, const TJrnCommentMeta &Meta, qint32 StartId);
    bool Progress(quint8 Kind, const TJrnSessionProgressData &Data);
    // Saves the journal when SaveEveryMs have passed since the last save.
    void SaveProgress();

    TJrnJournal *m_journal = nullptr; // Not owned; valid while the run exists.
    bool m_ownAccount = true;         // the signing-in account is the journal itself
    bool m_community = false;
    quint8 m_commentsMode = 2;
    bool m_itemsComplete = false; // the last changed-items page ended the list
    TDateTime m_listEnd = 0;      // time of the changed-items list's last row of any kind
    QElapsedTimer m_sinceSave;    // since the run's last save
    qint32 m_pageStart = 0;       // first comment id of the body page under way
    qint32 m_lastBodyId = 0;      // highest comment id of that page stored so far
    bool m_bodyOrdered = true;    // the page's comments came in ascending order
    QSet<QString> m_reportedTags; // unknown export elements already logged
};

//! The synchronisation thread for Entry; the journal list's factory.
std::unique_ptr<TJrnSyncThreadBase> JrnCreateSyncThread(TLjdbEntry &Entry);

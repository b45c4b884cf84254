#pragma once
// What a journal entry and its worker threads need from the list that owns
// them: the scheduler's clock, the list's modified flag, a prompt scheduler
// pass, a new synchronisation thread, and the list's notifications to the
// windows. The journal list implements it; tests can put in a fake. Entries
// and threads include this, never the list itself.

#include "QloMessages.h"
#include "ZoUtils.h"

#include <QtGlobal>
#include <memory>

class TJrnSyncThreadBase;
class TLjdbEntry;

//! Posted by the journal list to its registered windows: wParam a
//! TJrnDbNotifyCode, lParam the entry's RuntimeId.
constexpr quint32 WM_JRNDB_NOTIFY = WM_USER + 172;

//! Codes of WM_JRNDB_NOTIFY (wParam); lParam is the entry's RuntimeId.
enum TJrnDbNotifyCode : quintptr {
    JRNDB_ENTRY_ADDED = 1,
    JRNDB_ENTRY_CHANGED = 2,
    JRNDB_ENTRY_REMOVED = 3,
    JRNDB_REFRESH_ALL = 4, //!< lParam 0
    JRNDB_JOURNAL_LOADED = 5,
    JRNDB_JOURNAL_LOADING = 6,
    JRNDB_JOURNAL_SAVED = 7,
    JRNDB_JOURNAL_SAVING = 8,
};

class TJrnEntryOwner
{
public:
    virtual ~TJrnEntryOwner();

    //! The scheduler's current time. Any thread.
    virtual TDateTime Now() const = 0;
    //! Marks the list (not the journal) changed, so that it is written. Any thread.
    virtual void SetModified(bool Value) = 0;
    //! The next timer tick runs a scheduler pass. Any thread.
    virtual void ResetTick() = 0;
    //! A new synchronisation thread for Entry, not yet started; null when
    //! nothing is to be synchronised. Window thread.
    virtual std::unique_ptr<TJrnSyncThreadBase> CreateSyncThread(TLjdbEntry &Entry) const = 0;
    //! Posts WM_JRNDB_NOTIFY with Code and RuntimeId to the registered
    //! windows. Any thread; never waits for a window.
    virtual void Notify(TJrnDbNotifyCode Code, qint32 RuntimeId) = 0;
};

#pragma once
// The one place where the engine's window messages enter the interface: a
// bridge registers a window handle (with the journal list, when given one)
// and turns the messages posted to it into typed signals on the window
// thread. Pages and the main window connect to those signals; nothing else in
// the program reads raw message numbers.

#include "QloMessages.h"

#include <QObject>

class TJrnDb;

class TJrnBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnBridge)

public:
    //! Registers a handle; with Db also registers it there for the journal
    //! list's notifications (Db must outlive the registration: Detach or the
    //! destructor ends it).
    explicit TJrnBridge(QObject *Parent = nullptr, TJrnDb *Db = nullptr);
    //! Detaches; no message reaches the bridge afterwards.
    ~TJrnBridge() override;

    //! The handle that workers post to (search threads take it); 0 once detached.
    QloWindowHandle Handle() const { return m_handle; }
    //! Unregisters from the journal list and forgets the handle: from here on
    //! posts to it fail and queued messages are dropped.
    void Detach();
    //! Ends only the journal list's registration; the handle keeps working.
    void DetachFromDb();

Q_SIGNALS:
    //! Every journal list notification (codes 1-8 of TJrnDbNotifyCode).
    void notified(int Code, int RuntimeId);
    void entryAdded(int RuntimeId);
    void entryChanged(int RuntimeId);
    void entryRemoved(int RuntimeId);
    void refreshAll();
    void journalLoaded(int RuntimeId);
    void journalLoading(int RuntimeId);
    void journalSaved(int RuntimeId);
    void journalSaving(int RuntimeId);
    //! A search thread's progress: posts examined of posts to examine.
    void searchProgress(int Examined, int Total);
    //! A search thread ended: its generation; Failed when an error ended it.
    void searchDone(quintptr Generation, bool Failed);
    //! The search progress window asked to cancel.
    void searchCancel();
    //! A program message the bridge has no signal for (the pages' own ones).
    void message(quint32 Msg, quintptr WParam, qintptr LParam);

protected:
    void customEvent(QEvent *Event) override;

private:
    void Dispatch(quint32 Msg, quintptr WParam, qintptr LParam);

    TJrnDb *m_db = nullptr; // Not owned.
    QloWindowHandle m_handle = 0;
};

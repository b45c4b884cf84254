/*
 * Registers a window handle for the bridge when it is built and, when given a journal list,
 * registers that handle there too. Detach or the destructor ends both registrations. Posted
 * messages arrive as custom events; customEvent unpacks them and Dispatch turns each one into a
 * typed signal. A journal-list notice raises both the general notified signal and the signal for
 * its code. A message with no signal of its own is passed on through the message signal.
 */
#include "Jrn_Bridge.h"

#include "Jrn_AppMessages.h"
#include "Jrn_Db.h"
#include "Jrn_Search.h"

TJrnBridge::TJrnBridge(QObject *Parent, TJrnDb *Db)
    : QObject(Parent)
    , m_db(Db)
{
    m_handle = QloRegisterWindow(this);
    if (m_db)
        m_db->RegisterWindow(m_handle);
}

TJrnBridge::~TJrnBridge()
{
    Detach();
}

void TJrnBridge::DetachFromDb()
{
    // The handle is checked as well, so a bridge whose handle is already 0 makes no call on the
    // list.
    if (m_db && m_handle)
        m_db->UnregisterWindow(m_handle);
    m_db = nullptr;
}

void TJrnBridge::Detach()
{
    DetachFromDb();
    // DetachFromDb runs first, while the handle is still valid for the list to remove.
    if (m_handle)
        QloUnregisterWindow(m_handle);
    m_handle = 0;
}

void TJrnBridge::customEvent(QEvent *Event)
{
    if (const QloMessageEvent *m = QloMessageEvent::From(Event))
        Dispatch(m->Msg, m->WParam, m->LParam);
    else
        QObject::customEvent(Event);
}

void TJrnBridge::Dispatch(quint32 Msg, quintptr WParam, qintptr LParam)
{
    // For journal notices LParam is the runtime id; for search progress it is the total count; for
    // searchDone only zero or non-zero matters.
    const int id = int(LParam);
    switch (Msg) {
    case WM_JRNDB_NOTIFY:
        Q_EMIT notified(int(WParam), id);
        // A code with no signal of its own still reaches listeners through notified above.
        switch (WParam) {
        case JRNDB_ENTRY_ADDED: Q_EMIT entryAdded(id); break;
        case JRNDB_ENTRY_CHANGED: Q_EMIT entryChanged(id); break;
        case JRNDB_ENTRY_REMOVED: Q_EMIT entryRemoved(id); break;
        case JRNDB_REFRESH_ALL: Q_EMIT refreshAll(); break;
        case JRNDB_JOURNAL_LOADED: Q_EMIT journalLoaded(id); break;
        case JRNDB_JOURNAL_LOADING: Q_EMIT journalLoading(id); break;
        case JRNDB_JOURNAL_SAVED: Q_EMIT journalSaved(id); break;
        case JRNDB_JOURNAL_SAVING: Q_EMIT journalSaving(id); break;
        default: break;
        }
        break;
    case WM_JRN_SEARCH_PROGRESS:
        Q_EMIT searchProgress(int(WParam), id);
        break;
    case WM_JRN_SEARCH_DONE:
        Q_EMIT searchDone(WParam, LParam != 0);
        break;
    case WM_JRN_SEARCH_CANCEL:
        Q_EMIT searchCancel();
        break;
    default:
        Q_EMIT message(Msg, WParam, LParam);
        break;
    }
}

#pragma once
// Window messages between threads: a window registers itself under a handle,
// and any thread posts (message, wParam, lParam) to that handle. The message
// is queued as a QloMessageEvent and delivered on the receiver's own thread,
// where the receiver picks it up in customEvent():
//
//   void TMyWindow::customEvent(QEvent *Event)
//   {
//       if (const QloMessageEvent *m = QloMessageEvent::From(Event))
//           HandleMessage(m->Msg, m->WParam, m->LParam);
//   }
//
// A receiver unregisters its handle before it is destroyed (in its
// destructor at the latest); from then on posts to the handle fail.

#include <QEvent>
#include <QString>
#include <QtGlobal>

class QObject;

//! A window handle: never 0, never reused within a process.
using QloWindowHandle = quint64;

// Message numbers from WM_USER up are the program's own, each defined by the
// layer that posts it; registered messages (QloRegisterWindowMessage) take
// 0xC000 to 0xFFFF.
constexpr quint32 WM_USER = 0x400;

//! A posted message as it reaches the receiver.
class QloMessageEvent final : public QEvent
{
public:
    QloMessageEvent(quint32 Msg, quintptr WParam, qintptr LParam);
    ~QloMessageEvent() override;

    //! The one event type of posted messages, registered on first use.
    static QEvent::Type EventType();
    //! Event as a posted message, or null when it is another event.
    static const QloMessageEvent *From(const QEvent *Event);

    const quint32 Msg;
    const quintptr WParam;
    const qintptr LParam;
};

//! Registers Receiver and returns its new handle; a receiver that is already
//! registered keeps its handle. Safe from any thread.
QloWindowHandle QloRegisterWindow(QObject *Receiver);
//! Forgets Handle and drops the messages still queued for its receiver.
//! Called on the receiver's thread (as a window does), no message posted to
//! Handle is delivered once it returns, even one posted concurrently.
//! Unknown handles are ignored.
void QloUnregisterWindow(QloWindowHandle Handle);
//! Queues the message for the receiver of Handle, to be delivered on the
//! receiver's thread; false (and nothing queued) when the handle is unknown
//! or its receiver is gone. Safe from any thread; never blocks on delivery.
bool QloPostMessage(QloWindowHandle Handle, quint32 Msg, quintptr WParam = 0, qintptr LParam = 0);
//! The message number of Name (letter case ignored): the same number for the
//! same name for the life of the process, 0 when all numbers are taken.
quint32 QloRegisterWindowMessage(const QString &Name);

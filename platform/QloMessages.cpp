#include "QloMessages.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <mutex>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// Qt's event queue hands an event from the posting thread to the receiver's
// thread under its own lock, which ThreadSanitizer can't see (Qt is not
// instrumented). These marks tell it about that hand-over.
#define QLO_TSAN_RELEASE(p) __tsan_release(p)
#define QLO_TSAN_ACQUIRE(p) __tsan_acquire(p)
#else
#define QLO_TSAN_RELEASE(p) ((void)(p))
#define QLO_TSAN_ACQUIRE(p) ((void)(p))
#endif

namespace {

// The handle table. Posting and unregistering take the same lock, so a post
// either queues its event before the unregister drops the receiver's queue,
// or finds the handle gone.
struct TWindowTable
{
    std::mutex Lock;
    std::unordered_map<QloWindowHandle, QPointer<QObject>> Windows;
    QloWindowHandle LastHandle = 0;
};

TWindowTable &Table()
{
    static TWindowTable table;
    return table;
}

constexpr quint32 FirstRegisteredMessage = 0xC000;
constexpr quint32 LastRegisteredMessage = 0xFFFF;

} // namespace

QloMessageEvent::QloMessageEvent(quint32 Msg, quintptr WParam, qintptr LParam)
    : QEvent(EventType()), Msg(Msg), WParam(WParam), LParam(LParam)
{
}

QloMessageEvent::~QloMessageEvent()
{
    QLO_TSAN_ACQUIRE(this);
}

QEvent::Type QloMessageEvent::EventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

const QloMessageEvent *QloMessageEvent::From(const QEvent *Event)
{
    if (!Event)
        return nullptr;
    QLO_TSAN_ACQUIRE(const_cast<QEvent *>(Event));
    return Event->type() == EventType() ? static_cast<const QloMessageEvent *>(Event) : nullptr;
}

QloWindowHandle QloRegisterWindow(QObject *Receiver)
{
    if (!Receiver)
        return 0;
    TWindowTable &table = Table();
    std::lock_guard lock(table.Lock);
    for (const auto &[handle, receiver] : table.Windows)
        if (receiver == Receiver)
            return handle;
    const QloWindowHandle handle = ++table.LastHandle;
    table.Windows.emplace(handle, QPointer<QObject>(Receiver));
    return handle;
}

void QloUnregisterWindow(QloWindowHandle Handle)
{
    TWindowTable &table = Table();
    std::lock_guard lock(table.Lock);
    const auto it = table.Windows.find(Handle);
    if (it == table.Windows.end())
        return;
    if (QObject *receiver = it->second.data())
        QCoreApplication::removePostedEvents(receiver, QloMessageEvent::EventType());
    table.Windows.erase(it);
}

bool QloPostMessage(QloWindowHandle Handle, quint32 Msg, quintptr WParam, qintptr LParam)
{
    TWindowTable &table = Table();
    std::lock_guard lock(table.Lock);
    const auto it = table.Windows.find(Handle);
    if (it == table.Windows.end())
        return false;
    QObject *receiver = it->second.data();
    if (!receiver)
        return false;
    // postEvent only queues (it takes ownership of the event), so holding the
    // table lock here can't wait on the receiver's thread.
    auto *event = new QloMessageEvent(Msg, WParam, LParam);
    QLO_TSAN_RELEASE(event);
    QCoreApplication::postEvent(receiver, event);
    return true;
}

quint32 QloRegisterWindowMessage(const QString &Name)
{
    static std::mutex lock;
    static QHash<QString, quint32> numbers;
    const QString key = Name.toCaseFolded();
    std::lock_guard guard(lock);
    if (const auto it = numbers.constFind(key); it != numbers.constEnd())
        return it.value();
    const quint32 number = FirstRegisteredMessage + quint32(numbers.size());
    if (number > LastRegisteredMessage)
        return 0;
    numbers.insert(key, number);
    return number;
}

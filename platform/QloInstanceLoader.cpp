/*
 * Loads the instance-channel module at most once per process and hands out its channel, keeping
 * the path, the outcome, the reason and the failure report in one mutex-guarded state.
 * QloInstanceChannel makes the attempt only while Tried is false. A failure is warned of, and the
 * report is called on the call that tried, after the lock is dropped. Setting a path before any
 * channel exists clears Tried and Error, so the next call tries again.
 */
#include "QloInstanceLoader.h"

#include "QloModuleEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcInstanceLoader, "qlo.instance")

namespace {

struct TLoaderState
{
    QMutex Lock; // a second copy may ask from any thread
    QString Path;
    // Set before the attempt is made, so a failed load is not retried; only
    // QloSetInstanceModulePath clears it, and only while no channel exists.
    bool Tried = false;
    IQloInstanceChannel *Channel = nullptr;
    QString Error;
    TQloInstanceLoadFailureReport Report;
};

TLoaderState &State()
{
    static TLoaderState state;
    return state;
}

IQloInstanceChannel *Open(const QString &Path, QString &Error)
{
    // Never unloaded: the channel lives as long as the process.
    auto entry = reinterpret_cast<TQloInstanceChannelEntry>(QloOpenModuleEntry(Path, QloInstanceChannelEntryName, Error));
    if (!entry)
        return nullptr;
    // A null channel here means the module refused QloInstanceChannelApiVersion.
    IQloInstanceChannel *channel = entry(QloInstanceChannelApiVersion);
    if (!channel)
        Error = QStringLiteral("it is of another version");
    return channel;
}

QString PathOf(const TLoaderState &State)
{
    if (!State.Path.isEmpty())
        return State.Path;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(QloInstanceModuleFile);
}

} // namespace

IQloInstanceChannel *QloInstanceChannel(QString *Error)
{
    TLoaderState &state = State();
    TQloInstanceLoadFailureReport report;
    QString path, reason;
    {
        QMutexLocker locker(&state.Lock);
        if (!state.Tried) {
            state.Tried = true;
            path = PathOf(state);
            state.Channel = Open(path, state.Error);
            if (!state.Channel) {
                qCWarning(lcInstanceLoader,
                          "Copies of the program cannot reach each other: the module %s could not be loaded (%s)",
                          qPrintable(QDir::toNativeSeparators(path)), qPrintable(state.Error));
                // Copied under the lock so it can run after release; later calls leave report
                // empty and so return null at the check below without reporting again.
                report = state.Report;
                reason = state.Error;
            }
        }
        // The stored reason goes out on every call, so it is empty after a success.
        if (Error)
            *Error = state.Error;
        if (state.Channel || !report)
            return state.Channel;
    }
    // Outside the lock: the report may well ask for the channel itself.
    report(QDir::toNativeSeparators(path), reason);
    return nullptr;
}

bool QloInstanceModuleLoaded()
{
    TLoaderState &state = State();
    QMutexLocker locker(&state.Lock);
    return state.Channel != nullptr;
}

QString QloInstanceModulePath()
{
    TLoaderState &state = State();
    QMutexLocker locker(&state.Lock);
    return PathOf(state);
}

void QloSetInstanceModulePath(const QString &Path)
{
    TLoaderState &state = State();
    QMutexLocker locker(&state.Lock);
    state.Path = Path;
    // A channel already loaded is kept, so a new path only has an effect until a load succeeds.
    if (!state.Channel) {
        state.Tried = false;
        state.Error.clear();
    }
}

void QloSetInstanceLoadFailureReport(TQloInstanceLoadFailureReport Report)
{
    TLoaderState &state = State();
    QMutexLocker locker(&state.Lock);
    state.Report = std::move(Report);
}

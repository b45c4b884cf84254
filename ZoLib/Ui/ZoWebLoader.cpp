/*
 * Finds and opens the web engine module, keeping its factory, the error text and a failure
 * callback in one function-local state. ZoWebEngineFactory makes the attempt on its first call and
 * answers later calls from the state. ZoWebSetEngineModulePath changes the path and, while no
 * factory is loaded, clears Tried and Error so that the next call tries again.
 */
#include "ZoWebLoader.h"

#include "QloModuleEntry.h"
#include "ZoRes.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebLoader, "qlo.ui.web")

namespace {

// The window thread's state.
struct TLoaderState
{
    QString Path;
    bool Tried = false;
    TZoWebEngineFactory Factory = nullptr;
    QString Error;
    TZoWebLoadFailureReport Report;
};

TLoaderState &State()
{
    // Built on first use, so the state exists before any caller reads it.
    static TLoaderState state;
    return state;
}

TZoWebEngineFactory Open(const QString &Path, QString &Error)
{
    // Never unloaded: Chromium's threads and the views outlive any caller.
    return reinterpret_cast<TZoWebEngineFactory>(QloOpenModuleEntry(Path, ZoWebEngineFactoryName, Error));
}

} // namespace

TZoWebEngineFactory ZoWebEngineFactory(QString *Error)
{
    TLoaderState &state = State();
    if (!state.Tried) {
        // Set before opening, so a failure is neither retried nor reported again on later calls.
        state.Tried = true;
        const QString path = ZoWebEngineModulePath();
        state.Factory = Open(path, state.Error);
        if (!state.Factory) {
            // The module's own error text is wrapped into a message that also carries the path
            // with native separators.
            state.Error = ZoLibStrFmt(12019, {QDir::toNativeSeparators(path), state.Error});
            qCWarning(lcWebLoader).noquote() << state.Error;
            if (state.Report)
                state.Report(state.Error);
        }
    }
    if (Error)
        *Error = state.Error;
    return state.Factory;
}

bool ZoWebEngineLoaded()
{
    return State().Factory != nullptr;
}

QString ZoWebEngineModulePath()
{
    const TLoaderState &state = State();
    if (!state.Path.isEmpty())
        return state.Path;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ZoWebEngineModuleFile);
}

void ZoWebSetEngineModulePath(const QString &Path)
{
    TLoaderState &state = State();
    state.Path = Path;
    // A factory that is already loaded stays; the new path then only changes what
    // ZoWebEngineModulePath returns.
    if (!state.Factory) {
        state.Tried = false;
        state.Error.clear();
    }
}

void ZoWebSetLoadFailureReport(TZoWebLoadFailureReport Report)
{
    State().Report = std::move(Report);
}

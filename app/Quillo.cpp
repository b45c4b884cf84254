#include "Quillo.h"
#include "QloTimeZone.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_AppMessages.h"
#include "Jrn_CatFr.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "Jrn_TaskDialog.h"
#include "UMain.h"
#include "UPosts.h"
#include "USettings.h"
#include "USync.h"
#include "QloIniStore.h"
#include "QloInstanceLoader.h"
#include "QloSingleInstance.h"
#include "ZoClasses.h"
#include "ZoCompat.h"
#include "ZoLocalization.h"
#include "ZoRes.h"
#include "ZoTBStyle.h"
#include "ZoUiUtils.h"
#include "ZoWebLoader.h"
#include "ZoXmlSax.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QSaveFile>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

quint32 JrnActivationMsg = 0;

namespace {

// The maker's contact address in the user agent, as LiveJournal asks of clients.
const QString ContactAddress = QStringLiteral("quillo@tovra-muranelo.com");
const QString VendorDownloadPage = QStringLiteral("https://www.debian.org/distrib/packages");

int Ask(const QString &Content, int Icon, int Buttons, int Default,
                   const QString &Caption = QString(), const QString &Instruction = QString(),
                   const QString &Details = QString())
{
    TJrnTaskDialogCall call;
    call.Instruction = Instruction;
    call.Content = Content;
    call.ExpandedText = Details;
    call.Icon = Icon;
    call.Buttons = Buttons;
    call.DefaultButton = Default;
    call.Caption = Caption;
    return JrnShowTaskDialog(call);
}

// The program-wide objects, made in this order and freed in reverse: the
// journal list (joining its threads) before the paths its threads use.
class TJrnGlobals final
{
public:
    TJrnGlobals()
        : m_compat(std::make_unique<TJrnCompat>())
    {
        JrnLoadLanguage();
        const QString version = ZoGetFileVersion(4);
        JrnSetUserAgent(JrnUserAgentFor(version));
        JrnSetClientVersion(JrnClientVersionFor(version));
        ZoFormPos_Path = QLatin1String(JrnFormPositionsPath);
        m_previousDb = JrnDb;
        JrnDb = new TJrnDb;
        JrnActivationMsg = QloRegisterWindowMessage(QLatin1String(JrnInstanceName));
    }
    ~TJrnGlobals()
    {
        delete JrnDb;
        JrnDb = m_previousDb;
        JrnActivationMsg = 0;
    }
    TJrnGlobals(const TJrnGlobals &) = delete;
    TJrnGlobals &operator=(const TJrnGlobals &) = delete;

private:
    TJrnCompatHolder m_compat;
    TJrnDb *m_previousDb; // a run inside a run (tests) gives it back
};

// SIGTERM, SIGINT and SIGHUP end the program as the exit command does: the
// handler only writes a byte, the event loop does the rest.
class TSignalWatcher final
{
public:
    TSignalWatcher()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            char c = 0;
            if (::read(s_fds[1], &c, 1) != 1)
                return;
            if (FormMain)
                FormMain->Shutdown(false);
            QCoreApplication::quit();
        });
        struct sigaction action = {};
        action.sa_handler = &TSignalWatcher::Handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &action, nullptr);
    }
    ~TSignalWatcher()
    {
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            std::signal(sig, SIG_DFL);
        m_notifier.reset();
        if (s_fds[0] >= 0) {
            ::close(s_fds[0]);
            ::close(s_fds[1]);
            s_fds[0] = s_fds[1] = -1;
        }
    }
    TSignalWatcher(const TSignalWatcher &) = delete;
    TSignalWatcher &operator=(const TSignalWatcher &) = delete;

private:
    static void Handler(int)
    {
        const char c = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &c, 1);
    }

    static inline int s_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

bool SameSwitch(const QStringList &Args, const char *Switch)
{
    return !Args.isEmpty() && Args.first().toUpper() == QLatin1String(Switch);
}

int RunWindow(TQuilloEnv &Env, TZoMutexHandle &Instance, std::unique_ptr<QloIniStore> &Settings)
{
    JrnRegisterJournalsPage();
    JrnRegisterReadingPages();
    // The web engine opens with the first page shown; a failure goes to the
    // log, and the view shows it in place of the page.
    ZoWebSetLoadFailureReport([](const QString &Message) {
        if (TJrn_Logger *logger = JrnLogger.load())
            logger->AddText(1, 1, 0, Message);
    });
    // So does the single-instance socket's, opened to listen after the
    // first paint.
    QloSetInstanceLoadFailureReport([](const QString &Path, const QString &Reason) {
        if (TJrn_Logger *logger = JrnLogger.load())
            logger->AddText(1, 1, 0, ZoLibStrFmt(12020, {Path, Reason}));
    });
    auto window = std::make_unique<TFormMain>();
    JrnInstallSettingsDialog(*window);
    if (Instance) {
        QObject::connect(Instance.get(), &QloSingleInstance::activationRequested, window.get(),
                         [w = window.get()] { w->HandleActivation(1); });
        // The lock is held from the start: a second copy that asks before
        // the window is up finds us and is heard once we listen. Listening
        // opens the socket's module (Qt Network): it waits for the turn
        // after the first paint's, so the window is up before it.
        QObject::connect(window.get(), &TFormMain::firstPainted, Instance.get(), &QloSingleInstance::Listen,
                         Qt::QueuedConnection);
    }
    // The session's end saves as an exit does.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, window.get(),
                     [w = window.get()](QSessionManager &) {
                         w->Shutdown(false);
                         QCoreApplication::quit();
                     });
    TSignalWatcher signals;
    // The first show reads the settings too (the window's placement): the
    // store goes once the window has painted.
    QObject::connect(window.get(), &TFormMain::firstPainted, window.get(), [&Settings] { Settings.reset(); });
    const int code = Env.RunLoop(*window);
    Settings.reset();
    window->Shutdown(false);
    return code;
}

} // namespace

void JrnRegisterReadingPages()
{
    TFrameSync::OpenJournal = [](const TLjdbEntryInfo &Info) {
        if (!FormMain)
            return;
        int index = FormMain->FindFrameTab(TJrnCatFr::staticMetaObject, Info.ID);
        if (index < 0) {
            FormMain->OpenFrame(std::make_unique<TJrnCatFr>(), Info.ID);
            index = FormMain->FindFrameTab(TJrnCatFr::staticMetaObject, Info.ID);
        }
        if (index >= 0)
            FormMain->SelectTab(index);
    };
    JrnSetPostViewFactory(JrnPostViewOfProgram());
}

TQuilloEnv::TQuilloEnv()
    : OsVersion(ZoOsVersion())
    , ParserVersion(ZoXmlSaxParserVersion())
    , RunLoop([](TFormMain &Window) {
        Window.show();
        return QApplication::exec();
    })
{
}

QString JrnUserAgentFor(const QString &Version)
{
    return QStringLiteral("Quillo/") + ZoShortenVersion(Version, 3) + QStringLiteral("; ") + ContactAddress;
}

QString JrnClientVersionFor(const QString &Version)
{
    return QStringLiteral("Linux-Quillo/") + ZoShortenVersion(Version, 3);
}

void UnpackDatabase(const QString &FileName)
{
    std::unique_ptr<TZoCompactFileStream> in = TZoCompactFileStream::CreateRead(FileName);
    if (in->Kind() == 0) {
        in->Finish();
        Ask(QStringLiteral("Database ") + FileName + QStringLiteral(" is unpacked already"), tdiInformation,
            ZoTaskButtons({tdbOK}), tdbOK);
        return;
    }
    const QString temp = FileName + QStringLiteral(".tempUnpacked");
    {
        std::unique_ptr<TZoCompactFileStream> out = TZoCompactFileStream::CreateWrite(temp, 0);
        in->CopyTo(*out);
        out->Finish();
    }
    in->Finish();
    // One rename over the old file: there is never a moment without it.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(FileName).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        throw EZoException(QStringLiteral("Cannot replace ") + FileName + QStringLiteral(": ") + reason);
    }
    Ask(QStringLiteral("Database ") + FileName + QStringLiteral(" unpacked successfully"), tdiInformation,
        ZoTaskButtons({tdbOK}), tdbOK);
}

int JrnRunProgram(TQuilloEnv &Env)
{
    const QStringList &args = Env.Arguments;
    TZoMutexHandle instance; // released after every other program-wide object
    // Each step of the start reads the settings; one store held until the
    // window has painted lets them share one reading of the file. What they
    // change reaches the disk when it goes.
    auto settings = std::make_unique<QloIniStore>();
    TJrnGlobals globals;

    if (SameSwitch(args, "/UNINSTALL")) {
        QString caption, content;
        try {
            caption = ZoLocStr(QStringLiteral("UNINSTALL"));
            content = ZoLocStr(QStringLiteral("UNINSTALLSET"));
        } catch (...) {
            caption = QStringLiteral("Uninstall Quillo");
            content = QStringLiteral("Do you want to keep logs and database settings?");
        }
        if (Ask(content, tdiQuestion, ZoTaskButtons({tdbYes, tdbNo}), tdbYes, caption) == tdbNo)
            JrnCompat->RemoveDataDir();
        return 0;
    }
    if (Env.OsVersion < 3) {
        Ask(ZoLocStr(QStringLiteral("OLDOS")), tdiError, ZoTaskButtons({tdbOK}), tdbNone);
        return 1;
    }
    if (Env.ParserVersion == 0) {
        if (Ask(ZoLocStr(QStringLiteral("NOXML")), tdiError, ZoTaskButtons({tdbYes, tdbNo}), tdbYes) == tdbYes)
            QDesktopServices::openUrl(QUrl(VendorDownloadPage));
        return 1;
    }
    if (SameSwitch(args, "/UNPACK")) {
        if (args.size() >= 2)
            UnpackDatabase(args.at(1));
        return 0;
    }
    if (ZoSingleInstanceMutex(QLatin1String(JrnInstanceName), instance, true) == 2) {
        instance->SendActivation();
        return 0;
    }
    JrnReadAppId();
    const QString listFile = JrnCompat->DatabaseListPath();
    if (QFile::exists(listFile)) {
        try {
            JrnDb->LoadFromFile(listFile);
        } catch (...) {
            QString details;
            try {
                throw;
            } catch (const EZoException &e) {
                details = e.Message();
            } catch (const std::exception &e) {
                details = QString::fromUtf8(e.what());
            }
            // OK goes on with what was read; the damaged file is kept as
            // ".bad" beside the list when the list is next written.
            if (Ask(ZoLocStr(QStringLiteral("BADDBFOUND2")), tdiError, ZoTaskButtons({tdbOK, tdbCancel}), tdbNone,
                    QString(), ZoLocStr(QStringLiteral("BADDBFOUND1")), details)
                != tdbOK)
                return 1;
            JrnDb->SetModified(true);
        }
    }
    return RunWindow(Env, instance, settings);
}

int QuilloMain(int argc, char **argv, std::function<int(TFormMain &)> RunLoop)
{
    QloPinTimeZoneName(); // before any thread reads the clock
    // Before the application: it then makes the GL share context the web
    // engine needs, although the engine's module is opened only later.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium's sandbox refuses root
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillo"));
    QApplication::setQuitOnLastWindowClosed(false); // the window lives on in the tray
    ZoTBInstallStyle(); // the program's flat look of toolbars and menus
    ZoSetDefaultFontProvider([] {
        const QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        return TZoFontSaveInfo{f.family(), f.pointSize() > 0 ? f.pointSize() : 10, 0};
    });
    JrnSetOpenUrlHook([](const QString &Url) { QDesktopServices::openUrl(QUrl(Url)); });
    ZoSetLocErrorReport([](const QString &Caption, const QString &Message) {
        TJrnTaskDialogCall call;
        call.Caption = Caption;
        call.Content = Message;
        call.Icon = tdiError;
        call.Buttons = ZoTaskButtons({tdbOK});
        JrnShowTaskDialog(call);
    });
    TQuilloEnv env;
    env.Arguments = QApplication::arguments().mid(1);
    if (RunLoop)
        env.RunLoop = std::move(RunLoop);
    try {
        return JrnRunProgram(env);
    } catch (...) {
        QString text;
        try {
            throw;
        } catch (const EZoException &e) {
            text = e.Message();
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            text = QStringLiteral("Unknown error");
        }
        std::fprintf(stderr, "Quillo: %s\n", text.toLocal8Bit().constData());
        Ask(text, tdiError, ZoTaskButtons({tdbOK}), tdbOK);
        return 1;
    }
}

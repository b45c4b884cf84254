#include "ZoWebScheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <map>

Q_LOGGING_CATEGORY(lcWebScheme, "qlo.ui.web")

namespace {

const QLatin1StringView PageHost("quillo");
const QLatin1StringView PagePath("/page/");
const QLatin1StringView StylesPath("/styles/");

struct TPage
{
    quint64 Serial = 0;
    QByteArray Utf8;
};

// The window thread's state: requests are answered there too.
std::map<quint64, TPage> pages;
quint64 lastSerial = 0;
QString resourceFolder;

QUrl PageUrl(quint64 View, quint64 Serial)
{
    QUrl url;
    url.setScheme(QLatin1String(ZoPageScheme));
    url.setHost(PageHost);
    url.setPath(PagePath + QString::number(View) + QLatin1Char('/') + QString::number(Serial));
    return url;
}

//! Hands Data to the job; the buffer lives as long as the job reads it.
void Reply(QWebEngineUrlRequestJob *Job, const QByteArray &ContentType, const QByteArray &Data)
{
    auto *buffer = new QBuffer;
    buffer->setData(Data);
    QObject::connect(Job, &QObject::destroyed, buffer, &QObject::deleteLater);
    Job->reply(ContentType, buffer);
}

//! The generated page at Path ("<view>/<serial>"), if it is still current.
bool FindPage(const QString &Path, QByteArray &Utf8)
{
    const QStringList parts = Path.split(QLatin1Char('/'));
    bool viewOk = false, serialOk = false;
    if (parts.size() != 2)
        return false;
    const quint64 view = parts[0].toULongLong(&viewOk);
    const quint64 serial = parts[1].toULongLong(&serialOk);
    const auto it = pages.find(view);
    if (!viewOk || !serialOk || it == pages.end() || it->second.Serial != serial)
        return false;
    Utf8 = it->second.Utf8;
    return true;
}

//! The file Relative inside the resource folder; empty when it is missing
//! or lies outside (through "..", an absolute name or a link).
QString ResourceFile(const QString &Relative)
{
    if (resourceFolder.isEmpty() || Relative.isEmpty())
        return QString();
    const QString root = QFileInfo(resourceFolder).canonicalFilePath();
    const QFileInfo file(QDir::cleanPath(resourceFolder + QLatin1Char('/') + Relative));
    const QString path = file.canonicalFilePath();
    if (root.isEmpty() || path.isEmpty() || !file.isFile() || !path.startsWith(root + QLatin1Char('/')))
        return QString();
    return path;
}

} // namespace

void ZoWebRegisterSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    if (QCoreApplication::instance())
        qCWarning(lcWebScheme) << "URL schemes registered after the application started";
    // Internal links keep their text as written: no host rules apply.
    QWebEngineUrlScheme internal(ZoInternalLinkScheme);
    internal.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(internal);
    // Pages and resources share one origin, so a page's relative addresses
    // and its style sheet resolve within the scheme.
    QWebEngineUrlScheme page(ZoPageScheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    page.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(page);
}

void ZoWebInstallSchemeHandler(QWebEngineProfile *Profile)
{
    if (Profile->urlSchemeHandler(ZoPageScheme))
        return;
    auto *handler = new TZoWebSchemeHandler(Profile);
    Profile->installUrlSchemeHandler(ZoPageScheme, handler);
    // Without a handler the engine blocks internal links before the view
    // hears of them.
    Profile->installUrlSchemeHandler(ZoInternalLinkScheme, handler);
}

void ZoWebSetResourceFolder(const QString &Folder)
{
    resourceFolder = Folder;
}

QString ZoWebResourceFolder()
{
    return resourceFolder;
}

QString ZoWebResourceBase()
{
    return QLatin1String(ZoPageScheme) + QLatin1String("://") + PageHost + StylesPath;
}

QUrl ZoWebPublishPage(quint64 View, const QString &Html)
{
    TPage &page = pages[View];
    page.Serial = ++lastSerial;
    page.Utf8 = Html.toUtf8();
    return PageUrl(View, page.Serial);
}

void ZoWebDropPage(quint64 View)
{
    pages.erase(View);
}

bool ZoWebIsGeneratedPage(const QUrl &Url)
{
    return Url.scheme() == QLatin1String(ZoPageScheme) && Url.host() == PageHost && Url.path().startsWith(PagePath);
}

void TZoWebSchemeHandler::requestStarted(QWebEngineUrlRequestJob *Job)
{
    const QUrl url = Job->requestUrl();
    if (url.scheme() != QLatin1String(ZoPageScheme)) {
        Job->fail(QWebEngineUrlRequestJob::UrlInvalid); // internal links never load
        return;
    }
    // Only the program's own loads and its own pages may read the scheme,
    // never a page from the web.
    const QUrl initiator = Job->initiator();
    const bool trusted = initiator.isEmpty() || initiator.scheme() == QLatin1String(ZoPageScheme);
    if (!trusted || Job->requestMethod() != "GET" || url.host() != PageHost) {
        Job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(PagePath)) {
        QByteArray html;
        if (FindPage(path.mid(PagePath.size()), html))
            Reply(Job, "text/html;charset=utf-8", html);
        else
            Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (path.startsWith(StylesPath)) {
        const QString file = ResourceFile(path.mid(StylesPath.size()));
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        Reply(Job, QMimeDatabase().mimeTypeForFile(file).name().toUtf8(), f.readAll());
        return;
    }
    Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

/*
 * Keeps the newest generated HTML of each view, keyed by the view's number and tagged with a
 * serial from one global counter. It answers the engine's requests for the page scheme from that
 * map or from files under the resource folder. ZoWebPublishPage stores a page and returns its
 * address. ZoWebAnswerRequest parses that address back and serves the page only while its serial
 * still matches, so an older address of the same view gets nothing once a newer page replaces it.
 * ZoWebDropPage removes the view's entry.
 */
#include "ZoWebScheme.h"

#include "ZoWebEngineApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <map>

namespace {

const QLatin1StringView PageHost("quillo");
const QLatin1StringView PagePath("/page/");
const QLatin1StringView StylesPath("/styles/");

struct TPage
{
    // Serial 0 is never issued, because lastSerial is incremented before use and the first serial
    // is 1.
    quint64 Serial = 0;
    QByteArray Utf8;
};

// The window thread's state: requests are answered there too.
std::map<quint64, TPage> pages;
// One counter serves all views, so serials rise across views: if view 5 and then view 7 publish,
// they get serials 1 and 2.
quint64 lastSerial = 0;
QString resourceFolder;

QUrl PageUrl(quint64 View, quint64 Serial)
{
    QUrl url;
    url.setScheme(QLatin1String(ZoPageScheme));
    url.setHost(PageHost);
    // For example, view 3 with serial 12 gives the path "/page/3/12".
    url.setPath(PagePath + QString::number(View) + QLatin1Char('/') + QString::number(Serial));
    return url;
}

TZoWebSchemeReply Reply(TZoWebSchemeReply::TStatus Status)
{
    TZoWebSchemeReply reply;
    reply.Status = Status;
    return reply;
}

//! The generated page at Path ("<view>/<serial>"), if it is still current.
bool FindPage(const QString &Path, QByteArray &Utf8)
{
    const QStringList parts = Path.split(QLatin1Char('/'));
    bool viewOk = false, serialOk = false;
    // Exactly two parts are required: "3" or "3/12/x" fails here, and "3/abc" fails the number
    // check below.
    if (parts.size() != 2)
        return false;
    const quint64 view = parts[0].toULongLong(&viewOk);
    const quint64 serial = parts[1].toULongLong(&serialOk);
    const auto it = pages.find(view);
    // A stale address fails here; for example, serial 11 after view 3 has published serial 12.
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
    // The canonical path resolves links and is empty when the file doesn't exist, so a link out of
    // the folder shows its real target.
    const QString root = QFileInfo(resourceFolder).canonicalFilePath();
    const QFileInfo file(QDir::cleanPath(resourceFolder + QLatin1Char('/') + Relative));
    const QString path = file.canonicalFilePath();
    // The appended '/' stops a sibling such as "Styles2" from matching the root "Styles". isFile
    // refuses the folder itself and any subfolder.
    if (root.isEmpty() || path.isEmpty() || !file.isFile() || !path.startsWith(root + QLatin1Char('/')))
        return QString();
    return path;
}

} // namespace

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
    // operator[] creates the entry for a new view. A new serial makes every earlier address of
    // this view stale.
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

TZoWebSchemeReply ZoWebAnswerRequest(const QUrl &Url, const QUrl &Initiator, const QByteArray &Method)
{
    if (Url.scheme() != QLatin1String(ZoPageScheme))
        return Reply(TZoWebSchemeReply::Invalid); // internal links never load
    // Only the program's own loads and its own pages may read the scheme,
    // never a page from the web.
    const bool trusted = Initiator.isEmpty() || Initiator.scheme() == QLatin1String(ZoPageScheme);
    // An empty Initiator stands for the program's own loads.
    if (!trusted || Method != "GET" || Url.host() != PageHost)
        return Reply(TZoWebSchemeReply::Denied);
    // The path is fully decoded, so an encoded ".." reaches ResourceFile as ".." and meets its
    // root check.
    const QString path = Url.path(QUrl::FullyDecoded);
    // A page that isn't current, a missing style file, or a path under neither prefix returns this
    // reply as default-constructed.
    TZoWebSchemeReply reply;
    if (path.startsWith(PagePath)) {
        if (FindPage(path.mid(PagePath.size()), reply.Data)) {
            reply.Status = TZoWebSchemeReply::Ok;
            reply.ContentType = "text/html;charset=utf-8";
        }
        return reply;
    }
    if (path.startsWith(StylesPath)) {
        const QString file = ResourceFile(path.mid(StylesPath.size()));
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
            return reply;
        reply.Status = TZoWebSchemeReply::Ok;
        // QMimeDatabase picks the type from the file's name and contents.
        reply.ContentType = QMimeDatabase().mimeTypeForFile(file).name().toUtf8();
        reply.Data = f.readAll();
    }
    return reply;
}

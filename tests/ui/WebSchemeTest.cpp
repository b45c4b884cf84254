// The answers of the program's URL scheme, as the web engine module gets
// them: only the newest page of a view, only files inside the resource
// folder, and nothing for a page from the web or for anything but GET.
#include "TestSupport.h"
#include "ZoWebEngineApi.h"
#include "ZoWebScheme.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A resource folder is built with one real stylesheet and a symbolic link out of it, pages are
// published for two views, and then a table of requests is put through ZoWebAnswerRequest, with
// its status and body compared.
TEST(WebSchemeTest, AnswersOnlyTheProgramsCurrentPagesAndFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString styles = dir.filePath(QStringLiteral("Styles"));
    QDir().mkpath(styles);
    TestWriteFile(styles + QStringLiteral("/main.css"), "body {}");
    TestWriteFile(dir.filePath(QStringLiteral("secret.txt")), "secret");
    // link.css sits inside the folder but resolves to secret.txt one level up, so the table's last
    // row shows that the link's target decides, not its name.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), styles + QStringLiteral("/link.css")));
    ZoWebSetResourceFolder(styles);

    // Publishing twice for view 7 gives two addresses: the table expects only the second to
    // answer, with the first giving NotFound. View 8's page is dropped at once, so its address
    // must also give NotFound.
    const QUrl stale = ZoWebPublishPage(7, QStringLiteral("<p>old</p>"));
    // The é checks the body is sent as UTF-8 bytes: the expected data is toUtf8 of the same text,
    // and the type carries charset=utf-8.
    const QUrl page = ZoWebPublishPage(7, QStringLiteral("<p>new é</p>"));
    const QUrl other = ZoWebPublishPage(8, QStringLiteral("<p>other</p>"));
    ZoWebDropPage(8);
    const QString base = ZoWebResourceBase();
    const QUrl web(QStringLiteral("https://example.com/"));
    // An empty QUrl is a request with no initiator; the table expects it to be answered like one
    // coming from the page itself.
    const QUrl none;

    using R = TZoWebSchemeReply;
    // One row per request: its address, the page that started it, the method, and the status and
    // body expected; every row that does not expect Ok expects an empty body.
    const struct
    {
        QUrl Url;
        QUrl Initiator;
        QByteArray Method;
        R::TStatus Status;
        QByteArray Data;
    } cases[] = {
        {page, none, "GET", R::Ok, QStringLiteral("<p>new é</p>").toUtf8()},
        {page, page, "GET", R::Ok, QStringLiteral("<p>new é</p>").toUtf8()},
        {stale, none, "GET", R::NotFound, {}},
        {other, none, "GET", R::NotFound, {}}, // dropped
        {page, web, "GET", R::Denied, {}},
        {page, none, "POST", R::Denied, {}},
        {QUrl(QStringLiteral("qlopage://elsewhere/page/7/1")), none, "GET", R::Denied, {}},
        {QUrl(QStringLiteral("qlo://cut/1")), none, "GET", R::Invalid, {}},
        {QUrl(base + QStringLiteral("main.css")), page, "GET", R::Ok, "body {}"},
        {QUrl(base + QStringLiteral("main.css")), web, "GET", R::Denied, {}},
        {QUrl(base + QStringLiteral("missing.css")), none, "GET", R::NotFound, {}},
        {QUrl(base + QStringLiteral("..%2Fsecret.txt")), none, "GET", R::NotFound, {}},
        {QUrl(base + QStringLiteral("link.css")), none, "GET", R::NotFound, {}}, // leads outside
    };
    // The messages carry address, initiator and method, so a failing row can be told apart from
    // the others.
    for (const auto &c : cases) {
        const R reply = ZoWebAnswerRequest(c.Url, c.Initiator, c.Method);
        EXPECT_EQ(reply.Status, c.Status) << c.Url.toString().toStdString() << " from "
                                          << c.Initiator.toString().toStdString() << " " << c.Method.constData();
        EXPECT_EQ(reply.Data, c.Data) << c.Url.toString().toStdString();
    }
    // Content type is checked outside the table, once for a generated page and once for a
    // stylesheet.
    EXPECT_EQ(ZoWebAnswerRequest(page, none, "GET").ContentType, "text/html;charset=utf-8");
    EXPECT_EQ(ZoWebAnswerRequest(QUrl(base + QStringLiteral("main.css")), none, "GET").ContentType, "text/css");

    // An empty folder must stop main.css being served, although it answered Ok a moment before.
    ZoWebSetResourceFolder(QString());
    EXPECT_EQ(ZoWebAnswerRequest(QUrl(base + QStringLiteral("main.css")), none, "GET").Status, R::NotFound);
    // Clean-up to match the drop of view 8 above.
    ZoWebDropPage(7);
}

} // namespace

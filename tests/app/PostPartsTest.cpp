// The post view's pieces that need no web engine: the browser page's status
// and progress texts, the layout of a comment's cell in the comments pane,
// and the post view when the web engine's module can't be loaded.
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "UBrowser.h"
#include "UPost.h"
#include "UPostComments.h"
#include "ZoIE.h"
#include "ZoLocalization.h"
#include "ZoWebLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

TEST(BrowserFrameTest, StatusTextNamesInternalLinks)
{
    const struct
    {
        const char *Hovered;
        QString Expected;
    } cases[] = {
        {"qlo://cut/12", ZoLocStr(QStringLiteral("LJCUT_OPEN"))},
        {"qlo://ui/bob", ZoLocStrFmt(QStringLiteral("LJUI"), {QStringLiteral("bob")})},
        {"qlo://up/carol", ZoLocStrFmt(QStringLiteral("LJUP"), {QStringLiteral("carol")})},
        {"qlo://cm/2560", ZoLocStr(QStringLiteral("LJCMT"))},
        {"qlo://other/x", QStringLiteral("qlo://other/x")},
        {"http://example.invalid/a?b=qlo://ui/x", QStringLiteral("http://example.invalid/a?b=qlo://ui/x")},
        {"", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Hovered);
        EXPECT_EQ(TBrowserFrame::StatusText(QString::fromLatin1(c.Hovered)), c.Expected);
    }
    // The text for a ui link carries the user name itself, not just the localized pattern.
    EXPECT_TRUE(TBrowserFrame::StatusText(QStringLiteral("qlo://ui/bob")).contains(QStringLiteral("bob")));
}

// A negative progress gives 0, a zero maximum gives 0 instead of dividing by zero, 30 of 60 gives
// 50, and progress above the maximum stops at 100.
TEST(BrowserFrameTest, ProgressStaysWithinTheBar)
{
    const struct
    {
        qint64 Progress, Max;
        int Expected;
    } cases[] = {{-1, 100, 0},
                 {5, 0, 0},
                 {30, 60, 50},
                 {150, 100, 100},
                 {100, 100, 100},
                 // byte counts beyond 32 bits do not overflow
                 {3'000'000'000LL, 6'000'000'000LL, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Progress);
        EXPECT_EQ(TBrowserFrame::ProgressPosition(c.Progress, c.Max), c.Expected);
    }
}

namespace {

TJrnCommentCell Cell(const QString &Subject, const QString &Preview = QStringLiteral("A reply."))
{
    // The fields are user, subject, date text and preview, in that order.
    return {QStringLiteral("bob"), Subject, QStringLiteral("01.02.2024 10:11:12"), Preview};
}

//! Pixels of Image close to Color.
int PixelsOf(const QImage &Image, const QColor &Color)
{
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            n += qAbs(c.red() - Color.red()) + qAbs(c.green() - Color.green()) + qAbs(c.blue() - Color.blue()) < 60;
        }
    return n;
}

QImage Paint(const TJrnCommentCell &C, int Mode, bool Full, const QSize &Size = QSize(400, 120))
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own scope, so it has finished painting before the image is
        // copied.
        QPainter painter(&image);
        JrnLayoutCommentCell(&painter, QRect(QPoint(0, 0), Size), QFont(), C, Mode, Full, 2);
    }
    // The copy starts 20 pixels in and keeps the full height, so a 400 by 120 image becomes 380 by
    // 120.
    return image.copy(20, 0, Size.width() - 20, Size.height()); // right of the user picture
}

} // namespace

// Mode 1 has one bold header line and mode 0 has two; the full view adds one pixel plus the
// preview wrapped to 400 pixels. Mode 0 full is therefore 2 * line + 1 + previewHeight.
TEST(CommentCellTest, HeightsFollowModeAndFullView)
{
    const QFont font;
    QFont bold = font;
    bold.setBold(true);
    const int line = QFontMetrics(bold).height();
    const QString preview = QStringLiteral("One line of text.");
    const int previewHeight =
        QFontMetrics(font).boundingRect(QRect(0, 0, 400, 1000), Qt::TextWordWrap, preview).height();
    const struct
    {
        int Mode;
        bool Full;
        int Expected;
    } cases[] = {{1, false, line},
                 {0, false, 2 * line},
                 {1, true, line + 1 + previewHeight},
                 {0, true, 2 * line + 1 + previewHeight}};
    for (const auto &c : cases) {
        // The trace key is Mode * 10 + Full, so mode 1 full shows as 11 and mode 0 full as 1.
        SCOPED_TRACE(c.Mode * 10 + c.Full);
        const TJrnCommentCellLayout layout = JrnLayoutCommentCell(
            nullptr, QRect(0, 0, 400, 1), font, Cell(QStringLiteral("Re:"), preview), c.Mode, c.Full, 2);
        EXPECT_EQ(layout.HeaderLines, c.Mode == 0 ? 2 : 1);
        EXPECT_EQ(layout.Height, c.Expected);
    }
    // A longer text wraps: a narrow cell is taller than a wide one.
    const TJrnCommentCell longText =
        Cell(QString(), QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    EXPECT_GT(JrnLayoutCommentCell(nullptr, QRect(0, 0, 120, 1), font, longText, 1, true, 2).Height,
              JrnLayoutCommentCell(nullptr, QRect(0, 0, 600, 1), font, longText, 1, true, 2).Height);
}

TEST(CommentCellTest, PaintingMatchesMeasuring)
{
    // The subject is blue, the date grey, the rule silver; an empty subject
    // draws no blue at all.
    const QImage withSubject = Paint(Cell(QStringLiteral("Subject")), 0, true);
    EXPECT_GT(PixelsOf(withSubject, QColor(0, 0, 255)), 10);
    EXPECT_GT(PixelsOf(withSubject, QColor(128, 128, 128)), 10);
    EXPECT_EQ(PixelsOf(Paint(Cell(QString()), 0, true), QColor(0, 0, 255)), 0);
    // Nothing is drawn below the measured height.
    const TJrnCommentCellLayout layout =
        JrnLayoutCommentCell(nullptr, QRect(0, 0, 400, 1), QFont(), Cell(QStringLiteral("S")), 1, true, 2);
    const QImage image = Paint(Cell(QStringLiteral("S")), 1, true);
    // The rows from Height + 1 down hold no black pixels, while the rows above do, so painting
    // ends where measuring said.
    EXPECT_EQ(PixelsOf(image.copy(0, layout.Height + 1, 380, 120 - layout.Height - 1), Qt::black), 0);
    EXPECT_GT(PixelsOf(image.copy(0, 0, 380, layout.Height + 1), Qt::black), 0);
}

TEST(PostViewWithoutEngineTest, ShowsWhyInPlaceOfThePostAndGoesOn)
{
    // A module path that cannot load forces the post view to run without the web engine.
    ZoWebSetEngineModulePath(QStringLiteral("/nonexistent/libzolib_web.so"));
    TJrnCompatHolder compat{
        std::make_unique<TJrnCompat>(QDir::cleanPath(QStringLiteral(QLO_TEST_DATA "/../../../Styles")))};
    TJrnJournal journal(QStringLiteral("alice"), false);
    TJrnFetchedPost rec;
    rec.ItemId = 1;
    rec.Anum = 1;
    rec.Subject = QStringLiteral("Holiday");
    rec.Event = QStringLiteral("Sea <lj-cut>and sun</lj-cut>");
    rec.EventTime = ZoEncodeDate(2024, 3, 5);
    rec.Url = QStringLiteral("https://alice.livejournal.com/257.html");
    rec.Flags = 1;
    journal.Posts().AddOrUpdate(rec);
    {
        TFramePost frame;
        frame.resize(600, 400);
        frame.show();
        frame.ShowPost(&journal, 1);
        frame.LinkClicked(QUrl(QStringLiteral("qlo://cut/1")));
        frame.SetDisplayMode(TFramePost::dmOneLine);
        frame.SetFontSize(4);
        // Lets the queued show and layout events run before the widgets are inspected.
        QCoreApplication::processEvents();

        const auto *message = frame.findChild<QLabel *>(QStringLiteral("WebViewUnavailable"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        // The message names the module path that failed to load.
        EXPECT_TRUE(message->text().contains(QStringLiteral("/nonexistent/libzolib_web.so")));
        EXPECT_FALSE(frame.LoadingPanel() && frame.LoadingPanel()->isVisible()); // it would cover the message
        ASSERT_NE(frame.CurrentPost(), nullptr);
        EXPECT_EQ(frame.GetTitle(), QStringLiteral("alice: Holiday"));
        // Clicking the cut link without the engine leaves Cut false while the post and its title
        // stay set.
        EXPECT_FALSE(frame.Cut());
    }
    // An empty path restores the default engine module for later tests.
    ZoWebSetEngineModulePath(QString());
}

// The post view's pieces that need no web engine: the browser page's status
// and progress texts, and the layout of a comment's cell in the comments
// pane.
#include "UBrowser.h"
#include "UPostComments.h"
#include "ZoLocalization.h"

#include <QImage>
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
    EXPECT_TRUE(TBrowserFrame::StatusText(QStringLiteral("qlo://ui/bob")).contains(QStringLiteral("bob")));
}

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
        QPainter painter(&image);
        JrnLayoutCommentCell(&painter, QRect(QPoint(0, 0), Size), QFont(), C, Mode, Full, 2);
    }
    return image.copy(20, 0, Size.width() - 20, Size.height()); // right of the user picture
}

} // namespace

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
    EXPECT_EQ(PixelsOf(image.copy(0, layout.Height + 1, 380, 120 - layout.Height - 1), Qt::black), 0);
    EXPECT_GT(PixelsOf(image.copy(0, 0, 380, layout.Height + 1), Qt::black), 0);
}

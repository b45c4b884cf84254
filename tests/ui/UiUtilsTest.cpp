// The window-bound helpers: fonts, placing, measuring, clipboard, pictures
// and action captions.
#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoLocalization.h"
#include "ZoUiUtils.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStandardItemModel>
#include <QStyleOption>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

TEST(UiUtilsTest, FontsRoundTripThroughTheRecord)
{
    // Each case is a family, a point size and style flags; record to font and back must give all
    // three unchanged.
    struct Case { QString Name; int Size, Style; };
    for (const Case &c : {Case{"DejaVu Sans", 9, 0}, {"Serif", 14, zfsBold | zfsItalic}, {"Mono", 11, zfsUnderline | zfsStrikeOut}}) {
        QFont font;
        ZoRecToFont({c.Name, c.Size, c.Style}, font);
        TZoFontSaveInfo back;
        ZoFontToRec(back, font);
        EXPECT_EQ(back.Name, c.Name);
        EXPECT_EQ(back.Size, c.Size);
        EXPECT_EQ(back.Style, c.Style);
    }
    // Qt reports a point size of -1 for a font sized in pixels, so the record must get its size in
    // another way.
    QFont pixels;
    pixels.setPixelSize(16);
    TZoFontSaveInfo info;
    ZoFontToRec(info, pixels);
    EXPECT_GT(info.Size, 0) << "a font sized in pixels still has points";

    // With the message-font provider installed, the default record names the message font's
    // family.
    ZoInstallMessageFontProvider();
    TZoFontSaveInfo def;
    ZoDefaultFont(def);
    EXPECT_EQ(def.Name, ZoMessageFont().family());
    // The provider is reset so that later tests see the default fonts again.
    ZoSetDefaultFontProvider({});
}

TEST(UiUtilsTest, CentringTruncatesHalves)
{
    QWidget parent;
    auto *w = new QLabel(&parent);
    w->resize(31, 21);
    // Halves are truncated: (100 - 31) / 2 = 34 and (50 - 21) / 2 = 14, which puts the label at
    // (44, 34).
    ZoCenterRect(w, QRect(10, 20, 100, 50));
    EXPECT_EQ(w->pos(), QPoint(10 + 34, 20 + 14));

    QWidget form;
    form.resize(200, 100);
    // The centres are compared after dividing by 10, so the window frame may shift them by a few
    // pixels.
    ZoCenterForm(&form, 7); // no such screen: the primary one
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form.frameGeometry().center().x() / 10, work.center().x() / 10);
}

TEST(UiUtilsTest, ClipboardTakesUnicodeAndIgnoresEmptyText)
{
    // Non-Latin text and the check mark must come back unchanged.
    ZoClipboardSetText(QStringLiteral("Журнал ✓"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Журнал ✓"));
    // An empty text leaves the earlier clipboard contents in place.
    ZoClipboardSetText(QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Журнал ✓"));
}

TEST(UiUtilsTest, MeasuringAnEmptyTextMeasuresABlank)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    QPainter p(&image);
    QRect empty(0, 0, 100, 0), blank(0, 0, 100, 0);
    // With the last argument true the call measures: it sets the rectangle and returns the height.
    // An empty text gets the same rectangle as one blank, and the height of a single line.
    const int h = ZoDrawTextW(&p, QString(), empty, 0, true);
    ZoDrawTextW(&p, QStringLiteral(" "), blank, 0, true);
    EXPECT_EQ(empty, blank);
    EXPECT_EQ(h, p.fontMetrics().height());
    QRect amp(0, 0, 100, 0), plain(0, 0, 100, 0);
    // The ampersand counts as a character, so "&File" must measure wider than "File".
    ZoDrawTextW(&p, QStringLiteral("&File"), amp, 0, true);
    ZoDrawTextW(&p, QStringLiteral("File"), plain, 0, true);
    EXPECT_GT(amp.width(), plain.width()) << "the & is text, not a mnemonic";
    // The painter-based extent and the font-based width must agree for the same font.
    EXPECT_EQ(ZoTextExtentW(&p, QStringLiteral("Wg")).width(), ZoTextWidthW(p.font(), QStringLiteral("Wg")));
}

TEST(UiUtilsTest, EnablesWidgetsAndActions)
{
    QLabel label;
    QAction action(nullptr);
    // One call takes widgets and actions together in a single list.
    ZoSetEnabled(false, {&label, &action});
    EXPECT_FALSE(label.isEnabled());
    EXPECT_FALSE(action.isEnabled());
    ZoSetEnabled(true, {&label, &action});
    EXPECT_TRUE(label.isEnabled() && action.isEnabled());
}

TEST(UiUtilsTest, ClientControlFillsItsParent)
{
    QWidget parent;
    parent.resize(300, 200);
    // The control is created as a child of parent, and once shown it covers the parent's whole
    // rect.
    auto *label = ZoCreateClientControl<QLabel>(&parent);
    parent.show();
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_EQ(label->geometry(), parent.rect());
}

TEST(UiUtilsTest, PicturesLoadIntoAList)
{
    QTemporaryDir dir;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(file, "PNG"));
    TZoImageList list;
    // Naming the same file twice gives two entries; a missing file throws EZoException.
    ZoLoadPngResourceToList(list, {file, file});
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pixmap(16, 16).toImage().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_THROW(ZoLoadPngResourceToList(list, {dir.filePath(QStringLiteral("none.png"))}), EZoException);
}

TEST(UiUtilsTest, ActionsTakeCaptionAndHintFromTheLanguage)
{
    QTemporaryDir dir;
    // Language entries are KEY=value lines ending in CRLF; an action named acExit takes ACEXIT as
    // its caption and ACEXIT_HINT as its tooltip.
    QFile f(dir.filePath(QStringLiteral("1033.lang")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ACEXIT=E&xit\r\nACEXIT_HINT=Closes the program\r\nACOPEN=&Open\r\n");
    f.close();
    const auto localizer = TZoLocalizer::Create(false, false, dir.path());
    QAction exit, open;
    exit.setObjectName(QStringLiteral("acExit"));
    open.setObjectName(QStringLiteral("acOpen"));
    open.setToolTip(QStringLiteral("kept"));
    ZoLocalizeActions({&exit, &open}, *localizer);
    EXPECT_EQ(exit.text(), QStringLiteral("E&xit"));
    EXPECT_EQ(exit.toolTip(), QStringLiteral("Closes the program"));
    EXPECT_EQ(open.text(), QStringLiteral("&Open"));
    // ACOPEN has no _HINT entry, so the tooltip set before stays.
    EXPECT_EQ(open.toolTip(), QStringLiteral("kept")) << "no hint key: the hint stays";
}

namespace {
//! Fusion, counting the pictures asked of it.
class TCountingStyle final : public QProxyStyle
{
public:
    // A proxy over Fusion that counts each standardIcon request, so the test can see when the
    // wrapping style asks its base.
    TCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QIcon standardIcon(StandardPixmap Pixmap, const QStyleOption *Option, const QWidget *Widget) const override
    {
        // Calls is mutable because standardIcon is const.
        ++Calls;
        return QProxyStyle::standardIcon(Pixmap, Option, Widget);
    }
    mutable int Calls = 0;
};
} // namespace

TEST(UiUtilsTest, ExtensionArrowsAreReadWhenFirstUsedAndLookTheSame)
{
    auto *counting = new TCountingStyle;
    // Every standardIcon call on the wrapper below is expected to raise counting->Calls by at most
    // one.
    const std::unique_ptr<QStyle> style(ZoCreateDeferredArrowStyle(counting));
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap arrow :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QStyleOption option;
            option.direction = direction;
            const int before = counting->Calls;
            // Asking for the arrow icon must not read it from the base style yet.
            const QIcon icon = style->standardIcon(arrow, &option);
            EXPECT_EQ(counting->Calls, before) << "handed out unread";
            const QIcon expected = fusion->standardIcon(arrow, &option);
            // At device pixel ratios 1 and 2 the deferred icon must give the same image as
            // Fusion's own.
            for (const qreal ratio : {1.0, 2.0}) {
                EXPECT_EQ(icon.pixmap(QSize(16, 16), ratio).toImage(), expected.pixmap(QSize(16, 16), ratio).toImage())
                    << arrow << " " << direction << " " << ratio;
            }
            EXPECT_EQ(icon.actualSize(QSize(64, 64)), expected.actualSize(QSize(64, 64)));
            EXPECT_FALSE(icon.isNull());
            // The pixmap, size and null checks together read the base style once, so the read is
            // kept after the first use.
            EXPECT_EQ(counting->Calls, before + 1) << "read once";
        }
    }
    const int before = counting->Calls;
    // Any other picture is passed on at once: one request when it is asked for.
    EXPECT_FALSE(style->standardIcon(QStyle::SP_DialogOkButton).isNull());
    EXPECT_EQ(counting->Calls, before + 1) << "other pictures go to the base style at once";
}

// The header measures its captions once however often a layout pass asks,
// and again whenever what its size depends on changes: then its height is
// that of Qt's own header in the same state, its width the sections' length.
TEST(UiUtilsTest, HeaderMeasuresCaptionsOnlyWhenTheyChange)
{
    // Three rows and four columns give four header captions.
    QStandardItemModel model(3, 4);
    model.setHorizontalHeaderLabels({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                                     QStringLiteral("Four")});
    QTableView view;
    auto *header = new TZoHeaderView(Qt::Horizontal, &view);
    // With the last section stretched, the header's length follows the view's width.
    header->setStretchLastSection(true);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    // Qt's own header measured afresh in the same state.
    const auto fresh = [&model](const QHeaderView &Like) {
        QHeaderView h(Qt::Horizontal);
        h.setModel(&model);
        h.setFont(Like.font());
        h.setSortIndicatorShown(Like.isSortIndicatorShown());
        h.setSortIndicator(Like.sortIndicatorSection(), Like.sortIndicatorOrder());
        for (int i = 0; i < Like.count(); ++i)
            h.setSectionHidden(i, Like.isSectionHidden(i));
        return QSize(Like.length(), h.sizeHint().height());
    };
    view.resize(400, 200);
    view.show();
    ASSERT_EQ(header->sizeHint(), fresh(*header));

    // Measurements counts how often the header has measured its captions.
    const int measured = header->Measurements();
    // Resizing only changes section lengths, so the size hint's width must follow while the count
    // stays the same.
    for (int width : {300, 500, 350, 600}) {
        view.resize(width, 200); // the stretched last section follows
        QCoreApplication::processEvents();
        EXPECT_EQ(header->sizeHint(), fresh(*header));
    }
    EXPECT_EQ(header->Measurements(), measured) << "resizing does not change the captions";

    // Each change, and whether it changes the height.
    const std::vector<std::tuple<const char *, std::function<void()>, bool>> changes = {
        {"a caption of two lines",
         [&] { model.setHorizontalHeaderItem(1, new QStandardItem(QStringLiteral("Two\nlines"))); }, true},
        {"the two-line caption hidden", [&] { header->setSectionHidden(1, true); }, true},
        {"the section shown again", [&] { header->setSectionHidden(1, false); }, true},
        {"a sort indicator", [&] {
             header->setSortIndicatorShown(true);
             header->setSortIndicator(2, Qt::DescendingOrder);
         }, false},
        {"a bigger font", [&] {
             QFont font = header->font();
             font.setPointSize(font.pointSize() * 2);
             header->setFont(font);
         }, true},
        {"a new column", [&] {
             model.insertColumn(4);
             model.setHorizontalHeaderItem(4, new QStandardItem(QStringLiteral("A rather long fifth caption")));
         }, false},
        {"a column with an icon", [&] {
             QPixmap tall(8, 64);
             tall.fill(Qt::red);
             auto *item = new QStandardItem(QStringLiteral("Five"));
             item->setIcon(QIcon(tall));
             model.setHorizontalHeaderItem(4, item);
         }, false},
    };
    // After each change and the events it queues, the size hint must equal a fresh header's, and
    // the captions must have been measured again.
    for (const auto &[name, change, taller] : changes) {
        const QSize before = header->sizeHint();
        const int measuredBefore = header->Measurements();
        change();
        QCoreApplication::processEvents();
        const QSize after = header->sizeHint();
        EXPECT_EQ(after, fresh(*header)) << name;
        EXPECT_GT(header->Measurements(), measuredBefore) << name;
        if (taller) {
            EXPECT_NE(after.height(), before.height()) << name << ": the change should show in the height";
        }
    }
}

/*
 * Window-system helpers for the foundation: font records to and from QFont, centring widgets,
 * measuring and drawing text, the clipboard, opening files, loading PNG pictures and translating
 * action captions. Two classes hold state. TDeferredArrowStyle hands out toolbar extension arrows
 * through TDeferredIconEngine, which asks the base style for the picture only when it is first
 * used. TZoHeaderView caches its caption height in m_hint. Model signals connected in setModel and
 * changeEvent clear that cache, and sizeHint also measures again whenever Signature() no longer
 * matches the header's settings.
 */
#include "ZoUiUtils.h"

#include "ZoClasses.h"
#include "ZoLocalization.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
#include <QUrl>
#include <cmath>
#include <functional>
#include <optional>

namespace {

//! An icon made by Make when it is first drawn, measured or asked whether
//! it is empty.
class TDeferredIconEngine final : public QIconEngine
{
public:
    explicit TDeferredIconEngine(std::function<QIcon()> Make) : m_make(std::move(Make)) {}

    void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode, QIcon::State State) override
    {
        Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QPixmap pixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().pixmap(Size, 1.0, Mode, State);
    }
    QPixmap scaledPixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override
    {
        // Size is in device pixels; the icon's own engine gets the same call.
        return Icon().pixmap(Size / Scale, Scale, Mode, State);
    }
    QSize actualSize(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().availableSizes(Mode, State);
    }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }
    // The copy takes m_make and whatever m_icon holds. A clone of an engine that was already used
    // reuses its icon; a clone made before first use calls Make on its own.
    QIconEngine *clone() const override { return new TDeferredIconEngine(*this); }

private:
    // Make runs on the first call only. Its result is kept in m_icon even when it is a null icon,
    // so Make runs at most once per engine.
    const QIcon &Icon()
    {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

class TDeferredArrowStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap Pixmap, const QStyleOption *Option, const QWidget *Widget) const override
    {
        // Only the two extension-button arrows are deferred; every other standard pixmap comes
        // straight from the proxy's base style.
        if (Pixmap != SP_ToolBarHorizontalExtensionButton && Pixmap != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(Pixmap, Option, Widget);
        // The arrow's direction is all the base style reads from the option.
        const Qt::LayoutDirection direction = Option ? Option->direction : QGuiApplication::layoutDirection();
        // The lambda may run long after this call. The QPointers turn a base style or widget
        // destroyed in the meantime into a null icon instead of a dangling pointer. hadWidget
        // tells "no widget was given" apart from "the widget has since been deleted".
        const QPointer<QStyle> base(baseStyle());
        const QPointer<QWidget> widget(const_cast<QWidget *>(Widget));
        const bool hadWidget = Widget != nullptr;
        return QIcon(new TDeferredIconEngine([=] {
            if (!base || (hadWidget && !widget))
                return QIcon();
            // A fresh option carrying only the direction is used because the caller's Option need
            // not outlive this call.
            QStyleOption option;
            option.direction = direction;
            return base->standardIcon(Pixmap, &option, widget);
        }));
    }
};

} // namespace

void ZoLocalizeActions(const QList<QAction *> &Actions, const TZoLocalizer &Localizer)
{
    // Each action's object name is the key. The caption sets the action's text, and the hint sets
    // both its tooltip and its status tip.
    for (QAction *a : Actions) {
        Localizer.LocalizeAction(
            a->objectName(), [a](const QString &Caption) { a->setText(Caption); },
            [a](const QString &Hint) {
                a->setToolTip(Hint);
                a->setStatusTip(Hint);
            });
    }
}

void ZoLocalizeActions(const QList<QAction *> &Actions)
{
    ZoLocalizeActions(Actions, ZoGetLocalizer());
}

QFont ZoMessageFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

void ZoInstallMessageFontProvider()
{
    // The provider reads the message font anew on each call, so it follows later changes of the
    // system font.
    ZoSetDefaultFontProvider([] {
        TZoFontSaveInfo info;
        ZoFontToRec(info, ZoMessageFont());
        return info;
    });
}

void ZoFontToRec(TZoFontSaveInfo &Info, const QFont &Font)
{
    Info.Name = Font.family();
    double points = Font.pointSizeF();
    // pointSizeF() is not positive for a font sized in pixels. Example: 16 px on a 96 dpi screen
    // gives 16 * 72 / 96 = 12 points.
    if (points <= 0) {
        // A font sized in pixels: points at the screen's resolution.
        const QScreen *s = QGuiApplication::primaryScreen();
        points = Font.pixelSize() * 72.0 / (s ? s->logicalDotsPerInchY() : 96.0);
    }
    // The size is rounded to whole points and is at least 1, so a tiny pixel font is never stored
    // as size 0.
    Info.Size = qMax(1, int(std::lround(points)));
    Info.Style = (Font.bold() ? zfsBold : 0) | (Font.italic() ? zfsItalic : 0) | (Font.underline() ? zfsUnderline : 0) |
                 (Font.strikeOut() ? zfsStrikeOut : 0);
}

void ZoRecToFont(const TZoFontSaveInfo &Info, QFont &Font)
{
    Font.setFamily(Info.Name);
    // A size of zero or less leaves Font's current size as it is; name and style are still
    // applied.
    if (Info.Size > 0)
        Font.setPointSize(Info.Size);
    Font.setBold(Info.Style & zfsBold);
    Font.setItalic(Info.Style & zfsItalic);
    Font.setUnderline(Info.Style & zfsUnderline);
    Font.setStrikeOut(Info.Style & zfsStrikeOut);
}

QFont ZoGetThemeSysFont(QFontDatabase::SystemFont Id)
{
    return QFontDatabase::systemFont(Id);
}

void ZoCenterForm(QWidget *Form, int Monitor)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // A Monitor that is negative or past the last screen falls back to the primary screen. With no
    // screen at all the form is not moved.
    const QScreen *screen = Monitor >= 0 && Monitor < screens.size() ? screens[Monitor] : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const QRect frame = Form->frameGeometry();
    // Example: a work area 1920 wide starting at x = 0 and a frame 800 wide give x = (1920 - 800)
    // / 2 + 0 = 560. The frame size is used so the window's border is centred too.
    Form->move((work.width() - frame.width()) / 2 + work.left(), (work.height() - frame.height()) / 2 + work.top());
}

void ZoCenterRect(QWidget *Control, const QRect &Rect)
{
    Control->move((Rect.width() - Control->width()) / 2 + Rect.left(), (Rect.height() - Control->height()) / 2 + Rect.top());
}

void ZoClipboardSetText(const QString &Text)
{
    // An empty Text returns early, so the clipboard keeps its previous content.
    if (!Text.isEmpty())
        QGuiApplication::clipboard()->setText(Text);
}

int ZoDrawTextW(QPainter *Painter, const QString &Text, QRect &Rect, int Flags, bool CalcRect)
{
    if (CalcRect) {
        // A blank stands in for an empty text so the measured rectangle still has one line's
        // height.
        const QString measured = Text.isEmpty() ? QStringLiteral(" ") : Text;
        // Without word wrap the width is 0, so the bounding rectangle grows to the text's natural
        // width. With wrap the text breaks at Rect's width.
        const int width = (Flags & Qt::TextWordWrap) ? Rect.width() : 0;
        const QRect r = Painter->fontMetrics().boundingRect(QRect(Rect.left(), Rect.top(), width, 0), Flags, measured);
        Rect = QRect(Rect.topLeft(), r.size());
        return r.height();
    }
    QRect drawn;
    // The returned height is that of the rectangle drawText actually used, not of Rect.
    Painter->drawText(Rect, Flags, Text, &drawn);
    return drawn.height();
}

QSize ZoTextExtentW(const QPainter *Painter, const QString &Text)
{
    const QFontMetrics fm = Painter->fontMetrics();
    return QSize(fm.horizontalAdvance(Text), fm.height());
}

int ZoTextWidthW(const QFont &Font, const QString &Text)
{
    return QFontMetrics(Font).horizontalAdvance(Text);
}

void ZoSetEnabled(bool Enabled, std::initializer_list<QObject *> Items)
{
    for (QObject *item : Items) {
        // Objects that are neither widgets nor actions are skipped without error.
        if (auto *w = qobject_cast<QWidget *>(item))
            w->setEnabled(Enabled);
        else if (auto *a = qobject_cast<QAction *>(item))
            a->setEnabled(Enabled);
    }
}

bool ZoShellOpen(const QString &FileName, const QString &Parameters)
{
    // The busy cursor is pushed and popped around the start only. Both calls return whether
    // something was launched, without waiting for it.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    bool started = false;
    // QUrl::fromUserInput with AssumeLocalFile reads a plain path as a local file, so a document
    // or folder opens in its desktop handler.
    if (Parameters.isEmpty())
        started = QDesktopServices::openUrl(QUrl::fromUserInput(FileName, QString(), QUrl::AssumeLocalFile));
    else
        started = QProcess::startDetached(FileName, QProcess::splitCommand(Parameters));
    QGuiApplication::restoreOverrideCursor();
    return started;
}

bool ZoLoadPngResource(QPixmap &Image, const QString &Name)
{
    // Names starting with ":" and absolute paths load as given; anything else is looked up in the
    // resources. Example: "Ok.png" becomes ":/Ok.png".
    const bool path = Name.startsWith(QLatin1Char(':')) || QFileInfo(Name).isAbsolute();
    return Image.load(path ? Name : QStringLiteral(":/") + Name, "PNG");
}

void ZoLoadPngResourceToList(TZoImageList &List, const QStringList &Names)
{
    for (const QString &name : Names) {
        QPixmap image;
        // The first picture that fails throws. Pictures loaded before it stay appended to List.
        if (!ZoLoadPngResource(image, name))
            throw EZoException(QStringLiteral("Picture %1 not found").arg(name));
        List.emplace_back(image);
    }
}

QStyle *ZoCreateDeferredArrowStyle(QStyle *Base)
{
    // The proxy takes ownership of Base, as QProxyStyle does with a style passed to its
    // constructor.
    return new TDeferredArrowStyle(Base);
}

// ---------------------------------------------------------------------------

TZoHeaderView::TZoHeaderView(Qt::Orientation Orientation, QWidget *Parent) : QHeaderView(Orientation, Parent) {}

void TZoHeaderView::setModel(QAbstractItemModel *Model)
{
    // The old model's connections are dropped first, so its later signals no longer clear this
    // header's cache.
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_hint = QSize();
    QHeaderView::setModel(Model);
    if (!Model)
        return;
    // forget only clears m_hint. The next sizeHint call measures the captions again.
    const auto forget = [this] { m_hint = QSize(); };
    m_modelConnections = {
        connect(Model, &QAbstractItemModel::headerDataChanged, this, forget),
        connect(Model, &QAbstractItemModel::modelReset, this, forget),
        connect(Model, &QAbstractItemModel::layoutChanged, this, forget),
    };
    // A header measures its sections, which are the model's columns or rows.
    if (orientation() == Qt::Horizontal)
        m_modelConnections << connect(Model, &QAbstractItemModel::columnsInserted, this, forget)
                           << connect(Model, &QAbstractItemModel::columnsRemoved, this, forget)
                           << connect(Model, &QAbstractItemModel::columnsMoved, this, forget);
    else
        m_modelConnections << connect(Model, &QAbstractItemModel::rowsInserted, this, forget)
                           << connect(Model, &QAbstractItemModel::rowsRemoved, this, forget)
                           << connect(Model, &QAbstractItemModel::rowsMoved, this, forget);
}

// The signature holds five header settings followed by one hidden flag per section. Two signatures
// differ whenever any of these settings differs.
QList<int> TZoHeaderView::Signature() const
{
    // Everything of the header's own that sectionSizeFromContents() reads.
    QList<int> signature{count(), isSortIndicatorShown(), sortIndicatorSection(), int(sortIndicatorOrder()),
                         int(defaultAlignment())};
    for (int i = 0; i < count(); ++i)
        signature.append(isSectionHidden(i));
    return signature;
}

QSize TZoHeaderView::sizeHint() const
{
    // Vertical headers keep Qt's own hint and its usual cost.
    if (orientation() != Qt::Horizontal)
        return QHeaderView::sizeHint();
    QList<int> signature = Signature();
    // The captions are measured again only when the cache was cleared or the signature changed.
    // m_measurements counts these measurements so tests can check them.
    if (!m_hint.isValid() || signature != m_signature) {
        m_hint = QSize(0, CaptionHeight());
        m_signature = std::move(signature);
        ++m_measurements;
    }
    // The width is always length(), the sum of the section sizes, so column resizes never trigger
    // a new measurement.
    return QSize(length(), m_hint.height());
}

int TZoHeaderView::CaptionHeight() const
{
    // Polishing first makes sure the style and font used below are final.
    ensurePolished();
    const QAbstractItemModel *captions = model();
    int height = 0;
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i))
            continue;
        // A height the model gives through SizeHintRole wins over measuring that section.
        const QVariant given = captions->headerData(i, Qt::Horizontal, Qt::SizeHintRole);
        if (given.isValid()) {
            height = std::max(height, given.toSize().height());
            continue;
        }
        // The section's options as Qt's header measures them, bold font and all.
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = i;
        const QVariant fontData = captions->headerData(i, Qt::Horizontal, Qt::FontRole);
        QFont font = fontData.isValid() && fontData.canConvert<QFont>() ? qvariant_cast<QFont>(fontData) : this->font();
        font.setBold(true);
        option.fontMetrics = QFontMetrics(font);
        // A blank for each of the caption's lines: the same height, without
        // shaping the caption.
        const QString caption = captions->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        // Example: the caption "Name\nSize" has one break, so "  \n " with one blank per line is
        // measured and gives two lines' height.
        const qsizetype breaks = caption.count(QLatin1Char('\n'));
        option.text = QStringLiteral(" ");
        for (qsizetype b = 0; b < breaks; ++b)
            option.text += QStringLiteral("\n ");
        const QVariant decoration = captions->headerData(i, Qt::Horizontal, Qt::DecorationRole);
        // The decoration may be stored as either a QIcon or a QPixmap, so both are tried.
        option.icon = qvariant_cast<QIcon>(decoration);
        if (option.icon.isNull())
            option.icon = qvariant_cast<QPixmap>(decoration);
        // Room for a sort indicator is reserved in every section, since any section may later show
        // it.
        if (isSortIndicatorShown())
            option.sortIndicator = QStyleOptionHeader::SortDown;
        height = std::max(height, style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).height());
    }
    return height;
}

void TZoHeaderView::changeEvent(QEvent *Event)
{
    // Font, style, palette, language and the like.
    m_hint = QSize();
    QHeaderView::changeEvent(Event);
}

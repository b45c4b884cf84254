#include "Jrn_Images.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <array>
#include <memory>
#include <optional>

namespace {

// Qt's SVG icon engine parses its picture when the icon is made, again each
// time it draws a size it has not drawn, and it draws the picture only to
// measure it. The windows make their icons with their actions, most of them
// for menus nobody has opened yet, and a list asks for the same few icons in
// every row: this engine parses a picture once, when it is first drawn or
// measured, and keeps each size it has drawn. It draws as Qt's engine does.
class TLazySvgIconEngine final : public QIconEngine
{
public:
    explicit TLazySvgIconEngine(QString FileName) : m_fileName(std::move(FileName)) {}
    TLazySvgIconEngine(const TLazySvgIconEngine &Other)
        : QIconEngine(Other), m_fileName(Other.m_fileName), m_exists(Other.m_exists)
    {
    }

    void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode, QIcon::State State) override
    {
        QSize size = Rect.size();
        if (Painter->device())
            size *= Painter->device()->devicePixelRatio();
        Painter->drawPixmap(Rect, pixmap(size, Mode, State));
    }
    QPixmap pixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        const quint64 key = quint64(quint32(Size.width()) & 0xFFFFF) | quint64(quint32(Size.height()) & 0xFFFFF) << 20
                            | quint64(Mode) << 40 | quint64(State) << 44;
        if (const auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd())
            return *it;
        const QPixmap drawn = Draw(Size, Mode);
        m_pixmaps.insert(key, drawn);
        return drawn;
    }
    QSize actualSize(const QSize &Size, QIcon::Mode, QIcon::State) override
    {
        const QSize size = ScaledSize(Size);
        return size.isEmpty() ? QSize() : size;
    }
    // Whether the picture exists is known without reading it; a list asks
    // for every cell it paints, and the resources do not change.
    bool isNull() override
    {
        if (m_renderer)
            return !m_renderer->isValid();
        if (m_exists < 0)
            m_exists = QFile::exists(m_fileName) ? 1 : 0;
        return m_exists == 0;
    }
    QString key() const override { return QStringLiteral("TLazySvgIconEngine"); }
    QIconEngine *clone() const override { return new TLazySvgIconEngine(*this); }

private:
    QSvgRenderer &Renderer()
    {
        if (!m_renderer)
            m_renderer = std::make_unique<QSvgRenderer>(m_fileName);
        return *m_renderer;
    }

    QSize ScaledSize(const QSize &Size)
    {
        if (!Renderer().isValid())
            return QSize();
        QSize size = Renderer().defaultSize();
        if (!size.isNull())
            size.scale(Size, Qt::KeepAspectRatio);
        return size;
    }

    QPixmap Draw(const QSize &Size, QIcon::Mode Mode)
    {
        const QSize size = ScaledSize(Size);
        if (size.isEmpty())
            return QPixmap();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        {
            QPainter painter(&image);
            Renderer().render(&painter);
        }
        QPixmap drawn = QPixmap::fromImage(image);
        // The disabled and selected looks come from the style, as Qt's own
        // icons get them.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(Mode, drawn, &option);
            if (!generated.isNull())
                drawn = generated;
        }
        return drawn;
    }

    QString m_fileName;
    int m_exists = -1; // unknown yet
    std::unique_ptr<QSvgRenderer> m_renderer;
    QHash<quint64, QPixmap> m_pixmaps; // by size, mode and state
};

constexpr std::array<const char *, JrnImageCount> Names{
    "PROTECTED", "PROTECTED_GR", "PRIVATE", "FOLDER", "USER_16", "COMMUNITY_16", "HOME", "SYNC",
    "NEWJ", "WAIT", "EDITJ", "DELETEJ", "STOP", "TAGS", "TAG", "BLOG", "CALENDAR", "SYNCJ", "EMPTY",
    "OPENWIN", "SEARCH", "NAV_PREV", "NAV_NEXT", "WEB_PREV", "WEB_NEXT", "FONT1", "REFRESH",
    "COMMENTS", "COPY", "FLAG", "HELP", "LOG", "NEW", "FAVORITES", "FAVORITE", "SEARCHRES",
    "SEARCH2", "FAVORITE_DIS"};

QIcon ResourceIcon(const QString &Name)
{
    // Icons are made on the window thread only; QIcon shares its data, so
    // one cached copy per picture serves every list.
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(Name);
    if (it != cache.constEnd())
        return *it;
    QIcon icon(new TLazySvgIconEngine(QStringLiteral(":/images/") + Name + QStringLiteral(".svg")));
    cache.insert(Name, icon);
    return icon;
}

} // namespace

QString JrnImageName(int Index)
{
    if (Index < 0 || Index >= JrnImageCount)
        return QString();
    return QLatin1String(Names[std::size_t(Index)]);
}

int JrnImageIndex(const QString &Name)
{
    for (int i = 0; i < JrnImageCount; ++i)
        if (Name == QLatin1String(Names[std::size_t(i)]))
            return i;
    return -1;
}

QIcon JrnIcon(int Index)
{
    if (Index < 0 || Index >= JrnImageCount)
        return QIcon();
    // Lists ask for an icon in every cell they paint: by number, without
    // making its name each time.
    static std::array<std::optional<QIcon>, JrnImageCount> icons;
    std::optional<QIcon> &icon = icons[std::size_t(Index)];
    if (!icon)
        icon = ResourceIcon(JrnImageName(Index));
    return *icon;
}

QIcon JrnAppLogo()
{
    return ResourceIcon(QStringLiteral("APPLOGO"));
}

QIcon JrnTrayIcon()
{
    return ResourceIcon(QStringLiteral("TRAYICON"));
}

#include "Jrn_Images.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <array>
#include <optional>

namespace {

// Qt's SVG icon engine reads and parses its picture as soon as the icon is
// made, and again when it first draws it. The windows make their icons with
// their actions, most of them for menus nobody has opened yet: this engine
// makes the real icon only when one is drawn or measured.
class TDeferredIconEngine final : public QIconEngine
{
public:
    explicit TDeferredIconEngine(QString FileName) : m_fileName(std::move(FileName)) {}

    void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode, QIcon::State State) override
    {
        Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QPixmap pixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().pixmap(Size, Mode, State);
    }
    QSize actualSize(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().availableSizes(Mode, State);
    }
    // Whether the picture exists is known without reading it.
    bool isNull() override { return m_icon ? m_icon->isNull() : !QFile::exists(m_fileName); }
    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }
    QIconEngine *clone() const override { return new TDeferredIconEngine(*this); }

private:
    const QIcon &Icon()
    {
        if (!m_icon)
            m_icon = QIcon(m_fileName);
        return *m_icon;
    }

    QString m_fileName;
    std::optional<QIcon> m_icon;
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
    QIcon icon(new TDeferredIconEngine(QStringLiteral(":/images/") + Name + QStringLiteral(".svg")));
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
    const QString name = JrnImageName(Index);
    return name.isEmpty() ? QIcon() : ResourceIcon(name);
}

QIcon JrnAppLogo()
{
    return ResourceIcon(QStringLiteral("APPLOGO"));
}

QIcon JrnTrayIcon()
{
    return ResourceIcon(QStringLiteral("TRAYICON"));
}

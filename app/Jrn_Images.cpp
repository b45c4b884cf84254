#include "Jrn_Images.h"

#include <QHash>
#include <array>

namespace {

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
    QIcon icon(QStringLiteral(":/images/") + Name + QStringLiteral(".svg"));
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

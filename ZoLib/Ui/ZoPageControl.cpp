/*
 * Each tab of this QTabBar carries a guarded pointer to a caller's object in its tab data, so an
 * object freed later reads back as null.
 */
#include "ZoPageControl.h"

#include <QPointer>
#include <QVariant>

int TZoTabControl::AddTab(const QString &Caption, QObject *Obj)
{
    return InsertTab(count(), Caption, Obj);
}

int TZoTabControl::InsertTab(int Index, const QString &Caption, QObject *Obj)
{
    const int index = insertTab(Index, Caption);
    setTabData(index, QVariant::fromValue(QPointer<QObject>(Obj)));
    return index;
}

QObject *TZoTabControl::TabObject(int Index) const
{
    return tabData(Index).value<QPointer<QObject>>().data();
}

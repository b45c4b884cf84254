#pragma once
// A tab strip whose tabs each hold an object of the caller's (the page the
// tab stands for); the pages themselves are shown elsewhere.

#include <QTabBar>

class TZoTabControl final : public QTabBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTabControl)

public:
    using QTabBar::QTabBar;

    //! Appends a tab with Caption that holds Obj (not owned); its index.
    int AddTab(const QString &Caption, QObject *Obj);
    //! Inserts a tab at Index likewise; its index.
    int InsertTab(int Index, const QString &Caption, QObject *Obj);
    //! The object of tab Index; null when it has none or it was freed.
    QObject *TabObject(int Index) const;
};

#pragma once
// Pages for the main window's tests: one that counts its life, and one that
// stands in for a journal page (the main window knows it by class name).
#include "UBaseFrame.h"
#include "ZoClasses.h"

#include <QAction>

class TTestPage : public TBaseFrame
{
    Q_OBJECT

public:
    static inline int Destroyed = 0;
    static inline int Closed = 0;
    explicit TTestPage(QWidget *Parent = nullptr) : TBaseFrame(Parent) {}
    ~TTestPage() override { ++Destroyed; }
    QString GetTitle() const override { return QStringLiteral("page ") + Key; }
    void SetKey(const QString &Text) override
    {
        if (Text == QLatin1String("bad"))
            throw EZoException(QStringLiteral("no such page"));
        TBaseFrame::SetKey(Text);
    }
    void BeforeClose() override { ++Closed; }
};

class TJrnCatFr final : public TTestPage
{
    Q_OBJECT

public:
    explicit TJrnCatFr(QWidget *Parent = nullptr) : TTestPage(Parent)
    {
        for (const char *name : {"acSyncNow", "acSyncStop", "acSearch2"}) {
            auto *action = new QAction(QLatin1String(name), this);
            action->setObjectName(QLatin1String(name));
        }
        findChild<QAction *>(QStringLiteral("acSyncStop"))->setEnabled(false);
    }
    int GetImageIndex() const override { return 4; }
};

#pragma once
// Pages for the main window's tests: one that counts its life, and one that
// is a journal page without a journal (the main window knows it by class name).
#include "Jrn_CatFr.h"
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

// The real journal page, keyed without a journal list entry.
class TTestJournalPage final : public TJrnCatFr
{
    Q_OBJECT

public:
    explicit TTestJournalPage(QWidget *Parent = nullptr) : TJrnCatFr(Parent)
    {
        findChild<QAction *>(QStringLiteral("acSyncStop"))->setEnabled(false);
    }
    QString GetTitle() const override { return QStringLiteral("page ") + Key; }
    void SetKey(const QString &Text) override { TBaseFrame::SetKey(Text); }
    int GetImageIndex() const override { return 4; }
};

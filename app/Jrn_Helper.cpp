#include "Jrn_Helper.h"

#include "Jrn_Images.h"
#include "UBaseFrame.h"
#include "ZoLocalization.h"
#include "ZoTB2K.h"
#include "ZoUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QSplitter>
#include <QToolBar>

namespace {

void PrepareButton(QAbstractButton *Button)
{
    static const struct
    {
        const char *Name, *Key;
    } captions[] = {{"btnOk", "OK"}, {"btnCancel", "CANCEL"}, {"btnNew", "NEW"}, {"btnEdit", "EDIT"},
                    {"btnDelete", "DELETE"}};
    const QString name = Button->objectName();
    if (name == QLatin1String("btnBrowse")) {
        Button->setIcon(JrnIcon(jiFolder));
        Button->setToolTip(ZoLocStr(QStringLiteral("BROWSE")));
        return;
    }
    if (name.startsWith(QLatin1String("sbHelp"))) {
        Button->setIcon(JrnIcon(jiHelp));
        Button->setToolTip(ZoLocStr(QStringLiteral("MOREINFO")));
        return;
    }
    for (const auto &c : captions)
        if (name == QLatin1String(c.Name))
            Button->setText(ZoLocStr(QLatin1String(c.Key)));
}

void PrepareControl(QWidget *Control, const QFont &Font)
{
    if (qobject_cast<QToolBar *>(Control) || qobject_cast<TZoTBDock *>(Control)
        || qobject_cast<QAbstractItemView *>(Control)) {
        Control->setFont(Font);
    } else if (auto *splitter = qobject_cast<QSplitter *>(Control)) {
        splitter->setHandleWidth(5);
    } else if (auto *box = qobject_cast<QGroupBox *>(Control)) {
        box->setTitle(QLatin1Char(' ') + ZoTrim(box->title()) + QLatin1Char(' '));
    } else if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
        PrepareButton(button);
    }
}

void PrepareChildren(QWidget *Parent, const QFont &Font)
{
    const auto children = Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (qobject_cast<TBaseFrame *>(child))
            continue; // a nested page prepares its own controls
        PrepareControl(child, Font);
        PrepareChildren(child, Font);
    }
}

} // namespace

void JrnPrepareControls(QWidget *Container, const QFont &Font)
{
    PrepareChildren(Container, Font);
}

void JrnLocalizeActions(QObject *Owner)
{
    const TZoLocalizer &localizer = ZoGetLocalizer();
    const auto actions = Owner->findChildren<QAction *>(Qt::FindDirectChildrenOnly);
    for (QAction *action : actions) {
        if (action->objectName().isEmpty())
            continue;
        localizer.LocalizeAction(
            action->objectName(), [action](const QString &Text) { action->setText(Text); },
            [action](const QString &Text) { action->setToolTip(Text); });
    }
}

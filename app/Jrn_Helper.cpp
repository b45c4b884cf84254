/*
 * Walks a form's widgets and gives each known kind of control the program's look, and creates the
 * program's tree lists. JrnCreateTree stores its options as a tag property on the tree, and
 * PrepareTree reads that tag back. A tree therefore has to exist before its container is prepared.
 * The walk stops at nested pages, which prepare themselves.
 */
#include "Jrn_Helper.h"

#include "Jrn_Images.h"
#include "UBaseFrame.h"
#include "ZoLocalization.h"
#include "ZoTB2K.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

void PrepareButton(QAbstractButton *Button)
{
    static const struct
    {
        const char *Name, *Key;
    } captions[] = {{"btnOk", "OK"}, {"btnCancel", "CANCEL"}, {"btnNew", "NEW"}, {"btnEdit", "EDIT"},
                    {"btnDelete", "DELETE"}};
    // The browse and help checks return early. Other buttons get a caption only when their name is
    // in the table, and otherwise keep their text.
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

const char TreeTagProperty[] = "JrnTreeTag";

void PrepareTree(TZoVirtualTree *Tree)
{
    const int tag = Tree->property(TreeTagProperty).toInt();
    // Bit 1 is set when the header is shown and bit 2 with jttFlag2. A tree tagged 3 (no header,
    // flag 2) gives flags 2, and a tree without the property reads 0 and gives flags 1.
    const int flags = ((tag & jttNoHeader) ? 0 : 1) | ((tag & jttFlag2) ? 2 : 0);
    Tree->ApplyFont(Tree->font(), flags);
    // A failing cell shows its error text instead of a message box per paint.
    Tree->Events().Ex_OnDangerException = [](const std::exception &, const QString &, bool &Handled) {
        Handled = true;
    };
}

void PrepareControl(QWidget *Control, const QFont &Font)
{
    // The first matching kind wins, so a control that is more than one of these takes only the
    // first branch.
    if (auto *tree = qobject_cast<TZoVirtualTree *>(Control)) {
        PrepareTree(tree);
    } else if (qobject_cast<QToolBar *>(Control) || qobject_cast<TZoTBDock *>(Control)
        || qobject_cast<QAbstractItemView *>(Control)) {
        Control->setFont(Font);
    } else if (auto *splitter = qobject_cast<QSplitter *>(Control)) {
        splitter->setHandleWidth(5);
    } else if (auto *box = qobject_cast<QGroupBox *>(Control)) {
        // Trimming first keeps the padding from growing when a box is prepared twice: "  Name"
        // becomes " Name ".
        box->setTitle(QLatin1Char(' ') + ZoTrim(box->title()) + QLatin1Char(' '));
    } else if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
        PrepareButton(button);
    }
}

void PrepareChildren(QWidget *Parent, const QFont &Font)
{
    // Taking only direct children lets the walk skip a nested page and everything below it, which
    // a recursive search would reach into.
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
        // An action without a name has no key to look up, so it keeps its text.
        if (action->objectName().isEmpty())
            continue;
        localizer.LocalizeAction(
            action->objectName(), [action](const QString &Text) { action->setText(Text); },
            [action](const QString &Text) { action->setToolTip(Text); });
    }
}

TZoVirtualTree *JrnCreateTree(QWidget *Parent, bool ShowHeader, bool SetupDefaults, bool DefaultsArgument, bool Flag2)
{
    auto *tree = new TZoVirtualTree(Parent);
    // A parent without a layout gets a vertical one with no margins, so the tree fills it.
    if (!Parent->layout()) {
        auto *layout = new QVBoxLayout(Parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    Parent->layout()->addWidget(tree);
    int tag = 0;
    tree->setHeaderHidden(!ShowHeader);
    if (ShowHeader) {
        if (SetupDefaults)
            tree->SetupDefaults(DefaultsArgument);
    } else {
        tag |= jttNoHeader;
    }
    if (Flag2)
        tag |= jttFlag2;
    // PrepareTree reads this property to choose the tree's font options.
    tree->setProperty(TreeTagProperty, tag);
    tree->SetSelectionColors();
    tree->UseCellTextAsHint();
    return tree;
}

// The text is looked up on every call, so the caption follows the language in effect at that time.
QString TJrn_HdrPopupMenu::RestoreDefaultsCaption() const
{
    return ZoLocStr(QStringLiteral("RESTORE_DEF"));
}

/*
 * Shows the registered journals as a two-level tree: each entry is a bold title row with its kind
 * icon, and a plain child row under it holds its file path. The first show reads the list from
 * JrnDb into one QStandardItemModel. New runs TFormDbEntry and appends the accepted record. Edit
 * and Delete are only switched on or off by the tree's current index.
 */
#include "UDb.h"

#include "Jrn_Db.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "UDbEntry.h"
#include "ZoLocalization.h"
#include "ZoUiExceptions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

TFormDB::TFormDB(QWidget *Parent)
    : QDialog(Parent)
    , Tree(new QTreeView(this))
    , btnNew(new QPushButton(this))
    , btnEdit(new QPushButton(this))
    , btnDelete(new QPushButton(this))
    , btnOk(new QPushButton(this))
    , m_model(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("TFormDB"));
    setWindowTitle(ZoLocStr(QStringLiteral("JOURNALS")));
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setModel(m_model);
    Tree->setHeaderHidden(true);
    // Rows are display text only, so a double click opens no editor on a user name or path.
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btnNew, btnEdit, btnDelete})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Tree, 1);
    layout->addLayout(buttons);
    JrnPrepareControls(this, font());
    // Connected after setModel, because setModel gives the view a new selection model and a
    // connection to the old one would never fire.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { ZoUiGuard([this] { btnNewClick(); }); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    UpdateButtons();
}

void TFormDB::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // m_shown stops a second show, such as after the dialog was hidden, from clearing and
    // reloading the list.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormDB::FormShow()
{
    // Clearing first means a repeated FormShow lists each journal once, not twice.
    m_model->clear();
    TLjdbEntryInfoArray infos;
    if (JrnDb)
        JrnDb->GetEntryInfos(infos);
    for (const TLjdbEntryInfo &info : infos)
        AddRow(info);
    UpdateButtons();
}

void TFormDB::AddRow(const TLjdbEntryInfo &Info)
{
    QString text = Info.User;
    // Description wins over Description_LJ. User "alice" with an empty Description and
    // Description_LJ "Notes" reads "alice (Notes)". With Description "home" it reads "alice
    // [home]".
    if (!Info.Description.isEmpty())
        text += QStringLiteral(" [") + Info.Description + QLatin1Char(']');
    else if (!Info.Description_LJ.isEmpty())
        text += QStringLiteral(" (") + Info.Description_LJ + QLatin1Char(')');
    auto *row = new QStandardItem(JrnIcon(Info.KindImageIndex()), text);
    QFont bold = font();
    bold.setBold(true);
    row->setFont(bold);
    row->appendRow(new QStandardItem(ZoLocStr(QStringLiteral("DBPATH")) + QStringLiteral(": ") + Info.Path));
    m_model->appendRow(row);
    // Expanded after appendRow, once the item has a model index, so the path shows without a
    // click.
    Tree->setExpanded(row->index(), true);
}

void TFormDB::UpdateButtons()
{
    const bool focused = Tree->currentIndex().isValid();
    btnEdit->setEnabled(focused);
    btnDelete->setEnabled(focused);
}

void TFormDB::btnNewClick()
{
    TFormDbEntry dialog(this);
    // PrepareNew must come before exec, because the entry dialog copies its record into the
    // controls on its first show.
    dialog.PrepareNew();
    if (dialog.exec() == QDialog::Accepted)
        AddRow(dialog.Info());
}

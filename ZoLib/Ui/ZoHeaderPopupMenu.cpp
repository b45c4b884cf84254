/*
 * Keeps a snapshot of a tree header's column widths, display positions and visibility, and a popup
 * menu that lists the columns and puts that snapshot back. The constructor takes the snapshot and
 * hooks the menu's OnPopup, so BuildMenu refills the items from the tree's model each time the
 * menu opens. A column item carries its column index as data; ItemClick, or the handler given to
 * the constructor, reads it back. "Restore Defaults" replays the snapshot, which StoreDefaults can
 * retake.
 */
#include "ZoHeaderPopupMenu.h"

#include "ZoTB2K.h"
#include "ZoVirtualTrees.h"

#include <memory>

void TZoHdrStoredColumns::StoreFrom(const TZoVirtualTree *Tree)
{
    // Entries are pushed in column index order, so Items[j] belongs to column j; RestoreTo relies
    // on that when it uses an entry's offset as the column.
    Items.clear();
    for (int i = 0; i < Tree->ColumnCount(); ++i)
        Items.push_back({Tree->ColumnWidth(i), Tree->Header()->visualIndex(i), i, Tree->ColumnVisible(i)});
}

void TZoHdrStoredColumns::RestoreTo(TZoVirtualTree *Tree)
{
    const int count = int(Items.size());
    // count entries can only fill positions 0..count-1 with no gap when each position appears
    // once; stored positions {0, 2, 2}, for example, leave 1 uncovered, and all positions become
    // list order 0, 1, 2.
    for (int p = 0; p < count; ++p) {
        const bool covered = std::any_of(Items.begin(), Items.end(), [p](const TZoHdrStoredColumn &C) { return C.Position == p; });
        if (!covered) {
            for (int j = 0; j < count; ++j)
                Items[size_t(j)].Position = j;
            break;
        }
    }
    QHeaderView *header = Tree->Header();
    // Columns are placed in rising position order; the column moved to p always comes from p or
    // beyond, so the sections already placed at 0..p-1 stay where they are.
    for (int p = 0; p < count; ++p) {
        const auto it = std::find_if(Items.begin(), Items.end(), [p](const TZoHdrStoredColumn &C) { return C.Position == p; });
        const int j = int(it - Items.begin());
        // A header rebuilt with fewer columns: the missing ones are skipped.
        if (it == Items.end() || j >= Tree->ColumnCount())
            continue;
        Tree->SetColumnVisible(j, it->Visible);
        Tree->SetColumnWidth(j, it->Width);
        // qMin keeps the target inside a header that has fewer columns than the snapshot.
        header->moveSection(header->visualIndex(j), qMin(p, Tree->ColumnCount() - 1));
    }
}

TZoHdrPopupMenu_VT::TZoHdrPopupMenu_VT(TZoVirtualTree *Tree, TItemClick OnItemClick)
    : QObject(Tree), m_tree(Tree), m_menu(new TZoTBPopupMenu(Tree->Header())), m_itemClickHandler(std::move(OnItemClick))
{
    // This first snapshot is the layout that "Restore Defaults" brings back until StoreDefaults is
    // called.
    Defaults.StoreFrom(Tree);
    m_menu->OnPopup = [this] { BuildMenu(); };
}

TZoHdrPopupMenu_VT::~TZoHdrPopupMenu_VT() = default;

void TZoHdrPopupMenu_VT::StoreDefaults()
{
    if (m_tree)
        Defaults.StoreFrom(m_tree);
}

QAction *TZoHdrPopupMenu_VT::AddItem(const QString &Caption, int Tag, bool Checked, std::function<void(QAction *)> OnClick)
{
    if (Caption == QLatin1String("-"))
        return m_menu->AddSeparator();
    // The click lambda needs the action that AddItem creates in this same call, so it holds a
    // shared QPointer that is filled in afterwards; once the action is deleted the pointer is null
    // and OnClick is skipped.
    auto self = std::make_shared<QPointer<QAction>>();
    QAction *item = m_menu->AddItem(Caption, [self, OnClick = std::move(OnClick)] {
        if (OnClick && *self)
            OnClick(*self);
    });
    *self = item;
    item->setData(Tag);
    item->setCheckable(true);
    item->setChecked(Checked);
    return item;
}

void TZoHdrPopupMenu_VT::Clear()
{
    m_menu->Clear();
}

void TZoHdrPopupMenu_VT::BuildMenu()
{
    Clear();
    if (!m_tree)
        return;
    for (int i = 0; i < m_tree->ColumnCount(); ++i) {
        const QString text = m_tree->Model()->Column(i).Text;
        // A column without a caption gets no item, so it can't be shown or hidden through the
        // menu.
        if (text.isEmpty())
            continue;
        QAction *item = AddItem(text, i, m_tree->ColumnVisible(i), [this](QAction *Item) {
            if (m_itemClickHandler)
                m_itemClickHandler(Item);
            else
                ItemClick(Item);
        });
        ItemAdded(item);
    }
    AddItem(QStringLiteral("-"), 0, false, {});
    // Tag -1 lies outside every column index, so ItemClick would ignore this item even if it
    // reached it.
    QAction *restore = AddItem(RestoreDefaultsCaption(), -1, false, [this](QAction *) { RestoreDefaults(); });
    restore->setCheckable(false);
}

void TZoHdrPopupMenu_VT::ItemClick(QAction *Item)
{
    if (!m_tree || !Item)
        return;
    const int column = Item->data().toInt();
    // A tag outside the current columns, for instance after the header was rebuilt with fewer
    // columns, changes nothing.
    if (column < 0 || column >= m_tree->ColumnCount())
        return;
    // The menu is rebuilt when it opens again: the shown state is what counts.
    m_tree->SetColumnVisible(column, !m_tree->ColumnVisible(column));
    m_tree->viewport()->update();
    if (OnChange)
        OnChange();
}

QString TZoHdrPopupMenu_VT::RestoreDefaultsCaption() const
{
    return QStringLiteral("Restore Defaults");
}

void TZoHdrPopupMenu_VT::ItemAdded(QAction *) {}

void TZoHdrPopupMenu_VT::RestoreDefaults()
{
    if (m_tree)
        Defaults.RestoreTo(m_tree);
}

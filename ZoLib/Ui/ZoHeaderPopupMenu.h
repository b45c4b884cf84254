#pragma once
// The menu of a list's header: one checked item per captioned column (a
// click shows or hides it), then "Restore Defaults", which brings back the
// layout the list had when the menu was made. The menu is rebuilt each time
// it opens; the header keeps its height with every column hidden, so the
// menu stays within reach.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class TZoTBPopupMenu;
class TZoVirtualTree;

struct TZoHdrStoredColumn
{
    int Width = 0;
    int Position = 0; //!< display position
    int Index = 0;    //!< column index when stored
    bool Visible = true;
};

//! A snapshot of a header's columns.
class TZoHdrStoredColumns final
{
public:
    void StoreFrom(const TZoVirtualTree *Tree);
    //! Puts the columns back; positions that leave a gap are first replaced
    //! by the list order. Entries beyond the tree's columns are skipped.
    void RestoreTo(TZoVirtualTree *Tree);
    std::vector<TZoHdrStoredColumn> Items;
};

class TZoHdrPopupMenu_VT : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoHdrPopupMenu_VT)

public:
    using TItemClick = std::function<void(QAction *Item)>;

    //! Serves Tree's header (the tree owns the menu). OnItemClick, when
    //! given, replaces ItemClick for the column items.
    explicit TZoHdrPopupMenu_VT(TZoVirtualTree *Tree, TItemClick OnItemClick = {});
    ~TZoHdrPopupMenu_VT() override;

    TZoVirtualTree *Tree() const { return m_tree; }
    TZoTBPopupMenu *Menu() const { return m_menu; }
    TZoHdrStoredColumns Defaults;
    //! Runs after a column was shown or hidden through the menu.
    std::function<void()> OnChange;

    //! Takes the snapshot of the defaults again (after the columns changed).
    void StoreDefaults();
    //! Fills the menu (runs each time it opens).
    virtual void BuildMenu();
    //! Shows the column of Item if it was hidden, hides it if it was shown.
    virtual void ItemClick(QAction *Item);
    virtual QString RestoreDefaultsCaption() const;
    virtual void ItemAdded(QAction *Item);
    virtual void RestoreDefaults();
    //! A new item; "-" makes a separator.
    QAction *AddItem(const QString &Caption, int Tag, bool Checked, std::function<void(QAction *)> OnClick);
    void Clear();

private:
    TZoVirtualTree *m_tree; // Not owned (our parent, so it outlives us).
    TZoTBPopupMenu *m_menu;          // Owned by the tree's header.
    TItemClick m_itemClickHandler;
};

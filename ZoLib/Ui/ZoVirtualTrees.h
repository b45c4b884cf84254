#pragma once
// The tree list behind every list of the program: a QTreeView over a model
// of our own nodes. Nodes are made lazily (a count first, their data and
// children when first needed), own their data, and are shown through the
// list's event handlers (text, images, fonts, colours, order, heights).
//
// Rows have one height unless a node is marked multi-line; only those are
// measured, once per width. A rebuild between BeginUpdate and EndUpdate keeps
// the expanded, focused and selected rows by the key OnGetNodeKey gives.
//
// Code of the list that Qt calls back (text, images, paint, order) may throw:
// the exception is caught there and reported later (ZoUiExceptions), never
// carried through Qt's event loop.

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QloIniStore;

using TZoImageList = std::vector<QIcon>;

//! Which text a text query asks for.
enum TZoVTTextType { ttNormal = 0, ttStatic = 1, ttHint = 232 };
enum TZoVTImageKind { ikNormal = 0, ikSelected = 1, ikState = 2, ikOverlay = 3 };
enum TZoVTSortDirection { sdAscending = 0, sdDescending = 1 };

enum TZoVTNodeState : unsigned {
    vsInitialized = 1,     //!< OnInitNode has run
    vsHasChildren = 2,     //!< the node has (or may get) children
    vsChildrenKnown = 4,   //!< the children have been made
    vsMultiline = 8,       //!< the node's text wraps: its height is measured
    vsHeightMeasured = 16, //!< measured for MeasuredWidth
};

//! One node. The model owns it, its children and its data.
struct TZoVTNode
{
    TZoVTNode *Parent = nullptr; // Not owned; the model's root for top nodes.
    std::vector<std::unique_ptr<TZoVTNode>> Children;
    int Index = 0; //!< row within the parent
    unsigned States = 0;
    int NodeHeight = 0;
    int MeasuredWidth = -1;
    bool Checkable = false;
    Qt::CheckState CheckState = Qt::Unchecked;
    std::any Data;

    template <class T> T *GetData() { return std::any_cast<T>(&Data); }
    template <class T> const T *GetData() const { return std::any_cast<T>(&Data); }

    // Nodes come from a pool of the thread (see the .cpp).
    static void *operator new(std::size_t Size);
    static void operator delete(void *Node, std::size_t Size) noexcept;
};

//! A list's handlers. Each may be empty.
struct TZoVTEvents
{
    std::function<void(TZoVTNode *Node)> OnInitNode;
    //! The number of children of a node marked vsHasChildren.
    std::function<int(TZoVTNode *Node)> OnInitChildren;
    std::function<void(TZoVTNode *Node, int Column, int TextType, QString &Text)> OnGetText;
    //! Font and colour of a cell's text (bold rows, greyed rows).
    std::function<void(TZoVTNode *Node, int Column, QFont &Font, QColor &TextColor)> OnPaintText;
    //! The row's background colour; an invalid colour keeps the default.
    std::function<void(TZoVTNode *Node, QColor &Color)> OnBeforeItemErase;
    //! <0, 0, >0; without it, nodes compare by their text, case-insensitively.
    std::function<int(TZoVTNode *A, TZoVTNode *B, int Column)> OnCompareNodes;
    //! Index into Images (or StateImages for ikState); -1 = none.
    std::function<void(TZoVTNode *Node, int Kind, int Column, int &Index)> OnGetImageIndex;
    //! Height of a multi-line node at Width (the row's text width).
    std::function<void(TZoVTNode *Node, int Width, int &Height)> OnMeasureItem;
    std::function<void(TZoVTNode *Node, int Column)> OnFocusChanged;
    std::function<void(TZoVTNode *Node, int Column)> OnDblClick;
    std::function<void(TZoVTNode *Node)> OnChecked;
    //! The node's identity across rebuilds (expanded, focused and selected rows).
    std::function<QVariant(TZoVTNode *Node)> OnGetNodeKey;
    //! A handler's exception: Handled shows it in the cell instead of
    //! reporting it.
    std::function<void(const std::exception &Error, const QString &AdditionalInfo, bool &Handled)> Ex_OnDangerException;
};

//! The node model. Column definitions live here; widths, order and
//! visibility live in the view's header.
class TZoVirtualTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoVirtualTreeModel)

public:
    struct TColumn
    {
        QString Text, Hint;
        Qt::Alignment Alignment = Qt::AlignLeft;
        int Tag = 0;
    };

    explicit TZoVirtualTreeModel(QObject *Parent = nullptr);
    ~TZoVirtualTreeModel() override;

    TZoVTEvents Events;
    TZoImageList Images, StateImages;
    //! The font OnPaintText starts from.
    QFont BaseFont;
    bool HintFromCellText = false;

    // Columns.
    int AddColumn(const TColumn &Column);
    void ClearColumns();
    const TColumn &Column(int Index) const { return m_columns.at(size_t(Index)); }
    int ColumnCount() const { return int(m_columns.size()); }
    void SetColumnText(int Index, const QString &Text);

    // Nodes.
    TZoVTNode *Root() { return &m_root; }
    int RootNodeCount() const { return int(m_root.Children.size()); }
    //! Sets the number of top nodes; new ones are made uninitialised, or
    //! given to Init each (numbered, before the rows are announced): a list
    //! that knows its nodes' data fills them as they are made.
    void SetRootNodeCount(int Count, const std::function<void(TZoVTNode *Node)> &Init = {});
    //! A new last child of Parent (null = top level) holding Data.
    TZoVTNode *AddChild(TZoVTNode *Parent, std::any Data = {});
    //! A new child of Parent (null = top level) at Row (clamped), holding Data.
    TZoVTNode *InsertChild(TZoVTNode *Parent, int Row, std::any Data = {});
    //! Moves Node to Row (clamped) among its siblings; the focus and the
    //! selection go with it.
    void MoveNode(TZoVTNode *Node, int Row);
    //! Tells the view that the node's texts and images changed.
    void NodeChanged(TZoVTNode *Node);
    void DeleteNode(TZoVTNode *Node);
    void Clear();
    //! The node's children, made on first use.
    int ChildCount(TZoVTNode *Node);
    void SetHasChildren(TZoVTNode *Node, bool Value);
    //! The node, initialised (OnInitNode runs on first access).
    TZoVTNode *Init(TZoVTNode *Node) const;
    //! Pre-order walk; null at the end. Children are made as needed.
    TZoVTNode *GetFirst();
    TZoVTNode *GetNext(TZoVTNode *Node);
    //! Nodes made so far, in pre-order (never initialises).
    void ForEachMade(const std::function<void(TZoVTNode *)> &Visit);
    //! Marks a node multi-line; its height is measured from then on.
    void SetMultiline(TZoVTNode *Node, bool Value);
    bool HasMultiline() const { return m_multilineCount > 0; }
    //! Measures again at the next layout.
    void RemeasureNode(TZoVTNode *Node);
    void SetMeasureWidth(int Width);
    //! The text of a cell as the view shows it (guarded like data()).
    QString Text(TZoVTNode *Node, int Column, int TextType = ttNormal) const;

    QModelIndex IndexOf(TZoVTNode *Node, int Column = 0) const;
    static TZoVTNode *NodeAt(const QModelIndex &Index);

    //! Orders every made sibling list by Column. Throws what the comparison
    //! throws; the order then stays as it was.
    void SortTree(int Column, TZoVTSortDirection Direction);
    //! Puts the children of Parent (null = top level) in Order, where
    //! Order[i] is the row that becomes row i, in one layout change: the
    //! focus, the selection and hidden rows follow their nodes, and the view
    //! is not reset. Nothing happens unless Order is a permutation of the rows.
    void ReorderChildren(TZoVTNode *Parent, const std::vector<int> &Order);

    //! Changes between these make no row notices; the view is reset at the end.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }

    // QAbstractItemModel.
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    bool hasChildren(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    TZoVTNode *NodeOrRoot(const QModelIndex &Index) const;
    void MakeChildren(TZoVTNode *Node) const;
    void Renumber(TZoVTNode *Parent, size_t From) const;
    //! Runs a text or image handler; an exception goes to Ex_OnDangerException
    //! (its message becomes the text when handled) or is reported.
    QString GuardedText(TZoVTNode *Node, int Column, int TextType) const;
    int GuardedImage(TZoVTNode *Node, int Kind, int Column) const;
    int MeasuredHeight(TZoVTNode *Node) const;
    void SortChildren(TZoVTNode *Parent, int Column, bool Descending);
    //! Runs Change, which moves nodes among their siblings, as one layout
    //! change that carries the persistent indexes along with their nodes.
    void ChangeLayout(const std::function<void()> &Change);

    struct TSortKey
    {
        quint64 Prefix; //!< the first four folded characters
        qsizetype Offset, Length;
        size_t Node;
    };

    mutable TZoVTNode m_root;
    // Top nodes of earlier Clears, made fresh again by SetRootNodeCount: a
    // list rebuilt with as many rows writes each node once instead of
    // freeing it and making another.
    mutable std::vector<std::unique_ptr<TZoVTNode>> m_spareNodes;
    mutable bool m_nested = false; // a node below the top was ever made
    //! A fresh node, made of a spare one when there is one.
    std::unique_ptr<TZoVTNode> NewNode() const;
    // Scratch space of SortChildren, kept between sorts.
    std::vector<TSortKey> m_sortKeys;
    QString m_sortText;
    std::vector<size_t> m_sortOrder;
    std::vector<std::unique_ptr<TZoVTNode>> m_sortNodes;
    std::vector<TColumn> m_columns;
    int m_updateCount = 0;
    int m_multilineCount = 0;
    int m_measureWidth = 0;
};

//! The view's header: it keeps its height when every column is hidden, so
//! its column menu stays within reach.
class TZoVTHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoVTHeader)

public:
    explicit TZoVTHeader(QWidget *Parent);
    void SetFixedHeight(int Height);
    QSize sizeHint() const override;

private:
    int m_height = 0;
};

class TZoVirtualTree;

//! Paints cells: backgrounds from OnBeforeItemErase, the custom text area,
//! and never lets an exception out of a paint.
class TZoVirtualTreeDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoVirtualTreeDelegate)

public:
    explicit TZoVirtualTreeDelegate(TZoVirtualTree *Tree);
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

private:
    TZoVirtualTree *m_tree; // Not owned (our parent).
};

//! Clipboard formats of CopyToClipBoard (bit n for value n). The rich-text,
//! bitmap and OEM formats have no use here and are ignored.
enum TZoVTClipboardFormat { cfCSV = 0, cfPlainText = 1, cfHTML = 2, cfUnicodeText = 3, cfRTF = 4, cfRTFNoObjects = 5, cfBitmap = 6, cfOEMText = 7 };

class TZoVirtualTree : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoVirtualTree)

public:
    explicit TZoVirtualTree(QWidget *Parent = nullptr);
    ~TZoVirtualTree() override;

    TZoVirtualTreeModel *Model() const { return m_model; }
    TZoVTEvents &Events() { return m_model->Events; }
    TZoVTHeader *Header() const { return m_header; }

    // The program's look and habits.
    bool Ex_DrawGlobalFocusRect() const { return m_drawGlobalFocusRect; }
    void SetEx_DrawGlobalFocusRect(bool Value);
    QColor Ex_HighlightedFrameColor; //!< invalid = the palette's highlight
    bool Ex_UseSolidHighlightedFrame = false;
    QColor Ex_HighlightedTextColor;
    //! Fill of selected rows while the tree has no focus (invalid = the
    //! palette's highlight).
    QColor UnfocusedSelectionColor;
    //! Paints a cell's text area itself (Rect is narrowed by the text
    //! margin); clearing DrawTextAfterThat skips the usual text.
    std::function<void(QPainter *Painter, TZoVTNode *Node, int Column, const QRect &TextRect, bool &DrawTextAfterThat)>
        Ex_OnCustomDrawTextArea;
    //! Holds back focus notices while Up, Down, PgUp or PgDn is held.
    bool Ex_DelayedFocus = false;

    //! Sorting by header click (with the sort glyph); AutoSort keeps the
    //! order after updates.
    void SetupDefaults(bool AutoSort);
    void SetListStyle();
    void SetListStyleMulti();
    //! Row and header heights from Font; Flags bit 0 shows the header, bit 1
    //! shows the root's lines (expand buttons on top nodes).
    void ApplyFont(const QFont &Font, int Flags);
    void SetSelectionColors();
    void SetClipboardFormats(int Formats) { m_clipboardFormats = Formats; }
    //! The cell text (text type 232) becomes the cell's tooltip; " " gives none.
    void UseCellTextAsHint();
    void RemeasureNode(TZoVTNode *Node);
    int FindColumnByTag(int Tag, int NotFound = -1) const;
    void SetColumnVisible(int Index, bool Visible);
    bool ColumnVisible(int Index) const;
    //! The width a column has, or will have again when shown.
    int ColumnWidth(int Index) const;
    void SetColumnWidth(int Index, int Width);
    //! A text centred on the empty background, at FontSize (at least 8)
    //! made smaller until it fits.
    void Ex_EnableBackgroundCaption(const QString &Text, int FontSize);
    void Ex_DisableBackgroundCaption();
    bool BackgroundCaptionEnabled() const { return m_captionEnabled; }
    //! The height of rows that are not measured (0 = the style's).
    int DefaultNodeHeight() const { return m_defaultNodeHeight; }

    // Columns.
    int AddColumn(const QString &Text, int Width, Qt::Alignment Alignment = Qt::AlignLeft, int Tag = 0,
                  const QString &Hint = {}, bool Visible = true);
    void ClearColumns();
    int ColumnCount() const { return m_model->ColumnCount(); }
    int ColumnTag(int Index) const { return m_model->Column(Index).Tag; }
    int SortColumn() const { return m_sortColumn; }
    TZoVTSortDirection SortDirection() const { return m_sortDirection; }
    //! Sets the sort column and direction; sorts when AutoSort is on.
    void SetSort(int Column, TZoVTSortDirection Direction);
    //! Orders the tree; a failing comparison leaves the order unchanged and
    //! is reported.
    void SortTree(int Column, TZoVTSortDirection Direction);
    //! What a header click does: the sort column flips (descending to
    //! ascending, else descending), another column sorts ascending.
    void HeaderClick(int Column, Qt::MouseButton Button);
    bool AutoSort() const { return m_autoSort; }

    // Nodes.
    int RootNodeCount() const { return m_model->RootNodeCount(); }
    void SetRootNodeCount(int Count, const std::function<void(TZoVTNode *Node)> &Init = {})
    {
        m_model->SetRootNodeCount(Count, Init);
    }
    TZoVTNode *AddChild(TZoVTNode *Parent, std::any Data = {}) { return m_model->AddChild(Parent, std::move(Data)); }
    void DeleteNode(TZoVTNode *Node) { m_model->DeleteNode(Node); }
    void Clear() { m_model->Clear(); }
    TZoVTNode *GetFirst() { return m_model->GetFirst(); }
    TZoVTNode *GetNext(TZoVTNode *Node) { return m_model->GetNext(Node); }
    TZoVTNode *FocusedNode() const;
    int FocusedColumn() const;
    void SetFocusedNode(TZoVTNode *Node);
    std::vector<TZoVTNode *> SelectedNodes() const;
    void SetSelected(TZoVTNode *Node, bool Value);
    bool Expanded(TZoVTNode *Node) const;
    void SetExpanded(TZoVTNode *Node, bool Value);
    void SetMultiline(TZoVTNode *Node, bool Value);
    void ScrollIntoView(TZoVTNode *Node, bool Center);
    //! A rebuild: see the unit's note.
    void BeginUpdate();
    void EndUpdate();

    //! The selected rows' visible cells, as the chosen formats.
    void CopyToClipBoard();
    //! Text of the selected rows: tab-separated, comma-separated (CSV) or an
    //! HTML table.
    QString ContentToText(int Format) const;
    void FlushClipboard() {}

    //! The font size at which Text fits Width - 2 (FontSize down to 8).
    static int FitCaptionSize(const QFont &Font, const QString &Text, int FontSize, int Width);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void keyReleaseEvent(QKeyEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void drawRow(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    struct TSavedState
    {
        QSet<QString> Expanded, Selected;
        QString Focused;
        bool Valid = false;
    };
    TSavedState SaveState();
    void RestoreState(const TSavedState &State);
    static bool IsNavigationKey(int Key);
    void NotifyFocus(TZoVTNode *Node, int Column);

    TZoVirtualTreeModel *m_model;       // Owned (child).
    TZoVTHeader *m_header;              // Owned by the view.
    TZoVirtualTreeDelegate *m_delegate; // Owned (child).
    bool m_drawGlobalFocusRect = false;
    bool m_autoSort = false;
    bool m_sortOnClick = false;
    int m_sortColumn = -1;
    TZoVTSortDirection m_sortDirection = sdAscending;
    int m_clipboardFormats = (1 << cfPlainText) | (1 << cfHTML) | (1 << cfUnicodeText);
    int m_updateCount = 0;
    TSavedState m_saved;
    bool m_pendingFocusChange = false;
    int m_navigationKeyHeld = 0;
    QString m_captionText;
    bool m_captionEnabled = false;
    int m_captionFontSize = 0;
    int m_defaultNodeHeight = 0;
    std::vector<int> m_hiddenWidths; // Last width of each column, hidden or not.
    std::vector<std::pair<int, bool>> m_pendingColumns; // (column, visible) added during an update
};

// ---------------------------------------------------------------------------
// The column registry: every column the program's lists can show, by id.

struct TZoVTreeColumnInfoRec
{
    int Id = 0;
    QString CaptionKey;
    int Width = 0;
    int Alignment = 0; //!< 0 left, 1 right, 2 centre
    QString Caption;   //!< the translated caption, filled on first use
};

class TZoVTreeColumnInfo final
{
public:
    explicit TZoVTreeColumnInfo(const TZoVTreeColumnInfoRec &Rec) : Rec(Rec) {}
    TZoVTreeColumnInfoRec Rec;
};

//! An id with this bit makes its column hidden.
inline constexpr int ZoVTColumnHidden = 0x40000000;

class TZoVTreeColumns final
{
public:
    TZoVTreeColumns(const TZoVTreeColumnInfoRec *Defs, int Count);

    //! Adds a column per id (inside one header update); with Clear, removes
    //! the tree's columns first. An unknown id fails; the columns added
    //! before it stay.
    void CreateColumns(TZoVirtualTree *Tree, const std::vector<int> &Ids, bool Clear);
    const TZoVTreeColumnInfo *Find(int Id) const;
    int Count() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TZoVTreeColumnInfo>> m_items;
};

// ---------------------------------------------------------------------------
// Header layouts in the settings store: under Section, "ColumnCount",
// "SortColumn" (-1 none), "SortDirection" (0 ascending, 1 descending), then
// per column index i "i_Tag", "i_Width", "i_Pos", "i_Visible" ("1"/"0").
// A layout is restored only onto a header with the same number of columns.

void ZoVTSaveColumns(const TZoVirtualTree *Tree, QloIniStore &Ini, const QString &Section);
void ZoVTLoadColumns(TZoVirtualTree *Tree, const QloIniStore &Ini, const QString &Section);
//! The same under the settings key Path.
void ZoVTSaveColumns(const TZoVirtualTree *Tree, const QString &Path, const QString &Section);
void ZoVTLoadColumns(TZoVirtualTree *Tree, const QString &Path, const QString &Section);

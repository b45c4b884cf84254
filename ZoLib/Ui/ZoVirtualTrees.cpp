/*
 * A tree model that is filled lazily, and the Qt tree view built around it. TZoVirtualTreeModel
 * owns TZoVTNode objects through unique_ptr child lists. It calls the Events callbacks for
 * children, node setup, text, images, colours and heights only when Qt first asks about a node.
 * BeginUpdate and EndUpdate turn any number of changes into one model reset. TZoVirtualTree joins
 * the model, a TZoVTHeader and a delegate. It sorts on header clicks, tracks selection and focus,
 * exports to the clipboard, and after an update restores expansion, selection and focus by node
 * keys. Free functions save and load column layouts in an ini store.
 */
#include "ZoVirtualTrees.h"

#include "QloIniStore.h"
#include "ZoClasses.h"
#include "ZoLocalization.h"
#include "ZoUiColors.h"
#include "ZoUiExceptions.h"
#include "ZoSlabPool.h"
#include "ZoUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cxxabi.h>
#include <numeric>
#include <typeinfo>
#include <unordered_set>

namespace {

QString ClassName(const std::exception &E)
{
    int status = 0;
    const char *mangled = typeid(E).name();
    // __cxa_demangle allocates the readable name with malloc. When it fails, the mangled name is
    // used instead.
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && name ? name : mangled);
    // name is null when demangling failed, and std::free on a null pointer does nothing.
    std::free(name);
    return result;
}

QString NodeIndexText(const TZoVTNode *Node)
{
    // A null node reads "<empty>" in exception descriptions.
    return Node ? QString::number(Node->Index) : QStringLiteral("<empty>");
}

} // namespace

// ---------------------------------------------------------------------------
// Node memory

namespace {

// A list of 100,000 rows makes and frees 100,000 nodes at each rebuild. The
// system allocator keeps small freed blocks apart and later merges them all
// in one sweep, which costs more the more there are; nodes kept on a free
// list of the thread, carved from blocks that are never given back, are
// reused at once. The address sanitizer sees every node on its own instead.
constexpr bool PoolNodes = ZoSlabPooling;

// A free list of node-sized slots for one thread. Take pops a slot and carves a whole new slab
// when the list is empty; Give pushes a slot back. Memory is never returned to the system.
class TNodePool
{
public:
    void *Take()
    {
        if (m_free.empty())
            Grow();
        void *node = m_free.back();
        m_free.pop_back();
        return node;
    }
    void Give(void *Node) { m_free.push_back(Node); }

private:
    // sizeof(TZoVTNode) rounded up to a multiple of max_align_t's alignment, so every slot in a
    // slab stays suitably aligned. For example, a size of 100 with alignment 16 gives 112.
    static constexpr std::size_t Slot = (sizeof(TZoVTNode) + alignof(std::max_align_t) - 1)
                                        / alignof(std::max_align_t) * alignof(std::max_align_t);
    // Integer division: any tail of the slab smaller than one slot is left unused.
    static constexpr std::size_t SlotsPerBlock = ZoSlabBlockSize / Slot;

    void Grow()
    {
        // Blocks that may lie on huge pages (see ZoSlabPool.h).
        auto *block = static_cast<std::byte *>(ZoTakeSlabBlock());
        // Room for every node there is, so that giving one back (in a
        // delete, which must not throw) never grows the list.
        m_carved += SlotsPerBlock;
        m_free.reserve(m_carved);
        // Slots are pushed in reverse, so back() yields the slab's lowest address first and nodes
        // taken one after another lie in ascending order.
        for (std::size_t i = SlotsPerBlock; i-- > 0;)
            Give(block + i * Slot);
    }

    // The free nodes' addresses, apart from the nodes: taking one needs no
    // read of the node before, so a list of 100,000 nodes made in a row
    // doesn't wait on each in turn.
    std::vector<void *> m_free;
    // Every slot ever carved on this thread; the reserve in Grow keeps the free list's capacity at
    // least this large.
    std::size_t m_carved = 0;
};

// Made once per thread and never freed: a node may outlive any order of
// destruction at exit.
TNodePool &NodePool()
{
    // Each thread gets its own pool, created on first use. Take and Give therefore touch only the
    // calling thread's list.
    thread_local TNodePool *pool = new TNodePool;
    return *pool;
}

} // namespace

void *TZoVTNode::operator new(std::size_t Size)
{
    // Allocations of a different size, such as a class derived from TZoVTNode, go to the global
    // allocator, as do all nodes when PoolNodes is false.
    if (!PoolNodes || Size != sizeof(TZoVTNode))
        return ::operator new(Size);
    return NodePool().Take();
}

void TZoVTNode::operator delete(void *Node, std::size_t Size) noexcept
{
    if (!Node)
        return;
    // The same test as in operator new, so each block goes back to where it came from.
    if (!PoolNodes || Size != sizeof(TZoVTNode))
        ::operator delete(Node);
    else
        NodePool().Give(Node);
}

// ---------------------------------------------------------------------------
// Model

TZoVirtualTreeModel::TZoVirtualTreeModel(QObject *Parent) : QAbstractItemModel(Parent)
{
    // The root starts initialized and with its children known, so OnInitNode and OnInitChildren
    // are never called for it. Its rows come only from SetRootNodeCount, AddChild and InsertChild.
    m_root.States = vsInitialized | vsHasChildren | vsChildrenKnown;
}

TZoVirtualTreeModel::~TZoVirtualTreeModel() = default;

int TZoVirtualTreeModel::AddColumn(const TColumn &Column)
{
    const int n = ColumnCount();
    // During an update no column signals are sent; the reset at the final EndUpdate covers the
    // change.
    if (!Updating())
        beginInsertColumns(QModelIndex(), n, n);
    m_columns.push_back(Column);
    if (!Updating())
        endInsertColumns();
    return n;
}

void TZoVirtualTreeModel::ClearColumns()
{
    if (m_columns.empty())
        return;
    if (!Updating())
        beginRemoveColumns(QModelIndex(), 0, ColumnCount() - 1);
    m_columns.clear();
    if (!Updating())
        endRemoveColumns();
}

void TZoVirtualTreeModel::SetColumnText(int Index, const QString &Text)
{
    // at() throws std::out_of_range for a bad Index before any signal is sent.
    m_columns.at(size_t(Index)).Text = Text;
    Q_EMIT headerDataChanged(Qt::Horizontal, Index, Index);
}

// Index caches each node's row in its parent. After any insert, erase or move it must be rewritten
// from the first row that changed, since IndexOf and GetNext rely on it.
void TZoVirtualTreeModel::Renumber(TZoVTNode *Parent, size_t From) const
{
    for (size_t i = From; i < Parent->Children.size(); ++i)
        Parent->Children[i]->Index = int(i);
}

void TZoVirtualTreeModel::SetRootNodeCount(int Count, const std::function<void(TZoVTNode *Node)> &Init)
{
    // A negative Count is treated as 0. Shrinking removes nodes from the end, together with
    // everything below them.
    Count = qMax(Count, 0);
    const int old = RootNodeCount();
    if (Count == old)
        return;
    if (Count > old) {
        if (!Updating())
            beginInsertRows(QModelIndex(), old, Count - 1);
        m_root.Children.reserve(size_t(Count));
        for (int i = old; i < Count; ++i) {
            std::unique_ptr<TZoVTNode> node = NewNode();
            node->Parent = &m_root;
            node->Index = i;
            // Init runs on each new node before the node is added to the list.
            if (Init)
                Init(node.get());
            m_root.Children.push_back(std::move(node));
        }
        if (!Updating())
            endInsertRows();
    } else {
        if (!Updating())
            beginRemoveRows(QModelIndex(), Count, old - 1);
        m_root.Children.resize(size_t(Count));
        if (!Updating())
            endRemoveRows();
    }
}

std::unique_ptr<TZoVTNode> TZoVirtualTreeModel::NewNode() const
{
    // Spare nodes come from Clear of a flat list; without any, a new node is allocated.
    if (m_spareNodes.empty())
        return std::make_unique<TZoVTNode>();
    std::unique_ptr<TZoVTNode> node = std::move(m_spareNodes.back());
    m_spareNodes.pop_back();
    *node = TZoVTNode(); // as made: the old node's children go too
    return node;
}

TZoVTNode *TZoVirtualTreeModel::AddChild(TZoVTNode *Parent, std::any Data)
{
    TZoVTNode *parent = Parent ? Parent : &m_root;
    // Children reported through OnInitChildren are made first, so the new node is appended after
    // them and not overwritten by a later MakeChildren.
    MakeChildren(parent);
    return InsertChild(parent, int(parent->Children.size()), std::move(Data));
}

TZoVTNode *TZoVirtualTreeModel::InsertChild(TZoVTNode *Parent, int Row, std::any Data)
{
    TZoVTNode *parent = Parent ? Parent : &m_root;
    MakeChildren(parent);
    // The row is clamped into the existing rows. Example: Row 99 with 3 children inserts at 3,
    // that is, appends.
    const int row = qBound(0, Row, int(parent->Children.size()));
    const bool notify = !Updating();
    if (notify)
        beginInsertRows(IndexOf(parent), row, row);
    // m_nested records that some node below the root has children; Clear then frees instead of
    // keeping spares.
    if (parent != &m_root)
        m_nested = true;
    std::unique_ptr<TZoVTNode> node = NewNode();
    node->Parent = parent;
    node->Data = std::move(Data);
    TZoVTNode *result = node.get();
    parent->Children.insert(parent->Children.begin() + row, std::move(node));
    Renumber(parent, size_t(row));
    // The parent now reports children and never asks OnInitChildren again.
    parent->States |= vsHasChildren | vsChildrenKnown;
    if (notify)
        endInsertRows();
    return result;
}

void TZoVirtualTreeModel::MoveNode(TZoVTNode *Node, int Row)
{
    if (!Node || Node == &m_root)
        return;
    TZoVTNode *parent = Node->Parent;
    auto &children = parent->Children;
    const int from = Node->Index;
    // The target row is clamped to the last existing row. Example: moving row 1 to row 3 sends
    // destination 4 to beginMoveRows.
    const int to = qBound(0, Row, int(children.size()) - 1);
    if (from == to)
        return;
    // Qt names the place before the move: past the row when moving down.
    const bool notify = !Updating();
    if (notify) {
        const QModelIndex p = IndexOf(parent);
        beginMoveRows(p, from, from, p, to > from ? to + 1 : to);
    }
    std::unique_ptr<TZoVTNode> node = std::move(children[size_t(from)]);
    children.erase(children.begin() + from);
    children.insert(children.begin() + to, std::move(node));
    // Only rows from the lower of the two positions changed their index.
    Renumber(parent, size_t(qMin(from, to)));
    if (notify)
        endMoveRows();
}

void TZoVirtualTreeModel::NodeChanged(TZoVTNode *Node)
{
    // No signal is sent during an update or for a tree without columns. Otherwise the change spans
    // column 0 to the last column.
    if (!Node || Node == &m_root || Updating() || m_columns.empty())
        return;
    Q_EMIT dataChanged(IndexOf(Node, 0), IndexOf(Node, ColumnCount() - 1));
}

void TZoVirtualTreeModel::DeleteNode(TZoVTNode *Node)
{
    if (!Node || Node == &m_root)
        return;
    TZoVTNode *parent = Node->Parent;
    const int row = Node->Index;
    // m_multilineCount must match the multiline nodes still in the tree, so the whole subtree is
    // counted out before it is destroyed.
    std::function<void(TZoVTNode *)> forget = [&](TZoVTNode *N) {
        if (N->States & vsMultiline)
            --m_multilineCount;
        for (auto &c : N->Children)
            forget(c.get());
    };
    forget(Node);
    if (!Updating())
        beginRemoveRows(IndexOf(parent), row, row);
    // Erasing the unique_ptr destroys the node and its subtree, so any pointer to them becomes
    // invalid.
    parent->Children.erase(parent->Children.begin() + row);
    Renumber(parent, size_t(row));
    if (!Updating())
        endRemoveRows();
}

void TZoVirtualTreeModel::Clear()
{
    if (!Updating())
        beginResetModel();
    // The top nodes of a flat list are kept for the next ones unless more
    // are kept already: never more than the longest list had. A tree's
    // would take their branches along, which are better freed in order.
    if (m_nested)
        m_spareNodes.clear();
    else if (m_root.Children.size() > m_spareNodes.size())
        m_spareNodes.swap(m_root.Children);
    // After the swap, Children holds the old spares, which are freed here; otherwise the rows
    // themselves are freed.
    m_root.Children.clear();
    m_multilineCount = 0;
    // The sort's scratch space goes with the rows it was sized for.
    m_sortKeys = decltype(m_sortKeys)();
    m_sortText = QString();
    m_sortOrder = decltype(m_sortOrder)();
    m_sortNodes = decltype(m_sortNodes)();
    if (!Updating())
        endResetModel();
}

void TZoVirtualTreeModel::MakeChildren(TZoVTNode *Node) const
{
    // Runs once per node. The flag is set before the callback, so a callback that asks about this
    // node again does not recurse.
    if (Node->States & vsChildrenKnown)
        return;
    Node->States |= vsChildrenKnown;
    if (!(Node->States & vsHasChildren) || !Events.OnInitChildren)
        return;
    int count = 0;
    // An exception from the callback is reported and count stays 0, so the node ends up with no
    // children. A negative count also makes none.
    ZoUiGuard([&] { count = Events.OnInitChildren(Node); });
    if (count > 0 && Node != &m_root)
        m_nested = true;
    Node->Children.reserve(size_t(qMax(count, 0)));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TZoVTNode> child = NewNode();
        child->Parent = Node;
        child->Index = i;
        Node->Children.push_back(std::move(child));
    }
}

int TZoVirtualTreeModel::ChildCount(TZoVTNode *Node)
{
    // The node is initialized first, so OnInitNode can set vsHasChildren before MakeChildren reads
    // it.
    TZoVTNode *n = Init(Node ? Node : &m_root);
    MakeChildren(n);
    return int(n->Children.size());
}

void TZoVirtualTreeModel::SetHasChildren(TZoVTNode *Node, bool Value)
{
    // This only matters before the children are known; after MakeChildren it no longer changes
    // them.
    if (Value)
        Node->States |= vsHasChildren;
    else
        Node->States &= ~vsHasChildren;
}

TZoVTNode *TZoVirtualTreeModel::Init(TZoVTNode *Node) const
{
    if (Node && !(Node->States & vsInitialized)) {
        // The flag is set before the callback. A callback that throws is reported, and the node
        // still counts as initialized.
        Node->States |= vsInitialized;
        if (Events.OnInitNode)
            ZoUiGuard([&] { Events.OnInitNode(Node); });
    }
    return Node;
}

TZoVTNode *TZoVirtualTreeModel::GetFirst()
{
    return ChildCount(&m_root) > 0 ? Init(m_root.Children.front().get()) : nullptr;
}

TZoVTNode *TZoVirtualTreeModel::GetNext(TZoVTNode *Node)
{
    if (!Node)
        return nullptr;
    // Walks in preorder and makes children on the way, so walking to the end makes every node of
    // the tree. Example: for A(A1, A2), B the order is A, A1, A2, B, then null.
    if (ChildCount(Node) > 0)
        return Init(Node->Children.front().get());
    // Without children, the next sibling is taken; failing that, the walk climbs to the nearest
    // ancestor that has a next sibling.
    while (Node && Node != &m_root) {
        TZoVTNode *parent = Node->Parent;
        if (size_t(Node->Index) + 1 < parent->Children.size())
            return Init(parent->Children[size_t(Node->Index) + 1].get());
        Node = parent;
    }
    return nullptr;
}

void TZoVirtualTreeModel::ForEachMade(const std::function<void(TZoVTNode *)> &Visit)
{
    // Preorder over nodes that already exist: no callback runs and no children are made. Adding or
    // removing children during the walk would invalidate the loop's iterators.
    std::function<void(TZoVTNode *)> walk = [&](TZoVTNode *Parent) {
        for (auto &c : Parent->Children) {
            Visit(c.get());
            walk(c.get());
        }
    };
    walk(&m_root);
}

void TZoVirtualTreeModel::SetMultiline(TZoVTNode *Node, bool Value)
{
    const bool was = Node->States & vsMultiline;
    if (was == Value)
        return;
    if (Value) {
        Node->States |= vsMultiline;
        ++m_multilineCount;
    } else {
        // Turning multiline off also drops the measured height, so turning it on again measures
        // anew.
        Node->States &= ~(vsMultiline | vsHeightMeasured);
        --m_multilineCount;
    }
    const QModelIndex i = IndexOf(Node);
    if (i.isValid())
        Q_EMIT dataChanged(i, i.siblingAtColumn(qMax(ColumnCount() - 1, 0)), {Qt::SizeHintRole});
}

void TZoVirtualTreeModel::RemeasureNode(TZoVTNode *Node)
{
    // With the flag cleared, the next SizeHintRole query calls OnMeasureItem again.
    Node->States &= ~vsHeightMeasured;
    const QModelIndex i = IndexOf(Node);
    if (i.isValid())
        Q_EMIT dataChanged(i, i.siblingAtColumn(qMax(ColumnCount() - 1, 0)), {Qt::SizeHintRole});
}

void TZoVirtualTreeModel::SetMeasureWidth(int Width)
{
    m_measureWidth = Width;
}

int TZoVirtualTreeModel::MeasuredHeight(TZoVTNode *Node) const
{
    // A height is kept per measuring width: a new viewport width measures again, the same width
    // reuses NodeHeight.
    if (!(Node->States & vsHeightMeasured) || Node->MeasuredWidth != m_measureWidth) {
        // The callback starts from the previous height, so one that leaves height alone keeps it.
        int height = Node->NodeHeight;
        if (Events.OnMeasureItem)
            ZoUiGuard([&] { Events.OnMeasureItem(Node, m_measureWidth, height); });
        Node->NodeHeight = height;
        Node->MeasuredWidth = m_measureWidth;
        Node->States |= vsHeightMeasured;
    }
    return Node->NodeHeight;
}

QModelIndex TZoVirtualTreeModel::IndexOf(TZoVTNode *Node, int Column) const
{
    // The root maps to the invalid index, which Qt uses for the top level; the row comes from the
    // cached Index.
    if (!Node || Node == &m_root)
        return QModelIndex();
    return createIndex(Node->Index, Column, Node);
}

TZoVTNode *TZoVirtualTreeModel::NodeAt(const QModelIndex &Index)
{
    return Index.isValid() ? static_cast<TZoVTNode *>(Index.internalPointer()) : nullptr;
}

TZoVTNode *TZoVirtualTreeModel::NodeOrRoot(const QModelIndex &Index) const
{
    return Index.isValid() ? static_cast<TZoVTNode *>(Index.internalPointer()) : &m_root;
}

QModelIndex TZoVirtualTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    // Only column 0 has children, and columns past the model's count give no index.
    if (Row < 0 || Column < 0 || Column >= ColumnCount() || (Parent.isValid() && Parent.column() != 0))
        return QModelIndex();
    TZoVTNode *parent = NodeOrRoot(Parent);
    // Asking for a row may call OnInitChildren for the parent.
    MakeChildren(parent);
    if (size_t(Row) >= parent->Children.size())
        return QModelIndex();
    return createIndex(Row, Column, parent->Children[size_t(Row)].get());
}

QModelIndex TZoVirtualTreeModel::parent(const QModelIndex &Child) const
{
    const TZoVTNode *node = NodeAt(Child);
    if (!node || node->Parent == &m_root)
        return QModelIndex();
    // The parent index always points at column 0, as Qt's tree views expect.
    return createIndex(node->Parent->Index, 0, node->Parent);
}

int TZoVirtualTreeModel::rowCount(const QModelIndex &Parent) const
{
    if (Parent.isValid() && Parent.column() != 0)
        return 0;
    // Init before MakeChildren lets OnInitNode decide whether the node has children.
    TZoVTNode *parent = Init(NodeOrRoot(Parent));
    MakeChildren(parent);
    return int(parent->Children.size());
}

int TZoVirtualTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount();
}

bool TZoVirtualTreeModel::hasChildren(const QModelIndex &Parent) const
{
    if (Parent.isValid() && Parent.column() != 0)
        return false;
    const TZoVTNode *parent = Init(NodeOrRoot(Parent));
    // Before its children are made, vsHasChildren alone answers, so the view can show an expander
    // without calling OnInitChildren. If OnInitChildren later returns 0, the expander disappears
    // on expanding.
    if (parent->States & vsChildrenKnown)
        return !parent->Children.empty();
    return parent->States & vsHasChildren;
}

QString TZoVirtualTreeModel::GuardedText(TZoVTNode *Node, int Column, int TextType) const
{
    QString text;
    if (!Events.OnGetText)
        return text;
    try {
        Events.OnGetText(Node, Column, TextType, text);
    } catch (const std::exception &e) {
        const QString info = QStringLiteral("OnGetText(Node index %1, Column %2, Text type %3)")
                                 .arg(NodeIndexText(Node)).arg(Column).arg(TextType);
        bool handled = false;
        // Ex_OnDangerException may mark the exception as handled. The cell then shows a
        // description of the exception instead of the exception being reported.
        if (Events.Ex_OnDangerException)
            ZoUiGuard([&] { Events.Ex_OnDangerException(e, info, handled); });
        if (handled)
            return QStringLiteral("Exception: %1, Class: %2, AddInfo: %3").arg(ZoExceptionMessage(e), ClassName(e), info);
        ZoUiReportException(std::current_exception());
        return QString();
    } catch (...) {
        ZoUiReportException(std::current_exception());
        return QString();
    }
    return text;
}

int TZoVirtualTreeModel::GuardedImage(TZoVTNode *Node, int Kind, int Column) const
{
    int index = -1;
    if (!Events.OnGetImageIndex)
        return index;
    try {
        Events.OnGetImageIndex(Node, Kind, Column, index);
    } catch (const std::exception &e) {
        // The text query's wording, as the list's handlers know it.
        const QString info = QStringLiteral("OnGetText(Node index %1, Column %2, Kind %3)")
                                 .arg(NodeIndexText(Node)).arg(Column).arg(Kind);
        bool handled = false;
        if (Events.Ex_OnDangerException)
            ZoUiGuard([&] { Events.Ex_OnDangerException(e, info, handled); });
        if (!handled)
            ZoUiReportException(std::current_exception());
        // Whether handled or not, a failing image query gives -1, which means no image.
        return -1;
    } catch (...) {
        ZoUiReportException(std::current_exception());
        return -1;
    }
    return index;
}

QString TZoVirtualTreeModel::Text(TZoVTNode *Node, int Column, int TextType) const
{
    return GuardedText(Init(Node), Column, TextType);
}

QVariant TZoVirtualTreeModel::data(const QModelIndex &Index, int Role) const
{
    // Every role sees a node that has been through OnInitNode.
    TZoVTNode *node = Init(NodeAt(Index));
    if (!node)
        return QVariant();
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        return GuardedText(node, column, ttNormal);
    case Qt::ToolTipRole: {
        if (!HintFromCellText)
            return QVariant();
        const QString hint = GuardedText(node, column, ttHint);
        // A hint made only of one blank counts as no hint.
        if (hint.isEmpty() || hint == QLatin1String(" "))
            return QVariant();
        return hint;
    }
    case Qt::DecorationRole: {
        const int i = GuardedImage(node, ikNormal, column);
        // An image index outside Images shows no image.
        return i >= 0 && size_t(i) < Images.size() ? QVariant(Images[size_t(i)]) : QVariant();
    }
    case Qt::FontRole:
    case Qt::ForegroundRole: {
        if (!Events.OnPaintText)
            return QVariant();
        // OnPaintText gets a copy of BaseFont and an invalid colour. It runs once for the font
        // role and again for the foreground role, and only changed values are returned, so
        // untouched cells keep the view's own font and colour.
        QFont font = BaseFont;
        QColor color;
        ZoUiGuard([&] { Events.OnPaintText(node, column, font, color); });
        if (Role == Qt::FontRole)
            return font == BaseFont ? QVariant() : QVariant(font);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::BackgroundRole: {
        if (!Events.OnBeforeItemErase)
            return QVariant();
        QColor color;
        ZoUiGuard([&] { Events.OnBeforeItemErase(node, color); });
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Column(column).Alignment | Qt::AlignVCenter);
    case Qt::CheckStateRole:
        return node->Checkable && column == 0 ? QVariant(node->CheckState) : QVariant();
    case Qt::SizeHintRole:
        // Only multiline rows give a size. Width -1 leaves the width to the delegate.
        if (node->States & vsMultiline)
            return QSize(-1, MeasuredHeight(node));
        return QVariant();
    default:
        return QVariant();
    }
}

bool TZoVirtualTreeModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    TZoVTNode *node = NodeAt(Index);
    // Only the check state of checkable nodes can be edited.
    if (!node || Role != Qt::CheckStateRole || !node->Checkable)
        return false;
    node->CheckState = Value.value<Qt::CheckState>();
    // The view is notified before OnChecked runs, so the callback sees the new state already
    // painted.
    Q_EMIT dataChanged(Index, Index, {Qt::CheckStateRole});
    if (Events.OnChecked)
        ZoUiGuard([&] { Events.OnChecked(node); });
    return true;
}

QVariant TZoVirtualTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount())
        return QVariant();
    const TColumn &c = Column(Section);
    switch (Role) {
    case Qt::DisplayRole:
        return c.Text;
    case Qt::ToolTipRole:
        return c.Hint.isEmpty() ? QVariant() : QVariant(c.Hint);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.Alignment | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TZoVirtualTreeModel::flags(const QModelIndex &Index) const
{
    const TZoVTNode *node = NodeAt(Index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->Checkable && Index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    // ItemNeverHasChildren is set only once the children are known to be none; an unmade node
    // never claims it.
    if (node->Children.empty() && (node->States & vsChildrenKnown))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

void TZoVirtualTreeModel::SortChildren(TZoVTNode *Parent, int Column, bool Descending)
{
    auto &children = Parent->Children;
    if (children.size() > 1) {
        std::vector<size_t> &order = m_sortOrder;
        order.resize(children.size());
        // order starts as 0, 1, ..., n-1 and ends as the old rows in their new sequence.
        std::iota(order.begin(), order.end(), size_t(0));
        if (Events.OnCompareNodes) {
            // stable_sort keeps nodes that compare equal in their old order in both directions.
            std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
                const int c = Events.OnCompareNodes(Init(children[A].get()), Init(children[B].get()), Column);
                return Descending ? c > 0 : c < 0;
            });
        } else {
            // Each text fetched and folded once, into one buffer; its first
            // four characters also go into the key itself, which settles most
            // comparisons without reading the buffer. The buffers stay with
            // the model, and ties are broken by the old place instead of a
            // merge buffer: big lists sort without fresh memory each time.
            QString &folded = m_sortText;
            folded.resize(0);
            std::vector<TSortKey> &keys = m_sortKeys;
            keys.resize(children.size());
            for (size_t i = 0; i < children.size(); ++i) {
                const QString text = GuardedText(Init(children[i].get()), Column, ttNormal);
                const qsizetype offset = folded.size();
                // Characters are folded one by one unless the text holds surrogate pairs, which
                // must be folded as whole code points.
                if (std::any_of(text.begin(), text.end(), [](QChar C) { return C.isSurrogate(); }))
                    folded += text.toCaseFolded();
                else
                    for (QChar c : text)
                        folded += c.toCaseFolded();
                const QStringView key = QStringView(folded).sliced(offset);
                quint64 prefix = 0;
                // The first four UTF-16 units of the folded text are packed high unit first and
                // padded with zeros. Example: "ab" gives 0x0061006200000000, so comparing prefixes
                // orders texts like their first four units.
                for (qsizetype k = 0; k < 4; ++k)
                    prefix = (prefix << 16) | (k < key.size() ? key[k].unicode() : 0u);
                keys[i] = {prefix, offset, key.size(), i};
            }
            const QStringView all(folded);
            std::sort(keys.begin(), keys.end(), [&](const TSortKey &A, const TSortKey &B) {
                int c = A.Prefix < B.Prefix ? -1 : A.Prefix > B.Prefix ? 1 : 0;
                // Equal prefixes fall back to comparing the whole folded texts.
                if (c == 0)
                    c = all.sliced(A.Offset, A.Length).compare(all.sliced(B.Offset, B.Length));
                if (c == 0)
                    return A.Node < B.Node;
                return Descending ? c > 0 : c < 0;
            });
            for (size_t i = 0; i < keys.size(); ++i)
                order[i] = keys[i].Node;
        }
        // Only a finished order is applied: a comparison that throws leaves
        // the list as it was.
        std::vector<std::unique_ptr<TZoVTNode>> &sorted = m_sortNodes;
        sorted.clear();
        sorted.reserve(children.size());
        // Nodes are moved out in the new order, leaving empty pointers in children until the swap.
        for (size_t i : order)
            sorted.push_back(std::move(children[i]));
        children.swap(sorted);
        // clear keeps the vector's capacity in m_sortNodes for the next sort.
        sorted.clear();
        Renumber(Parent, 0);
    }
    for (auto &c : children) {
        // Only branches whose children are already made are sorted; unmade branches are left
        // alone.
        if (c->States & vsChildrenKnown)
            SortChildren(c.get(), Column, Descending);
    }
}

void TZoVirtualTreeModel::SortTree(int Column, TZoVTSortDirection Direction)
{
    // A column outside the model is ignored.
    if (Column < 0 || Column >= ColumnCount())
        return;
    ChangeLayout([&] { SortChildren(&m_root, Column, Direction == sdDescending); });
}

void TZoVirtualTreeModel::ReorderChildren(TZoVTNode *Parent, const std::vector<int> &Order)
{
    TZoVTNode *parent = Parent ? Parent : &m_root;
    auto &children = parent->Children;
    // Order must list every old row exactly once, and Order[i] is the old row placed at i.
    // Example: {2, 0, 1} puts old row 2 first. A wrong size, a row out of range or a repeated row
    // changes nothing.
    if (Order.size() != children.size())
        return;
    std::vector<bool> seen(Order.size(), false);
    for (int row : Order) {
        if (row < 0 || size_t(row) >= seen.size() || seen[size_t(row)])
            return;
        seen[size_t(row)] = true;
    }
    ChangeLayout([&] {
        std::vector<std::unique_ptr<TZoVTNode>> &ordered = m_sortNodes;
        ordered.clear();
        ordered.reserve(children.size());
        for (int row : Order)
            ordered.push_back(std::move(children[size_t(row)]));
        children.swap(ordered);
        ordered.clear();
        Renumber(parent, 0);
    });
}

void TZoVirtualTreeModel::ChangeLayout(const std::function<void()> &Change)
{
    // During an update nothing is signalled; the final reset covers the change.
    if (Updating()) {
        Change();
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<std::pair<TZoVTNode *, int>> nodes;
    nodes.reserve(size_t(persistent.size()));
    // Persistent indexes are recorded as node and column, since moved nodes keep their identity
    // while their rows change.
    for (const QModelIndex &i : persistent)
        nodes.emplace_back(NodeAt(i), i.column());
    try {
        Change();
    } catch (...) {
        // The about-to-be-changed signal is paired with layoutChanged before the exception goes
        // on.
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        throw;
    }
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const auto &[node, column] : nodes)
        moved.push_back(IndexOf(node, column));
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TZoVirtualTreeModel::sort(int Column, Qt::SortOrder Order)
{
    // Qt's sort entry point: exceptions are reported instead of reaching the view.
    ZoUiGuard([&] { SortTree(Column, Order == Qt::DescendingOrder ? sdDescending : sdAscending); });
}

void TZoVirtualTreeModel::BeginUpdate()
{
    // Nested calls are counted. Only the outermost pair begins and ends the model reset.
    if (m_updateCount++ == 0)
        beginResetModel();
}

void TZoVirtualTreeModel::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored.
    if (m_updateCount > 0 && --m_updateCount == 0)
        endResetModel();
}

// ---------------------------------------------------------------------------
// Header and delegate

TZoVTHeader::TZoVTHeader(QWidget *Parent) : QHeaderView(Qt::Horizontal, Parent) {}

void TZoVTHeader::SetFixedHeight(int Height)
{
    // A positive height fixes the header's height; updateGeometry makes the view lay it out again.
    m_height = Height;
    updateGeometry();
}

QSize TZoVTHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // With every section hidden Qt's hint has no height at all.
    const int fallback = m_height > 0 ? m_height : fontMetrics().height() + 6;
    if (m_height > 0 || s.height() <= 0)
        s.setHeight(fallback);
    return s;
}

TZoVirtualTreeDelegate::TZoVirtualTreeDelegate(TZoVirtualTree *Tree) : QStyledItemDelegate(Tree), m_tree(Tree) {}

void TZoVirtualTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    ZoUiGuard([&] {
        QStyleOptionViewItem opt = Option;
        initStyleOption(&opt, Index);
        // The colours are overridden in this item's copy of the palette only. The unfocused
        // selection colour applies only while the tree lacks focus.
        if (m_tree->Ex_HighlightedTextColor.isValid()) {
            opt.palette.setColor(QPalette::Active, QPalette::HighlightedText, m_tree->Ex_HighlightedTextColor);
            opt.palette.setColor(QPalette::Inactive, QPalette::HighlightedText, m_tree->Ex_HighlightedTextColor);
        }
        if (m_tree->UnfocusedSelectionColor.isValid() && !m_tree->hasFocus()) {
            opt.palette.setColor(QPalette::Active, QPalette::Highlight, m_tree->UnfocusedSelectionColor);
            opt.palette.setColor(QPalette::Inactive, QPalette::Highlight, m_tree->UnfocusedSelectionColor);
        }
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        if (!m_tree->Ex_OnCustomDrawTextArea) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, widget);
            return;
        }
        const QString text = opt.text;
        opt.text.clear();
        // With a custom text area, the item is drawn without its text: background, selection, icon
        // and check box only.
        style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, widget);
        // The text rectangle is narrowed by the style's focus-frame margin plus one pixel on each
        // side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
        bool drawText = true;
        // The painter is saved and restored around the callback, so its pen, font or clip settings
        // do not affect the text drawn afterwards.
        Painter->save();
        m_tree->Ex_OnCustomDrawTextArea(Painter, TZoVirtualTreeModel::NodeAt(Index), Index.column(), textRect, drawText);
        Painter->restore();
        // The callback may clear drawText to suppress the text. Otherwise the text is elided to
        // the rectangle's width and drawn in the selected or normal colour.
        if (drawText) {
            const QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
            Painter->setFont(opt.font);
            const QString elided = opt.fontMetrics.elidedText(text, opt.textElideMode, textRect.width());
            style->drawItemText(Painter, textRect, int(opt.displayAlignment), opt.palette, true, elided, role);
        }
    });
}

QSize TZoVirtualTreeDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const QVariant measured = Index.data(Qt::SizeHintRole);
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    // A measured multiline height replaces the style's height. Otherwise DefaultNodeHeight is only
    // a lower bound.
    if (measured.isValid())
        s.setHeight(measured.toSize().height());
    else if (m_tree->DefaultNodeHeight() > 0)
        s.setHeight(qMax(s.height(), m_tree->DefaultNodeHeight()));
    return s;
}

// ---------------------------------------------------------------------------
// View

TZoVirtualTree::TZoVirtualTree(QWidget *Parent)
    : QTreeView(Parent), m_model(new TZoVirtualTreeModel(this)), m_header(new TZoVTHeader(this)),
      m_delegate(new TZoVirtualTreeDelegate(this))
{
    // The header is set before the model, so setModel hands the model to this header as well.
    setHeader(m_header);
    m_header->setSectionsMovable(true);
    m_header->setStretchLastSection(false);
    m_header->setSectionsClickable(true);
    m_header->setFirstSectionMovable(true);
    m_header->setMinimumSectionSize(10);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Rows share one height until a multiline node appears; see SetMultiline.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // BaseFont lets the FontRole handling in data() tell a changed font from the view's own.
    m_model->BaseFont = font();
    // Section clicks are routed to HeaderClick as left-button clicks.
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int Column) {
        HeaderClick(Column, Qt::LeftButton);
    });
}

TZoVirtualTree::~TZoVirtualTree() = default;

void TZoVirtualTree::SetEx_DrawGlobalFocusRect(bool Value)
{
    m_drawGlobalFocusRect = Value;
    viewport()->update();
}

void TZoVirtualTree::SetupDefaults(bool AutoSort)
{
    m_sortOnClick = true;
    m_autoSort = AutoSort;
    m_header->setSortIndicatorShown(true);
    // Section -1 shows no indicator until a column is chosen.
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
}

void TZoVirtualTree::SetListStyle()
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetEx_DrawGlobalFocusRect(true);
}

void TZoVirtualTree::SetListStyleMulti()
{
    SetListStyle();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TZoVirtualTree::ApplyFont(const QFont &Font, int Flags)
{
    setFont(Font);
    m_model->BaseFont = Font;
    // Example: a font height of 15 gives t = 16, a header of max(18, 17) + 3 = 21 and a row height
    // of max(16, 17) = 17.
    const int t = QFontMetrics(Font).height() + 1;
    m_header->SetFixedHeight(qMax(t + 2, 17) + 3);
    m_defaultNodeHeight = qMax(t, 17);
    // Bit value 2 of Flags turns on the root decoration, and bit value 1 shows the header.
    setRootIsDecorated(Flags & 2);
    setItemsExpandable(true);
    setAutoScroll(false); // focus moves do not scroll on their own
    setHeaderHidden(!(Flags & 1));
    // Measured heights are dropped because they were taken with the old font.
    m_model->ForEachMade([](TZoVTNode *N) { N->States &= ~vsHeightMeasured; });
    scheduleDelayedItemsLayout();
}

void TZoVirtualTree::SetSelectionColors()
{
    QPalette p = palette();
    // Both the active and inactive groups get the same colours, so the selection looks the same
    // whether or not the window is active.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Highlight, ZoColor(0xE4B59E));
        p.setColor(g, QPalette::HighlightedText, ZoColor(clWindowText));
    }
    setPalette(p);
    Ex_HighlightedTextColor = ZoColor(clWindowText);
    UnfocusedSelectionColor = ZoColor(clBtnFace);
    Ex_HighlightedFrameColor = ZoColor(0xA56D53);
    Ex_UseSolidHighlightedFrame = true;
}

void TZoVirtualTree::UseCellTextAsHint()
{
    m_model->HintFromCellText = true;
}

void TZoVirtualTree::RemeasureNode(TZoVTNode *Node)
{
    m_model->RemeasureNode(Node);
}

int TZoVirtualTree::FindColumnByTag(int Tag, int NotFound) const
{
    for (int i = 0; i < ColumnCount(); ++i) {
        if (ColumnTag(i) == Tag)
            return i;
    }
    return NotFound;
}

void TZoVirtualTree::SetColumnVisible(int Index, bool Visible)
{
    if (Index < 0 || Index >= ColumnCount() || ColumnVisible(Index) == Visible)
        return;
    // m_hiddenWidths has one slot per column; new slots start at 0.
    m_hiddenWidths.resize(size_t(ColumnCount()), 0);
    // Qt reports a hidden section with size 0, so the width is taken before hiding and put back on
    // showing.
    if (!Visible)
        m_hiddenWidths[size_t(Index)] = m_header->sectionSize(Index);
    m_header->setSectionHidden(Index, !Visible);
    if (Visible && m_hiddenWidths[size_t(Index)] > 0)
        m_header->resizeSection(Index, m_hiddenWidths[size_t(Index)]);
}

bool TZoVirtualTree::ColumnVisible(int Index) const
{
    return !m_header->isSectionHidden(Index);
}

int TZoVirtualTree::ColumnWidth(int Index) const
{
    // A hidden column reports the width it will get when shown, so saved layouts keep it.
    if (!ColumnVisible(Index) && size_t(Index) < m_hiddenWidths.size() && m_hiddenWidths[size_t(Index)] > 0)
        return m_hiddenWidths[size_t(Index)];
    return m_header->sectionSize(Index);
}

void TZoVirtualTree::SetColumnWidth(int Index, int Width)
{
    if (ColumnVisible(Index)) {
        m_header->resizeSection(Index, Width);
    } else {
        // A hidden column only stores the width, to apply when it is shown again.
        m_hiddenWidths.resize(size_t(ColumnCount()), 0);
        m_hiddenWidths[size_t(Index)] = Width;
    }
}

int TZoVirtualTree::FitCaptionSize(const QFont &Font, const QString &Text, int FontSize, int Width)
{
    QFont f = Font;
    int size = FontSize;
    for (;;) {
        f.setPointSize(size);
        // The point size drops by one until the text fits Width minus 2 or the size reaches 8.
        // Example: starting at 14 with a text that first fits at 11 gives 11. A FontSize of 8 or
        // less is returned as it is.
        if (size <= 8 || QFontMetrics(f).horizontalAdvance(Text) <= Width - 2)
            return size;
        --size;
    }
}

void TZoVirtualTree::Ex_EnableBackgroundCaption(const QString &Text, int FontSize)
{
    ZoAssertValue(FontSize >= 8, QStringLiteral("Ex_EnableBackgroundCaption: font size below 8"), FontSize);
    m_captionText = Text;
    m_captionFontSize = FontSize;
    m_captionEnabled = true;
    viewport()->update();
}

void TZoVirtualTree::Ex_DisableBackgroundCaption()
{
    m_captionEnabled = false;
    viewport()->update();
}

int TZoVirtualTree::AddColumn(const QString &Text, int Width, Qt::Alignment Alignment, int Tag, const QString &Hint,
                              bool Visible)
{
    const int i = m_model->AddColumn({Text, Hint, Alignment, Tag});
    m_hiddenWidths.resize(size_t(ColumnCount()), 0);
    // The width is stored for every column, visible or not, so the header can be sized when an
    // update ends.
    m_hiddenWidths[size_t(i)] = Width;
    if (m_model->Updating()) {
        // The header learns of the column when the update ends.
        m_pendingColumns.emplace_back(i, Visible);
    } else {
        m_header->resizeSection(i, Width);
        m_header->setSectionHidden(i, !Visible);
    }
    return i;
}

void TZoVirtualTree::ClearColumns()
{
    m_model->ClearColumns();
    m_hiddenWidths.clear();
    m_pendingColumns.clear();
    // The sort column is reset because its index no longer refers to any column.
    m_sortColumn = -1;
}

void TZoVirtualTree::SetSort(int Column, TZoVTSortDirection Direction)
{
    // A column past the last one, or below -1, becomes -1, which means no sort.
    m_sortColumn = Column < ColumnCount() ? qMax(Column, -1) : -1;
    m_sortDirection = Direction;
    if (m_header->isSortIndicatorShown())
        m_header->setSortIndicator(m_sortColumn, Direction == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (m_autoSort && m_sortColumn >= 0)
        SortTree(m_sortColumn, m_sortDirection);
}

void TZoVirtualTree::SortTree(int Column, TZoVTSortDirection Direction)
{
    ZoUiGuard([&] { m_model->SortTree(Column, Direction); });
}

void TZoVirtualTree::HeaderClick(int Column, Qt::MouseButton Button)
{
    if (Button != Qt::LeftButton || !m_sortOnClick || !m_header->isSortIndicatorShown())
        return;
    // Clicking the sorted column again reverses the direction; clicking another column starts
    // ascending.
    if (Column == m_sortColumn)
        m_sortDirection = m_sortDirection == sdDescending ? sdAscending : sdDescending;
    else
        m_sortDirection = sdAscending;
    m_sortColumn = Column;
    m_header->setSortIndicator(m_sortColumn, m_sortDirection == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // A failing comparison keeps the order; the click itself is not an error.
    try {
        m_model->SortTree(m_sortColumn, m_sortDirection);
    } catch (...) {
    }
}

TZoVTNode *TZoVirtualTree::FocusedNode() const
{
    return TZoVirtualTreeModel::NodeAt(currentIndex());
}

int TZoVirtualTree::FocusedColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

void TZoVirtualTree::SetFocusedNode(TZoVTNode *Node)
{
    setCurrentIndex(m_model->IndexOf(Node));
}

std::vector<TZoVTNode *> TZoVirtualTree::SelectedNodes() const
{
    std::vector<TZoVTNode *> nodes;
    if (!selectionModel() || !selectionModel()->hasSelection())
        return nodes;
    std::unordered_set<const TZoVTNode *> selected;
    // selectedRows() lists only rows selected in every column, one index each.
    for (const QModelIndex &i : selectionModel()->selectedRows())
        selected.insert(TZoVirtualTreeModel::NodeAt(i));
    // In tree order, in one walk.
    m_model->ForEachMade([&](TZoVTNode *N) {
        if (selected.count(N))
            nodes.push_back(N);
    });
    return nodes;
}

void TZoVirtualTree::SetSelected(TZoVTNode *Node, bool Value)
{
    selectionModel()->select(m_model->IndexOf(Node),
                             (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

bool TZoVirtualTree::Expanded(TZoVTNode *Node) const
{
    return isExpanded(m_model->IndexOf(Node));
}

void TZoVirtualTree::SetExpanded(TZoVTNode *Node, bool Value)
{
    setExpanded(m_model->IndexOf(Node), Value);
}

void TZoVirtualTree::SetMultiline(TZoVTNode *Node, bool Value)
{
    // The width is set before the flag, so the first measurement uses the current viewport width.
    m_model->SetMeasureWidth(viewport()->width());
    m_model->SetMultiline(Node, Value);
    // Rows of one height are laid out without asking each row.
    setUniformRowHeights(!m_model->HasMultiline());
}

void TZoVirtualTree::ScrollIntoView(TZoVTNode *Node, bool Center)
{
    scrollTo(m_model->IndexOf(Node), Center ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

namespace {

//! A node key as text of its own kind, so keys can be looked up in a set.
QString KeyText(const QVariant &Key)
{
    // The type id keeps keys of different types apart, so an int 5 and the string "5" give
    // different texts.
    return QString::number(Key.metaType().id()) + QLatin1Char(':') + Key.toString();
}

} // namespace

TZoVirtualTree::TSavedState TZoVirtualTree::SaveState()
{
    TSavedState s;
    const auto &key = m_model->Events.OnGetNodeKey;
    // Without OnGetNodeKey nothing is saved, and RestoreState will ignore the result.
    if (!key)
        return s;
    s.Valid = true;
    ZoUiGuard([&] {
        m_model->ForEachMade([&](TZoVTNode *N) {
            // Only nodes that already exist are checked. An expanded node always exists, since the
            // view asked for its rows.
            if (isExpanded(m_model->IndexOf(N)))
                s.Expanded.insert(KeyText(key(N)));
        });
        for (TZoVTNode *n : SelectedNodes())
            s.Selected.insert(KeyText(key(n)));
        if (TZoVTNode *f = FocusedNode())
            s.Focused = KeyText(key(f));
    });
    return s;
}

void TZoVirtualTree::RestoreState(const TSavedState &State)
{
    if (!State.Valid)
        return;
    const auto &key = m_model->Events.OnGetNodeKey;
    ZoUiGuard([&] {
        // Expanding makes children, so walk again while rows still open.
        for (int pass = 0; !State.Expanded.isEmpty() && pass < 64; ++pass) {
            std::vector<TZoVTNode *> open;
            m_model->ForEachMade([&](TZoVTNode *N) {
                // Nodes are initialized before their key is read, so OnGetNodeKey sees them set
                // up.
                if (!Expanded(N) && State.Expanded.contains(KeyText(key(m_model->Init(N)))))
                    open.push_back(N);
            });
            if (open.empty())
                break;
            for (TZoVTNode *n : open)
                SetExpanded(n, true);
        }
        TZoVTNode *focused = nullptr;
        QItemSelection selection;
        if (!State.Focused.isEmpty() || !State.Selected.isEmpty())
            m_model->ForEachMade([&](TZoVTNode *N) {
                const QString k = KeyText(key(m_model->Init(N)));
                if (!State.Focused.isEmpty() && k == State.Focused)
                    focused = N;
                if (State.Selected.contains(k))
                    selection.select(m_model->IndexOf(N), m_model->IndexOf(N));
            });
        if (focused)
            selectionModel()->setCurrentIndex(m_model->IndexOf(focused), QItemSelectionModel::NoUpdate);
        // ClearAndSelect replaces the whole selection; an empty selection clears it.
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

void TZoVirtualTree::BeginUpdate()
{
    // State is saved only at the outermost call, before the model reset throws away the view's
    // expansion and selection.
    if (m_updateCount++ == 0)
        m_saved = SaveState();
    m_model->BeginUpdate();
}

void TZoVirtualTree::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    // The model's reset ends first, so the header knows the new columns before their widths and
    // visibility are applied.
    m_model->EndUpdate();
    if (--m_updateCount > 0)
        return;
    for (const auto &[column, visible] : m_pendingColumns) {
        // Columns cleared during the update are skipped.
        if (column >= ColumnCount())
            continue;
        m_header->resizeSection(column, m_hiddenWidths[size_t(column)]);
        m_header->setSectionHidden(column, !visible);
    }
    m_pendingColumns.clear();
    // The tree is sorted before the state is restored; restoring finds nodes by key, so their new
    // rows do not matter.
    if (m_autoSort && m_sortColumn >= 0)
        SortTree(m_sortColumn, m_sortDirection);
    RestoreState(m_saved);
    m_saved = TSavedState();
}

QString TZoVirtualTree::ContentToText(int Format) const
{
    std::vector<int> columns;
    // Columns are taken in visual order, and hidden ones are left out.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (ColumnVisible(logical))
            columns.push_back(logical);
    }
    const auto cell = [this](TZoVTNode *N, int C) { return m_model->Text(N, C); };
    QString out;
    // Only selected rows are exported, in tree order.
    const std::vector<TZoVTNode *> rows = SelectedNodes();
    if (Format == cfHTML) {
        out = QStringLiteral("<table>\n");
        for (TZoVTNode *n : rows) {
            out += QStringLiteral("<tr>");
            for (int c : columns)
                out += QStringLiteral("<td>") + cell(n, c).toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>\n");
        }
        return out + QStringLiteral("</table>\n");
    }
    for (TZoVTNode *n : rows) {
        QStringList cells;
        for (int c : columns) {
            QString t = cell(n, c);
            if (Format == cfCSV && (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))))
                t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            cells << t;
        }
        out += cells.join(Format == cfCSV ? QLatin1Char(',') : QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void TZoVirtualTree::CopyToClipBoard()
{
    auto *mime = new QMimeData;
    // m_clipboardFormats is a bit set indexed by the cf values. The plain, Unicode and OEM bits
    // all give the same text entry.
    if (m_clipboardFormats & ((1 << cfPlainText) | (1 << cfUnicodeText) | (1 << cfOEMText)))
        mime->setText(ContentToText(cfPlainText));
    if (m_clipboardFormats & (1 << cfHTML))
        mime->setHtml(ContentToText(cfHTML));
    if (m_clipboardFormats & (1 << cfCSV))
        mime->setData(QStringLiteral("text/csv"), ContentToText(cfCSV).toUtf8());
    // The clipboard takes ownership of mime.
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool TZoVirtualTree::IsNavigationKey(int Key)
{
    return Key == Qt::Key_Up || Key == Qt::Key_Down || Key == Qt::Key_PageUp || Key == Qt::Key_PageDown;
}

void TZoVirtualTree::NotifyFocus(TZoVTNode *Node, int Column)
{
    if (m_model->Events.OnFocusChanged)
        ZoUiGuard([&] { m_model->Events.OnFocusChanged(Node, Column); });
}

void TZoVirtualTree::keyPressEvent(QKeyEvent *Event)
{
    // Remembers which navigation key is down, so currentChanged can hold back focus notices while
    // it is held.
    if (IsNavigationKey(Event->key()))
        m_navigationKeyHeld = Event->key();
    QTreeView::keyPressEvent(Event);
}

void TZoVirtualTree::keyReleaseEvent(QKeyEvent *Event)
{
    // Auto-repeated key releases are ignored, so a held key keeps the notice pending until it is
    // really released.
    if (IsNavigationKey(Event->key()) && !Event->isAutoRepeat()) {
        m_navigationKeyHeld = 0;
        if (Ex_DelayedFocus && m_pendingFocusChange && FocusedNode()) {
            // Cleared first: a second key-up without a move repeats nothing.
            m_pendingFocusChange = false;
            // The delayed notice always names column 0.
            NotifyFocus(FocusedNode(), 0);
        }
    }
    QTreeView::keyReleaseEvent(Event);
}

void TZoVirtualTree::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTreeView::currentChanged(Current, Previous);
    // An index rebuilt for the same node and column is not a focus change.
    if (TZoVirtualTreeModel::NodeAt(Current) == TZoVirtualTreeModel::NodeAt(Previous) && Current.column() == Previous.column())
        return;
    // With Ex_DelayedFocus, moves made while a navigation key is held are reported once, on
    // release.
    if (Ex_DelayedFocus && m_navigationKeyHeld) {
        m_pendingFocusChange = true;
        return;
    }
    NotifyFocus(TZoVirtualTreeModel::NodeAt(Current), Current.column());
}

void TZoVirtualTree::mouseDoubleClickEvent(QMouseEvent *Event)
{
    QTreeView::mouseDoubleClickEvent(Event);
    const QModelIndex i = indexAt(Event->position().toPoint());
    if (m_model->Events.OnDblClick)
        ZoUiGuard([&] { m_model->Events.OnDblClick(TZoVirtualTreeModel::NodeAt(i), i.isValid() ? i.column() : -1); });
}

void TZoVirtualTree::drawRow(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    ZoUiGuard([&] {
        QTreeView::drawRow(Painter, Option, Index);
        // The frame is drawn only on the current row, only while the tree has focus and selects
        // whole rows.
        if (!m_drawGlobalFocusRect || !hasFocus() || selectionBehavior() != QAbstractItemView::SelectRows ||
            Index.row() != currentIndex().row() || Index.parent() != currentIndex().parent())
            return;
        // The rectangle is shrunk by one pixel so its right and bottom edges stay inside the row.
        const QRect r = Option.rect.adjusted(0, 0, -1, -1);
        Painter->save();
        // Without Ex_HighlightedFrameColor, the frame uses the highlight colour darkened by half.
        QColor frame = Ex_HighlightedFrameColor.isValid() ? Ex_HighlightedFrameColor : palette().color(QPalette::Highlight).darker(150);
        QPen pen(frame, 1, Ex_UseSolidHighlightedFrame ? Qt::SolidLine : Qt::DotLine);
        Painter->setPen(pen);
        Painter->setBrush(Qt::NoBrush);
        Painter->drawRect(r);
        Painter->restore();
    });
}

void TZoVirtualTree::paintEvent(QPaintEvent *Event)
{
    if (m_captionEnabled && !m_captionText.isEmpty()) {
        // The caption is painted on the viewport first, and the tree is drawn over it.
        ZoUiGuard([&] {
            QPainter p(viewport());
            const QRect client = viewport()->rect();
            QFont f = font();
            f.setPointSize(FitCaptionSize(font(), m_captionText, m_captionFontSize, client.width()));
            p.setFont(f);
            p.setPen(ZoColor(0xE4B59E));
            // A caption that still does not fit at the smallest size is cut off with an ellipsis.
            const QString text = QFontMetrics(f).elidedText(m_captionText, Qt::ElideRight, client.width() - 2);
            p.drawText(client, Qt::AlignCenter, text);
        });
    }
    QTreeView::paintEvent(Event);
}

void TZoVirtualTree::resizeEvent(QResizeEvent *Event)
{
    QTreeView::resizeEvent(Event);
    if (m_model->HasMultiline()) {
        // Wrapped rows are measured again for the new width, once each.
        m_model->SetMeasureWidth(viewport()->width());
        scheduleDelayedItemsLayout();
    }
}

// ---------------------------------------------------------------------------
// Column registry

TZoVTreeColumns::TZoVTreeColumns(const TZoVTreeColumnInfoRec *Defs, int Count)
{
    // Each record is copied into its own TZoVTreeColumnInfo; a Count of zero or less makes none.
    m_items.reserve(size_t(qMax(Count, 0)));
    for (int i = 0; i < Count; ++i)
        m_items.push_back(std::make_unique<TZoVTreeColumnInfo>(Defs[i]));
}

const TZoVTreeColumnInfo *TZoVTreeColumns::Find(int Id) const
{
    // Linear search that returns the first record with this Id.
    for (const auto &item : m_items) {
        if (item->Rec.Id == Id)
            return item.get();
    }
    return nullptr;
}

void TZoVTreeColumns::CreateColumns(TZoVirtualTree *Tree, const std::vector<int> &Ids, bool Clear)
{
    if (Clear)
        Tree->ClearColumns();
    for (int id : Ids) {
        // The hidden bit only picks the column's visibility; the record is looked up without it.
        const int defId = id & ~ZoVTColumnHidden;
        auto *info = const_cast<TZoVTreeColumnInfo *>(Find(defId));
        ZoAssertValue(info != nullptr, QStringLiteral("TZoVTreeColumns.CreateColumns: unknown column id"), id);
        TZoVTreeColumnInfoRec &rec = info->Rec;
        // No key, no caption: a lookup of "" would give the missing-key marker.
        if (rec.Caption.isEmpty() && !rec.CaptionKey.isEmpty())
            rec.Caption = ZoLocStr(rec.CaptionKey);
        // Alignment 1 is right, 2 is centred, and any other value is left.
        const Qt::Alignment align = rec.Alignment == 1 ? Qt::AlignRight : rec.Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
        // The caption also serves as the column's hint, and the definition's id becomes the
        // column's tag.
        Tree->AddColumn(rec.Caption, rec.Width, align, defId, rec.Caption, !(id & ZoVTColumnHidden));
    }
}

// ---------------------------------------------------------------------------
// Layouts

void ZoVTSaveColumns(const TZoVirtualTree *Tree, QloIniStore &Ini, const QString &Section)
{
    const int count = Tree->ColumnCount();
    Ini.WriteInteger(Section, QStringLiteral("ColumnCount"), count);
    Ini.WriteInteger(Section, QStringLiteral("SortColumn"), Tree->SortColumn());
    Ini.WriteInteger(Section, QStringLiteral("SortDirection"), Tree->SortDirection());
    for (int i = 0; i < count; ++i) {
        // Per-column keys are the column index plus "_", for example "0_Width".
        const QString p = QString::number(i) + QLatin1Char('_');
        Ini.WriteInteger(Section, p + QStringLiteral("Tag"), Tree->ColumnTag(i));
        Ini.WriteInteger(Section, p + QStringLiteral("Width"), Tree->ColumnWidth(i));
        // The position saved is the column's visual place, so user reordering survives a reload.
        Ini.WriteInteger(Section, p + QStringLiteral("Pos"), Tree->Header()->visualIndex(i));
        Ini.WriteBool(Section, p + QStringLiteral("Visible"), Tree->ColumnVisible(i));
    }
}

void ZoVTLoadColumns(TZoVirtualTree *Tree, const QloIniStore &Ini, const QString &Section)
{
    const int count = Tree->ColumnCount();
    // A missing or different column count means the saved layout does not fit, and nothing is
    // changed.
    if (Ini.ReadInteger(Section, QStringLiteral("ColumnCount"), -1) != count)
        return;
    Tree->Header()->setStretchLastSection(false);
    std::vector<std::pair<int, int>> places; // (stored position, column)
    for (int i = 0; i < count; ++i) {
        const QString p = QString::number(i) + QLatin1Char('_');
        const int tag = Ini.ReadInteger(Section, p + QStringLiteral("Tag"), 0);
        int column = -1;
        bool zeroSeen = false;
        // Columns are matched by tag, not by index. Two columns tagged 0 make the load throw once
        // the search has passed both.
        for (int c = 0; c < count; ++c) {
            if (Tree->ColumnTag(c) == 0) {
                if (zeroSeen)
                    throw EZoException(QStringLiteral("To be able to restore columns properly assign column[..].tag with uniquq values!"));
                zeroSeen = true;
            }
            if (Tree->ColumnTag(c) == tag) {
                column = c;
                break;
            }
        }
        if (column < 0)
            continue;
        // Widths are at least 10 pixels, and a missing width keeps the current one.
        Tree->SetColumnWidth(column, qMax(Ini.ReadInteger(Section, p + QStringLiteral("Width"), Tree->ColumnWidth(column)), 10));
        Tree->SetColumnVisible(column, Ini.ReadBool(Section, p + QStringLiteral("Visible"), true));
        // A missing position defaults to the column's index and is clamped into 0 to count-1.
        places.emplace_back(qBound(0, Ini.ReadInteger(Section, p + QStringLiteral("Pos"), column), count - 1), column);
    }
    // Placed in ascending order of stored position: placing them in index
    // order would shift columns already placed.
    std::stable_sort(places.begin(), places.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    QHeaderView *header = Tree->Header();
    for (const auto &[pos, column] : places)
        header->moveSection(header->visualIndex(column), pos);
    // The sort column is clamped into -1 to count-1. A stored direction of 1 is descending, and
    // anything else ascending.
    const int sortColumn = qBound(-1, Ini.ReadInteger(Section, QStringLiteral("SortColumn"), Tree->SortColumn()), count - 1);
    const int direction = Ini.ReadInteger(Section, QStringLiteral("SortDirection"), 0) == 1 ? sdDescending : sdAscending;
    Tree->SetSort(sortColumn, TZoVTSortDirection(direction));
}

void ZoVTSaveColumns(const TZoVirtualTree *Tree, const QString &Path, const QString &Section)
{
    QloIniStore ini(Path);
    ZoVTSaveColumns(Tree, ini, Section);
}

void ZoVTLoadColumns(TZoVirtualTree *Tree, const QString &Path, const QString &Section)
{
    const QloIniStore ini(Path);
    ZoVTLoadColumns(Tree, ini, Section);
}

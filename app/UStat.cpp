/*
 * Lists the tags of a journal query, each with its post count, in a virtual tree. Each root node's
 * data is its index into m_rows, and Rebuild fills m_rows with copies of the query's tag
 * statistics. Every tree callback maps a node back to its row through RowOf. SetQuery clears the
 * tree and rows and then calls Timer1Timer, which rebuilds only when NeedsRefresh is set. With
 * AutoRefresh, the same check also runs once a second.
 */
#include "UStat.h"

#include "Jrn_Columns.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "UPosts.h"
#include "ZoLocalization.h"
#include "ZoUiExceptions.h"
#include "ZoVirtualTrees.h"

#include <QVBoxLayout>

namespace {

// These column ids go to JrnColumn and come back from ColumnTag. The text and sort callbacks
// accept only these two ids.
enum { colTag = 39, colPostCount = 40 };

} // namespace

TFrameStat::TFrameStat(QWidget *Parent, bool AutoRefresh)
    : TJrnQueryBaseFr(Parent)
    , m_tree(new TZoVirtualTree(this))
    , m_headerMenu(nullptr)
{
    setObjectName(QStringLiteral("TFrameStat"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_tree);
    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->SetListStyleMulti();
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->SetupDefaults(true);
    m_tree->UseCellTextAsHint();
    for (int i = 0; i < JrnImageCount; ++i)
        m_tree->Model()->Images.push_back(JrnIcon(i));
    TZoVTEvents &ev = m_tree->Events();
    // A node without data gets its own index, which RowOf later reads as its row in m_rows.
    ev.OnInitNode = [](TZoVTNode *Node) {
        if (!Node->Data.has_value())
            Node->Data = Node->Index;
    };
    ev.OnGetText = [this](TZoVTNode *Node, int Column, int, QString &Text) {
        const TJrnQueryStat *row = RowOf(Node);
        if (!row)
            return;
        switch (m_tree->ColumnTag(Column)) {
        // An empty name marks the row of posts without tags, which shows the NO_TAG text instead.
        case colTag: Text = row->Name.isEmpty() ? ZoLocStr(QStringLiteral("NO_TAG")) : row->Name; break;
        case colPostCount: Text = QString::number(row->Total); break;
        default: ZoAssertBadValue(QStringLiteral("TFrameStat: column"), QString::number(m_tree->ColumnTag(Column)));
        }
    };
    ev.OnGetImageIndex = [this](TZoVTNode *Node, int Kind, int Column, int &Index) {
        const TJrnQueryStat *row = RowOf(Node);
        // Only the first column of a named tag gets the tag icon. Overlay requests and the
        // untagged row leave Index as it was.
        if (row && Column == 0 && Kind != ikOverlay && !row->Name.isEmpty())
            Index = jiTag;
    };
    ev.OnPaintText = [this](TZoVTNode *Node, int, QFont &Font, QColor &) {
        // Rows with unread posts are drawn in bold.
        if (const TJrnQueryStat *row = RowOf(Node); row && row->Unread != 0)
            Font.setBold(true);
    };
    ev.OnCompareNodes = [this](TZoVTNode *A, TZoVTNode *B, int Column) {
        const TJrnQueryStat *a = RowOf(A);
        const TJrnQueryStat *b = RowOf(B);
        // A node without a row sorts before one with a row, and two without rows compare equal.
        // For example, a null and b set gives 0 - 1 = -1.
        if (!a || !b)
            return int(a != nullptr) - int(b != nullptr);
        // A negative Column means there is no sort column, so rows sort by name. On the count
        // column, equal totals fall through to the name: two tags with 5 posts each are ordered by
        // name.
        const int id = Column < 0 ? colTag : m_tree->ColumnTag(Column);
        if (id == colPostCount && a->Total != b->Total)
            return a->Total < b->Total ? -1 : 1;
        if (id != colTag && id != colPostCount)
            ZoAssertBadValue(QStringLiteral("TFrameStat: sort column"), QString::number(id));
        return TFramePosts::CompareTextAZ(a->Name, b->Name);
    };
    ev.OnGetNodeKey = [this](TZoVTNode *Node) {
        const TJrnQueryStat *row = RowOf(Node);
        return row ? QVariant(row->Name) : QVariant();
    };
    m_headerMenu = new TJrn_HdrPopupMenu(m_tree);
    if (AutoRefresh) {
        // Checks once a second whether the query has been marked for refresh.
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, [this] { ZoUiGuard([this] { Timer1Timer(); }); });
        m_timer.start();
    }
    ApplyFont();
}

TFrameStat::~TFrameStat()
{
    // Clears the tree and rows and drops the base's query while m_tree still exists.
    SetQuery(nullptr);
}

void TFrameStat::SetMode(int Mode)
{
    // Adds the tag and count columns, sorted ascending by the first. StoreDefaults records this
    // layout for the header menu.
    m_tree->ClearColumns();
    m_mode = Mode;
    ZoAssert(Mode == 0, QStringLiteral("TFrameStat: unknown statistics mode"));
    for (int id : {colTag, colPostCount}) {
        const TJrnColumnInfoRec &c = JrnColumn(id);
        m_tree->AddColumn(JrnColumnCaption(c), c.Width, JrnColumnQtAlignment(c), c.Id);
    }
    m_tree->SetSort(0, sdAscending);
    m_headerMenu->StoreDefaults();
    ApplyFont();
}

void TFrameStat::SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery)
{
    // Nodes and rows are cleared together inside one update, so no node outlives the row it
    // indexes.
    m_tree->BeginUpdate();
    m_tree->Clear();
    m_rows.clear();
    TJrnQueryBaseFr::SetQuery(std::move(NewQuery));
    m_tree->EndUpdate();
    // If the new query is already marked for refresh, the list is built now rather than at the
    // next tick.
    Timer1Timer();
}

void TFrameStat::Timer1Timer()
{
    if (!Query()) {
        // With no query, the tree is cleared only when nodes remain, so an idle timer does not
        // reset it every second.
        if (m_tree->RootNodeCount() > 0) {
            m_tree->BeginUpdate();
            m_tree->Clear();
            m_rows.clear();
            m_tree->EndUpdate();
        }
        return;
    }
    // exchange(false) reads and clears the flag in one step. A refresh marked after that is kept
    // for the next tick.
    if (NeedsRefresh.exchange(false)) {
        Query()->Refresh();
        Rebuild();
    }
}

void TFrameStat::Rebuild()
{
    ZoAssert(m_mode == 0, QStringLiteral("TFrameStat: unknown statistics mode"));
    std::vector<TJrnQueryStat> rows;
    if (Query()) {
        const TJrnQueryStatList tags = Query()->GetTagStats();
        for (int i = 0; i < tags.Count(); ++i)
            rows.push_back(tags.Items(i));
    }
    m_tree->BeginUpdate();
    m_tree->Clear();
    // The nodes go first, then the rows are replaced. SetRootNodeCount then makes one node per
    // row, and OnInitNode sets each node's data to its index.
    m_rows = std::move(rows);
    m_tree->SetRootNodeCount(int(m_rows.size()));
    m_tree->EndUpdate();
}

const TJrnQueryStat *TFrameStat::RowOf(TZoVTNode *Node) const
{
    if (!Node)
        return nullptr;
    // Init runs before the node's data is read, so OnInitNode has already given the node its
    // index.
    m_tree->Model()->Init(Node);
    const int *row = Node->GetData<int>();
    // An index outside m_rows gives null, as does a node without int data. For example, index 5
    // with 3 rows returns null.
    return row && *row >= 0 && size_t(*row) < m_rows.size() ? &m_rows[size_t(*row)] : nullptr;
}

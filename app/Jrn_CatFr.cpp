/*
 * A journal's category page: a tree on the left holds the journal root with Unread, Favorites,
 * Posts (years, months, days), Tags and, after a search, Results, and a stacked pane on the right
 * shows the posts page or the statistics page for the focused category. The tree is virtual:
 * InitNode and ChildCount fill nodes lazily from m_snap, a snapshot of the query's statistics. A
 * one-second timer turns flags set from any thread by QueryChanged into a rebuild, which only
 * repaints when just counts changed and otherwise remakes the nodes, keeping open and focused
 * categories by key. Searches run on the entry and report back through the bridge's signals into
 * m_results.
 */
#include "Jrn_CatFr.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Bridge.h"
#include "Jrn_Db.h"
#include "Jrn_Entry.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_TaskDialog.h"
#include "UPosts.h"
#include "URestoreWizard.h"
#include "USearch.h"
#include "USearchProgress.h"
#include "UStat.h"
#include "ZoLocalization.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUiUtils.h"
#include "ZoVirtualTrees.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <optional>

namespace {

// The busy cursor while a category's query is built.
class TBusyCursor final
{
public:
    // Holds the busy cursor for the object's lifetime; the destructor restores it even when
    // building the query throws.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

QString UnreadSuffix(int Count, int TextType)
{
    // Empty for no unread posts and for scope paths, so a search scope reads without counts; a
    // count of 3 gives " (3)".
    return Count != 0 && TextType != TJrnCatFr::ttScope ? QStringLiteral(" (%1)").arg(Count) : QString();
}

// Statistics rows sorted by key ascending are shown newest first.
int Reversed(const TJrnQueryStatList &List, int Index)
{
    // With 5 rows, index 0 maps to row 4, the largest key, so the latest year, month or day is
    // listed first.
    return List.Count() - 1 - Index;
}

TJrnCatFr::TNodeData FixedNode(quint16 Kind)
{
    // Only Kind is set and the rest keeps its defaults, so a fixed node's key depends on its kind
    // alone and FindNode can locate it from a fresh value.
    TJrnCatFr::TNodeData d;
    d.Kind = Kind;
    return d;
}

} // namespace

TJrnCatFr::TJrnCatFr(QWidget *Parent)
    : TJrnQueryBaseFr(Parent)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_tree(nullptr)
    , m_panDetail(new QStackedWidget(m_splitter))
    , m_emptyDetail(new QWidget(m_panDetail))
    , m_framePosts(new TFramePosts(m_panDetail))
    , m_frameStat(new TFrameStat(m_panDetail, false))
{
    setObjectName(QStringLiteral("TJrnCatFr"));
    SetRegistered(true);
    TZoTBDock *dock = CreateDock();
    m_toolbar = new TZoTBToolbar(dock);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    dock->layout()->addWidget(m_toolbar);
    layout()->addWidget(m_splitter);

    auto *panTree = new QWidget(m_splitter);
    panTree->setObjectName(QStringLiteral("panTree"));
    auto *treeBox = new QVBoxLayout(panTree);
    treeBox->setContentsMargins(0, 0, 0, 0);
    m_tree = new TZoVirtualTree(panTree);
    m_tree->setObjectName(QStringLiteral("CatTree"));
    treeBox->addWidget(m_tree);
    m_panDetail->setObjectName(QStringLiteral("panDetail"));
    m_splitter->setObjectName(QStringLiteral("spDetail"));
    m_splitter->addWidget(panTree);
    m_splitter->addWidget(m_panDetail);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(1, 1);
    m_panDetail->addWidget(m_emptyDetail);
    m_panDetail->addWidget(m_framePosts);
    m_panDetail->addWidget(m_frameStat);
    m_framePosts->setObjectName(QStringLiteral("FramePosts"));
    m_frameStat->setObjectName(QStringLiteral("FrameStat"));

    m_tree->header()->hide();
    m_tree->AddColumn(QString(), 200);
    m_tree->header()->setStretchLastSection(true);
    m_tree->SetListStyle();
    m_tree->UseCellTextAsHint();
    // Every program image goes into the tree's list in order, so the ji indices chosen in
    // OnGetImageIndex pick from it directly.
    for (int i = 0; i < JrnImageCount; ++i)
        m_tree->Model()->Images.push_back(JrnIcon(i));
    TZoVTEvents &ev = m_tree->Events();
    ev.OnInitNode = [this](TZoVTNode *Node) { InitNode(Node); };
    ev.OnInitChildren = [this](TZoVTNode *Node) { return ChildCount(Node); };
    ev.OnGetText = [this](TZoVTNode *Node, int, int TextType, QString &Text) { Text = NodeText(Node, TextType); };
    // Categories with unread posts are drawn bold.
    ev.OnPaintText = [this](TZoVTNode *Node, int, QFont &Font, QColor &) {
        if (UnreadCount(Node) != 0)
            Font.setBold(true);
    };
    // State and overlay images are left alone; tag row 0, the untagged posts, gets no image (-1).
    ev.OnGetImageIndex = [this](TZoVTNode *Node, int Kind, int, int &Index) {
        const TNodeData *d = DataOf(Node);
        if (!d || Kind == ikState || Kind == ikOverlay)
            return;
        switch (d->Kind) {
        case nkTags: Index = jiTags; break;
        case nkPosts:
        case nkYear:
        case nkMonth:
        case nkDay: Index = jiCalendar; break;
        case nkJournal: Index = m_info.KindImageIndex(); break;
        case nkTag: Index = d->Row == 0 ? -1 : jiTag; break;
        case nkUnread: Index = jiNew; break;
        case nkFavorites: Index = jiFavorites; break;
        case nkResults: Index = jiSearchRes; break;
        default: break;
        }
    };
    // Keys let Rebuild and FindNode recognise the same category across rebuilds, when the nodes
    // themselves are new.
    ev.OnGetNodeKey = [this](TZoVTNode *Node) {
        const TNodeData *d = DataOf(Node);
        return d ? NodeKey(*d) : QVariant();
    };
    ev.OnFocusChanged = [this](TZoVTNode *Node, int) { ChooseCategory(Node); };

    NewAction("acSyncNow", jiSyncJ)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NewAction("acSyncStop", jiStop)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    for (const char *name : {"acRead", "acUnread", "acReadAll", "acUnreadAll"})
        NewAction(name);
    NewAction("ACDBGMODIFIED");
    NewAction("ACDBGSETMODIFIED");
    NewAction("acSearch2", jiSearch2)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    NewAction("acRestoreJ");
    connect(Action(QStringLiteral("acSyncNow")), &QAction::triggered, this, [this] { acSyncNowExecute(); });
    connect(Action(QStringLiteral("acSyncStop")), &QAction::triggered, this, [this] { acSyncStopExecute(); });
    // acRead and acReadAll run the same code, as do the two unread actions; the popup only picks
    // which caption fits the focused node.
    connect(Action(QStringLiteral("acRead")), &QAction::triggered, this, [this] { acReadExecute(true); });
    connect(Action(QStringLiteral("acReadAll")), &QAction::triggered, this, [this] { acReadExecute(true); });
    connect(Action(QStringLiteral("acUnread")), &QAction::triggered, this, [this] { acReadExecute(false); });
    connect(Action(QStringLiteral("acUnreadAll")), &QAction::triggered, this, [this] { acReadExecute(false); });
    connect(Action(QStringLiteral("ACDBGMODIFIED")), &QAction::triggered, this, [this] { ACDBGMODIFIEDExecute(); });
    // Rebuilds the tree from fresh statistics without refreshing the query first.
    connect(Action(QStringLiteral("ACDBGSETMODIFIED")), &QAction::triggered, this, [this] { Rebuild(false); });
    connect(Action(QStringLiteral("acSearch2")), &QAction::triggered, this, [this] { acSearch2Execute(); });
    connect(Action(QStringLiteral("acRestoreJ")), &QAction::triggered, this,
            [this] { ZoUiGuard([this] { acRestoreJExecute(); }); });
    m_toolbar->AddAction(Action(QStringLiteral("acSyncNow")));
    m_toolbar->AddAction(Action(QStringLiteral("acSyncStop")));
    m_toolbar->AddSeparator();
    m_toolbar->AddAction(Action(QStringLiteral("acSearch2")));

    m_popup = new TZoTBPopupMenu(m_tree);
    // Rebuilt on each popup: acReadUpdate sets the enabled states first, then the whole-journal
    // kinds get the "all" actions and the others the plain ones.
    m_popup->OnPopup = [this] {
        m_popup->Clear();
        acReadUpdate();
        const TNodeData *d = DataOf(m_tree->FocusedNode());
        const bool whole = d && (d->Kind == nkTags || d->Kind == nkPosts || d->Kind == nkJournal);
        m_popup->AddAction(Action(whole ? QStringLiteral("acReadAll") : QStringLiteral("acRead")));
        m_popup->AddAction(Action(whole ? QStringLiteral("acUnreadAll") : QStringLiteral("acUnread")));
    };

    // Without a bridge the page gets no search progress, completion or cancel signals.
    if (TJrnBridge *bridge = Bridge()) {
        connect(bridge, &TJrnBridge::searchProgress, this,
                [this](int Examined, int Total) { ZoUiGuard([&] { SearchProgress(Examined, Total); }); });
        connect(bridge, &TJrnBridge::searchDone, this,
                [this](quintptr Generation, bool Failed) { ZoUiGuard([&] { SearchDone(Generation, Failed); }); });
        connect(bridge, &TJrnBridge::searchCancel, this, [this] { ZoUiGuard([&] { SearchCancel(); }); });
    }
    // Drags by the user store the new share; moves made by ApplySplitter itself are skipped
    // through m_applyingSplitter, so applying a stored share never rewrites it.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (!m_applyingSplitter)
            JrnSplitterCats.StoreFrom(m_splitter);
    });

    // The timer drives Timer1Timer, which turns flagged query changes into tree updates and keeps
    // the actions' states current.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { ZoUiGuard([this] { Timer1Timer(); }); });
    m_timer.start();
    Localize();
    ApplyFont();
    // The fixed nodes exist before any query; their children count 0 until a query is set.
    BuildFixedNodes();
    ShowEmptyDetail();
}

TJrnCatFr::~TJrnCatFr()
{
    // Stopped first so Timer1Timer cannot run on a page being torn down.
    m_timer.stop();
    // The detail pages' queries, then ours, before our QueryChanged is gone.
    m_framePosts->SetQuery(nullptr);
    m_frameStat->SetQuery(nullptr);
    SetQuery(nullptr);
}

// A negative Image means no icon. The action is owned by and added to the page, and Action finds
// it again by its object name.
QAction *TJrnCatFr::NewAction(const char *Name, int Image)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(Name));
    if (Image >= 0)
        action->setIcon(JrnIcon(Image));
    // Only the visible page's shortcuts are live.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
}

QAction *TJrnCatFr::Action(const QString &Name) const
{
    // Direct children only, so same-named actions of the embedded posts and statistics pages are
    // not found; an unknown name gives null.
    return findChild<QAction *>(Name, Qt::FindDirectChildrenOnly);
}

TLjdbEntry *TJrnCatFr::Entry() const
{
    TLjdbEntry *entry = nullptr;
    // The entry is looked up by runtime id on each call, so a journal removed from the list gives
    // null; a negative id is never looked up.
    if (JrnDb && m_info.RuntimeId >= 0 && JrnDb->FindEntry(m_info.RuntimeId, entry))
        return entry;
    return nullptr;
}

QString TJrnCatFr::GetTitle() const
{
    // Fresh info from the list is preferred over the copy taken at Open; user "a" with description
    // "b" gives "a - b", with no description just "a".
    TLjdbEntryInfo info = m_info;
    if (JrnDb && info.RuntimeId >= 0)
        JrnDb->GetEntryInfo(info.RuntimeId, info);
    return info.Description.isEmpty() ? info.User : info.User + QStringLiteral(" - ") + info.Description;
}

int TJrnCatFr::GetImageIndex() const
{
    return m_info.KindImageIndex();
}

void TJrnCatFr::SetKey(const QString &Text)
{
    // The base stores the key first; while the program closes the open is aborted, and an empty or
    // unknown key throws.
    TJrnQueryBaseFr::SetKey(Text);
    if (JrnAppClosing.load())
        throw EZoAbort();
    TLjdbEntry *entry = nullptr;
    if (!JrnDb || Text.isEmpty() || !JrnDb->FindEntryById(Text, entry))
        throw EJrnException(QStringLiteral("Record ") + Text + QStringLiteral(" not found in the database"));
    Open(*entry->GetJournal(), entry->Info());
}

void TJrnCatFr::Open(TJrnJournal &Journal, const TLjdbEntryInfo &Info)
{
    m_info = Info;
    m_journal = &Journal;
    SetQueryFrom(Journal);
}

void TJrnCatFr::BeforeClose()
{
    // A running search is cancelled and its progress window told it ended before the page goes;
    // then the journal's user data is flushed.
    if (TLjdbEntry *entry = Entry())
        entry->CancelSearch();
    m_searchRunning = false;
    if (m_progress)
        m_progress->SearchDone();
    if (m_journal)
        m_journal->FlushUserData();
}

void TJrnCatFr::Localize()
{
    JrnLocalizeActions(this);
    m_tree->viewport()->update();
}

// Takes the current share as the stored one, skipped while the splitter has no width to measure.
void TJrnCatFr::Rescale(double, double)
{
    if (m_splitter->width() > 0)
        JrnSplitterCats.StoreFrom(m_splitter);
}

void TJrnCatFr::resizeEvent(QResizeEvent *Event)
{
    TJrnQueryBaseFr::resizeEvent(Event);
    // The stored share is applied again on every resize, so the tree keeps its percentage of the
    // width.
    ApplySplitter();
}

void TJrnCatFr::ApplySplitter()
{
    // A splitter with no width cannot take a share; it is applied at the first resize that gives
    // it one.
    if (m_splitter->width() <= 0)
        return;
    m_applyingSplitter = true;
    JrnSplitterCats.ApplyTo(m_splitter);
    m_applyingSplitter = false;
}

// Kind 1 only sets m_marksChanged, which the timer turns into a rebuild without refreshing the
// query; every other kind is handled by the base.
void TJrnCatFr::QueryChanged(TJrnJournalQuery &Query, int Kind)
{
    // Any thread: flags only.
    if (Kind == 1)
        m_marksChanged.store(true);
    else
        TJrnQueryBaseFr::QueryChanged(Query, Kind);
}

// The chosen category and current detail page belonged to the old query, so they are forgotten
// first. A null query empties the snapshot. Otherwise Timer1Timer runs at once so a pending change
// is applied without waiting a tick, the journal root is expanded and Unread is focused, which
// through OnFocusChanged chooses it.
void TJrnCatFr::SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery)
{
    const bool open = NewQuery != nullptr;
    m_chosenKey = QVariant();
    m_current = nullptr;
    TJrnQueryBaseFr::SetQuery(std::move(NewQuery));
    if (!open) {
        m_snap = TSnapshot();
        return;
    }
    Timer1Timer();
    TZoVTNode *unread = FindNode(NodeKey(FixedNode(nkUnread)));
    if (TZoVTNode *root = FindNode(NodeKey(FixedNode(nkJournal))))
        m_tree->SetExpanded(root, true);
    if (unread) {
        m_tree->SetFocusedNode(unread);
        m_tree->SetSelected(unread, true);
    }
}

// ---------------------------------------------------------------------------
// The tree

QVariant TJrnCatFr::NodeKey(const TNodeData &Data)
{
    // Tags are keyed by name with the prefix "7:". Other kinds put Kind in the high 32 bits and a
    // value below: year 1234 gives 1234, month 5 of it 123405, day 7 of that month 12340507; fixed
    // nodes have 0 there.
    if (Data.Kind == nkTag)
        return QVariant(QStringLiteral("7:") + Data.Tag); // by name: rows move when tags come
    qint64 low = 0;
    switch (Data.Kind) {
    case nkYear: low = Data.Value; break;
    case nkMonth: low = qint64(Data.ParentValue) * 100 + Data.Value; break;
    case nkDay: low = qint64(Data.ParentValue) * 100 + Data.Value; break;
    default: break;
    }
    return QVariant((qint64(Data.Kind) << 32) | low);
}

const TJrnCatFr::TNodeData *TJrnCatFr::DataOf(TZoVTNode *Node) const
{
    if (!Node)
        return nullptr;
    // Init makes sure InitNode has filled a lazily made node before its data is read.
    m_tree->Model()->Init(Node);
    return Node->GetData<TNodeData>();
}

std::vector<QVariant> TJrnCatFr::TSnapshot::Shape() const
{
    std::vector<QVariant> shape;
    for (int i = 0; i < Years.Count(); ++i)
        shape.emplace_back(Years.Key(i));
    for (const auto &[year, months] : Months)
        for (int i = 0; i < months.Count(); ++i)
            shape.emplace_back(year * 100 + months.Key(i));
    for (const auto &[month, days] : Days)
        for (int i = 0; i < days.Count(); ++i)
            shape.emplace_back(month * 100 + days.Key(i));
    for (int i = 0; i < Tags.Count(); ++i)
        shape.emplace_back(Tags.Name(i));
    return shape;
}

TJrnCatFr::TSnapshot TJrnCatFr::TakeSnapshot()
{
    // Months are stored by year and days by year*100+month, the keys InitNode and ChildCount look
    // up. With no query the snapshot stays empty.
    TSnapshot s;
    TJrnJournalQuery *query = Query();
    if (!query)
        return s;
    s.Years = query->GetYearStats();
    for (int y = 0; y < s.Years.Count(); ++y) {
        const int year = s.Years.Key(y);
        const TJrnQueryStatList months = query->GetMonthStats(year);
        for (int m = 0; m < months.Count(); ++m) {
            const int month = year * 100 + months.Key(m);
            s.Days[month] = query->GetDayStats(month);
        }
        s.Months[year] = months;
    }
    s.Tags = query->GetTagStats();
    s.Favorites = query->GetFavoriteStat();
    return s;
}

void TJrnCatFr::BuildFixedNodes()
{
    // Clearing drops every node, so callers restore expansion and focus themselves. Results is
    // added again only once a search has created it.
    m_tree->Clear();
    TZoVTNode *root = m_tree->AddChild(nullptr, FixedNode(nkJournal));
    for (quint16 kind : {nkUnread, nkFavorites, nkPosts, nkTags})
        m_tree->AddChild(root, FixedNode(kind));
    if (m_resultsNode)
        m_tree->AddChild(root, FixedNode(nkResults));
}

void TJrnCatFr::InitNode(TZoVTNode *Node)
{
    TZoVirtualTreeModel *model = m_tree->Model();
    // Fixed nodes carry data from AddChild and only need their has-children flag; nodes made
    // lazily under a parent get data derived from the parent's data and their index in m_snap.
    if (TNodeData *d = Node->GetData<TNodeData>()) {
        model->SetHasChildren(Node, d->Kind == nkJournal || d->Kind == nkTags || d->Kind == nkPosts);
        return;
    }
    const TNodeData *parent = Node->Parent ? Node->Parent->GetData<TNodeData>() : nullptr;
    if (!parent)
        ZoAssertBadValue(QStringLiteral("TJrnCatFr: node without a parent kind"), QString());
    TNodeData d;
    switch (parent->Kind) {
    case nkTags:
        d.Kind = nkTag;
        // A tag's row is its index as it stands (tags are not reversed); row 0 is shown as the
        // untagged category.
        d.Row = Node->Index;
        d.Value = d.Row;
        d.Tag = m_snap.Tags.Name(d.Row);
        break;
    case nkPosts:
        d.Kind = nkYear;
        d.Row = Reversed(m_snap.Years, Node->Index);
        d.Value = m_snap.Years.Key(d.Row);
        break;
    case nkYear: {
        d.Kind = nkMonth;
        d.ParentValue = parent->Value;
        const TJrnQueryStatList &months = m_snap.Months[parent->Value];
        d.Row = Reversed(months, Node->Index);
        d.Value = months.Key(d.Row);
        break;
    }
    case nkMonth: {
        d.Kind = nkDay;
        // A day's ParentValue is the combined key: year 1234 and month 5 give 123405, the key of
        // its Days entry.
        d.ParentValue = parent->ParentValue * 100 + parent->Value;
        const TJrnQueryStatList &days = m_snap.Days[d.ParentValue];
        d.Row = Reversed(days, Node->Index);
        d.Value = days.Key(d.Row);
        break;
    }
    default: ZoAssertBadValue(QStringLiteral("TJrnCatFr: unexpected parent kind"), QString::number(parent->Kind));
    }
    // Only years and months expand; days and tags are leaves.
    model->SetHasChildren(Node, d.Kind == nkYear || d.Kind == nkMonth);
    Node->Data = d;
}

int TJrnCatFr::ChildCount(TZoVTNode *Node)
{
    // Counts come from m_snap rather than the live query, so they match the data InitNode reads.
    // The maps' operator[] gives an empty list, and so 0, for a missing key.
    const TNodeData *d = DataOf(Node);
    if (!d || !Query())
        return 0;
    switch (d->Kind) {
    case nkTags: return m_snap.Tags.Count();
    case nkPosts: return m_snap.Years.Count();
    case nkYear: return m_snap.Months[d->Value].Count();
    case nkMonth: return m_snap.Days[d->ParentValue * 100 + d->Value].Count();
    default: return 0;
    }
}

int TJrnCatFr::UnreadCount(TZoVTNode *Node) const
{
    // Being const, it looks months and days up with find and checks Row against the count,
    // returning 0 when the snapshot has no such row.
    const TNodeData *d = DataOf(Node);
    if (!d || !Query())
        return 0;
    switch (d->Kind) {
    case nkYear: return m_snap.Years.Unread(d->Row);
    case nkMonth: {
        const auto it = m_snap.Months.find(d->ParentValue);
        return it != m_snap.Months.end() && d->Row < it->second.Count() ? it->second.Unread(d->Row) : 0;
    }
    case nkDay: {
        const auto it = m_snap.Days.find(d->ParentValue);
        return it != m_snap.Days.end() && d->Row < it->second.Count() ? it->second.Unread(d->Row) : 0;
    }
    case nkTag: return d->Row < m_snap.Tags.Count() ? m_snap.Tags.Unread(d->Row) : 0;
    // Unread shows the years list's total unread count; Favorites its own unread count.
    case nkUnread: return m_snap.Years.TotalUnread();
    case nkFavorites: return m_snap.Favorites.Unread;
    default: return 0;
    }
}

QString TJrnCatFr::NodeText(TZoVTNode *Node, int TextType)
{
    const TNodeData *d = DataOf(Node);
    if (!d)
        return QString();
    const QString suffix = UnreadSuffix(UnreadCount(Node), TextType);
    const QLocale locale;
    switch (d->Kind) {
    case nkTags: return ZoLocStr(QStringLiteral("CAT_TAGS"));
    case nkPosts: return ZoLocStr(QStringLiteral("CAT_POSTS"));
    // The root shows the user name from the info, or the journal's own when the info has none.
    case nkJournal: return m_info.User.isEmpty() && m_journal ? m_journal->User() : m_info.User;
    case nkYear: return QString::number(d->Value) + suffix;
    case nkMonth: {
        // The nominative form: a month on its own, not inside a date.
        QString text = locale.standaloneMonthName(d->Value, QLocale::LongFormat) + suffix;
        if (TextType == ttHint)
            text += QLatin1Char(' ') + QString::number(d->ParentValue) + suffix;
        return text;
    }
    case nkDay:
        // The hint is the full localized date; ParentValue 123405 splits into year 1234 and month
        // 5.
        if (TextType == ttHint)
            return locale.toString(QDate(d->ParentValue / 100, d->ParentValue % 100, d->Value), QLocale::LongFormat)
                   + suffix;
        return QString::number(d->Value) + suffix;
    case nkTag: return (d->Row == 0 ? ZoLocStr(QStringLiteral("NO_TAG")) : d->Tag) + suffix;
    case nkUnread: return ZoLocStr(QStringLiteral("CAT_UNREADIT")) + suffix;
    case nkFavorites: return ZoLocStr(QStringLiteral("CAT_FAVORITES")) + suffix;
    case nkResults: {
        QString text = ZoLocStr(m_searchRunning ? QStringLiteral("CAT_SRCHPRG") : QStringLiteral("CAT_SRCHRES"));
        // The count is left out of scope paths and while a running search has found nothing yet.
        if (TextType != ttScope && !(m_searchRunning && m_results.IsEmpty()))
            text += QStringLiteral(" (%1)").arg(m_results.Count());
        return text;
    }
    default: return QString();
    }
}

TZoVTNode *TJrnCatFr::FindNode(const QVariant &Key)
{
    for (TZoVTNode *n = m_tree->GetFirst(); n; n = m_tree->GetNext(n))
        if (const TNodeData *d = DataOf(n); d && NodeKey(*d) == Key)
            return n;
    return nullptr;
}

void TJrnCatFr::Timer1Timer()
{
    // A full refresh wins and also clears the marks flag, since its rebuild covers them. Each
    // exchange clears a flag in the same step it reads it, so a change flagged during the rebuild
    // waits for the next tick.
    if (Query()) {
        if (NeedsRefresh.exchange(false)) {
            m_marksChanged.store(false);
            Rebuild(true);
        } else if (m_marksChanged.exchange(false)) {
            Rebuild(false);
        }
    }
    acReadUpdate();
    acSyncNowUpdate();
}

void TJrnCatFr::Rebuild(bool RefreshQuery)
{
    if (!Query())
        return;
    if (RefreshQuery)
        Query()->Refresh();
    TSnapshot snap = TakeSnapshot();
    // RootNodeCount() > 0 forces a full build when the tree is empty, even if both shapes are
    // empty.
    const bool sameShape = snap.Shape() == m_snap.Shape() && m_tree->RootNodeCount() > 0;
    m_snap = std::move(snap);
    if (sameShape) {
        // Only counts changed: the same nodes show the new numbers.
        m_tree->viewport()->update();
    } else {
        // Scroll position, expanded keys and the focused key are saved before BuildFixedNodes
        // clears every node.
        const int scroll = m_tree->verticalScrollBar()->value();
        // The open and the focused categories, by key. The nodes below an
        // open one are made only as the walk below asks for them.
        std::vector<QVariant> expanded;
        m_tree->Model()->ForEachMade([&](TZoVTNode *N) {
            if (m_tree->Expanded(N))
                if (const TNodeData *d = DataOf(N))
                    expanded.push_back(NodeKey(*d));
        });
        const TNodeData *focusedData = DataOf(m_tree->FocusedNode());
        const QVariant focused = focusedData ? NodeKey(*focusedData) : QVariant();
        // Tells ChooseCategory that focus changes now come from restoring, not from the user.
        m_rebuilding = true;
        m_tree->BeginUpdate();
        BuildFixedNodes();
        m_tree->EndUpdate();
        TZoVTNode *focus = nullptr;
        for (TZoVTNode *n = m_tree->GetFirst(); n; n = m_tree->GetNext(n)) {
            // Nodes whose keys are not in the saved list are collapsed; the node with the saved
            // focus key is remembered to receive focus.
            const QVariant key = NodeKey(*DataOf(n));
            const bool open = std::find(expanded.begin(), expanded.end(), key) != expanded.end();
            if (m_tree->Expanded(n) != open)
                m_tree->SetExpanded(n, open);
            if (focused.isValid() && key == focused)
                focus = n;
        }
        if (focus && m_tree->FocusedNode() != focus)
            m_tree->SetFocusedNode(focus);
        m_rebuilding = false;
        // Restored after the expansions, which change the scroll range.
        m_tree->verticalScrollBar()->setValue(scroll);
        if (!m_tree->FocusedNode() && m_chosenKey.isValid())
            ChooseCategory(nullptr); // the category is gone
    }
    // The detail page shows the same category and hears the journal's
    // notices itself; the statistics page has no timer of its own here.
    if (m_current == m_frameStat)
        m_frameStat->Timer1Timer();
}

// ---------------------------------------------------------------------------
// Choosing a category

void TJrnCatFr::ShowEmptyDetail()
{
    // The blank page shows when no category is focused; clearing m_chosenKey lets the next choice
    // always load.
    m_panDetail->setCurrentWidget(m_emptyDetail);
    m_current = nullptr;
    m_chosenKey = QVariant();
}

void TJrnCatFr::ChooseCategory(TZoVTNode *Node)
{
    // Called on each focus change. A null node clears the detail except during a rebuild, where
    // focus is lost only briefly. Each kind gets a new query over the journal: Tags shows the
    // statistics page in mode 0 over all posts, every other kind the posts page; the page takes
    // the query and the posts page selects its first post.
    acReadUpdate();
    const TNodeData *d = DataOf(Node);
    if (!d) {
        if (!m_rebuilding)
            ShowEmptyDetail();
        return;
    }
    const QVariant key = NodeKey(*d);
    if (m_rebuilding && key == m_chosenKey)
        return; // the rebuild gave the focus back: the detail page refreshes itself
    // Kinds outside nkTags to nkResults are rejected; this relies on the enum keeping the category
    // kinds in that range.
    if (d->Kind < nkTags || d->Kind > nkResults)
        ZoAssertBadValue(QStringLiteral("TJrnCatFr: category kind"), QString::number(d->Kind));
    TJrnJournal *journal = m_journal;
    std::unique_ptr<TJrnJournalQuery> query;
    TJrnQueryBaseFr *frame = m_framePosts;
    switch (d->Kind) {
    case nkTags:
        frame = m_frameStat;
        m_frameStat->SetMode(0);
        query = std::make_unique<TJrnJournalQuery_All>(journal);
        break;
    case nkPosts:
    case nkJournal: query = std::make_unique<TJrnJournalQuery_All>(journal); break;
    case nkYear: query = std::make_unique<TJrnJournalQuery_Year>(journal, d->Value); break;
    case nkMonth: query = std::make_unique<TJrnJournalQuery_Month>(journal, d->ParentValue * 100 + d->Value); break;
    case nkDay: query = std::make_unique<TJrnJournalQuery_Day>(journal, d->ParentValue * 100 + d->Value); break;
    case nkTag: query = std::make_unique<TJrnJournalQuery_Tag>(journal, d->Tag); break;
    case nkUnread: query = std::make_unique<TJrnJournalQuery_Unread>(journal); break;
    case nkFavorites: query = std::make_unique<TJrnJournalQuery_Favorites>(journal); break;
    // The query takes the current m_results; later hits need a new query, which UpdateResultsNode
    // sets.
    case nkResults: query = std::make_unique<TJrnJournalQuery_SearchResults>(journal, m_results); break;
    default: break;
    }
    const TBusyCursor busy;
    m_current = frame;
    m_chosenKey = key;
    m_panDetail->setCurrentWidget(frame);
    frame->SetQuery(std::move(query));
    if (frame == m_framePosts)
        m_framePosts->SelectFirst();
}

// ---------------------------------------------------------------------------
// Marking read

void TJrnCatFr::acReadExecute(bool Read)
{
    // Marks the focused category's posts: the whole journal for the three top nodes, otherwise the
    // year, year*100+month or (year*100+month)*100+day value (12340507 for day 7 of month 5 of
    // 1234), or the tag name.
    const TNodeData *d = DataOf(m_tree->FocusedNode());
    if (!d || !Query())
        return;
    TJrnJournalQuery &q = *Query();
    switch (d->Kind) {
    case nkTags:
    case nkPosts:
    case nkJournal: q.MarkRead(Read, QVariant(), mpAll); break;
    case nkYear: q.MarkRead(Read, d->Value, mpYear); break;
    case nkMonth: q.MarkRead(Read, d->ParentValue * 100 + d->Value, mpMonth); break;
    case nkDay: q.MarkRead(Read, d->ParentValue * 100 + d->Value, mpDay); break;
    case nkTag: q.MarkRead(Read, d->Tag, mpTag); break;
    case nkUnread:
        // The posts the list shows, not every unread post of the journal.
        if (TJrnJournalQuery *shown = m_framePosts->Query())
            shown->MarkRead(Read, QVariant(), mpAll);
        break;
    case nkFavorites: q.MarkRead(Read, QVariant(), mpFavorite); break;
    default: break;
    }
}

void TJrnCatFr::acReadUpdate()
{
    TZoVTNode *node = m_tree->FocusedNode();
    const TNodeData *d = DataOf(node);
    QAction *read = Action(QStringLiteral("acRead")), *unread = Action(QStringLiteral("acUnread"));
    QAction *readAll = Action(QStringLiteral("acReadAll")), *unreadAll = Action(QStringLiteral("acUnreadAll"));
    if (!d) {
        ZoSetEnabled(false, {read, unread, readAll, unreadAll});
        return;
    }
    // The whole-journal nodes show no count, but their "mark all read" needs
    // the journal's unread posts.
    const bool whole = d->Kind == nkTags || d->Kind == nkPosts || d->Kind == nkJournal;
    const int count = whole ? m_snap.Years.TotalUnread() : UnreadCount(node);
    // Read needs something unread, and unread is enabled only when nothing is unread, so a
    // category with any unread post offers only read; "unread all" is always available.
    read->setEnabled(count != 0);
    readAll->setEnabled(count != 0);
    unreadAll->setEnabled(true);
    unread->setEnabled(count == 0);
}

// ---------------------------------------------------------------------------
// Synchronisation

void TJrnCatFr::acSyncNowUpdate()
{
    // Entry info is fetched again on each tick; without an entry all three actions are disabled.
    TLjdbEntryInfo info;
    const bool exists = JrnDb && m_info.RuntimeId >= 0 && JrnDb->GetEntryInfo(m_info.RuntimeId, info);
    Action(QStringLiteral("acSyncNow"))->setEnabled(exists && info.IsSyncIdle());
    Action(QStringLiteral("acSyncStop"))->setEnabled(exists && info.IsSyncRunning());
    Action(QStringLiteral("ACDBGMODIFIED"))->setEnabled(exists && info.JournalModified);
}

void TJrnCatFr::acSyncNowExecute()
{
    // Nothing happens when the page is not Active or its entry is gone. The stored info is
    // refreshed, and a journal that failed to load shows the failure instead of syncing.
    TLjdbEntry *entry = Active() ? Entry() : nullptr;
    if (!entry)
        return;
    m_info = entry->Info();
    const TJrnJournal *journal = entry->Journal();
    if (journal && journal->LoadState() == jlsLoadFailed) {
        JrnShowJournalLoadFailed(this);
        return;
    }
    JrnDb->RequestSync(m_info.RuntimeId, true);
}

void TJrnCatFr::acSyncStopExecute()
{
    // Stops by the same runtime id that acSyncNowExecute started.
    if (Active() && Entry())
        JrnDb->RequestSync(m_info.RuntimeId, false);
}

void TJrnCatFr::ACDBGMODIFIEDExecute()
{
    // Enabled only while the journal is modified, as set in acSyncNowUpdate; unloads the entry by
    // runtime id.
    if (Entry())
        JrnDb->UnloadEntry(m_info.RuntimeId, false);
}

void TJrnCatFr::acRestoreJExecute()
{
    TZoWizardTemplate::Execute<TRestoreWizard>(window());
}

// ---------------------------------------------------------------------------
// Search

QString TJrnCatFr::ScopeText()
{
    // Joins scope texts, without counts, from the focused node up to but not including the root.
    // With no focus or the root focused, Posts stands for the whole journal. Day 7 of month 5 of
    // 1234 gives "Posts/1234/" + the month name + "/7".
    TZoVTNode *node = m_tree->FocusedNode();
    const TNodeData *d = DataOf(node);
    if (!d || d->Kind == nkJournal)
        node = FindNode(NodeKey(FixedNode(nkPosts)));
    QString path;
    for (TZoVTNode *n = node; n; n = n->Parent) {
        const TNodeData *nd = DataOf(n);
        if (!nd || nd->Kind == nkJournal)
            break;
        path = QLatin1Char('/') + NodeText(n, ttScope) + path;
    }
    return path.mid(1);
}

void TJrnCatFr::acSearch2Execute()
{
    TLjdbEntry *entry = Entry();
    if (!entry || m_searchRunning)
        return; // one search at a time: the entry runs one thread
    TFSearch dialog(window());
    dialog.ScopeText = ScopeText();
    if (JrnRunSearchDialog(dialog) != QDialog::Accepted)
        return;
    // The old hits are dropped before the new search starts, so the Results category empties at
    // once.
    m_results.Clear();
    if (Query())
        Query()->NotifyJournal();
    Invalidate();
    std::optional<TZoMap> restriction;
    // Without Global the search is restricted to the post ids of the shown category's query, or
    // the page's own; an empty map is passed when no query exists.
    if (!JrnSearchInfo.Global) {
        // The category shown; with none, the whole journal the page shows.
        TJrnJournalQuery *shown = m_current && m_current->Query() ? m_current->Query() : Query();
        restriction.emplace();
        if (shown)
            shown->GetPostIds(*restriction);
    }
    // The progress window is the page's child; its PageWindow is the bridge's handle, which also
    // receives the search thread's progress and done messages.
    auto *form = new TFormSearchProgress(this);
    form->PageWindow = Bridge() ? Bridge()->Handle() : 0;
    m_progress = form;
    m_searchRunning = true;
    try {
        // The returned generation identifies this search; SearchDone ignores done messages
        // carrying any other.
        m_searchGeneration =
            entry->StartSearch(Bridge() ? Bridge()->Handle() : 0, JrnSearchInfo, restriction ? &*restriction : nullptr);
    } catch (...) {
        // On a failed start, the running flag and progress window are reset before the exception
        // propagates, so another search can start later.
        m_searchRunning = false;
        form->SearchDone();
        throw;
    }
    form->show();
    // Stays disabled until UpdateResultsNode's final call.
    Action(QStringLiteral("acSearch2"))->setEnabled(false);
    UpdateResultsNode(false);
}

void TJrnCatFr::SearchProgress(int Examined, int Total)
{
    // Total is the number of posts to examine, Examined how many are done; each progress also
    // picks up the hits found so far.
    if (m_progress)
        m_progress->SearchProgress(Examined, Total);
    if (m_searchRunning)
        UpdateResultsNode(false);
}

void TJrnCatFr::SearchDone(quintptr Generation, bool Failed)
{
    // After a cancel, or from an earlier search: nothing to do.
    if (!m_searchRunning || Generation != m_searchGeneration)
        return;
    TLjdbEntry *entry = Entry();
    if (!entry)
        return;
    if (m_progress)
        m_progress->SearchDone();
    // The running flag is cleared before the final update so the Results node shows its finished
    // caption.
    entry->CancelSearch();
    m_searchRunning = false;
    UpdateResultsNode(true, Failed);
}

void TJrnCatFr::SearchCancel()
{
    // Cancels through the entry and shows the hits so far as final; a later done message from that
    // search is ignored because m_searchRunning is false.
    if (!m_searchRunning)
        return; // the search had ended already
    TLjdbEntry *entry = Entry();
    if (!entry)
        return;
    entry->CancelSearch();
    m_searchRunning = false;
    UpdateResultsNode(true);
}

void TJrnCatFr::UpdateResultsNode(bool Final, bool Failed)
{
    // The first call adds Results under the root and sets m_resultsNode so rebuilds keep it.
    TLjdbEntry *entry = Entry();
    const QVariant key = NodeKey(FixedNode(nkResults));
    if (!m_resultsNode) {
        m_resultsNode = true;
        if (TZoVTNode *root = FindNode(NodeKey(FixedNode(nkJournal))))
            m_tree->AddChild(root, FixedNode(nkResults));
    }
    const qint64 before = m_results.Count();
    if (entry)
        m_results = entry->GetSearchResults();
    // When the hit count changed and Results is the shown category, the posts page gets a new
    // query over the new hits.
    if (m_results.Count() != before && m_chosenKey == key && m_current == m_framePosts)
        m_framePosts->SetQuery(std::make_unique<TJrnJournalQuery_SearchResults>(m_journal, m_results));
    m_tree->viewport()->update();
    // Progress updates stop here, after a repaint.
    if (!Final)
        return;
    Action(QStringLiteral("acSearch2"))->setEnabled(true);
    const QString error = entry && Failed ? entry->SearchError() : QString();
    if (!error.isEmpty()) {
        // A search that failed says why, not that nothing was found.
        TJrnTaskDialogCall call;
        call.Caption = ZoLocStr(QStringLiteral("CAT_SRCHRES"));
        call.Content = error;
        call.Icon = tdiError;
        call.Buttons = ZoTaskButtons({tdbOK});
        JrnShowTaskDialog(call, this);
    } else if (m_results.IsEmpty()) {
        TJrnTaskDialogCall call;
        call.Caption = ZoLocStr(QStringLiteral("CAT_SRCHRES"));
        call.Content = ZoLocStr(QStringLiteral("SRCHNONEFND"));
        call.Icon = tdiInformation;
        call.Buttons = ZoTaskButtons({tdbOK});
        JrnShowTaskDialog(call, this);
        return;
    }
    // With hits, Results is focused, which chooses it through OnFocusChanged, or chosen again when
    // it already has focus; the tree then takes the keyboard focus.
    if (m_results.IsEmpty())
        return;
    if (TZoVTNode *node = FindNode(key)) {
        if (m_tree->FocusedNode() == node) {
            ChooseCategory(node); // the hits changed: show them again
        } else {
            m_tree->SetFocusedNode(node);
            m_tree->SetSelected(node, true);
        }
        m_tree->setFocus();
    }
}

#include "UPosts.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Columns.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_Objects.h"
#include "Jrn_Query.h"
#include "UPost.h"
#include "UPostForm.h"
#include "ZoLocalization.h"
#include "ZoPanel.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoVirtualTrees.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <numeric>
#include <unordered_map>

namespace {

// Until the post view's unit registers its own: the subject of the post.
class TPostViewStandIn final : public QLabel, public IJrnPostView
{
public:
    explicit TPostViewStandIn(QWidget *Parent) : QLabel(Parent)
    {
        setObjectName(QStringLiteral("PostViewStandIn"));
        setAlignment(Qt::AlignCenter);
    }
    QWidget *Widget() override { return this; }
    void ShowPost(TJrnJournal *Journal, qint32 ItemId) override
    {
        const TJrnPost *post = Journal ? Journal->Posts().FindByItemId(ItemId) : nullptr;
        setText(post ? post->GetPlainSubject() : QString());
        ShownItemId = ItemId;
    }
    qint32 ShownItemId = 0;
};

// The post view of the program, talking back to its list.
class TPostViewLink final : public QObject, public IJrnPostView
{
public:
    TPostViewLink(TFramePosts &Owner, QWidget *Parent) : QObject(nullptr), m_frame(new TFramePost(Parent))
    {
        setParent(m_frame); // lives as long as the view
        QPointer<TFramePosts> owner(&Owner);
        QObject::connect(m_frame, &TFramePost::openWindowRequested, m_frame, [owner] {
            if (owner)
                owner->PostOpenWindow();
        });
        QObject::connect(m_frame, &TFramePost::favoriteChanged, m_frame, [owner] {
            if (owner)
                owner->PostFavChanged();
        });
        // Only while the view is the list's: one moved into a window of its
        // own has no list to move along.
        QObject::connect(m_frame, &TFramePost::movePostRequested, m_frame, [this, owner](int Step) {
            if (owner && owner->PostView() == this)
                owner->MovePost(Step);
        });
    }
    QWidget *Widget() override { return m_frame; }
    void ShowPost(TJrnJournal *Journal, qint32 ItemId) override { m_frame->ShowPost(Journal, ItemId); }
    void SetNeighbours(bool HasPrevious, bool HasNext) override { m_frame->SetNeighbours(HasPrevious, HasNext); }
    TFramePost *Frame() const { return m_frame; }

private:
    TFramePost *m_frame; // Owned by the parent given.
};

TJrnPostViewFactory &PostViewFactory()
{
    static TJrnPostViewFactory factory = JrnPostViewOfProgram();
    return factory;
}

TJrnPostWindowFactory &PostWindowFactory()
{
    static TJrnPostWindowFactory factory = [](TFramePosts &Owner, QWidget *View, IJrnPostView *) {
        auto *frame = qobject_cast<TFramePost *>(View);
        if (!frame)
            return;
        auto *form = new TPostForm(Owner.window(), frame);
        form->show();
        frame->Render();
    };
    return factory;
}

const TZoImageList &SharedImages()
{
    static const TZoImageList images = [] {
        TZoImageList list;
        for (int i = 0; i < JrnImageCount; ++i)
            list.push_back(JrnIcon(i));
        return list;
    }();
    return images;
}

struct TColumnDef
{
    int Id;
    bool Hidden;
};

// The columns of a community (the author matters, not who may read) and of
// a personal journal (the reverse).
const std::vector<TColumnDef> &ColumnDefs(bool Community)
{
    static const std::vector<TColumnDef> community = {
        {5, false},  {1, true},   {2, false},  {12, false}, {3, false},  {11, true},  {8, false},  {9, true},
        {6, false},  {7, false},  {24, false}, {41, true},  {4, true},   {28, true},  {29, true},  {30, true},
        {31, true},  {32, true},  {33, true},  {34, true},  {35, true},  {36, true},  {37, true},  {42, true}};
    static const std::vector<TColumnDef> personal = {
        {5, false},  {1, true},   {2, false},  {12, true},  {3, false},  {11, false}, {8, false},  {9, false},
        {6, false},  {7, false},  {24, false}, {41, true},  {4, true},   {28, true},  {29, true},  {30, true},
        {31, true},  {32, true},  {33, true},  {34, true},  {35, true},  {36, true},  {37, true},  {42, true}};
    return Community ? community : personal;
}

template <class T> int Cmp(const T &A, const T &B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Looks ids up in a set: ids asked for in ascending order (the rows' order
// is the journal's) cost a step or two each instead of a search.
class TIdLookup
{
public:
    explicit TIdLookup(TZoMap Set) : m_set(std::move(Set)) {}

    bool Contains(int Id)
    {
        const std::vector<TZoMap::TRange> &r = m_set.Ranges();
        // m_at: the first range that ends at Id or after it.
        if (m_at > 0 && m_at <= r.size() && r[m_at - 1].Last >= Id)
            m_at = 0; // back: search
        size_t steps = 0;
        while (m_at < r.size() && r[m_at].Last < Id && ++steps < 8)
            ++m_at;
        if (m_at < r.size() && r[m_at].Last < Id)
            m_at = size_t(std::lower_bound(r.begin() + qsizetype(m_at), r.end(), Id,
                                           [](const TZoMap::TRange &R, int V) { return R.Last < V; })
                          - r.begin());
        return m_at < r.size() && r[m_at].First <= Id;
    }

private:
    TZoMap m_set;
    size_t m_at = 0;
};

} // namespace

// The texts the list adds to the posts' list fields from the journal: a few
// texts many rows repeat, each kept once, which rows name by number. The
// caller holds the shared side of the content lock while rows are taken.
class TJrnPostRowTexts
{
public:
    explicit TJrnPostRowTexts(TJrnJournal *Journal)
    {
        m_texts.emplace_back(); // 0: none
        if (Journal && !Journal->Community())
            m_owner = Add(Journal->User());
    }

    const QString &Text(quint32 Index) const { return Index < m_texts.size() ? m_texts[Index] : m_texts[0]; }
    //! The author of posts without one.
    const QString &Owner() const { return m_texts[m_owner]; }

    //! Row := Post as Fields (the post's list fields) show it. The rows are
    //! written over in place: the fields a row holds already stay without a
    //! write to their reference count.
    void Take(TJrnPostRow &Row, const TJrnPost &Post, const std::shared_ptr<const TJrnPostListFields> &Fields,
              quint64 Stamp)
    {
        const TJrnPost::TListKeys k = Post.ListKeysLocked();
        Row.Stamp = Stamp;
        Row.IntID = Post.IntID();
        Row.ItemId = Post.ItemIdLocked();
        Row.EventTime = Post.EventTimeLocked();
        if (Row.Fields != Fields)
            Row.Fields = Fields;
        if (k.Security == TJrnPost::slGroups) {
            // Posts for the same groups share the texts.
            auto it = m_groups.constFind(k.AllowMask);
            if (it == m_groups.constEnd())
                it = m_groups.insert(k.AllowMask, {Add(Post.GetSecurityText(false)), Add(Post.GetGroupNames())});
            Row.Security = it->first;
            Row.GroupNames = it->second;
        } else {
            quint32 &text = m_security[size_t(k.Security)];
            if (text == 0)
                text = Add(Post.GetSecurityText(false));
            Row.Security = text;
            Row.GroupNames = 0;
        }
        Row.MoodName = 0;
        if (k.MoodId != 0) {
            auto it = m_moods.constFind(k.MoodId);
            if (it == m_moods.constEnd())
                it = m_moods.insert(k.MoodId, Add(Post.Journal() ? Post.Journal()->Moods().NameOf(k.MoodId) : QString()));
            Row.MoodName = *it;
        }
        Row.Screening = 0;
        if (k.Screening != 0) {
            quint32 &text = m_screening[k.Screening];
            if (text == 0)
                text = Add(Post.GetScreeningText());
            Row.Screening = text;
        }
        Row.Dropped = false;
    }

private:
    quint32 Add(const QString &Text)
    {
        m_texts.push_back(Text);
        return quint32(m_texts.size() - 1);
    }

    std::vector<QString> m_texts;
    quint32 m_owner = 0;                             // the author of posts without one
    quint32 m_security[3] = {};                      // public, friends, private; 0 until first needed
    QHash<quint32, std::pair<quint32, quint32>> m_groups; // by allow mask: security text, group names
    QHash<qint32, quint32> m_moods;                  // by mood id
    QHash<quint8, quint32> m_screening;              // by value
};

namespace {

// The marks of one rebuild, copied once and looked up without a lock per
// post.
struct TRowMarks
{
    explicit TRowMarks(TJrnJournal *Journal)
        : Read(Journal ? Journal->UserData().ReadPosts() : TZoMap())
        , Favorites(Journal ? Journal->UserData().Favorites() : TZoMap())
    {
    }
    void Take(TJrnPostRow &Row)
    {
        Row.Read = Read.Contains(Row.ItemId);
        Row.Favorite = Favorites.Contains(Row.ItemId);
    }
    TIdLookup Read, Favorites;
};

int CompareAZ(QStringView A, QStringView B);

bool HasBit(const TJrnPostRow &Row, int Bit)
{
    return (Row.Field().Flags & JrnFlagMask(Bit)) != 0;
}

// The list's big buffers keep their memory from one list to the next, also
// through a small list in between: a fresh block of this size comes from
// the system page by page, which made going back to all posts from a day
// or a tag cost a quarter more.
template <class T> void Resize(std::vector<T> &Buffer, size_t Size)
{
    Buffer.resize(Size);
}

qint64 SteadyMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

void JrnSetPostViewFactory(TJrnPostViewFactory Factory)
{
    PostViewFactory() = std::move(Factory);
}

TJrnPostViewFactory JrnPostViewOfProgram()
{
    return [](TFramePosts &Owner, QWidget *Parent) -> IJrnPostView * { return new TPostViewLink(Owner, Parent); };
}

TJrnPostViewFactory JrnPostViewStandIn()
{
    return [](TFramePosts &, QWidget *Parent) -> IJrnPostView * { return new TPostViewStandIn(Parent); };
}

void JrnSetPostWindowFactory(TJrnPostWindowFactory Factory)
{
    PostWindowFactory() = std::move(Factory);
}

TFramePosts::TFramePosts(QWidget *Parent)
    : TJrnQueryBaseFr(Parent)
    , m_splitter(new QSplitter(Qt::Vertical, this))
    , m_tree(nullptr)
    , m_panFrames(new QStackedWidget(m_splitter))
    , m_noPost(new TZoPanel(m_panFrames))
    , m_acRead(new QAction(this))
    , m_acUnread(new QAction(this))
    , m_acAddFavor(new QAction(this))
    , m_acDelFavor(new QAction(this))
    , m_ticks(SteadyMilliseconds)
{
    setObjectName(QStringLiteral("TFramePosts"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_splitter);

    auto *panTree = new QWidget(m_splitter);
    panTree->setObjectName(QStringLiteral("panTree"));
    auto *treeBox = new QVBoxLayout(panTree);
    treeBox->setContentsMargins(0, 0, 0, 0);
    m_tree = new TZoVirtualTree(panTree);
    m_tree->setObjectName(QStringLiteral("Tree"));
    treeBox->addWidget(m_tree);
    m_panFrames->setObjectName(QStringLiteral("panFrames"));
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->addWidget(panTree);
    m_splitter->addWidget(m_panFrames);
    m_splitter->setChildrenCollapsible(false);
    m_noPost->setObjectName(QStringLiteral("panNoPost"));
    m_noPost->setAutoFillBackground(true);
    m_noPost->setBackgroundRole(QPalette::Base);
    auto *noPostBox = new QVBoxLayout(m_noPost);
    auto *caption = new QLabel(m_noPost);
    caption->setObjectName(QStringLiteral("lblNoPost"));
    caption->setAlignment(Qt::AlignCenter);
    noPostBox->addWidget(caption);
    m_panFrames->addWidget(m_noPost);

    m_tree->SetListStyleMulti();
    m_tree->setRootIsDecorated(false);
    // One line per post: rows of one height are laid out without asking
    // each of them, which keeps 100,000 posts fluid.
    m_tree->setUniformRowHeights(true);
    // The list sorts itself, over keys taken out of the rows once per sort.
    m_tree->header()->setSortIndicatorShown(true);
    m_tree->header()->setSectionsClickable(true);
    connect(m_tree->header(), &QHeaderView::sectionClicked, this,
            [this](int Column) { ZoUiGuard([&] { HeaderClicked(Column); }); });
    m_tree->UseCellTextAsHint();
    m_tree->Model()->Images = SharedImages();
    m_tree->Model()->StateImages = SharedImages();
    TZoVTEvents &ev = m_tree->Events();
    ev.OnInitNode = [](TZoVTNode *Node) {
        if (!Node->Data.has_value())
            Node->Data = Node->Index; // the row of the snapshot
    };
    ev.OnGetText = [this](TZoVTNode *Node, int Column, int TextType, QString &Text) {
        GetText(Node, Column, TextType, Text);
    };
    ev.OnGetImageIndex = [this](TZoVTNode *Node, int Kind, int Column, int &Index) {
        if (Kind == ikNormal || Kind == ikSelected)
            Index = GetImage(Node, Column);
    };
    ev.OnPaintText = [this](TZoVTNode *Node, int, QFont &Font, QColor &) {
        if (const TJrnPostRow *row = RowOf(Node); row && !row->Read)
            Font.setBold(true);
    };
    ev.OnGetNodeKey = [this](TZoVTNode *Node) {
        const TJrnPostRow *row = RowOf(Node);
        return row ? QVariant(row->IntID) : QVariant();
    };
    ev.OnFocusChanged = [this](TZoVTNode *Node, int) { ShowPost(Node); };
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    m_headerMenu = new TJrn_HdrPopupMenu(m_tree);

    const struct
    {
        QAction *Action;
        const char *Name;
        int Image;
    } actions[] = {{m_acRead, "acRead", -1},
                   {m_acUnread, "acUnread", -1},
                   {m_acAddFavor, "acAddFavor", jiFavorite},
                   {m_acDelFavor, "acDelFavor", jiFavoriteDis}};
    for (const auto &a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        if (a.Image >= 0)
            a.Action->setIcon(JrnIcon(a.Image));
        a.Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a.Action);
    }
    m_acRead->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_acRead, &QAction::triggered, this, [this] { ZoUiGuard([this] { acReadExecute(true); }); });
    connect(m_acUnread, &QAction::triggered, this, [this] { ZoUiGuard([this] { acReadExecute(false); }); });
    connect(m_acAddFavor, &QAction::triggered, this, [this] { ZoUiGuard([this] { acFavorExecute(true); }); });
    connect(m_acDelFavor, &QAction::triggered, this, [this] { ZoUiGuard([this] { acFavorExecute(false); }); });

    m_popup = new TZoTBPopupMenu(m_tree);
    m_popup->OnPopup = [this] {
        m_popup->Clear();
        UpdateActions();
        if (m_tree->SelectedNodes().empty())
            return;
        m_popup->AddAction(m_acRead);
        m_popup->AddAction(m_acUnread);
        m_popup->AddSeparator();
        m_popup->AddAction(m_acAddFavor);
        m_popup->AddAction(m_acDelFavor);
    };

    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_applyingSplitter)
            return;
        const QList<int> sizes = m_splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total > 0)
            JrnSplitterPosts.SetPercent(100.0 * sizes.value(1) / total);
    });

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { ZoUiGuard([this] { Timer1Timer(); }); });
    m_timer.start();
    Localize();
    ApplyFont();
    UpdateActions();
    ShowNoPost();
}

TFramePosts::~TFramePosts()
{
    // Before QueryChanged (ours) is gone.
    SetQuery(nullptr);
}

void TFramePosts::Localize()
{
    JrnLocalizeActions(this);
    if (auto *caption = m_noPost->findChild<QLabel *>(QStringLiteral("lblNoPost")))
        caption->setText(ZoLocStr(QStringLiteral("POSTNOTSELCTED")));
}

void TFramePosts::Rescale(double, double)
{
    ApplySplitter();
}

void TFramePosts::resizeEvent(QResizeEvent *Event)
{
    TJrnQueryBaseFr::resizeEvent(Event);
    ApplySplitter();
}

void TFramePosts::ApplySplitter()
{
    const int total = m_splitter->orientation() == Qt::Vertical ? m_splitter->height() : m_splitter->width();
    if (total <= 0)
        return;
    const int frames = JrnSplitterPosts.SizeFor(total);
    m_applyingSplitter = true;
    m_splitter->setSizes({total - frames, frames});
    m_applyingSplitter = false;
}

void TFramePosts::BuildColumns(bool Community)
{
    for (const TColumnDef &d : ColumnDefs(Community)) {
        const TJrnColumnInfoRec &c = JrnColumn(d.Id);
        m_tree->AddColumn(JrnColumnCaption(c), c.Width, JrnColumnQtAlignment(c), c.Id, QString(), !d.Hidden);
    }
    m_sortColumn = ColumnOfId(5); // newest first
    m_sortDirection = sdDescending;
    m_tree->header()->setSortIndicator(m_sortColumn, Qt::DescendingOrder);
}

void TFramePosts::SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery)
{
    const bool columns = NewQuery && NewQuery->Journal() && m_tree->ColumnCount() == 0;
    const bool community = columns && NewQuery->Journal()->Community();
    // Emptied first: the update then has no rows to remember and give back.
    // The rows stay, shown by no node, until the new ones are written over
    // them (TakeRows).
    if (m_tree->RootNodeCount() > 0)
        m_tree->Clear();
    m_nodeOfRow.clear();
    m_tree->BeginUpdate();
    if (columns)
        BuildColumns(community);
    m_pending = 0;
    TJrnQueryBaseFr::SetQuery(std::move(NewQuery));
    m_tree->EndUpdate();
    if (columns)
        m_headerMenu->StoreDefaults(); // the layout as built is what "restore" brings back
    Timer1Timer();
}

void TFramePosts::QueryChanged(TJrnJournalQuery &Query, int Kind)
{
    // Any thread: flags only.
    if (Kind == 1)
        m_marksChanged.store(true);
    else
        TJrnQueryBaseFr::QueryChanged(Query, Kind);
}

void TFramePosts::Timer1Timer()
{
    if (!Query()) {
        if (m_tree->RootNodeCount() > 0) {
            m_tree->BeginUpdate();
            m_tree->Clear();
            m_tree->EndUpdate();
        }
        m_rows = decltype(m_rows)();
        m_spareRows = decltype(m_spareRows)();
        m_spareFrom = 0;
        m_nodeOfRow.clear();
        m_pending = 0;
    } else if (NeedsRefresh.exchange(false)) {
        Rebuild(m_marksChanged.exchange(false));
    } else if (m_marksChanged.exchange(false)) {
        RefreshMarks();
    }

    if (m_pending == 0)
        return;
    const qint64 elapsed = m_ticks() - m_focusTick;
    if (elapsed < 0)
        return; // the clock went back: wait
    if (elapsed < qint64(qMax(1, JrnMarkAsReadInterval.load())) * 1000)
        return;
    const qint32 pending = m_pending;
    m_pending = 0;
    // Only the post that was shown, and only while it is still the focused
    // one: a rebuild may have put another post in its row.
    const TJrnPostRow *row = RowOf(m_tree->FocusedNode());
    if (!row || row->IntID != pending)
        return;
    if (TJrnPost *post = PostOf(*row)) {
        post->SetRead(true);
        Query()->NotifyJournal();
    }
}

void TFramePosts::Rebuild(bool MarksChanged)
{
    Query()->Refresh();
    if (!UpdateChangedRows())
        RebuildAll();
    else if (MarksChanged)
        RefreshMarks();
}

void TFramePosts::RebuildAll()
{
    Relayout([&] {
        m_tree->Clear();
        TakeRows();
        ApplyOrder();
    });
    UpdateActions();
    UpdateNeighbours();
}

void TFramePosts::TakeRows()
{
    // The rows are written over in place (see Resize); rows past the old
    // ones are made as they are taken, so that each is written once.
    TJrnJournalQuery *query = Query();
    TJrnJournal *journal = query->Journal();
    TRowMarks marks(journal);
    const TJrnContentReader lock(journal);
    // Every row is written again: the texts start afresh.
    m_rowTexts = std::make_unique<TJrnPostRowTexts>(journal);
    m_catalogStamp = journal ? journal->CatalogStamp() : 0;
    std::vector<TJrnPost *> &posts = m_takenPosts;
    std::vector<quint64> &stamps = m_takenStamps;
    query->PostList(posts, &stamps);
    const size_t n = posts.size();
    KeepSpareRows(journal, n);
    m_rows.reserve(n);
    // Where the rows go in the journal's date order, which the journal
    // keeps from one list to the next: sorted by date, the list then finds
    // its rows in order (ApplyOrder). Walking that order costs the whole
    // journal, and making it again after a change more: a list of a small
    // part of the journal (a day, a tag) sorts its own keys instead.
    const bool byJournalOrder =
        journal && SortSpec().ByDate && n * 4 >= size_t(std::max(journal->Posts().Count(), 0));
    const std::shared_ptr<const TJrnPostDateOrder> dateOrder = byJournalOrder ? journal->PostDateOrder() : nullptr;
    m_rowsByDate.assign(dateOrder ? dateOrder->Places.size() : 0, -1);
    const auto took = [&](size_t I) {
        marks.Take(m_rows[I]);
        if (dateOrder)
            if (const qint32 place = dateOrder->PlaceOf(m_rows[I].IntID); place >= 0)
                m_rowsByDate[size_t(place)] = int(I);
    };
    if (n == 0)
        return;
    // Posts whose list fields were made already are taken under one hold of
    // the cache mutex; the others make theirs after (that takes the mutex).
    std::vector<size_t> unmade;
    {
        const std::lock_guard guard(journal->CacheMutex());
        // Posts and their fields lie apart from the rows: asking for them a
        // few posts ahead lets the waits overlap. A row that takes other
        // fields than it holds writes the reference counts of both.
        constexpr size_t postsAhead = 32, fieldsAhead = 16;
        const auto heldAt = [this](size_t Place) -> const TJrnPostListFields * {
            if (Place < m_rows.size())
                return m_rows[Place].Fields.get();
            const TJrnPostRow *spare = SpareRow(Place);
            return spare ? spare->Fields.get() : nullptr;
        };
        for (size_t i = 0; i < n; ++i) {
            if (i + postsAhead < n)
                posts[i + postsAhead]->PrefetchListFields();
            if (i + fieldsAhead < n) {
                const TJrnPostListFields *made = posts[i + fieldsAhead]->ListFieldsMade().get();
                const TJrnPostListFields *held = heldAt(i + fieldsAhead);
                if (made != held) {
                    __builtin_prefetch(made, 1);
                    __builtin_prefetch(held, 1);
                }
            }
            if (i == m_rows.size()) {
                TJrnPostRow *spare = SpareRow(i);
                m_rows.push_back(spare ? std::move(*spare) : TJrnPostRow());
            }
            if (const auto &fields = posts[i]->ListFieldsMade()) {
                m_rowTexts->Take(m_rows[i], *posts[i], fields, stamps[i]);
                took(i);
            } else {
                unmade.push_back(i);
            }
        }
    }
    for (size_t i : unmade) {
        m_rowTexts->Take(m_rows[i], *posts[i], posts[i]->ListFields(), stamps[i]);
        took(i);
    }
    posts.clear(); // the posts are the journal's: no pointer is kept
    // The spares taken are empty now.
    if (n > m_spareFrom) {
        m_spareFrom = n;
        if (m_spareFrom >= m_spareRows.size())
            m_spareRows.clear();
    }
}

void TFramePosts::KeepSpareRows(const TJrnJournal *Journal, size_t Count)
{
    if (Journal != m_spareJournal) {
        m_spareRows.clear(); // another journal's posts: nothing to take again
        m_spareFrom = 0;
        m_spareJournal = Journal;
    }
    const size_t held = m_rows.size();
    // The spares follow the rows when they start where the rows end.
    const bool following = m_spareFrom == held && m_spareRows.size() > held;
    if (held > Count) {
        if (following) {
            // Back to the places they came from (empty since).
            std::move(m_rows.begin() + qsizetype(Count), m_rows.end(), m_spareRows.begin() + qsizetype(Count));
            m_rows.resize(Count);
        } else {
            // The whole buffer goes to the spares; the rows kept come back.
            m_spareRows.swap(m_rows);
            m_rows.assign(std::make_move_iterator(m_spareRows.begin()),
                          std::make_move_iterator(m_spareRows.begin() + qsizetype(Count)));
        }
        m_spareFrom = Count;
    } else if (held < Count && following && m_spareRows.size() <= Count) {
        // Grown to the spares' end or past it: their buffer becomes the
        // rows' again, and the rows held go back in front.
        m_spareRows.swap(m_rows);
        std::move(m_spareRows.begin(), m_spareRows.end(), m_rows.begin());
        m_spareRows.clear();
        m_spareFrom = 0;
    }
}

TJrnPostRow *TFramePosts::SpareRow(size_t Place)
{
    return Place >= m_spareFrom && Place < m_spareRows.size() ? &m_spareRows[Place] : nullptr;
}

bool TFramePosts::UpdateChangedRows()
{
    TJrnJournalQuery *query = Query();
    TJrnJournal *journal = query->Journal();
    if (!journal || m_rows.empty() || m_nodeOfRow.size() != m_rows.size()
        || journal->CatalogStamp() != m_catalogStamp)
        return false;
    // Both lists go by IntID ascending (the journal's order): one walk finds
    // the rows whose post changed, came back, or left, and the posts new
    // to the list. A new post can only follow every row, or the rows would
    // have to move.
    const int n = query->Count();
    std::vector<int> changed;   // rows
    std::vector<int> listed;    // query indexes of the changed rows
    std::vector<int> dropped;   // rows
    std::vector<int> added;     // query indexes
    const size_t limit = qMax<size_t>(64, m_rows.size() / 16);
    size_t r = 0;
    qint32 last = 0;
    for (int i = 0; i < n; ++i) {
        const qint32 id = query->IntIDAt(i);
        if (id <= last)
            return false;
        last = id;
        for (; r < m_rows.size() && m_rows[r].IntID < id; ++r)
            if (!m_rows[r].Dropped)
                dropped.push_back(int(r));
        if (r < m_rows.size() && m_rows[r].IntID == id) {
            if (m_rows[r].Dropped || m_rows[r].Stamp != query->ChangeStampAt(i)) {
                changed.push_back(int(r));
                listed.push_back(i);
            }
            ++r;
        } else if (r < m_rows.size()) {
            return false; // new, between rows
        } else {
            added.push_back(i);
        }
        if (changed.size() + dropped.size() + added.size() > limit)
            return false;
    }
    for (; r < m_rows.size(); ++r)
        if (!m_rows[r].Dropped)
            dropped.push_back(int(r));
    if (changed.size() + dropped.size() + added.size() > limit)
        return false;
    if (changed.empty() && dropped.empty() && added.empty())
        return true;

    // New texts first, under one lock; the list changes after.
    std::vector<TJrnPostRow> fresh;
    {
        TRowMarks marks(journal);
        TJrnContentReader lock(journal);
        for (const std::vector<int> *indexes : {&listed, &added})
            for (int i : *indexes) {
                const TJrnPost *post = journal->Posts().FindByIntID(query->IntIDAt(i));
                if (!post)
                    return false;
                TJrnPostRow &row = fresh.emplace_back();
                m_rowTexts->Take(row, *post, post->ListFields(), query->ChangeStampAt(i));
                marks.Take(row);
            }
    }

    const int scroll = m_tree->verticalScrollBar()->value();
    TZoVirtualTreeModel *model = m_tree->Model();
    const TSortSpec spec = SortSpec();
    m_rebuilding = true;
    // A post that left takes no other post's place under the focus: the
    // view keeps showing it, as after a rebuild.
    TZoVTNode *focused = m_tree->FocusedNode();
    for (int row : dropped) {
        TZoVTNode *node = m_nodeOfRow[size_t(row)];
        if (node == focused)
            m_tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        model->DeleteNode(node);
        m_nodeOfRow[size_t(row)] = nullptr;
        TJrnPostRow &gone = m_rows[size_t(row)];
        const qint32 id = gone.IntID;
        gone = TJrnPostRow();
        gone.IntID = id; // the walk of the next update still meets it
        gone.Dropped = true;
    }
    // A node for a row that has none comes last, then takes its place.
    const auto newNode = [&](int Row) {
        TZoVTNode *node = model->InsertChild(nullptr, model->RootNodeCount(), Row);
        node->States |= vsInitialized;
        return node;
    };
    size_t f = 0;
    for (int row : changed) {
        const bool back = m_rows[size_t(row)].Dropped;
        m_rows[size_t(row)] = std::move(fresh[f++]);
        if (back)
            m_nodeOfRow[size_t(row)] = newNode(row);
        PlaceNode(spec, m_nodeOfRow[size_t(row)]);
    }
    for (; f < fresh.size(); ++f) {
        const int row = int(m_rows.size());
        m_rows.push_back(std::move(fresh[f]));
        m_nodeOfRow.push_back(newNode(row));
        PlaceNode(spec, m_nodeOfRow.back());
    }
    m_rebuilding = false;
    m_tree->verticalScrollBar()->setValue(scroll);
    UpdateActions();
    return true;
}

void TFramePosts::PlaceNode(const TSortSpec &Spec, TZoVTNode *Node)
{
    // The place among the other nodes, by a binary search that steps over
    // the node itself.
    const auto &nodes = m_tree->Model()->Root()->Children;
    const int self = Node->Index;
    const int others = int(nodes.size()) - 1;
    const auto rowAt = [&](int K) { return *nodes[size_t(K < self ? K : K + 1)]->GetData<int>(); };
    TSortKey key{}, other{};
    FillKey(Spec, *Node->GetData<int>(), 0, key);
    int lo = 0, hi = others;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        FillKey(Spec, rowAt(mid), 0, other);
        if (KeyBefore(Spec, other, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo != self)
        m_tree->Model()->MoveNode(Node, lo);
    else
        m_tree->Model()->NodeChanged(Node);
}

void TFramePosts::Relayout(const std::function<void()> &Change)
{
    std::vector<qint32> selected;
    for (TZoVTNode *node : m_tree->SelectedNodes())
        if (const TJrnPostRow *row = RowOf(node))
            selected.push_back(row->IntID);
    const TJrnPostRow *focusedRow = RowOf(m_tree->FocusedNode());
    const qint32 focused = focusedRow ? focusedRow->IntID : 0;
    const int scroll = m_tree->verticalScrollBar()->value();
    m_rebuilding = true;
    TZoVirtualTreeModel *model = m_tree->Model();
    model->BeginUpdate();
    Change();
    model->EndUpdate();
    if (focused != 0 || !selected.empty()) {
        const auto &nodes = model->Root()->Children;
        std::unordered_map<qint32, TZoVTNode *> byIntID;
        byIntID.reserve(nodes.size());
        for (const auto &node : nodes)
            if (const TJrnPostRow *row = RowOf(node.get()))
                byIntID.emplace(row->IntID, node.get());
        const auto indexOf = [&](qint32 IntID) {
            const auto it = byIntID.find(IntID);
            return it != byIntID.end() ? model->IndexOf(it->second) : QModelIndex();
        };
        if (const QModelIndex current = indexOf(focused); current.isValid())
            m_tree->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        QItemSelection selection;
        for (qint32 id : selected)
            if (const QModelIndex i = indexOf(id); i.isValid())
                selection.select(i, i);
        m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    m_rebuilding = false;
    m_tree->verticalScrollBar()->setValue(scroll);
}

void TFramePosts::RefreshMarks()
{
    TJrnJournal *journal = Query() ? Query()->Journal() : nullptr;
    if (!journal)
        return;
    for (TJrnPostRow &row : m_rows) {
        if (const TJrnPost *post = journal->Posts().FindByIntID(row.IntID)) {
            row.Read = post->IsRead();
            row.Favorite = post->IsFavorite();
        }
    }
    m_tree->viewport()->update();
    UpdateActions();
}

void TFramePosts::PostFavChanged()
{
    RefreshMarks();
}

void TFramePosts::PostOpenWindow()
{
    const TJrnPostWindowFactory &factory = PostWindowFactory();
    if (!m_postView || !factory)
        return;
    QWidget *view = m_postView;
    IJrnPostView *post = m_postViewIf;
    m_panFrames->removeWidget(view);
    m_postView = nullptr;
    m_postViewIf = nullptr;
    m_shownIntID = 0;
    post->SetNeighbours(false, false); // its window has no list
    factory(*this, view, post);
    if (TZoVTNode *node = m_tree->FocusedNode())
        ShowPost(node);
    else
        ShowNoPost();
}

const QString &TFramePosts::RowText(quint32 Index) const
{
    static const QString none;
    return m_rowTexts ? m_rowTexts->Text(Index) : none;
}

const QString &TFramePosts::AuthorOf(const TJrnPostRow &Row) const
{
    static const QString none;
    if (!Row.Field().Author.isEmpty())
        return Row.Field().Author;
    return m_rowTexts ? m_rowTexts->Owner() : none;
}

const QString &TFramePosts::MoodOf(const TJrnPostRow &Row) const
{
    return Row.Field().MoodText.isEmpty() ? RowText(Row.MoodName) : Row.Field().MoodText;
}

const TJrnPostListFields &TJrnPostRow::Field() const
{
    static const TJrnPostListFields none;
    return Fields ? *Fields : none;
}

const TJrnPostRow *TFramePosts::RowOf(TZoVTNode *Node) const
{
    if (!Node)
        return nullptr;
    m_tree->Model()->Init(Node);
    const int *row = Node->GetData<int>();
    return row && *row >= 0 && size_t(*row) < m_rows.size() ? &m_rows[size_t(*row)] : nullptr;
}

std::vector<const TJrnPostRow *> TFramePosts::RowsInOrder() const
{
    std::vector<const TJrnPostRow *> rows;
    for (auto &child : m_tree->Model()->Root()->Children)
        rows.push_back(RowOf(child.get()));
    return rows;
}

int TFramePosts::ColumnOfId(int Id) const
{
    return m_tree->FindColumnByTag(Id);
}

bool TFramePosts::NoPostPanelShown() const
{
    return m_panFrames->currentWidget() == m_noPost;
}

TJrnPost *TFramePosts::PostOf(const TJrnPostRow &Row) const
{
    TJrnJournal *journal = Query() ? Query()->Journal() : nullptr;
    return journal ? journal->Posts().FindByIntID(Row.IntID) : nullptr;
}

void TFramePosts::ShowNoPost()
{
    m_panFrames->setCurrentWidget(m_noPost);
    m_shownIntID = 0;
    UpdateNeighbours();
}

void TFramePosts::ShowPost(TZoVTNode *Node)
{
    const TJrnPostRow *row = RowOf(Node);
    if (!row) {
        if (!m_rebuilding)
            ShowNoPost();
        return;
    }
    // A rebuild gives the focus back to the post it had: nothing changed.
    if (row->IntID == m_shownIntID && m_postView && m_panFrames->currentWidget() == m_postView)
        return;
    if (!m_postView) {
        const TJrnPostViewFactory &factory = PostViewFactory();
        m_postViewIf = factory ? factory(*this, m_panFrames) : nullptr;
        if (!m_postViewIf)
            m_postViewIf = new TPostViewStandIn(m_panFrames);
        m_postView = m_postViewIf->Widget();
        m_panFrames->addWidget(m_postView);
    }
    m_panFrames->setCurrentWidget(m_postView);
    m_pending = row->IntID;
    m_focusTick = m_ticks();
    m_shownIntID = row->IntID;
    m_postViewIf->ShowPost(Query() ? Query()->Journal() : nullptr, row->ItemId);
    UpdateNeighbours();
}

TZoVTNode *TFramePosts::ShownNode() const
{
    if (m_shownIntID == 0)
        return nullptr;
    TZoVTNode *focused = m_tree->FocusedNode();
    if (const TJrnPostRow *row = RowOf(focused); row && row->IntID == m_shownIntID)
        return focused;
    // The first post of a category is shown without the focus.
    for (const auto &node : m_tree->Model()->Root()->Children)
        if (const TJrnPostRow *row = RowOf(node.get()); row && row->IntID == m_shownIntID)
            return node.get();
    return nullptr;
}

TZoVTNode *TFramePosts::Neighbour(TZoVTNode *From, int Step) const
{
    if (!From || Step == 0)
        return nullptr;
    const auto &nodes = m_tree->Model()->Root()->Children;
    const int count = int(nodes.size());
    for (int i = From->Index + Step; i >= 0 && i < count; i += Step)
        if (!m_tree->isRowHidden(i, QModelIndex()))
            return nodes[size_t(i)].get();
    return nullptr;
}

void TFramePosts::UpdateNeighbours()
{
    if (!m_postViewIf)
        return;
    TZoVTNode *shown = m_postView && m_panFrames->currentWidget() == m_postView ? ShownNode() : nullptr;
    m_postViewIf->SetNeighbours(Neighbour(shown, -1) != nullptr, Neighbour(shown, 1) != nullptr);
}

void TFramePosts::MovePost(int Step)
{
    TZoVTNode *target = Neighbour(ShownNode(), Step);
    if (!target)
        return;
    // The selection follows as with the arrow keys, whatever keys are held
    // (the shortcut's Ctrl would otherwise toggle the row).
    const QModelIndex index = m_tree->Model()->IndexOf(target);
    m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->ScrollIntoView(target, false);
}

void TFramePosts::SelectFirst()
{
    if (m_tree->FocusedNode())
        return; // the user's choice stands
    if (m_tree->RootNodeCount() == 0) {
        ShowNoPost();
        return;
    }
    ShowPost(m_tree->Model()->Root()->Children.front().get());
}

std::vector<TJrnPost *> TFramePosts::SelectedPosts() const
{
    std::vector<TJrnPost *> posts;
    for (TZoVTNode *node : m_tree->SelectedNodes())
        if (const TJrnPostRow *row = RowOf(node))
            if (TJrnPost *post = PostOf(*row))
                posts.push_back(post);
    return posts;
}

void TFramePosts::acReadExecute(bool Read)
{
    const auto posts = SelectedPosts();
    for (TJrnPost *post : posts)
        post->SetRead(Read);
    if (!posts.empty() && Query())
        Query()->NotifyJournal();
}

void TFramePosts::acFavorExecute(bool Add)
{
    const bool favouritesList = dynamic_cast<TJrnJournalQuery_Favorites *>(Query()) != nullptr;
    const auto nodes = m_tree->SelectedNodes();
    bool changed = false;
    for (TZoVTNode *node : nodes) {
        const TJrnPostRow *row = RowOf(node);
        TJrnPost *post = row ? PostOf(*row) : nullptr;
        if (!post)
            continue;
        post->SetFavorite(Add);
        changed = true;
        if (!Add && favouritesList)
            m_tree->setRowHidden(node->Index, QModelIndex(), true);
    }
    UpdateNeighbours(); // a hidden row is no neighbour
    if (changed && Query())
        Query()->NotifyJournal();
}

void TFramePosts::UpdateActions()
{
    bool anyUnread = false, anyRead = false, anyFav = false, anyNotFav = false;
    for (TZoVTNode *node : m_tree->SelectedNodes()) {
        const TJrnPostRow *row = RowOf(node);
        if (!row)
            continue;
        (row->Read ? anyRead : anyUnread) = true;
        (row->Favorite ? anyFav : anyNotFav) = true;
    }
    m_acRead->setEnabled(anyUnread);
    m_acUnread->setEnabled(anyRead);
    m_acAddFavor->setVisible(anyNotFav);
    m_acDelFavor->setVisible(anyFav);
}

QString TFramePosts::DateTimeText(TDateTime Value)
{
    const QDateTime dt = ZoDateTimeToQDateTime(Value);
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QLatin1Char('t')); // no zone: the times are the journal's own
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(dt.time(), time.trimmed());
}

void TFramePosts::GetText(TZoVTNode *Node, int Column, int TextType, QString &Text) const
{
    const TJrnPostRow *row = RowOf(Node);
    if (!row)
        return;
    const int id = m_tree->ColumnTag(Column);
    switch (id) {
    case 1: Text = QString::number(row->ItemId); break;
    case 2: Text = row->Subject(); break;
    case 3: Text = row->Preview(); break;
    case 4: Text = RowText(row->Security); break;
    case 5: Text = DateTimeText(row->EventTime); break;
    case 6: Text = MoodOf(*row); break;
    case 7: Text = row->Music(); break;
    case 8: Text = row->Tags(); break;
    case 9: Text = RowText(TextType == ttHint ? row->Security : row->GroupNames); break;
    case 11:
        Text = row->Field().CommentCount != 0 || TextType == ttHint ? QString::number(row->Field().CommentCount)
                                                                    : QString();
        break;
    case 12: Text = AuthorOf(*row); break;
    case 24: Text = row->Location(); break;
    case 28: Text = row->Url(); break;
    case 29:
    case 30:
    case 31:
    case 36:
    case 37:
    case 41: Text.clear(); break;
    case 32: Text = RowText(row->Screening); break;
    case 33: Text = row->Field().RevNum != 0 ? QString::number(row->Field().RevNum) : QString(); break;
    case 34: Text = row->Field().RevTime != 0 ? DateTimeText(row->Field().RevTime) : QString(); break;
    case 35: Text = row->Userpic(); break;
    case 42: Text = row->ExtraProps(); break;
    default: ZoAssertBadValue(QStringLiteral("TFramePosts: column"), QString::number(id));
    }
}

int TFramePosts::GetImage(TZoVTNode *Node, int Column) const
{
    const TJrnPostRow *row = RowOf(Node);
    if (!row)
        return -1;
    const int id = m_tree->ColumnTag(Column);
    const int flag = jiFlag;
    switch (id) {
    case 2: return row->Favorite ? jiFavorite : -1;
    case 29: return HasBit(*row, TJrnPost::pfBackdated) ? flag : -1;
    case 30: return HasBit(*row, TJrnPost::pfHasScreened) ? flag : -1;
    case 31: return !HasBit(*row, TJrnPost::pfNoEmail) ? flag : -1;
    case 36: return HasBit(*row, TJrnPost::pfPreformatted) ? flag : -1;
    case 37: return !HasBit(*row, TJrnPost::pfNoComments) ? jiComments : -1;
    case 41: return row->Favorite ? jiFavorite : jiFavoriteDis;
    default: break;
    }
    // The security picture in the first column shown.
    return m_tree->header()->visualIndex(Column) == 0 ? row->Field().SecurityImage : -1;
}

int TFramePosts::CompareTextAZ(const QString &A, const QString &B)
{
    return CompareAZ(A, B);
}

namespace {

int CompareAZ(QStringView A, QStringView B)
{
    const qsizetype n = qMin(A.size(), B.size());
    const QChar *a = A.data();
    const QChar *b = B.data();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return Cmp(A.size(), B.size());
}

} // namespace

void TFramePosts::HeaderClicked(int Column)
{
    // The sort column flips; another column sorts ascending.
    const TZoVTSortDirection direction =
        Column == m_sortColumn && m_sortDirection == sdAscending ? sdDescending : sdAscending;
    SortBy(Column, Column == m_sortColumn ? direction : sdAscending);
}

void TFramePosts::SortBy(int Column, TZoVTSortDirection Direction)
{
    m_sortColumn = Column < m_tree->ColumnCount() ? qMax(Column, -1) : -1;
    m_sortDirection = Direction;
    m_tree->header()->setSortIndicator(m_sortColumn,
                                       Direction == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The rows stay where they are in the copy; the nodes that show them move
    // in one layout change, and the focus and the selection go with them
    // without resetting the view.
    const auto &nodes = m_tree->Model()->Root()->Children;
    std::vector<int> rows;
    rows.reserve(nodes.size());
    // After a sort the nodes lie in memory in another order than shown:
    // asked for a few ahead, their waits overlap.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i + ahead < nodes.size())
            __builtin_prefetch(nodes[i + ahead].get());
        const int *row = m_tree->Model()->Init(nodes[i].get())->GetData<int>();
        if (!row || *row < 0 || size_t(*row) >= m_rows.size())
            return;
        rows.push_back(*row);
    }
    const std::vector<int> order = SortedPlaces(rows);
    const int scroll = m_tree->verticalScrollBar()->value();
    m_rebuilding = true;
    m_tree->Model()->ReorderChildren(nullptr, order);
    m_rebuilding = false;
    m_tree->verticalScrollBar()->setValue(scroll);
    UpdateNeighbours();
}

void TFramePosts::ApplyOrder()
{
    std::vector<int> rows(m_rows.size());
    std::iota(rows.begin(), rows.end(), 0);
    const std::vector<int> order = SortedPlaces(rows, &m_rowsByDate);
    // The nodes take their rows as they are made.
    m_nodeOfRow.assign(m_rows.size(), nullptr);
    m_tree->SetRootNodeCount(int(order.size()), [&](TZoVTNode *Node) {
        const int row = order[size_t(Node->Index)];
        Node->Data = row;
        Node->States |= vsInitialized;
        m_nodeOfRow[size_t(row)] = Node;
    });
}

TFramePosts::TSortSpec TFramePosts::SortSpec() const
{
    // What each column compares: a number, then a text (a-z folded), then,
    // for equal values, the event time and the item id.
    TSortSpec spec;
    const int id = m_sortColumn >= 0 ? m_tree->ColumnTag(m_sortColumn) : 5;
    spec.Descending = m_sortColumn < 0 || m_sortDirection == sdDescending;
    const auto text = [](const QString &(TJrnPostRow::*Field)() const) {
        return [Field](const TJrnPostRow &R, TSortKey &K) { K.Text = (R.*Field)(); };
    };
    const auto flag = [](int Bit, bool Set) {
        return [Bit, Set](const TJrnPostRow &R, TSortKey &K) { K.Number = HasBit(R, Bit) == Set; };
    };
    switch (id) {
    case 1:
        spec.Tie = tieNone;
        spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.ItemId; };
        break;
    case 2: spec.Fill = text(&TJrnPostRow::Subject); break;
    case 3: spec.Fill = text(&TJrnPostRow::Preview); break;
    case 4: spec.Fill = [this](const TJrnPostRow &R, TSortKey &K) { K.Text = RowText(R.Security); }; break;
    case 5:
        spec.ByDate = true;
        spec.Fill = [](const TJrnPostRow &, TSortKey &) {};
        break;
    case 6: spec.Fill = [this](const TJrnPostRow &R, TSortKey &K) { K.Text = MoodOf(R); }; break;
    case 7: spec.Fill = text(&TJrnPostRow::Music); break;
    case 8: spec.Fill = text(&TJrnPostRow::Tags); break;
    case 9:
        spec.Fill = [this](const TJrnPostRow &R, TSortKey &K) {
            K.Number = R.Field().Security;
            if (R.Field().Security == TJrnPost::slGroups)
                K.Text = RowText(R.GroupNames);
        };
        break;
    case 11:
        spec.Tie = tieTimeOnly;
        spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.Field().CommentCount; };
        break;
    case 12: spec.Fill = [this](const TJrnPostRow &R, TSortKey &K) { K.Text = AuthorOf(R); }; break;
    case 24: spec.Fill = text(&TJrnPostRow::Location); break;
    case 28: spec.Fill = text(&TJrnPostRow::Url); break;
    case 29: spec.Fill = flag(TJrnPost::pfBackdated, true); break;
    case 30: spec.Fill = flag(TJrnPost::pfHasScreened, true); break;
    case 31: spec.Fill = flag(TJrnPost::pfNoEmail, false); break;
    case 32: spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.Field().Screening; }; break;
    case 33: spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.Field().RevNum; }; break;
    case 34: spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.Field().RevTime; }; break;
    case 35: spec.Fill = text(&TJrnPostRow::Userpic); break;
    case 36: spec.Fill = flag(TJrnPost::pfPreformatted, true); break;
    case 37: spec.Fill = flag(TJrnPost::pfNoComments, false); break;
    case 41: spec.Fill = [](const TJrnPostRow &R, TSortKey &K) { K.Number = R.Favorite; }; break;
    case 42: spec.Fill = text(&TJrnPostRow::ExtraProps); break;
    default: ZoAssertBadValue(QStringLiteral("TFramePosts: sort column"), QString::number(id));
    }
    return spec;
}

void TFramePosts::FillKey(const TSortSpec &Spec, int Row, int Place, TSortKey &Key) const
{
    const TJrnPostRow &row = m_rows[size_t(Row)];
    Key.Number = 0;
    Key.Text = QStringView();
    Key.Time = row.EventTime;
    Key.Id = row.ItemId;
    Key.Row = Row;
    Key.Place = Place;
    Spec.Fill(row, Key);
}

namespace {

// <0, 0, >0 by the column's value and its tie-breaks, not yet by the row.
template <class Key> int CompareKeys(int Tie, const Key &A, const Key &B)
{
    int c = Cmp(A.Number, B.Number);
    if (c == 0 && !(A.Text.isEmpty() && B.Text.isEmpty()))
        c = CompareAZ(A.Text, B.Text);
    if (c == 0 && Tie != 2) // not tieNone
        c = Cmp(A.Time, B.Time);
    if (c == 0 && Tie == 0) // tieFull
        c = Cmp(A.Id, B.Id);
    return c;
}

} // namespace

bool TFramePosts::KeyBefore(const TSortSpec &Spec, const TSortKey &A, const TSortKey &B)
{
    // Equal keys keep the query's order in both directions.
    const int c = CompareKeys(int(Spec.Tie), A, B);
    return c != 0 ? (Spec.Descending ? c > 0 : c < 0) : A.Row < B.Row;
}

std::vector<int> TFramePosts::SortedPlaces(const std::vector<int> &Rows, const std::vector<int> *ByDate) const
{
    const TSortSpec spec = SortSpec();
    std::vector<int> order(Rows.size());
    const auto sort = [](auto &Keys, auto Before) { ZoSortNearlyOrdered(Keys, Before); };
    // Keys are taken in the order shown, which a sort after a sort finds
    // nearly in order (or reversed), so the comparisons are well predicted.
    // Their buffers stay with the list: big lists sort without fresh memory.
    constexpr size_t ahead = 8; // rows in the order shown lie apart
    if (spec.ByDate) {
        // By date: two plain integers per key, the row in the second.
        const size_t n = Rows.size();
        const auto keyOf = [&](size_t I) {
            const TJrnPostRow &row = m_rows[size_t(Rows[I])];
            return TJrnDateSortKey::Of(row.EventTime, row.ItemId, Rows[I], spec.Descending);
        };
        // The rows in the journal's date order, in the sort's direction, are
        // the order sought unless two posts share a date and an item id: a
        // check of each row against the one before tells, and then no key
        // is written. Each row has one place at most, so n places name
        // every row once.
        if (ByDate) {
            size_t taken = 0;
            const auto take = [&](int Row) {
                if (Row >= 0 && taken < n)
                    order[taken++] = Row;
            };
            if (spec.Descending)
                std::for_each(ByDate->rbegin(), ByDate->rend(), take);
            else
                std::for_each(ByDate->begin(), ByDate->end(), take);
            bool inOrder = taken == n;
            for (size_t i = 1; inOrder && i < n; ++i) {
                if (i + ahead < n) // rows in date order lie apart
                    __builtin_prefetch(&m_rows[size_t(order[i + ahead])]);
                inOrder = keyOf(size_t(order[i - 1])) < keyOf(size_t(order[i]));
            }
            if (inOrder)
                return order; // rows are their places here (see ByDate)
        }
        std::vector<TJrnDateSortKey> &keys = m_dateKeys;
        Resize(keys, n);
        // Rows that run against the order (the last before the first, as
        // the journal's order newest first) are taken back to front, so
        // that the sort finds them nearly in order without reversing them.
        const bool backwards = n > 1 && keyOf(n - 1) < keyOf(0);
        for (size_t i = 0; i < n; ++i) {
            if (i + ahead < n)
                __builtin_prefetch(&m_rows[size_t(Rows[i + ahead])]);
            keys[backwards ? n - 1 - i : i] = keyOf(i);
        }
        sort(keys, std::less<TJrnDateSortKey>());
        // A key names its row; the row's place among Rows goes out (the
        // row itself when Rows names every row in turn, as with ByDate).
        if (ByDate) {
            for (size_t i = 0; i < n; ++i)
                order[i] = keys[i].Row();
            return order;
        }
        std::vector<int> placeOfRow(m_rows.size());
        for (size_t i = 0; i < n; ++i)
            placeOfRow[size_t(Rows[i])] = int(i);
        for (size_t i = 0; i < n; ++i)
            order[i] = placeOfRow[size_t(keys[i].Row())];
        return order;
    }
    std::vector<TSortKey> &keys = m_sortKeys;
    Resize(keys, Rows.size());
    // The keys' texts and numbers lie in the fields the rows point to.
    constexpr size_t fieldsAhead = ahead / 2;
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (i + ahead < Rows.size())
            __builtin_prefetch(&m_rows[size_t(Rows[i + ahead])]);
        if (i + fieldsAhead < Rows.size())
            __builtin_prefetch(m_rows[size_t(Rows[i + fieldsAhead])].Fields.get());
        FillKey(spec, Rows[i], int(i), keys[i]);
    }
    sort(keys, [&](const TSortKey &A, const TSortKey &B) { return KeyBefore(spec, A, B); });
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].Place;
    return order;
}

TJrnDateSortKey TJrnDateSortKey::Of(TDateTime Time, qint32 ItemId, int Row, bool Descending)
{
    quint64 time = ZoOrderedDateBits(Time);
    quint32 id = quint32(ItemId) ^ 0x80000000u;
    if (Descending) {
        time = ~time;
        id = ~id;
    }
    // Equal dates and ids keep the rows' order in both directions.
    return {time, quint64(id) << 32 | quint32(Row)};
}

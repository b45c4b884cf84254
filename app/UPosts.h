#pragma once
// The posts of one journal query in a sortable list, with the focused post
// shown below it. A post counts as read once it stayed shown for the
// configured number of seconds while focused.
//
// The list shows copies of the posts (one row per post, taken under one
// content lock per rebuild: the posts' frozen list fields, which no one
// changes, and a few texts of the journal), so painting and sorting never
// touch the journal. Rows keep their identity across rebuilds by the post's run-time
// number (IntID): the focus, the selection and the post waiting to be marked
// read follow the post, not the row number.

#include "Jrn_Objects.h"
#include "Jrn_QueryBaseFr.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QSplitter;
class QStackedWidget;
class TFramePosts;
class TJrnJournal;
class TJrnPost;
class TJrn_HdrPopupMenu;
class TZoPanel;
class TZoTBPopupMenu;
class TZoVirtualTree;
struct TZoVTNode;

//! What the posts list needs of the post view below it: the program's post
//! view (TFramePost) unless a factory is set (JrnSetPostViewFactory).
class IJrnPostView
{
public:
    virtual ~IJrnPostView() = default;
    //! The view's widget; owned by the parent the factory was given.
    virtual QWidget *Widget() = 0;
    //! Shows the post with ItemId of Journal.
    virtual void ShowPost(TJrnJournal *Journal, qint32 ItemId) = 0;
    //! Whether the list holds a post before and after the one shown, so
    //! that the view can offer to move there (TFramePosts::MovePost).
    virtual void SetNeighbours(bool /*HasPrevious*/, bool /*HasNext*/) {}
};

//! Makes a post view for Owner as a child of Parent; the returned object
//! lives as long as its widget.
using TJrnPostViewFactory = std::function<IJrnPostView *(TFramePosts &Owner, QWidget *Parent)>;
//! Replaces the factory of post views (tests); an empty one gives the
//! stand-in.
void JrnSetPostViewFactory(TJrnPostViewFactory Factory);
//! The program's post view, talking back to its list (the factory in place
//! until another is set).
TJrnPostViewFactory JrnPostViewOfProgram();
//! A plain view that shows the post's subject, without a web view (tests).
TJrnPostViewFactory JrnPostViewStandIn();

//! Puts a post view taken out of its list into a window of its own: the
//! window adopts View (it is no longer the list's) and shows the post again.
using TJrnPostWindowFactory = std::function<void(TFramePosts &Owner, QWidget *View, IJrnPostView *Post)>;
//! Replaces the factory of post windows (by default a TPostForm); without
//! one a view stays in its list.
void JrnSetPostWindowFactory(TJrnPostWindowFactory Factory);

//! What the list shows of one post: the post's frozen list fields, held by
//! reference (taking a row copies no text of the post), and the texts the
//! list adds to them from the journal, by number (TFramePosts::RowText).
struct TJrnPostRow
{
    qint32 IntID = 0;
    qint32 ItemId = 0;
    TDateTime EventTime = 0;
    //! The post's change stamp when the row was taken.
    quint64 Stamp = 0;
    //! Null only in a dropped row.
    std::shared_ptr<const TJrnPostListFields> Fields;
    quint32 Security = 0, GroupNames = 0, Screening = 0;
    quint32 MoodName = 0; //!< the name of the post's mood id (shown when it has no mood text)
    bool Read = false;
    bool Favorite = false;
    //! Gone from the query; no node shows it (kept so rows stay in place).
    bool Dropped = false;

    const TJrnPostListFields &Field() const;
    const QString &Subject() const { return Field().PlainSubject; }
    const QString &Preview() const { return Field().Preview; }
    const QString &Music() const { return Field().Music; }
    const QString &Tags() const { return Field().Tags; }
    const QString &Location() const { return Field().Location; }
    const QString &Url() const { return Field().Url; }
    const QString &Userpic() const { return Field().Userpic; }
    const QString &ExtraProps() const { return Field().ExtraProps; }
};

class TJrnPostRowTexts;

//! The list's sort key by date (the event time, then the item id, then the
//! row): two plain integers compared in turn, the direction folded in.
struct TJrnDateSortKey
{
    quint64 Time;
    quint64 IdRow;

    static TJrnDateSortKey Of(TDateTime Time, qint32 ItemId, int Row, bool Descending);
    //! The row the key came from.
    int Row() const { return int(quint32(IdRow)); }
    bool operator<(const TJrnDateSortKey &Other) const
    {
        return Time != Other.Time ? Time < Other.Time : IdRow < Other.IdRow;
    }
};

class TFramePosts final : public TJrnQueryBaseFr
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFramePosts)

public:
    //! A millisecond clock (monotonic); tests give their own.
    using TTickSource = std::function<qint64()>;

    explicit TFramePosts(QWidget *Parent = nullptr);
    ~TFramePosts() override;

    void SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery) override;
    void QueryChanged(TJrnJournalQuery &Query, int Kind) override;
    void Localize() override;
    void Rescale(double ScaleX, double ScaleY) override;

    //! The timer's work: rebuilds a list marked for refresh, repaints after
    //! a change of the marks, then marks the shown post read when its time
    //! has come.
    void Timer1Timer();
    //! From the journal page after a new query: shows the first post without
    //! focusing it (so it is not marked read); nothing when a post is focused.
    void SelectFirst();
    //! From the post view: a post's favourite mark changed.
    void PostFavChanged();
    //! From the post view: it moves into a window of its own; a fresh view
    //! takes its place below the list.
    void PostOpenWindow();
    //! From the post view: shows the post Step rows away from the one shown
    //! (+1 the next, -1 the previous) in the list's order, focused and
    //! selected as a move with the arrow keys would; nothing at an end.
    void MovePost(int Step);

    void acReadExecute(bool Read);
    void acFavorExecute(bool Add);
    //! The enabled and visible states of the four actions.
    void UpdateActions();
    //! Orders the list by Column (the header's click does it too); -1: by
    //! date, newest first.
    void SortBy(int Column, TZoVTSortDirection Direction);
    int SortColumn() const { return m_sortColumn; }
    TZoVTSortDirection SortDirection() const { return m_sortDirection; }

    void SetTickSource(TTickSource Source) { m_ticks = std::move(Source); }

    TZoVirtualTree *Tree() const { return m_tree; }
    TJrn_HdrPopupMenu *HeaderMenu() const { return m_headerMenu; }
    QAction *acRead() const { return m_acRead; }
    QAction *acUnread() const { return m_acUnread; }
    QAction *acAddFavor() const { return m_acAddFavor; }
    QAction *acDelFavor() const { return m_acDelFavor; }
    QTimer *Timer1() { return &m_timer; }
    //! The post view, null before the first post is shown.
    IJrnPostView *PostView() const { return m_postView ? m_postViewIf : nullptr; }
    //! Whether the "no post selected" panel is in front.
    bool NoPostPanelShown() const;
    //! The IntID of the post waiting to be marked read; 0 = none.
    qint32 PendingMark() const { return m_pending; }
    //! The row of a node, null for none.
    const TJrnPostRow *RowOf(TZoVTNode *Node) const;
    //! The rows in the list's order (hidden ones included).
    std::vector<const TJrnPostRow *> RowsInOrder() const;
    //! The column index of column id Id, -1 when the list has none.
    int ColumnOfId(int Id) const;
    //! A text the list adds to rows (TJrnPostRow's numbered texts); 0: none.
    const QString &RowText(quint32 Index) const;
    //! The author column's text and the mood column's text of Row.
    const QString &AuthorOf(const TJrnPostRow &Row) const;
    const QString &MoodOf(const TJrnPostRow &Row) const;

    //! Texts compared with only the letters a-z folded.
    static int CompareTextAZ(const QString &A, const QString &B);
    //! The default date-time text: short date, long time without a zone.
    static QString DateTimeText(TDateTime Value);

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void BuildColumns(bool Community);
    //! Refreshes the query and brings the rows up to date: nothing when no
    //! post of the query changed, only the changed rows when a few did,
    //! else a rebuild of every row.
    void Rebuild(bool MarksChanged);
    void RebuildAll();
    //! Cuts m_rows to Count rows, keeping those cut off, or takes back the
    //! spares' buffer for a list that grows to Count (see m_spareRows).
    void KeepSpareRows(const TJrnJournal *Journal, size_t Count);
    //! The spare row for Place; null when there is none.
    TJrnPostRow *SpareRow(size_t Place);
    //! Copies the query's posts into m_rows (inside an update).
    void TakeRows();
    //! Updates, adds and drops the rows of the posts the query's change
    //! stamps show changed, keeping every other row and node; false (and
    //! nothing done) when that is not worth it or not possible.
    bool UpdateChangedRows();
    void RefreshMarks();
    void ShowPost(TZoVTNode *Node);
    void ShowNoPost();
    //! The node of the post the view shows; null when it left the list.
    TZoVTNode *ShownNode() const;
    //! The shown row Step rows away from From, hidden rows skipped; null
    //! past an end.
    TZoVTNode *Neighbour(TZoVTNode *From, int Step) const;
    //! Tells the view whether its post has neighbours in the list.
    void UpdateNeighbours();
    std::vector<TJrnPost *> SelectedPosts() const;
    TJrnPost *PostOf(const TJrnPostRow &Row) const;
    void GetText(TZoVTNode *Node, int Column, int TextType, QString &Text) const;
    int GetImage(TZoVTNode *Node, int Column) const;
    // A sort key: plain values that move as bytes while sorting; the text
    // stays in the row and the key views its characters.
    struct TSortKey
    {
        double Number;
        QStringView Text;
        TDateTime Time;
        qint32 Id;
        int Row;   // in m_rows: the last tie-break, the order of the query
        int Place; // in the rows given to SortedPlaces
    };
    // How the sort column orders rows.
    enum TTie { tieFull, tieTimeOnly, tieNone };
    struct TSortSpec
    {
        std::function<void(const TJrnPostRow &, TSortKey &)> Fill;
        TTie Tie = tieFull;
        bool Descending = false;
        bool ByDate = false; // sorted by TJrnDateSortKey, the same order
    };
    TSortSpec SortSpec() const;
    void FillKey(const TSortSpec &Spec, int Row, int Place, TSortKey &Key) const;
    static bool KeyBefore(const TSortSpec &Spec, const TSortKey &A, const TSortKey &B);
    //! The row Node shows goes to its place in the sort order.
    void PlaceNode(const TSortSpec &Spec, TZoVTNode *Node);
    //! The order of Rows (indexes into m_rows) for the sort column, as
    //! places in Rows: a sort of keys taken out of the rows once, equal keys
    //! in the query's order. ByDate, given only when Rows names every row
    //! in turn, holds the rows in the journal's date order, -1 between them
    //! (m_rowsByDate): a sort by date starts from it.
    std::vector<int> SortedPlaces(const std::vector<int> &Rows, const std::vector<int> *ByDate = nullptr) const;
    //! Makes a node per row, in the sorted order (inside an update, the
    //! list empty).
    void ApplyOrder();
    void HeaderClicked(int Column);
    //! Runs Change inside one update of the list's model, then gives the
    //! focus and the selection back to the posts that had them.
    void Relayout(const std::function<void()> &Change);
    void ApplySplitter();

    std::vector<TJrnPostRow> m_rows; // the snapshot, by IntID ascending (the query's order)
    // Rows past the end of a list that shrank, by their places (those from
    // m_spareFrom on; the others are empty), kept with the fields they hold
    // while the list shows the same journal: a list that grows back (a day,
    // then all posts again) takes them in place and writes no reference
    // count for a row that shows the same post again.
    std::vector<TJrnPostRow> m_spareRows;
    size_t m_spareFrom = 0;
    const TJrnJournal *m_spareJournal = nullptr;
    std::unique_ptr<TJrnPostRowTexts> m_rowTexts; // what the rows' numbered texts name
    std::vector<TZoVTNode *> m_nodeOfRow; // the node showing each row; null for a dropped one
    quint64 m_catalogStamp = 0;           // the journal's when the rows were all taken
    mutable std::vector<TSortKey> m_sortKeys; // scratch space of SortedPlaces
    mutable std::vector<TJrnDateSortKey> m_dateKeys; // the same, by date
    // The rows in the journal's date order, by their place in it (-1: no
    // row there), as TakeRows found them.
    std::vector<int> m_rowsByDate;
    // TakeRows' list of the query's posts and their change stamps.
    std::vector<TJrnPost *> m_takenPosts;
    std::vector<quint64> m_takenStamps;
    QSplitter *m_splitter;
    TZoVirtualTree *m_tree;                 // Owned through the QObject tree.
    QStackedWidget *m_panFrames;            // Owned through the QObject tree.
    TZoPanel *m_noPost;                     // Owned through the QObject tree.
    TJrn_HdrPopupMenu *m_headerMenu = nullptr; // Owned by the tree.
    TZoTBPopupMenu *m_popup;                // Owned by the tree.
    QPointer<QWidget> m_postView;           // Owned by m_panFrames.
    IJrnPostView *m_postViewIf = nullptr;   // Lives as long as m_postView.
    QAction *m_acRead, *m_acUnread, *m_acAddFavor, *m_acDelFavor;
    QTimer m_timer;
    TTickSource m_ticks;
    std::atomic<bool> m_marksChanged{false};
    qint32 m_pending = 0;    // IntID of the post waiting to be marked read
    qint64 m_focusTick = 0;  // when it was shown
    qint32 m_shownIntID = 0; // the post in the view
    bool m_rebuilding = false;
    bool m_applyingSplitter = false;
    int m_sortColumn = -1;
    TZoVTSortDirection m_sortDirection = sdDescending;
};

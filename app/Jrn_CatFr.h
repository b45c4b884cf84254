#pragma once
// The page of one open journal: a tree of categories on the left (the
// journal, unread posts, favourites, posts by year, month and day, tags,
// search results) and, on the right, the posts of the chosen category or the
// tag statistics. The page also starts the journal's synchronisation, marks
// whole categories read or unread and runs the text search, whose hits
// become a category of their own.
//
// The tree shows copies of the page's statistics, taken once per change.
// Nodes are known by a key (kind and date; a tag by its name), so a rebuild
// keeps the same categories open and focused; when only the counts changed
// the tree is just repainted. A rebuild never chooses the focused category
// again: its detail page is only marked for refresh, so the user's place in
// the posts list stays.

#include "Jrn_EntryInfo.h"
#include "Jrn_Query.h"
#include "Jrn_QueryBaseFr.h"
#include "USearchProgress.h"
#include "ZoMap.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <map>

class QAction;
class QSplitter;
class QStackedWidget;
class TFramePosts;
class TFrameStat;
class TLjdbEntry;
class TZoTBPopupMenu;
class TZoTBToolbar;
class TZoVirtualTree;
struct TZoVTNode;

class TJrnCatFr : public TJrnQueryBaseFr
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnCatFr)

public:
    enum TNodeKind : quint16 {
        nkTags = 1,
        nkPosts = 2,
        nkJournal = 3,
        nkYear = 4,
        nkMonth = 5,
        nkDay = 6,
        nkTag = 7,
        nkUnread = 8,
        nkFavorites = 9,
        nkResults = 10,
    };
    //! The text type the page asks for a node's part of the search scope.
    static constexpr int ttScope = 77;

    struct TNodeData
    {
        quint16 Kind = 0;
        int Row = 0;         //!< the row of the node's statistics
        int Value = 0;       //!< year, month, day
        int ParentValue = 0; //!< a month's year, a day's yyyymm
        QString Tag;         //!< a tag's name ("" = the posts without tags)
    };

    explicit TJrnCatFr(QWidget *Parent = nullptr);
    ~TJrnCatFr() override;

    QString GetTitle() const override;
    int GetImageIndex() const override;
    //! Opens the journal of the entry whose ID is Text; raises when there is
    //! none; does nothing while the program closes.
    void SetKey(const QString &Text) override;
    void BeforeClose() override;
    void Localize() override;
    void Rescale(double ScaleX, double ScaleY) override;
    void QueryChanged(TJrnJournalQuery &Query, int Kind) override;
    //! Takes the page's query, builds the tree and focuses Unread.
    void SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery) override;

    //! Shows Journal as the entry Info describes (SetKey's work, also for a
    //! journal without an entry).
    void Open(TJrnJournal &Journal, const TLjdbEntryInfo &Info);
    //! The timer's work: rebuilds after a change and updates the actions.
    void Timer1Timer();

    void acReadExecute(bool Read);
    void acReadUpdate();
    void acSyncNowExecute();
    void acSyncStopExecute();
    void acSyncNowUpdate();
    void acSearch2Execute();
    //! Saves a modified journal at once, keeping it loaded.
    void ACDBGMODIFIEDExecute();
    //! Runs the restore wizard modally.
    void acRestoreJExecute();

    // The search thread's and the progress window's messages.
    void SearchProgress(int Examined, int Total);
    void SearchDone(quintptr Generation, bool Failed);
    void SearchCancel();

    //! The search scope of the focused category: its path below the journal.
    QString ScopeText();
    //! A node's text as the tree shows it (TextType: normal, hint or scope).
    QString NodeText(TZoVTNode *Node, int TextType);
    int UnreadCount(TZoVTNode *Node) const;
    const TNodeData *DataOf(TZoVTNode *Node) const;
    //! The node with Key (see NodeKey), made and initialised on the way; null
    //! when there is none.
    TZoVTNode *FindNode(const QVariant &Key);
    static QVariant NodeKey(const TNodeData &Data);

    TZoVirtualTree *Tree() const { return m_tree; }
    TFramePosts *FramePosts() const { return m_framePosts; }
    TFrameStat *FrameStat() const { return m_frameStat; }
    //! The detail page shown; null when no category is chosen.
    TJrnQueryBaseFr *CurrentFrame() const { return m_current; }
    bool SearchRunning() const { return m_searchRunning; }
    TFormSearchProgress *ProgressForm() const { return m_progress; }
    const TZoMap &SearchResults() const { return m_results; }
    QAction *Action(const QString &Name) const;
    TZoTBPopupMenu *TreePopup() const { return m_popup; }
    TZoTBToolbar *Toolbar() const { return m_toolbar; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    struct TSnapshot
    {
        TJrnQueryStatList Years;
        std::map<int, TJrnQueryStatList> Months; // by year
        std::map<int, TJrnQueryStatList> Days;   // by yyyymm
        TJrnQueryStatList Tags;
        TJrnQueryStat Favorites;
        std::vector<QVariant> Shape() const;
    };

    TSnapshot TakeSnapshot();
    void Rebuild(bool RefreshQuery);
    void BuildFixedNodes();
    void InitNode(TZoVTNode *Node);
    int ChildCount(TZoVTNode *Node);
    void ChooseCategory(TZoVTNode *Node);
    void ShowEmptyDetail();
    void UpdateResultsNode(bool Final, bool Failed = false);
    TLjdbEntry *Entry() const;
    void ApplySplitter();
    QAction *NewAction(const char *Name, int Image = -1);

    TSnapshot m_snap;
    TJrnJournal *m_journal = nullptr; // Not owned; the entry's.
    TLjdbEntryInfo m_info;
    QSplitter *m_splitter;
    TZoVirtualTree *m_tree;          // Owned through the QObject tree.
    QStackedWidget *m_panDetail;     // Owned through the QObject tree.
    QWidget *m_emptyDetail;          // Owned through the QObject tree.
    TFramePosts *m_framePosts;       // Owned through the QObject tree.
    TFrameStat *m_frameStat;         // Owned through the QObject tree.
    TJrnQueryBaseFr *m_current = nullptr;
    TZoTBToolbar *m_toolbar = nullptr;
    TZoTBPopupMenu *m_popup;
    QTimer m_timer;
    QVariant m_chosenKey; // the category whose query the detail page holds
    TZoMap m_results;
    bool m_resultsNode = false;
    bool m_searchRunning = false;
    quintptr m_searchGeneration = 0;
    QPointer<TFormSearchProgress> m_progress;
    std::atomic<bool> m_marksChanged{false};
    bool m_rebuilding = false;
    bool m_applyingSplitter = false;
};

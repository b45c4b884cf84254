#pragma once
// The post view: one post as the page the engine composes, shown through the
// web view's own scheme, with a toolbar for browsing, text size, comment
// display and the favourite mark, the comments pane below the page in the
// pane modes, and a tab for every web page the user opens from the post.
//
// The post page never navigates. Its internal links ("qlo://") are carried
// out here, web links open in a tab (or wherever OnOpenLink sends them), and
// the page itself loads nothing from outside the program: pictures or style
// sheets that point to the web stay blank.
//
// The posts list tells the view what to show (ShowPost) and whether the post
// has neighbours in the list (SetNeighbours), and hears back through
// openWindowRequested, favoriteChanged and movePostRequested. While a
// synchronisation changes the journal, the view renders again only when its
// post or the post's comments changed, and keeps the reader's place in the
// page.

#include "Jrn_QueryBaseFr.h"

#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTimer;
class QUrl;
class TBrowserFrame;
class TJrnCommentTree;
class TJrnCommentsPane;
class TJrnJournal;
class TJrnPost;
class TZoTBMenu;
class TZoTBPopupMenu;
class TZoTBToolbar;
class TZoTabControl;

//! A composed post page as the view shows it: its style files come through
//! the web view's scheme and its small pictures are written into the page,
//! since the page may not read the disk.
QString JrnServedPostPage(const QString &Html);

class TFramePost final : public TJrnQueryBaseFr
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFramePost)

public:
    //! Comment display modes.
    enum : int { dmTwoLines = 0, dmOneLine = 1, dmInPage = 2 };

    explicit TFramePost(QWidget *Parent = nullptr);
    ~TFramePost() override;

    //! Shows the post with ItemId of Journal (a new one-post query).
    void ShowPost(TJrnJournal *Journal, qint32 ItemId);
    //! Renders the current post again once the event loop comes round.
    void PostRenderAgain();
    void SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery) override;
    //! Marks changes (kind 1) need no new page.
    void QueryChanged(TJrnJournalQuery &Query, int Kind) override;
    //! The timer: after a change, refreshes the query and renders the post
    //! again when it or its comments changed; true when it rendered.
    bool Timer1Timer();
    //! Composes the current post's page and shows it (nothing without one);
    //! KeepPlace scrolls the new page to where the old one stood;
    //! FrontPostTab makes the post's tab the active one.
    void Render(bool KeepPlace = false, bool FrontPostTab = true);

    //! The post shown, or null.
    TJrnPost *CurrentPost() const;
    QString GetTitle() const override { return m_title; }
    void Localize() override;

    //! A link of the post page: carried out, never followed by the page.
    void LinkClicked(const QUrl &Url);
    //! Opens Url in a new tab right after the post's.
    TBrowserFrame *OpenTab(const QString &Url);
    //! Closes extra tab Index (never the post's).
    void CloseTab(int Index);
    //! Closes every extra tab.
    void CloseTabs();
    //! The browser of the active tab (the post's without tabs).
    TBrowserFrame *ActiveFrame() const;
    TBrowserFrame *PostBrowser() const { return m_postBrowser; }
    //! The tab strip; null while only the post is open.
    TZoTabControl *Tabs() const { return m_tabs; }

    int DisplayMode() const { return m_mode; }
    //! Switches the comment display (dmTwoLines, dmOneLine or dmInPage).
    void SetDisplayMode(int Mode);
    bool Cut() const { return m_cut; }
    //! Sets the text size (0..4) of every tab.
    void SetFontSize(int Size);
    //! The frame lives in a window of its own: no "open in window", and no
    //! list to move along.
    void SetInOwnWindow(bool Value);
    //! Whether the list that shows the post has one before and after it:
    //! the previous and next post actions are enabled by it.
    void SetNeighbours(bool HasPrevious, bool HasNext);
    bool InOwnWindow() const { return m_inOwnWindow; }
    //! Updates the actions' states, as the timer does every second.
    void UpdateActions();
    //! Clears the ratio-applied flags and asks the owner for a window.
    void acOpenWinExecute();
    //! Toggles the favourite mark of the post shown in the active tab.
    void acAddFavorExecute();
    //! The text-size menu's items, rebuilt for each opening.
    void BuildFontsMenu(TZoTBMenu *Menu);
    //! The tab strip's menu, rebuilt for each opening over tab Index.
    void BuildTabMenu(TZoTBMenu *Menu, int Index);

    TJrnCommentsPane *CommentsPane() const { return m_comments; }
    QSplitter *Splitter1() const { return m_splitter; }
    QWidget *panComment() const;
    QStackedWidget *panPost() const { return m_panPost; }
    TZoTBToolbar *Toolbar() const { return m_toolbar; }
    QLabel *LoadingPanel() const { return m_loading; }

    //! Opens a link's address somewhere else than a tab of this view (the
    //! main window's pages, say): true when it did, false to take a tab.
    std::function<bool(const QString &Url, qint32 Tag)> OnOpenLink;

    QAction *acOpenWin, *acComments, *acCMDISPMODE, *acCMDVIEW;
    QAction *ACCMDISPMODE1, *ACCMDISPMODE2, *ACCMDISPMODE3;
    QAction *ACCMDVIEWFULLALL, *ACCMDVIEWSHORTALL;
    QAction *acWebPrev, *acWebNext, *acWebSearch, *acWebFonts, *acWebRefresh, *acWebStop;
    QAction *acNextPost, *acPrevPost, *acAddFavor;

Q_SIGNALS:
    //! The user asked for the post in a window of its own.
    void openWindowRequested();
    //! The favourite mark of a post changed here.
    void favoriteChanged();
    //! The user asked for the post Step rows away in the list (+1 the
    //! next, -1 the previous).
    void movePostRequested(int Step);
    //! The title (author and subject) changed.
    void titleChanged(const QString &Title);
    //! A post other than the one before was rendered.
    void postShown(qint32 IntID);
    //! The journal of the query is gone: the view is empty for good.
    void journalGone();
    //! The page of a render has loaded (scrolled to its place when kept).
    void pageLoaded();

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    //! What decides whether a post's page must be composed again.
    struct TShown
    {
        qint32 IntID = 0;
        qint32 RevNum = 0;
        double SyncTime = 0;
        size_t SubjectHash = 0, EventHash = 0;
        int CommentCount = 0;
        std::shared_ptr<const TJrnCommentTree> Tree;
        bool operator==(const TShown &Other) const;
    };
    TShown ShownOf(const TJrnPost *Post) const;
    QAction *NewAction(const char *Name, int Image = -1);
    void CreateActions();
    void CreateToolbar();
    void PostTitleChange(const QString &Title);
    void PostPageLoaded();
    void ShowLoadingPanel();
    void TabChanged(int Index);
    void DisplayModeAction(QAction *Action);
    void ApplyPaneShares();
    int HostIndex() const { return m_inOwnWindow ? 1 : 0; }

    TBrowserFrame *m_postBrowser; // Owned through the QObject tree (in m_panPost).
    QStackedWidget *m_panPost;    // Owned through the QObject tree.
    QSplitter *m_splitter;        // Owned through the QObject tree.
    TJrnCommentsPane *m_comments; // Owned through the QObject tree.
    TZoTBToolbar *m_toolbar = nullptr;
    TZoTabControl *m_tabs = nullptr; // Made on the first extra tab.
    TZoTBPopupMenu *m_tabMenu = nullptr;
    QLabel *m_loading = nullptr; // While a page loads.
    QTimer *m_timer;
    TShown m_shown;
    QString m_title;
    QPointF m_keepPlace;
    bool m_restorePlace = false;
    bool m_rendering = false; // a composed page is on its way
    bool m_cut = true;
    int m_mode = dmInPage;
    bool m_fullView = true;
    bool m_inOwnWindow = false;
    bool m_hasPrevious = false; // neighbours in the list, as it last said
    bool m_hasNext = false;
    bool m_heightApplied = false;
    bool m_widthApplied = false;
    bool m_journalGone = false;
};

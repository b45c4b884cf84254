/*
 * Shows one journal post as a generated web page, with its comments either inside that page or in
 * a pane below it, and keeps extra tabs for web links opened from the post. ShowPost sets a
 * one-post query. The one-second timer and SetQuery call Timer1Timer, which compares a TShown
 * snapshot of the post with the one last rendered and calls Render when they differ. Render
 * composes the HTML, passes it through JrnServedPostPage and loads it; PostPageLoaded then
 * restores the reader's scroll place. Clicks in the page are refused inside the engine and handled
 * later by LinkClicked, which opens tabs through OpenTab. The pane shares are namespace-level
 * arrays, so every post frame in the program reads and writes the same ones.
 */
#include "UPost.h"

#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_PostPage.h"
#include "Jrn_Query.h"
#include "Jrn_Text.h"
#include "UBrowser.h"
#include "UPostComments.h"
#include "ZoFormPos.h"
#include "ZoIE.h"
#include "ZoLocalization.h"
#include "ZoPageControl.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"
#include "ZoWebScheme.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int TimerInterval = 1000;
// When a post has no subject, its title takes at most this many characters of the preview.
constexpr int TitlePreviewLength = 100;

// The shares of the comments pane for the program's run: [0] inside the main
// window, [1] inside a post window.
TZoSizePercent paneHeightShare[2];
// The share of the comments pane's inner splitter that goes to its second part, recorded when the
// user moves that splitter and applied by ApplyPaneShares.
TZoSizePercent paneWidthShare[2];

//! The small pictures of the styles folder as data addresses. A page shows
//! one beside every comment's poster: thousands of requests for one file
//! made a long thread many times slower to show than its text.
const std::vector<std::pair<QString, QString>> &InlinePictures(const QString &Folder)
{
    // Files larger than this are skipped and keep their served address.
    constexpr qint64 MaxInlineSize = 4096;
    // The cache is keyed by folder and rebuilt only when the folder changes. Every call returns
    // the same vector, so a reference kept from an earlier call changes when a later call passes
    // another folder.
    static QString cachedFolder;
    static std::vector<std::pair<QString, QString>> pictures;
    if (cachedFolder != Folder) {
        cachedFolder = Folder;
        pictures.clear();
        const QFileInfoList files =
            QDir(Folder).entryInfoList({QStringLiteral("*.gif"), QStringLiteral("*.png")}, QDir::Files);
        for (const QFileInfo &file : files) {
            QFile f(file.filePath());
            // The size is checked before the file is opened; a file that cannot be opened is
            // skipped without a message.
            if (file.size() > MaxInlineSize || !f.open(QIODevice::ReadOnly))
                continue;
            // The suffix is compared without regard to case, so "A.PNG" gets image/png; any other
            // file (a gif) gets image/gif.
            const QString type = file.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0
                                     ? QStringLiteral("image/png")
                                     : QStringLiteral("image/gif");
            // Stores the pair (file name, data address). A 300-byte "dot.png", for example,
            // becomes "data:image/png;base64," followed by its bytes in base64.
            pictures.emplace_back(
                file.fileName(),
                QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(f.readAll().toBase64())));
        }
    }
    return pictures;
}

} // namespace

// Without JrnCompat the HTML is returned unchanged. Otherwise the web resource folder is pointed
// at the styles folder, and two replacement passes follow. The small pictures go first, because
// the second pass rewrites the shared prefix and would leave their full addresses with nothing to
// match.
QString JrnServedPostPage(const QString &Html)
{
    if (!JrnCompat)
        return Html;
    const QString folder = JrnCompat->StylesDir();
    if (ZoWebResourceFolder() != folder)
        ZoWebSetResourceFolder(folder);
    QString prefix = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    QString html = Html;
    for (const auto &[name, data] : InlinePictures(folder))
        html.replace(prefix + QString::fromUtf8(QUrl::toPercentEncoding(name)), data);
    return html.replace(prefix, ZoWebResourceBase());
}

// Any difference here, including a new comment count or a changed comment tree, makes Timer1Timer
// render the post again.
bool TFramePost::TShown::operator==(const TShown &Other) const
{
    return IntID == Other.IntID && RevNum == Other.RevNum && SyncTime == Other.SyncTime &&
           SubjectHash == Other.SubjectHash && EventHash == Other.EventHash && CommentCount == Other.CommentCount &&
           Tree == Other.Tree;
}

// Builds the frame from top to bottom: the toolbar's dock, then a vertical splitter. The splitter
// holds the stack of post and web browsers above the comments pane. The pane starts hidden to
// match ACCMDISPMODE3, which is checked in CreateActions.
TFramePost::TFramePost(QWidget *Parent) : TJrnQueryBaseFr(Parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateActions();
    CreateToolbar();

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(6);
    layout->addWidget(m_splitter, 1);
    m_panPost = new QStackedWidget(m_splitter);
    m_panPost->setObjectName(QStringLiteral("panPost"));
    m_postBrowser = new TBrowserFrame(m_panPost);
    m_postBrowser->setObjectName(QStringLiteral("PostBrowser"));
    m_panPost->addWidget(m_postBrowser);
    m_comments = new TJrnCommentsPane(m_splitter);
    m_comments->setObjectName(QStringLiteral("panComment"));
    m_comments->acCMDVIEW = acCMDVIEW;
    m_comments->CmdViewItems = {ACCMDVIEWFULLALL, ACCMDVIEWSHORTALL};
    m_comments->hide(); // mode 2: comments in the page
    // Extra height goes to the post, not to the comments pane.
    m_splitter->setStretchFactor(0, 1);

    TZoWebBrowser *browser = m_postBrowser->Browser();
    // The post page loads the program's pages and style files, nothing else
    // (a picture or style sheet of the server, say, would tell the server
    // who reads what, and when).
    browser->KeepInsideProgram();
    // Refuses every navigation the engine asks about. The URL is then handled by LinkClicked.
    browser->Ex_OnBeforeNavigate = [this](const QUrl &Url, bool, bool &Cancel) {
        Cancel = true;
        // Not inside the engine's navigation callback: a link may open tabs
        // or render the page again.
        QMetaObject::invokeMethod(
            this, [this, Url] { ZoUiGuard([&] { LinkClicked(Url); }); }, Qt::QueuedConnection);
    };
    m_postBrowser->OnTitleChange = [this](const QString &Title) { PostTitleChange(Title); };
    // The loading panel stays up until the download completes, whether the page loaded or failed.
    connect(browser, &TZoWebBrowser::Ex_OnDownloadComplete, this, [this] {
        if (m_loading)
            m_loading->hide();
        UpdateActions();
    });
    // A refused click also ends a "load"; only the rendered page counts.
    connect(browser, &TZoWebBrowser::Ex_OnLoadFinished, this, [this](bool Ok) {
        // PostPageLoaded clears m_rendering, so the scroll place is restored once per Render even
        // when further load events arrive.
        if (Ok && m_rendering && ZoWebIsGeneratedPage(m_postBrowser->Browser()->Url()))
            PostPageLoaded();
    });

    // A share is recorded only while the pane is visible and the splitter has exactly two parts.
    // It is stored under this frame's host index, so the main window and post windows keep
    // separate shares.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_splitter->sizes();
        if (sizes.size() == 2 && m_comments->isVisible())
            paneHeightShare[HostIndex()].StoreFrom(sizes[1], sizes[0] + sizes[1]);
    });
    connect(m_comments->PaneSplitter(), &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_comments->PaneSplitter()->sizes();
        if (sizes.size() == 2)
            paneWidthShare[HostIndex()].StoreFrom(sizes[1], sizes[0] + sizes[1]);
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(TimerInterval);
    // Each tick checks the query and then refreshes the actions. ZoUiGuard wraps the tick so that
    // an exception is caught there and does not reach the timer's signal.
    connect(m_timer, &QTimer::timeout, this, [this] {
        ZoUiGuard([this] {
            Timer1Timer();
            UpdateActions();
        });
    });
    // The timer runs from construction on. A query set at any later time is therefore polled once
    // a second.
    m_timer->start();
    Localize();
    UpdateActions();
}

TFramePost::~TFramePost()
{
    // Before the override of QueryChanged is gone.
    SetQuery(nullptr);
}

// An Image of -1, or any negative value, leaves the action without an icon.
QAction *TFramePost::NewAction(const char *Name, int Image)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(Name));
    if (Image >= 0)
        action->setIcon(JrnIcon(Image));
    return action;
}

void TFramePost::CreateActions()
{
    acOpenWin = NewAction("acOpenWin", jiOpenWin);
    acComments = NewAction("acComments", jiComments);
    acCMDISPMODE = NewAction("acCMDISPMODE");
    acCMDVIEW = NewAction("acCMDVIEW");
    ACCMDISPMODE1 = NewAction("ACCMDISPMODE1");
    ACCMDISPMODE2 = NewAction("ACCMDISPMODE2");
    ACCMDISPMODE3 = NewAction("ACCMDISPMODE3");
    // The group makes the three display modes exclusive: checking one unchecks the others.
    auto *modes = new QActionGroup(this);
    for (QAction *mode : {ACCMDISPMODE1, ACCMDISPMODE2, ACCMDISPMODE3}) {
        mode->setCheckable(true);
        modes->addAction(mode);
        connect(mode, &QAction::triggered, this, [this, mode] { DisplayModeAction(mode); });
    }
    ACCMDISPMODE3->setChecked(true);
    ACCMDVIEWFULLALL = NewAction("ACCMDVIEWFULLALL");
    ACCMDVIEWSHORTALL = NewAction("ACCMDVIEWSHORTALL");
    connect(ACCMDVIEWFULLALL, &QAction::triggered, this, [this] { m_comments->SetAllFull(true); });
    connect(ACCMDVIEWSHORTALL, &QAction::triggered, this, [this] { m_comments->SetAllFull(false); });
    acWebPrev = NewAction("acWebPrev", jiWebPrev);
    acWebNext = NewAction("acWebNext", jiWebNext);
    acWebSearch = NewAction("acWebSearch", jiSearch);
    acWebFonts = NewAction("acWebFonts", jiFont1);
    acWebRefresh = NewAction("acWebRefresh", jiRefresh);
    acWebStop = NewAction("acWebStop", jiStop);
    acNextPost = NewAction("acNextPost", jiNavNext);
    acNextPost->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    acPrevPost = NewAction("acPrevPost", jiNavPrev);
    acPrevPost->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    for (QAction *nav : {acNextPost, acPrevPost}) {
        // The shortcuts fire only while the focus is inside this frame. The main window and post
        // windows can therefore each hold a post frame without clashing.
        nav->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(nav);
    }
    acAddFavor = NewAction("acAddFavor", jiFavoriteDis);
    // Shares its caption with the posts list's action that only adds; the
    // pressed state shows that the post is already among the favourites.
    acAddFavor->setCheckable(true);

    connect(acOpenWin, &QAction::triggered, this, [this] { acOpenWinExecute(); });
    // Also checks m_hasNext, because a shortcut can trigger the action independently of the
    // toolbar button's state.
    connect(acNextPost, &QAction::triggered, this, [this] {
        if (m_hasNext)
            Q_EMIT movePostRequested(1);
    });
    connect(acPrevPost, &QAction::triggered, this, [this] {
        if (m_hasPrevious)
            Q_EMIT movePostRequested(-1);
    });
    connect(acAddFavor, &QAction::triggered, this, [this] { ZoUiGuard([this] { acAddFavorExecute(); }); });
    // The web buttons act on whichever tab is active, which may be the post's own browser.
    connect(acWebPrev, &QAction::triggered, this, [this] { ActiveFrame()->Browser()->GoBack(); });
    connect(acWebNext, &QAction::triggered, this, [this] { ActiveFrame()->Browser()->GoForward(); });
    connect(acWebSearch, &QAction::triggered, this, [this] { ZoWebBrowserShowFind(ActiveFrame()->Browser()); });
    connect(acWebStop, &QAction::triggered, this, [this] { ActiveFrame()->Browser()->Stop(); });
    // On the post tab, a refresh composes the page again and keeps the reader's place. A web tab
    // is simply reloaded.
    connect(acWebRefresh, &QAction::triggered, this, [this] {
        TBrowserFrame *frame = ActiveFrame();
        if (frame == m_postBrowser)
            ZoUiGuard([this] { Render(true); });
        else
            frame->Browser()->Refresh();
    });
}

void TFramePost::CreateToolbar()
{
    m_toolbar = new TZoTBToolbar(CreateDock());
    m_toolbar->setObjectName(QStringLiteral("tbPost"));
    m_toolbar->AddAction(acWebPrev);
    m_toolbar->AddAction(acWebNext);
    m_toolbar->AddAction(acWebStop);
    m_toolbar->AddAction(acWebRefresh);
    m_toolbar->AddSeparator();
    m_toolbar->AddAction(acWebSearch);
    TZoTBSubmenuItem *fonts = m_toolbar->AddSubmenu(acWebFonts);
    // The fonts menu is rebuilt at each popup, so its check mark follows the current size.
    fonts->Menu()->OnPopup = [this, fonts] { BuildFontsMenu(fonts->Menu()); };
    m_toolbar->AddSeparator();
    m_toolbar->AddAction(acAddFavor);
    // Placed where a reader finds them: moving along the list, the window
    // and the comment display.
    m_toolbar->AddSeparator();
    m_toolbar->AddAction(acPrevPost);
    m_toolbar->AddAction(acNextPost);
    m_toolbar->AddSeparator();
    m_toolbar->AddAction(acOpenWin);
    TZoTBSubmenuItem *comments = m_toolbar->AddSubmenu(acComments);
    // Rebuilt at each popup. The in-page mode comes first, before the two pane modes.
    comments->Menu()->OnPopup = [this, comments] {
        TZoTBMenu *menu = comments->Menu();
        menu->Clear();
        menu->AddAction(ACCMDISPMODE3);
        menu->AddAction(ACCMDISPMODE1);
        menu->AddAction(ACCMDISPMODE2);
        menu->AddSeparator();
        menu->AddAction(ACCMDVIEWFULLALL);
        menu->AddAction(ACCMDVIEWSHORTALL);
    };
}

void TFramePost::Localize()
{
    JrnLocalizeActions(this);
    JrnLocalizeActions(m_comments->Tree());
}

QWidget *TFramePost::panComment() const
{
    return m_comments;
}

// A null Journal clears the query. The post browser is tagged with ItemId, which lets the
// favourite action find the post.
void TFramePost::ShowPost(TJrnJournal *Journal, qint32 ItemId)
{
    m_postBrowser->SetUrlTag(QString(), ItemId);
    m_shown = TShown(); // asked for: rendered even when it is the post shown
    SetQuery(Journal ? std::make_unique<TJrnJournalQuery_OnePost>(Journal, ItemId) : nullptr);
}

// Queued, so the page is rendered after the current click has been handled and not inside it.
void TFramePost::PostRenderAgain()
{
    QMetaObject::invokeMethod(
        this, [this] { ZoUiGuard([this] { Render(true); }); }, Qt::QueuedConnection);
}

// Clears m_journalGone so the new query can report its journal gone again. A non-null query is
// checked at once instead of waiting for the next tick.
void TFramePost::SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery)
{
    TJrnQueryBaseFr::SetQuery(std::move(NewQuery));
    m_journalGone = false;
    if (Query())
        Timer1Timer();
}

// Notifications of Kind 1 are dropped here; every other kind goes to the base class.
void TFramePost::QueryChanged(TJrnJournalQuery &Query, int Kind)
{
    if (Kind != 1)
        TJrnQueryBaseFr::QueryChanged(Query, Kind);
}

TJrnPost *TFramePost::CurrentPost() const
{
    TJrnJournalQuery *query = Query();
    return query && query->Count() > 0 ? query->Posts(0) : nullptr;
}

// A null post gives a default snapshot.
TFramePost::TShown TFramePost::ShownOf(const TJrnPost *Post) const
{
    TShown shown;
    if (!Post)
        return shown;
    shown.IntID = Post->IntID();
    shown.RevNum = Post->RevNum();
    shown.SyncTime = Post->SyncTime();
    shown.SubjectHash = qHash(Post->Subject());
    shown.EventHash = qHash(Post->GetEvent());
    shown.CommentCount = Post->CommentCount();
    shown.Tree = Post->CommentTree();
    return shown;
}

// Returns true only when it rendered. With a journal, the query is refreshed only when
// NeedsRefresh was set, and exchange clears the flag in the same step. With no journal, the query
// is refreshed at every tick.
bool TFramePost::Timer1Timer()
{
    TJrnJournalQuery *query = Query();
    if (!query || (query->Journal() && !NeedsRefresh.exchange(false)))
        return false;
    query->Refresh();
    if (!query->Journal()) {
        // The journal was unloaded or removed: nothing of it may be shown.
        if (!m_journalGone) {
            m_journalGone = true;
            m_comments->Clear();
            m_shown = TShown();
            ZoWebBrowserClear(m_postBrowser->Browser());
            Q_EMIT journalGone();
        }
        return false;
    }
    const TShown now = ShownOf(CurrentPost());
    // A post of IntID 0 (none) falls through, and Render then returns at once because there is no
    // post.
    if (now == m_shown && now.IntID != 0)
        return false; // a change elsewhere in the journal
    // The same post changed: at the reader's place, and without pulling the
    // reader off a web page in another tab.
    const bool same = now.IntID != 0 && now.IntID == m_shown.IntID;
    Render(same, !same);
    return true;
}

// The panel is made once, as a child of the post browser, and reused. It is sized to its 20-point
// text plus 20 pixels and centred: 200×30 of text in an 800×600 browser gives a 220×50 panel at
// (290, 275).
void TFramePost::ShowLoadingPanel()
{
    if (!m_loading) {
        m_loading = new QLabel(m_postBrowser);
        m_loading->setObjectName(QStringLiteral("panLoading"));
        m_loading->setAlignment(Qt::AlignCenter);
        m_loading->setAutoFillBackground(true);
    }
    QFont font = m_postBrowser->font();
    font.setPointSize(20);
    m_loading->setFont(font);
    m_loading->setText(ZoLocStr(QStringLiteral("LOADJ2")));
    const QSize text = QFontMetrics(font).size(Qt::TextSingleLine, m_loading->text());
    m_loading->resize(text + QSize(20, 20));
    m_loading->move((m_postBrowser->width() - m_loading->width()) / 2,
                    (m_postBrowser->height() - m_loading->height()) / 2);
    m_loading->show();
    m_loading->raise();
}

// Does nothing without a post. m_restorePlace and m_keepPlace are left for PostPageLoaded, which
// runs once the page has loaded. The scope guard restores the cursor even if composing the page
// throws.
void TFramePost::Render(bool KeepPlace, bool FrontPostTab)
{
    TJrnPost *post = CurrentPost();
    if (!post)
        return;
    if (FrontPostTab) {
        if (m_tabs && m_tabs->currentIndex() != 0)
            m_tabs->setCurrentIndex(0);
        m_panPost->setCurrentWidget(m_postBrowser);
    }
    // Without the web engine the view says why; no load would ever end.
    if (m_postBrowser->Browser()->Available())
        ShowLoadingPanel();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const TShown shown = ShownOf(post);
    TZoWebBrowser *browser = m_postBrowser->Browser();
    m_restorePlace = KeepPlace;
    // The place is read before LoadHTML replaces the page.
    m_keepPlace = KeepPlace ? browser->ScrollPosition() : QPointF();
    m_rendering = true;
    // m_cut and the in-page flag both go into the HTML, so changing either needs a new render.
    browser->LoadHTML(JrnServedPostPage(JrnComposePostHtml(*post, m_cut, m_mode == dmInPage, false)));
    if (m_mode != dmInPage)
        m_comments->Fill(
            *post, [this] { return Query() ? Query()->Journal() : nullptr; }, m_mode, m_fullView);
    else
        m_comments->Clear();
    const bool newPost = shown.IntID != m_shown.IntID;
    m_shown = shown;
    // Forces the title to be built from the post until the page sends its own title.
    PostTitleChange(QStringLiteral("about:blank"));
    // postShown is emitted only when the post changes, not when the same post is rendered again.
    if (newPost)
        Q_EMIT postShown(shown.IntID);
}

void TFramePost::PostPageLoaded()
{
    m_rendering = false;
    if (m_restorePlace) {
        m_restorePlace = false;
        // No script runs for a place of (0, 0).
        if (!m_keepPlace.isNull())
            m_postBrowser->Browser()->RunScript(
                QStringLiteral("window.scrollTo(%1, %2);").arg(m_keepPlace.x()).arg(m_keepPlace.y()));
    }
    Q_EMIT pageLoaded();
}

void TFramePost::PostTitleChange(const QString &Title)
{
    QString title;
    // A real page title wins. If the title is empty or about:blank, the title becomes "author:
    // subject", or "author: " plus the first 100 characters of the preview. titleChanged is
    // emitted only when the text changes.
    if (!Title.isEmpty() && Title != QLatin1String("about:blank")) {
        title = Title;
    } else if (TJrnPost *post = CurrentPost()) {
        const QString subject = post->Subject();
        title = post->GetAuthor() + QStringLiteral(": ") +
                (subject.isEmpty() ? post->GetPreview().left(TitlePreviewLength) : subject);
    }
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged(m_title);
}

void TFramePost::LinkClicked(const QUrl &Url)
{
    const TJrnInternalUrl link = JrnParseInternalUrl(Url.toString());
    TJrnPost *post = CurrentPost();
    QString address = link.Url;
    if (link.IsInternal) {
        // "cut" shows the whole post: m_cut is cleared and the page rendered again.
        if (link.Command == QLatin1String("cut")) {
            m_cut = false;
            PostRenderAgain();
            return;
        }
        if (link.Command == QLatin1String("ui") || link.Command == QLatin1String("up")) {
            if (!post)
                return;
            const QString host = post->GetHost();
            // The new address uses https only when the post's own URL does.
            const bool secure = post->Url().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
            address = link.Command == QLatin1String("ui") ? JrnUserInfoUrl(link, host, secure)
                                                          : JrnJournalUrl(link, host, secure);
        } else if (link.Command == QLatin1String("cm")) {
            if (!post)
                return;
            // The comment's thread on the post's page, scrolled to the comment.
            address = post->Url() + QStringLiteral("?thread=") + link.Argument + QStringLiteral("#t") + link.Argument;
        } else {
            return; // an unknown command opens nothing
        }
    }
    // Only web addresses leave the program.
    if (!JrnIsWebAddress(address))
        return;
    OpenTab(address);
}

TBrowserFrame *TFramePost::OpenTab(const QString &Url)
{
    TJrnPost *post = CurrentPost();
    // A link to the post's own URL carries the post's item id (otherwise -1), so the favourite
    // action also works in that tab.
    const qint32 tag = post && QUrl(Url) == QUrl(post->Url()) ? post->ItemId() : -1;
    // If the handler takes the link, no tab opens and nullptr is returned.
    if (OnOpenLink && OnOpenLink(Url, tag))
        return nullptr;
    // The tab strip exists only while there are extra tabs. Tab 0 is always the post's browser,
    // and the strip is inserted just above the splitter.
    if (!m_tabs) {
        m_tabs = new TZoTabControl(this);
        m_tabs->setObjectName(QStringLiteral("TabControl"));
        m_tabs->setContentsMargins(3, 0, 3, 0);
        m_tabs->setDocumentMode(true);
        m_tabs->setExpanding(false);
        m_tabs->AddTab(QString(), m_postBrowser);
        m_tabs->setTabIcon(0, JrnIcon(jiHome));
        static_cast<QVBoxLayout *>(layout())->insertWidget(layout()->indexOf(m_splitter), m_tabs);
        connect(m_tabs, &QTabBar::currentChanged, this, &TFramePost::TabChanged);
        m_tabs->setContextMenuPolicy(Qt::CustomContextMenu);
        m_tabMenu = new TZoTBPopupMenu(m_tabs);
        connect(m_tabs, &QWidget::customContextMenuRequested, this, [this](const QPoint &Pos) {
            const int index = m_tabs->tabAt(Pos);
            if (index < 0 || !m_tabs->TabObject(index))
                return;
            m_tabMenu->OnPopup = [this, index] { BuildTabMenu(m_tabMenu, index); };
            m_tabMenu->Popup(m_tabs->mapToGlobal(Pos));
        });
    }
    auto *frame = new TBrowserFrame(m_panPost);
    m_panPost->addWidget(frame);
    // A new tab starts at the post browser's font size.
    frame->Browser()->SetEx_FontSize(m_postBrowser->Browser()->Ex_FontSize());
    connect(frame, &TBrowserFrame::OnChange, this, [this](TBrowserFrame *Sender) {
        if (!m_tabs)
            return;
        // Tab 0 is the post and keeps its icon instead of a caption.
        for (int i = 1; i < m_tabs->count(); ++i)
            if (m_tabs->TabObject(i) == Sender)
                m_tabs->setTabText(i, Sender->GetTitle());
        UpdateActions();
    });
    // Each new tab goes to index 1, just after the post, so the newest link is nearest to the
    // post; it is selected at once.
    m_tabs->InsertTab(1, Url, frame);
    m_tabs->setCurrentIndex(1);
    frame->Navigate(Url, tag);
    return frame;
}

void TFramePost::TabChanged(int Index)
{
    if (!m_tabs || Index < 0)
        return;
    if (auto *frame = qobject_cast<TBrowserFrame *>(m_tabs->TabObject(Index)))
        m_panPost->setCurrentWidget(frame);
    UpdateActions();
}

void TFramePost::CloseTab(int Index)
{
    ZoAssertValue(m_tabs && Index > 0 && Index < m_tabs->count(),
                  QStringLiteral("Closing the post's tab {7E13C9A2-58D4-4B06-9F3A-C1D2E0B4A687}"), Index);
    const int count = m_tabs->count();
    // Selects the tab that moves into Index, or the one before when the last tab closes. With
    // three tabs, closing 2 selects 1; closing 1 also selects 1 (formerly 2).
    const int next = Index == count - 1 ? count - 2 : Index;
    QObject *frame = m_tabs->TabObject(Index);
    m_tabs->removeTab(Index);
    m_tabs->setCurrentIndex(next);
    TabChanged(m_tabs->currentIndex());
    // The frame is freed only after its tab is removed and another is selected, so nothing points
    // at it when it is deleted.
    delete frame;
    // With only the post left, the strip goes away and the post browser is shown. The tab menu is
    // a child of the strip and is freed with it.
    if (m_tabs->count() <= 1) {
        m_panPost->setCurrentWidget(m_postBrowser);
        m_tabs->deleteLater();
        m_tabs->hide();
        m_tabs = nullptr;
        m_tabMenu = nullptr;
    }
    UpdateActions();
}

void TFramePost::CloseTabs()
{
    if (!m_tabs)
        return;
    m_tabs->setCurrentIndex(0);
    // m_tabs is checked again at each pass, because the last CloseTab sets it to null.
    while (m_tabs && m_tabs->count() > 1)
        CloseTab(m_tabs->count() - 1);
}

void TFramePost::BuildTabMenu(TZoTBMenu *Menu, int Index)
{
    Menu->Clear();
    if (!m_tabs || Index < 0 || Index >= m_tabs->count())
        return;
    if (Index > 0) {
        auto *frame = qobject_cast<TBrowserFrame *>(m_tabs->TabObject(Index));
        Menu->AddItem(ZoLocStrFmt(QStringLiteral("CLOSETAB"), {frame ? frame->GetTitle() : m_tabs->tabText(Index)}),
                      [this, frame] {
                          // The frame is found again when the item is clicked, since its index may
                          // have changed after the menu was built.
                          for (int i = 1; m_tabs && i < m_tabs->count(); ++i)
                              if (m_tabs->TabObject(i) == frame) {
                                  CloseTab(i);
                                  return;
                              }
                      });
    }
    if (m_tabs->count() > 1)
        Menu->AddItem(ZoLocStr(QStringLiteral("CLOSETABS")), [this] { CloseTabs(); });
}

TBrowserFrame *TFramePost::ActiveFrame() const
{
    if (m_tabs)
        if (auto *frame = qobject_cast<TBrowserFrame *>(m_tabs->TabObject(m_tabs->currentIndex())))
            return frame;
    return m_postBrowser;
}

void TFramePost::BuildFontsMenu(TZoTBMenu *Menu)
{
    Menu->Clear();
    static const char *const keys[] = {"FONT_LARGEST", "FONT_LARGER", "FONT_MEDIUM", "FONT_SMALL", "FONT_SMALLEST"};
    const int current = m_postBrowser->Browser()->Ex_FontSize();
    // Index 0 is the largest (size 4) and index 4 the smallest (size 0).
    for (int i = 0; i < 5; ++i) {
        const int size = 4 - i;
        QAction *item = Menu->AddItem(ZoLocStr(QLatin1String(keys[i])), [this, size] { SetFontSize(size); });
        item->setCheckable(true);
        item->setChecked(size == current);
    }
}

void TFramePost::SetFontSize(int Size)
{
    // Applies to the post browser and to every web tab.
    m_postBrowser->Browser()->SetEx_FontSize(Size);
    if (m_tabs)
        for (int i = 1; i < m_tabs->count(); ++i)
            if (auto *frame = qobject_cast<TBrowserFrame *>(m_tabs->TabObject(i)))
                frame->Browser()->SetEx_FontSize(Size);
}

void TFramePost::DisplayModeAction(QAction *Action)
{
    SetDisplayMode(Action == ACCMDISPMODE1 ? dmOneLine : Action == ACCMDISPMODE2 ? dmTwoLines : dmInPage);
}

// Switching into or out of the in-page mode renders again, because that flag is part of the HTML.
// Switching between the two pane modes only changes the pane.
void TFramePost::SetDisplayMode(int Mode)
{
    ZoAssertValue(Mode >= dmTwoLines && Mode <= dmInPage,
                  QStringLiteral("Comment display mode {2F96B0C4-3E7A-4D18-A5C9-8B04E6D71F23}"), Mode);
    const int old = m_mode;
    m_mode = Mode;
    (Mode == dmOneLine ? ACCMDISPMODE1 : Mode == dmTwoLines ? ACCMDISPMODE2 : ACCMDISPMODE3)->setChecked(true);
    if (Mode == dmInPage && old != dmInPage) {
        m_comments->hide();
        ZoUiGuard([this] { Render(true); });
    } else if (Mode != dmInPage && old == dmInPage) {
        m_comments->show();
        // Called after show, because ApplyPaneShares does nothing while the pane is hidden.
        ApplyPaneShares();
        ZoUiGuard([this] { Render(true); });
    }
    if (Mode != dmInPage)
        m_comments->SetMode(Mode);
    UpdateActions();
}

void TFramePost::SetInOwnWindow(bool Value)
{
    m_inOwnWindow = Value;
    UpdateActions();
}

void TFramePost::SetNeighbours(bool HasPrevious, bool HasNext)
{
    m_hasPrevious = HasPrevious;
    m_hasNext = HasNext;
    acPrevPost->setEnabled(HasPrevious);
    acNextPost->setEnabled(HasNext);
}

void TFramePost::acOpenWinExecute()
{
    // Clears both flags so the shares are applied again once the frame sits in the new window.
    m_heightApplied = false;
    m_widthApplied = false;
    Q_EMIT openWindowRequested();
}

void TFramePost::acAddFavorExecute()
{
    qint32 tag = 0;
    TJrnJournalQuery *query = Query();
    TJrnJournal *journal = query ? query->Journal() : nullptr;
    // The post is the one tagged in the active tab, which can be a web tab that shows the post's
    // own page.
    TJrnPost *post = journal && ActiveFrame()->GetCurrentTag(tag) ? journal->Posts().FindByItemId(tag) : nullptr;
    if (!post) {
        UpdateActions(); // takes back the click's check mark
        return;
    }
    post->SetFavorite(!post->IsFavorite());
    // Every page of the journal counts favourites again.
    query->NotifyJournal();
    UpdateActions();
    Q_EMIT favoriteChanged();
}

// Back and forward appear only on web tabs. The favourite button appears only when the active tab
// is tagged with a post of the loaded journal.
void TFramePost::UpdateActions()
{
    TBrowserFrame *frame = ActiveFrame();
    TZoWebBrowser *browser = frame->Browser();
    const bool extra = frame != m_postBrowser;
    acWebPrev->setVisible(extra);
    acWebNext->setVisible(extra);
    acWebPrev->setEnabled(extra && browser->Ex_ButtonBack_Enabled());
    acWebNext->setEnabled(extra && browser->Ex_ButtonForward_Enabled());
    acWebRefresh->setEnabled(!browser->Busy());
    acWebStop->setEnabled(browser->Busy());
    acOpenWin->setVisible(!m_inOwnWindow);
    acPrevPost->setVisible(!m_inOwnWindow);
    acNextPost->setVisible(!m_inOwnWindow);
    acPrevPost->setEnabled(m_hasPrevious);
    acNextPost->setEnabled(m_hasNext);

    TJrnPost *favorite = nullptr;
    qint32 tag = 0;
    TJrnJournal *journal = Query() ? Query()->Journal() : nullptr;
    if (journal && frame->GetCurrentTag(tag))
        favorite = journal->Posts().FindByItemId(tag);
    acAddFavor->setVisible(favorite != nullptr);
    acAddFavor->setChecked(favorite && favorite->IsFavorite());
    if (favorite)
        acAddFavor->setIcon(JrnIcon(favorite->IsFavorite() ? jiFavorite : jiFavoriteDis));

    TJrnPost *post = CurrentPost();
    acCMDVIEW->setVisible(post && post->CommentCount() > 0);
}

// Each share is applied once, until its flag is cleared. A total of 0 (before layout) leaves the
// flag clear, so a later resize tries again. For example, a total of 500 with a stored share that
// comes to 150 gives the sizes 350 and 150.
void TFramePost::ApplyPaneShares()
{
    if (!m_comments->isVisible())
        return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (!m_heightApplied && total > 0) {
        m_heightApplied = true;
        const int pane = paneHeightShare[HostIndex()].SizeFor(total);
        m_splitter->setSizes({total - pane, pane});
    }
    QSplitter *inner = m_comments->PaneSplitter();
    const QList<int> inside = inner->sizes();
    const int width = inside.size() == 2 ? inside[0] + inside[1] : 0;
    if (!m_widthApplied && width > 0) {
        m_widthApplied = true;
        const int panel = paneWidthShare[HostIndex()].SizeFor(width);
        inner->setSizes({width - panel, panel});
    }
}

void TFramePost::resizeEvent(QResizeEvent *Event)
{
    TJrnQueryBaseFr::resizeEvent(Event);
    // Keeps the loading panel centred as the browser's size changes.
    if (m_loading && m_loading->isVisible())
        m_loading->move((m_postBrowser->width() - m_loading->width()) / 2,
                        (m_postBrowser->height() - m_loading->height()) / 2);
    ApplyPaneShares();
}

/*
 * Wraps a web engine view made by the engine module's factory in a widget, or shows a plain-text
 * label with the reason when no view could be made. Every command is passed on to the view only
 * when it exists. As the view's IZoWebViewEvents listener the class decides which navigations load
 * and turns load, title, link, find and history reports into its Ex_ signals. HTML the program
 * writes is published under the view's id and dropped on Clear and on destruction; border, scroll
 * bar and zoom settings are applied again after each finished load.
 */
#include "ZoIE.h"

#include "ZoRes.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"
#include "ZoWebFindDialog.h"
#include "ZoWebLoader.h"
#include "ZoWebScheme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Zoom factors of the text sizes 0..4.
constexpr double ZoomFactors[TZoWebBrowser::FontSizeCount] = {0.8, 0.9, 1.0, 1.15, 1.3};

// Pre-incremented in the constructor, so the first view gets 1 and each later view a new id, which
// keys the page it publishes.
quint64 lastViewId = 0; // window thread only

const QUrl BlankUrl(QStringLiteral("about:blank"));

// A generated page is held undisplayed until it is parsed (the module's
// scripts); this shows it, also when its parsing ended early.
const QLatin1StringView IsGeneratedPageJs("location.protocol === 'qlopage:' && location.pathname.startsWith('/page/')");
const QLatin1StringView ReleaseHoldJs("document.adoptedStyleSheets = [];");

//! An address the engine may load at all.
bool IsLoadable(const QUrl &Url)
{
    // Only http, https, the program's page scheme and exactly about:blank pass; a file: address or
    // an internal link gives false.
    const QString scheme = Url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String(ZoPageScheme) || Url == BlankUrl;
}

} // namespace

TZoWebBrowser::TZoWebBrowser(QWidget *Parent) : QWidget(Parent), m_id(++lastViewId)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TZoWebEngineHost host;
    host.AnswerScheme = &ZoWebAnswerRequest;
    // The factory call receives &m_unavailable for its reason; a factory that yields no view gets
    // a formatted library message that names the module path.
    if (const TZoWebEngineFactory factory = ZoWebEngineFactory(&m_unavailable)) {
        m_view.reset(factory(&host, this, this));
        if (!m_view)
            m_unavailable = ZoLibStrFmt(12019, {ZoWebEngineModulePath(), QStringLiteral("another version")});
    }
    if (m_view) {
        layout->addWidget(m_view->Widget());
        // Focus given to the browser goes on to the engine's widget, which takes the keys.
        setFocusProxy(m_view->Widget());
        return;
    }
    auto *message = new QLabel(m_unavailable, this);
    message->setObjectName(QStringLiteral("WebViewUnavailable"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    // Plain text, so the reason is shown exactly as written and never read as rich text.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
}

TZoWebBrowser::~TZoWebBrowser()
{
    if (m_busy)
        Stop();
    m_view.reset(); // while this object can still hear it
    ZoWebDropPage(m_id);
}

void TZoWebBrowser::Clear()
{
    ZoWebDropPage(m_id);
    Navigate(BlankUrl);
}

void TZoWebBrowser::LoadHTML(const QString &Html)
{
    if (!m_view)
        return;
    if (m_busy)
        Stop();
    // The page is published under this view's id and the view loads the address it comes back
    // with; LoadFinished then clears the history for it.
    m_view->Load(ZoWebPublishPage(m_id, Html));
}

bool TZoWebBrowser::Navigate(const QUrl &Url)
{
    if (!m_view || !IsLoadable(Url))
        return false;
    m_view->Load(Url);
    return true;
}

void TZoWebBrowser::Stop()
{
    if (m_view)
        m_view->Stop();
}

void TZoWebBrowser::Refresh()
{
    if (m_view)
        m_view->Reload();
}

void TZoWebBrowser::GoBack()
{
    if (m_view)
        m_view->Back();
}

void TZoWebBrowser::GoForward()
{
    if (m_view)
        m_view->Forward();
}

QUrl TZoWebBrowser::Url() const
{
    return m_view ? m_view->Url() : BlankUrl;
}

QPointF TZoWebBrowser::ScrollPosition() const
{
    return m_view ? m_view->ScrollPosition() : QPointF();
}

void TZoWebBrowser::RunScript(const QString &Script, const std::function<void(const QVariant &)> &Done)
{
    if (m_view)
        m_view->RunScript(Script, Done);
}

void TZoWebBrowser::KeepInsideProgram()
{
    if (m_view)
        m_view->KeepInsideProgram();
}

bool TZoWebBrowser::AcceptNavigation(const QUrl &Url, TZoWebNavigation Type, bool MainFrame)
{
    // Typed, reload and back/forward loads come from the program and only need a loadable address;
    // a redirect may not lead into the program's own pages; a subframe's own navigation loads if
    // loadable; anything else in the main frame is put to Ex_OnBeforeNavigate.
    switch (Type) {
    case TZoWebNavigation::Typed:
    case TZoWebNavigation::Reload:
    case TZoWebNavigation::BackForward:
        return IsLoadable(Url); // the program's own
    case TZoWebNavigation::Redirect:
        return IsLoadable(Url) && Url.scheme() != QLatin1String(ZoPageScheme);
    case TZoWebNavigation::Other:
        if (!MainFrame)
            return IsLoadable(Url); // a frame inside the page loads
        break;
    default:
        break;
    }
    return MayFollow(Url, false);
}

void TZoWebBrowser::NewWindowRequested(const QUrl &Url)
{
    // A link for a new window is followed here or not at all.
    if (MayFollow(Url, true))
        Navigate(Url);
}

bool TZoWebBrowser::MayFollow(const QUrl &Url, bool NewWindow)
{
    const bool loadable = IsLoadable(Url);
    // cancel is preset to true for an address that can't load; a handler may clear it, but the
    // result still needs loadable, so such an address stays refused; a handler that fails inside
    // ZoUiGuard cancels; with no handler a loadable address is followed.
    bool cancel = !loadable;
    if (Ex_OnBeforeNavigate && !ZoUiGuard([&] { Ex_OnBeforeNavigate(Url, NewWindow, cancel); }))
        cancel = true;
    return loadable && !cancel;
}

void TZoWebBrowser::LoadStarted()
{
    m_busy = true;
    Q_EMIT Ex_OnDownloadBegin();
}

void TZoWebBrowser::LoadProgress(int Progress)
{
    // The engine's percentage goes out against a fixed maximum of 100, e.g. 40 becomes (40, 100).
    Q_EMIT Ex_OnProgressChange(Progress, 100);
}

void TZoWebBrowser::LoadFinished(bool Ok)
{
    m_busy = false;
    // A new document starts without the body styles and may take the engine's per-site zoom, so
    // both are applied again after every load.
    ApplyStyles();
    ApplyZoom();
    // A written page stands in for the last one, as a document written in
    // place would: nothing to go back to.
    if (Ok && m_view && ZoWebIsGeneratedPage(Url()))
        m_view->ClearHistory();
    Q_EMIT Ex_OnDownloadComplete();
    Q_EMIT Ex_OnLoadFinished(Ok);
}

void TZoWebBrowser::UrlChanged()
{
    ApplyZoom();
}

void TZoWebBrowser::TitleChanged(const QString &Title)
{
    const QUrl url = Url();
    // A generated page whose reported title is just its own address counts as untitled and is
    // reported as "about:blank".
    const bool untitled = ZoWebIsGeneratedPage(url) && Title == url.toString();
    Q_EMIT Ex_OnTitleChange(untitled ? BlankUrl.toString() : Title);
}

void TZoWebBrowser::LinkHovered(const QUrl &Url)
{
    Q_EMIT Ex_OnStatusTextChange(Url.toString());
}

void TZoWebBrowser::FindFinished(int NumberOfMatches, int ActiveMatch)
{
    Q_EMIT Ex_OnFindResult(NumberOfMatches, ActiveMatch);
}

void TZoWebBrowser::HistoryStateChanged(bool Back, bool Enabled)
{
    UpdateCommandState(Back ? cmdBack : cmdForward, Enabled);
}

void TZoWebBrowser::ApplyStyles()
{
    // With border 1 and scroll bar 0 the script shows a held generated page, then, if there is a
    // body, sets its border style to 'none' and both overflows to 'auto'; border 0 adds nothing,
    // so the body keeps its default border.
    QString script = QStringLiteral("if (%1) %2 if (document.body) {").arg(IsGeneratedPageJs, ReleaseHoldJs);
    if (m_border != 0)
        script += QStringLiteral("document.body.style.borderStyle = 'none';");
    const QString overflow = m_scrollbar == 0 ? QStringLiteral("auto") : QStringLiteral("hidden");
    script +=
        QStringLiteral("document.body.style.overflowX = '%1'; document.body.style.overflowY = '%1'; }").arg(overflow);
    RunScript(script);
}

void TZoWebBrowser::ApplyZoom()
{
    // The engine keeps a zoom per site; the view's text size applies to all.
    if (m_view)
        m_view->SetZoomFactor(ZoomFactor());
}

double TZoWebBrowser::ZoomFactor() const
{
    // SetEx_FontSize keeps m_fontSize within 0..4; the default 2 gives 1.0.
    return ZoomFactors[m_fontSize];
}

QWidget *TZoWebBrowser::PageWidget() const
{
    if (!m_view)
        return nullptr;
    // The engine draws into a widget of its own inside its view.
    QWidget *view = m_view->Widget();
    return view->focusProxy() ? view->focusProxy() : view;
}

void TZoWebBrowser::SetEx_Border(int Value)
{
    ZoAssertValue(Value == 0 || Value == 1, QStringLiteral("Bad border value {B7D54A0E-2C61-4F38-9E1A-6D0F3B8C2A95}"),
                  Value);
    m_border = Value;
    // The current page changes at once; later pages get the border through ApplyStyles after their
    // load.
    RunScript(Value == 0 ? QStringLiteral("if (document.body) document.body.style.borderStyle = '';")
                         : QStringLiteral("if (document.body) document.body.style.borderStyle = 'none';"));
}

void TZoWebBrowser::SetEx_Scrollbar(int Value)
{
    ZoAssertValue(Value == 0 || Value == 1,
                  QStringLiteral("Bad scroll bar value {4C0E9B27-81D3-4A6F-B5E2-F93A7D1C6E08}"), Value);
    m_scrollbar = Value;
    ApplyStyles();
}

void TZoWebBrowser::SetEx_FontSize(int Value)
{
    // An out-of-range size such as 5 or -1 leaves the current size and zoom as they were.
    if (Value < 0 || Value >= FontSizeCount)
        return;
    m_fontSize = Value;
    ApplyZoom();
}

QString TZoWebBrowser::Ex_DocumentURL() const
{
    const QUrl url = Url();
    if (ZoWebIsGeneratedPage(url))
        return BlankUrl.toString();
    return url.toString();
}

void TZoWebBrowser::UpdateCommandState(int Command, bool Enabled)
{
    // Any command other than cmdBack updates the forward state; the signal goes out only when the
    // state actually flips.
    bool &state = Command == cmdBack ? m_backEnabled : m_forwardEnabled;
    if (state == Enabled)
        return;
    state = Enabled;
    Q_EMIT Ex_CommandStateChange(Command, Enabled);
}

void TZoWebBrowser::ShowFindDialog()
{
    // The dialog is made once as a child; the QPointer turns null if it is destroyed, and the next
    // call makes a new one.
    if (!m_findDialog)
        m_findDialog = new TZoWebFindDialog(this);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

void TZoWebBrowser::Find(const QString &Text, bool Backward, bool CaseSensitive)
{
    if (m_view)
        m_view->Find(Text, Backward, CaseSensitive);
}

void ZoWebBrowserClear(TZoWebBrowser *Browser)
{
    Browser->Clear();
}

void ZoWebBrowserShowFind(TZoWebBrowser *Browser)
{
    Browser->ShowFindDialog();
}

#include "ZoIE.h"

#include "ZoUiExceptions.h"
#include "ZoUtils.h"
#include "ZoWebFindDialog.h"
#include "ZoWebScheme.h"

#include <QAction>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Zoom factors of the text sizes 0..4.
constexpr double ZoomFactors[TZoWebBrowser::FontSizeCount] = {0.8, 0.9, 1.0, 1.15, 1.3};

quint64 lastViewId = 0; // window thread only

const QUrl BlankUrl(QStringLiteral("about:blank"));

// A generated page arrives through the scheme in many small pieces, and the
// engine would lay out and paint the growing document after each. It is held
// undisplayed until it is parsed and then shown whole, as a document written
// at once; images go on loading after that.
const QLatin1StringView IsGeneratedPageJs("location.protocol === 'qlopage:' && location.pathname.startsWith('/page/')");
const QLatin1StringView ReleaseHoldJs("document.adoptedStyleSheets = [];");

//! A script of the program's own world, run in the main frame at Point.
QWebEngineScript ProgramScript(const QString &Name, QWebEngineScript::InjectionPoint Point, const QString &Source)
{
    QWebEngineScript script;
    script.setName(Name);
    script.setInjectionPoint(Point);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(Source);
    return script;
}

//! An address the engine may load at all.
bool IsLoadable(const QUrl &Url)
{
    const QString scheme = Url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String(ZoPageScheme) || Url == BlankUrl;
}

} // namespace

//! The page of a TZoWebBrowser: locked down, and every navigation goes
//! through the view's decision.
class TZoWebPage final : public QWebEnginePage
{
public:
    explicit TZoWebPage(TZoWebBrowser *Browser)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), Browser), m_browser(Browser)
    {
        ZoWebInstallSchemeHandler(profile());
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        // The program's world runs even with the page's scripts off.
        scripts().insert(ProgramScript(QStringLiteral("qlo-hold"), QWebEngineScript::DocumentCreation,
                                       QStringLiteral("if (%1) { const sheet = new CSSStyleSheet();"
                                                      " sheet.replaceSync('html { display: none !important; }');"
                                                      " document.adoptedStyleSheets = [sheet]; }")
                                           .arg(IsGeneratedPageJs)));
        scripts().insert(ProgramScript(QStringLiteral("qlo-show"), QWebEngineScript::DocumentReady,
                                       QStringLiteral("if (%1) %2").arg(IsGeneratedPageJs, ReleaseHoldJs)));
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &Origin, QWebEnginePage::Feature Feature) {
                    setFeaturePermission(Origin, Feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool IsMainFrame) override
    {
        return m_browser->AcceptNavigation(Url, Type, IsMainFrame);
    }

private:
    TZoWebBrowser *m_browser; // Not owned: the page's parent.
};

TZoWebBrowser::TZoWebBrowser(QWidget *Parent) : QWebEngineView(Parent), m_id(++lastViewId)
{
    auto *webPage = new TZoWebPage(this);
    setPage(webPage);
    connect(webPage, &QWebEnginePage::loadStarted, this, [this] {
        m_busy = true;
        Q_EMIT Ex_OnDownloadBegin();
    });
    connect(webPage, &QWebEnginePage::loadFinished, this, &TZoWebBrowser::DownloadComplete);
    connect(webPage, &QWebEnginePage::loadProgress, this,
            [this](int Progress) { Q_EMIT Ex_OnProgressChange(Progress, 100); });
    connect(webPage, &QWebEnginePage::linkHovered, this,
            [this](const QUrl &Url) { Q_EMIT Ex_OnStatusTextChange(Url.toString()); });
    connect(webPage, &QWebEnginePage::urlChanged, this, &TZoWebBrowser::ApplyZoom);
    connect(webPage, &QWebEnginePage::titleChanged, this, [this](const QString &Title) {
        const bool untitled = ZoWebIsGeneratedPage(page()->url()) && Title == page()->url().toString();
        Q_EMIT Ex_OnTitleChange(untitled ? BlankUrl.toString() : Title);
    });
    connect(webPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &Request) {
        // A link for a new window is followed here or not at all.
        if (MayFollow(Request.requestedUrl(), true))
            Navigate(Request.requestedUrl());
    });
    connect(webPage, &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult &Result) {
        Q_EMIT Ex_OnFindResult(Result.numberOfMatches(), Result.activeMatch());
    });
    QAction *back = pageAction(QWebEnginePage::Back);
    QAction *forward = pageAction(QWebEnginePage::Forward);
    connect(back, &QAction::changed, this, [this, back] { UpdateCommandState(cmdBack, back->isEnabled()); });
    connect(forward, &QAction::changed, this,
            [this, forward] { UpdateCommandState(cmdForward, forward->isEnabled()); });
    load(BlankUrl);
}

TZoWebBrowser::~TZoWebBrowser()
{
    if (m_busy)
        stop();
    ZoWebDropPage(m_id);
}

void TZoWebBrowser::Clear()
{
    ZoWebDropPage(m_id);
    Navigate(BlankUrl);
}

void TZoWebBrowser::LoadHTML(const QString &Html)
{
    if (m_busy)
        stop();
    load(ZoWebPublishPage(m_id, Html));
}

bool TZoWebBrowser::Navigate(const QUrl &Url)
{
    if (!IsLoadable(Url))
        return false;
    load(Url);
    return true;
}

bool TZoWebBrowser::AcceptNavigation(const QUrl &Url, int Type, bool MainFrame)
{
    switch (Type) {
    case QWebEnginePage::NavigationTypeTyped:
    case QWebEnginePage::NavigationTypeReload:
    case QWebEnginePage::NavigationTypeBackForward:
        return IsLoadable(Url); // the program's own
    case QWebEnginePage::NavigationTypeRedirect:
        return IsLoadable(Url) && Url.scheme() != QLatin1String(ZoPageScheme);
    case QWebEnginePage::NavigationTypeOther:
        if (!MainFrame)
            return IsLoadable(Url); // a frame inside the page loads
        break;
    default:
        break;
    }
    return MayFollow(Url, false);
}

bool TZoWebBrowser::MayFollow(const QUrl &Url, bool NewWindow)
{
    const bool loadable = IsLoadable(Url);
    bool cancel = !loadable;
    if (Ex_OnBeforeNavigate && !ZoUiGuard([&] { Ex_OnBeforeNavigate(Url, NewWindow, cancel); }))
        cancel = true;
    return loadable && !cancel;
}

void TZoWebBrowser::DownloadComplete(bool Ok)
{
    m_busy = false;
    ApplyStyles();
    ApplyZoom();
    // A written page stands in for the last one, as a document written in
    // place would: nothing to go back to.
    if (Ok && ZoWebIsGeneratedPage(page()->url()))
        history()->clear();
    Q_EMIT Ex_OnDownloadComplete();
}

void TZoWebBrowser::ApplyStyles()
{
    // Also shows a generated page whose parsing ended early.
    QString script = QStringLiteral("if (%1) %2 if (document.body) {").arg(IsGeneratedPageJs, ReleaseHoldJs);
    if (m_border != 0)
        script += QStringLiteral("document.body.style.borderStyle = 'none';");
    const QString overflow = m_scrollbar == 0 ? QStringLiteral("auto") : QStringLiteral("hidden");
    script +=
        QStringLiteral("document.body.style.overflowX = '%1'; document.body.style.overflowY = '%1'; }").arg(overflow);
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void TZoWebBrowser::ApplyZoom()
{
    // The engine keeps a zoom per site; the view's text size applies to all.
    setZoomFactor(ZoomFactors[m_fontSize]);
}

void TZoWebBrowser::SetEx_Border(int Value)
{
    ZoAssertValue(Value == 0 || Value == 1, QStringLiteral("Bad border value {B7D54A0E-2C61-4F38-9E1A-6D0F3B8C2A95}"),
                  Value);
    m_border = Value;
    page()->runJavaScript(Value == 0 ? QStringLiteral("if (document.body) document.body.style.borderStyle = '';")
                                     : QStringLiteral("if (document.body) document.body.style.borderStyle = 'none';"),
                          QWebEngineScript::ApplicationWorld);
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
    if (Value < 0 || Value >= FontSizeCount)
        return;
    m_fontSize = Value;
    ApplyZoom();
}

QString TZoWebBrowser::Ex_DocumentURL() const
{
    const QUrl url = page()->url();
    if (ZoWebIsGeneratedPage(url))
        return BlankUrl.toString();
    return url.toString();
}

void TZoWebBrowser::UpdateCommandState(int Command, bool Enabled)
{
    bool &state = Command == cmdBack ? m_backEnabled : m_forwardEnabled;
    if (state == Enabled)
        return;
    state = Enabled;
    Q_EMIT Ex_CommandStateChange(Command, Enabled);
}

void TZoWebBrowser::ShowFindDialog()
{
    if (!m_findDialog)
        m_findDialog = new TZoWebFindDialog(this);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

void TZoWebBrowser::Find(const QString &Text, bool Backward, bool CaseSensitive)
{
    QWebEnginePage::FindFlags flags;
    if (Backward)
        flags |= QWebEnginePage::FindBackward;
    if (CaseSensitive)
        flags |= QWebEnginePage::FindCaseSensitively;
    page()->findText(Text, flags);
}

void ZoWebBrowserClear(TZoWebBrowser *Browser)
{
    Browser->Clear();
}

void ZoWebBrowserShowFind(TZoWebBrowser *Browser)
{
    Browser->ShowFindDialog();
}

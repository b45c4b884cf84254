// The web engine module: the engine's view behind IZoWebEngineView, the
// program's URL schemes, and the one exported factory the program's loader
// resolves. Everything the program decides (which navigation goes ahead,
// what a scheme request gets) is asked of the program through the host and
// the view's events.

#include "ZoWebEngineApi.h"
#include "ZoWebScheme.h"

#include <QAction>
#include <QBuffer>
#include <QQuickWindow>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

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

TZoWebNavigation NavigationOf(QWebEnginePage::NavigationType Type)
{
    switch (Type) {
    case QWebEnginePage::NavigationTypeTyped:
        return TZoWebNavigation::Typed;
    case QWebEnginePage::NavigationTypeReload:
        return TZoWebNavigation::Reload;
    case QWebEnginePage::NavigationTypeBackForward:
        return TZoWebNavigation::BackForward;
    case QWebEnginePage::NavigationTypeRedirect:
        return TZoWebNavigation::Redirect;
    case QWebEnginePage::NavigationTypeLinkClicked:
        return TZoWebNavigation::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return TZoWebNavigation::FormSubmitted;
    default:
        return TZoWebNavigation::Other;
    }
}

//! Serves the program's schemes with the program's answers.
class TSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    TSchemeHandler(TZoWebSchemeAnswer Answer, QObject *Parent) : QWebEngineUrlSchemeHandler(Parent), m_answer(Answer) {}

    void requestStarted(QWebEngineUrlRequestJob *Job) override
    {
        const TZoWebSchemeReply reply = m_answer(Job->requestUrl(), Job->initiator(), Job->requestMethod());
        switch (reply.Status) {
        case TZoWebSchemeReply::Ok: {
            // The buffer lives as long as the job reads it.
            auto *buffer = new QBuffer;
            buffer->setData(reply.Data);
            QObject::connect(Job, &QObject::destroyed, buffer, &QObject::deleteLater);
            Job->reply(reply.ContentType, buffer);
            return;
        }
        case TZoWebSchemeReply::Denied:
            Job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        case TZoWebSchemeReply::Invalid:
            Job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        case TZoWebSchemeReply::NotFound:
            break;
        }
        Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }

private:
    const TZoWebSchemeAnswer m_answer;
};

//! Lets a page load the program's pages and data addresses only.
class TInsideProgramGuard final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        const QString scheme = Info.requestUrl().scheme();
        if (scheme != QLatin1String(ZoPageScheme) && scheme != QLatin1String("data"))
            Info.block(true);
    }
};

//! Once per process, before the engine's first profile exists: that is when
//! the engine fixes its schemes. The engine's GL setup needs the share
//! context the application made (Qt::AA_ShareOpenGLContexts, set by the
//! program before its QApplication).
void StartEngine(TZoWebSchemeAnswer Answer)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The engine picks OpenGL itself only when it is loaded before the
    // application exists; the view is made before any Qt Quick window.
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Internal links keep their text as written: no host rules apply.
    QWebEngineUrlScheme internal(ZoInternalLinkScheme);
    internal.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(internal);
    // Pages and resources share one origin, so a page's relative addresses
    // and its style sheet resolve within the scheme.
    QWebEngineUrlScheme page(ZoPageScheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    page.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(page);

    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    auto *handler = new TSchemeHandler(Answer, profile);
    profile->installUrlSchemeHandler(ZoPageScheme, handler);
    // Without a handler the engine blocks internal links before the view
    // hears of them.
    profile->installUrlSchemeHandler(ZoInternalLinkScheme, handler);
}

//! The page of a view: locked down, and every navigation goes through the
//! program's decision.
class TEnginePage final : public QWebEnginePage
{
public:
    TEnginePage(IZoWebViewEvents *Events, QObject *Parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), Parent), m_events(Events)
    {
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

    //! The view is going: nothing more is reported.
    void Detach() { m_events = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool IsMainFrame) override
    {
        return m_events && m_events->AcceptNavigation(Url, NavigationOf(Type), IsMainFrame);
    }

private:
    IZoWebViewEvents *m_events; // Not owned: the program's view.
};

class TEngineView final : public QWebEngineView, public IZoWebEngineView
{
public:
    TEngineView(IZoWebViewEvents *Events, QWidget *Parent) : QWebEngineView(Parent), m_events(Events)
    {
        m_page = new TEnginePage(Events, this);
        QWebEnginePage *page = m_page;
        setPage(page);
        connect(page, &QWebEnginePage::loadStarted, this, [this] {
            if (m_events)
                m_events->LoadStarted();
        });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool Ok) {
            if (m_events)
                m_events->LoadFinished(Ok);
        });
        connect(page, &QWebEnginePage::loadProgress, this, [this](int Progress) {
            if (m_events)
                m_events->LoadProgress(Progress);
        });
        connect(page, &QWebEnginePage::linkHovered, this, [this](const QUrl &Url) {
            if (m_events)
                m_events->LinkHovered(Url);
        });
        connect(page, &QWebEnginePage::urlChanged, this, [this] {
            if (m_events)
                m_events->UrlChanged();
        });
        connect(page, &QWebEnginePage::titleChanged, this, [this](const QString &Title) {
            if (m_events)
                m_events->TitleChanged(Title);
        });
        connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &Request) {
            if (m_events)
                m_events->NewWindowRequested(Request.requestedUrl());
        });
        connect(page, &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult &Result) {
            if (m_events)
                m_events->FindFinished(Result.numberOfMatches(), Result.activeMatch());
        });
        QAction *back = pageAction(QWebEnginePage::Back);
        QAction *forward = pageAction(QWebEnginePage::Forward);
        connect(back, &QAction::changed, this, [this, back] {
            if (m_events)
                m_events->HistoryStateChanged(true, back->isEnabled());
        });
        connect(forward, &QAction::changed, this, [this, forward] {
            if (m_events)
                m_events->HistoryStateChanged(false, forward->isEnabled());
        });
        load(BlankUrl);
    }

    ~TEngineView() override
    {
        m_events = nullptr;
        m_page->Detach();
        m_page->disconnect(this);
    }

    QWidget *Widget() override { return this; }
    void Load(const QUrl &Url) override { load(Url); }
    void Stop() override { stop(); }
    void Reload() override { reload(); }
    void Back() override { back(); }
    void Forward() override { forward(); }
    void ClearHistory() override { history()->clear(); }
    QUrl Url() const override { return page()->url(); }
    QPointF ScrollPosition() const override { return page()->scrollPosition(); }
    void SetZoomFactor(double Factor) override { setZoomFactor(Factor); }

    void Find(const QString &Text, bool Backward, bool CaseSensitive) override
    {
        QWebEnginePage::FindFlags flags;
        if (Backward)
            flags |= QWebEnginePage::FindBackward;
        if (CaseSensitive)
            flags |= QWebEnginePage::FindCaseSensitively;
        page()->findText(Text, flags);
    }

    void RunScript(const QString &Script, const std::function<void(const QVariant &)> &Done) override
    {
        if (Done)
            page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld, Done);
        else
            page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld);
    }

    void KeepInsideProgram() override { page()->setUrlRequestInterceptor(new TInsideProgramGuard(page())); }

private:
    IZoWebViewEvents *m_events; // Not owned: the program's view, which owns this one.
    TEnginePage *m_page;        // Owned through the QObject tree.
};

} // namespace

extern "C" Q_DECL_EXPORT IZoWebEngineView *ZoWebEngineCreateView(const TZoWebEngineHost *Host, IZoWebViewEvents *Events,
                                                                 QWidget *Parent)
{
    if (!Host || Host->ApiVersion != ZoWebEngineApiVersion || !Host->AnswerScheme || !Events)
        return nullptr;
    StartEngine(Host->AnswerScheme);
    return new TEngineView(Events, Parent);
}

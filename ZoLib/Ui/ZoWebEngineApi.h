#pragma once
// What the program and the web engine module (libzolib_web.so, the only code
// that links Qt WebEngine) say to each other. The module is opened the first
// time a web view is made (ZoWebLoader), so a start-up that shows no page
// never loads WebEngine.
//
// Header only, and only pure interfaces and plain data: the module links none
// of our libraries, so nothing of them exists twice in the process.

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

//! Raised whenever these interfaces change: a module of another version is
//! refused rather than called wrongly.
inline constexpr int ZoWebEngineApiVersion = 1;
//! The module's one exported function (TZoWebEngineFactory).
inline constexpr char ZoWebEngineFactoryName[] = "ZoWebEngineCreateView";

//! The kinds of navigation the view is asked about.
enum class TZoWebNavigation { Typed, Reload, BackForward, Redirect, LinkClicked, FormSubmitted, Other };

//! The answer to a request for one of the program's own addresses.
struct TZoWebSchemeReply
{
    enum TStatus { Ok, NotFound, Denied, Invalid };
    TStatus Status = NotFound;
    QByteArray ContentType;
    QByteArray Data;
};

//! Answers a request of the program's schemes, on the window thread: Url,
//! the page that asked (empty for the program's own loads) and the method.
using TZoWebSchemeAnswer = TZoWebSchemeReply (*)(const QUrl &Url, const QUrl &Initiator, const QByteArray &Method);

//! The program's side of one engine view: what the engine reports.
class IZoWebViewEvents
{
public:
    //! Whether the engine may go to Url.
    virtual bool AcceptNavigation(const QUrl &Url, TZoWebNavigation Type, bool MainFrame) = 0;
    //! A link asked for a new window.
    virtual void NewWindowRequested(const QUrl &Url) = 0;
    virtual void LoadStarted() = 0;
    virtual void LoadProgress(int Progress) = 0;
    virtual void LoadFinished(bool Ok) = 0;
    virtual void UrlChanged() = 0;
    virtual void TitleChanged(const QString &Title) = 0;
    virtual void LinkHovered(const QUrl &Url) = 0;
    virtual void FindFinished(int NumberOfMatches, int ActiveMatch) = 0;
    //! Going back (Back true) or forward became possible or impossible.
    virtual void HistoryStateChanged(bool Back, bool Enabled) = 0;

protected:
    ~IZoWebViewEvents() = default;
};

//! The engine's view, locked down: scripts of pages off, no local files, no
//! plugins, no permissions, unknown schemes refused. Deleting it deletes its
//! widget.
class IZoWebEngineView
{
public:
    virtual ~IZoWebEngineView() = default;

    virtual QWidget *Widget() = 0;
    virtual void Load(const QUrl &Url) = 0;
    virtual void Stop() = 0;
    virtual void Reload() = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual void ClearHistory() = 0;
    virtual QUrl Url() const = 0;
    virtual QPointF ScrollPosition() const = 0;
    virtual void SetZoomFactor(double Factor) = 0;
    virtual void Find(const QString &Text, bool Backward, bool CaseSensitive) = 0;
    //! Runs Script in the program's own world (it runs with the page's
    //! scripts off); Done, when given, gets the result.
    virtual void RunScript(const QString &Script, const std::function<void(const QVariant &)> &Done) = 0;
    //! From now on the page may load only the program's pages and data
    //! addresses: nothing from the web, not even a picture.
    virtual void KeepInsideProgram() = 0;
};

//! What the program hands the module with every view.
struct TZoWebEngineHost
{
    int ApiVersion = ZoWebEngineApiVersion;
    TZoWebSchemeAnswer AnswerScheme = nullptr;
};

//! The module's factory: a new view, a child of Parent, reporting to Events;
//! null when Host is of another version. The first call registers the
//! program's URL schemes and serves them through Host->AnswerScheme.
using TZoWebEngineFactory = IZoWebEngineView *(*)(const TZoWebEngineHost *Host, IZoWebViewEvents *Events,
                                                  QWidget *Parent);

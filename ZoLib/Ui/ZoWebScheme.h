#pragma once
// The program's own URL schemes for the web view.
//   "qlopage://quillo/page/<view>/<serial>"  a page the program generated;
//                                            only the newest page of each
//                                            view is served
//   "qlopage://quillo/styles/<file>"         a file of the resource folder
//                                            (the program's Styles folder)
//   "qlo://<command>/<argument>"             an internal link: the view
//                                            reports it and never loads it
// Generated pages go through the scheme rather than as inline HTML, which
// the engine refuses beyond 2 MB.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

inline constexpr char ZoInternalLinkScheme[] = "qlo";
inline constexpr char ZoPageScheme[] = "qlopage";

//! Registers the schemes. Call once before the QApplication exists.
void ZoWebRegisterSchemes();

//! Serves the schemes for Profile (once per profile; the profile owns it).
void ZoWebInstallSchemeHandler(QWebEngineProfile *Profile);

//! The folder whose files the resource addresses serve (none by default).
void ZoWebSetResourceFolder(const QString &Folder);
QString ZoWebResourceFolder();
//! The address a page refers to for the resource folder's file Name is this
//! base + Name ("qlopage://quillo/styles/").
QString ZoWebResourceBase();

//! Makes Html the page of View (replacing its last one) and returns its
//! address.
QUrl ZoWebPublishPage(quint64 View, const QString &Html);
//! Forgets the page of View.
void ZoWebDropPage(quint64 View);
//! Whether Url is a generated page.
bool ZoWebIsGeneratedPage(const QUrl &Url);

//! Answers the requests of the program's schemes, on the window thread.
class TZoWebSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoWebSchemeHandler)

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *Job) override;
};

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
// the engine refuses beyond 2 MB. The web engine module registers the schemes
// and passes every request to ZoWebAnswerRequest.

#include <QByteArray>
#include <QString>
#include <QUrl>

struct TZoWebSchemeReply;

inline constexpr char ZoInternalLinkScheme[] = "qlo";
inline constexpr char ZoPageScheme[] = "qlopage";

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

//! Answers a request for Url of the program's schemes: only the program's
//! own loads (an empty Initiator) and its own pages may read them, with GET.
TZoWebSchemeReply ZoWebAnswerRequest(const QUrl &Url, const QUrl &Initiator, const QByteArray &Method);

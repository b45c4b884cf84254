#pragma once
// Text conversions shared by the engine: plain previews of server HTML,
// LiveJournal tags expanded to HTML, and the internal "qlo://" links of the
// post page.

#include <QString>
#include <QStringView>

//! Plain text of an HTML fragment, at most MaxLen characters (then "...").
QString JrnHtmlToPlainText(const QString &Html, int MaxLen);
//! The whole plain text of Html into Out, whose buffer is reused; Html must
//! not lie in Out.
void JrnHtmlToPlainTextInto(QStringView Html, QString &Out);
//! Whether the plain text of Html may hold a character that is not in Html
//! (an ampersand outside its tags starts an entity). When not, a text
//! without blanks and control characters found in the plain text is also
//! found in Html itself.
bool JrnPlainTextMayDecodeEntities(QStringView Html);
//! LiveJournal tags as HTML: lj-cut hidden behind a "cut" link when Cut,
//! lj user/comm tags as picture and name links, line feeds as <br>.
QString JrnExpandLjTags(const QString &Text, bool Cut);
//! Whether Name is a user or community name the server allows: 1 to 15
//! ASCII letters, digits, "_" and "-". Only such names become links, so a
//! crafted name can't turn into an address of another site.
bool JrnIsUserName(QStringView Name);
//! Whether Url is an http or https address, the only ones a page links to.
bool JrnIsWebAddress(const QString &Url);
//! <a href="qlo://Command/Argument">Text</a>; nothing is escaped.
QString JrnInternalLinkHtml(const QString &Command, const QString &Text, const QString &Argument);

//! A link address taken apart: "qlo://" + Command + "/" + Argument.
struct TJrnInternalUrl
{
    QString Url;
    bool IsInternal = false;
    QString Command;
    QString Argument;
};
//! Url taken apart; internal only when it starts with "qlo://".
TJrnInternalUrl JrnParseInternalUrl(const QString &Url);
//! The server's user-info page for the link's argument; Secure for a server
//! reached over TLS (Host may then end in ":443", which is left out). Empty
//! when the argument is no user name (JrnIsUserName).
QString JrnUserInfoUrl(const TJrnInternalUrl &Link, const QString &Host, bool Secure = false);
//! The journal page of the link's argument on Host, likewise (empty for no
//! user name).
QString JrnJournalUrl(const TJrnInternalUrl &Link, const QString &Host, bool Secure = false);

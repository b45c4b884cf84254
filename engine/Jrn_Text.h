#pragma once
// Text conversions shared by the engine: plain previews of server HTML,
// LiveJournal tags expanded to HTML, and the internal "qlo://" links of the
// post page.

#include <QString>

//! Plain text of an HTML fragment, at most MaxLen characters (then "...").
QString JrnHtmlToPlainText(const QString &Html, int MaxLen);
//! LiveJournal tags as HTML: lj-cut hidden behind a "cut" link when Cut,
//! lj user/comm tags as picture and name links, line feeds as <br>.
QString JrnExpandLjTags(const QString &Text, bool Cut);
//! <a href="qlo://Command/Argument">Text</a>; nothing is escaped.
QString JrnInternalLinkHtml(const QString &Command, const QString &Text, const QString &Argument);

struct TJrnInternalUrl
{
    QString Url;
    bool IsInternal = false;
    QString Command;
    QString Argument;
};
TJrnInternalUrl JrnParseInternalUrl(const QString &Url);
//! The server's user-info page for the link's argument.
QString JrnUserInfoUrl(const TJrnInternalUrl &Link, const QString &Host);
//! The journal page of the link's argument on Host.
QString JrnJournalUrl(const TJrnInternalUrl &Link, const QString &Host);

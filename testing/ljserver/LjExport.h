// The comment export ("/export_comments.bml?get=comment_meta|comment_body&startid=N"):
// pages by start id, web session cookie required, no Referer allowed.
#pragma once

#include "LjCall.h"

//! "comment_meta", "comment_body", or "export" for another "get".
QByteArray LjExportKind(const TLjRequest &Request);
TLjAnswer LjExportAnswer(TLjCall &Call);
//! The server's HTML error page with one list item.
QByteArray LjErrorPage(const QByteArray &Item);

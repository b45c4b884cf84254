#pragma once
// The page of one post as the post view shows it: a header with the author,
// time and properties, the subject and body, then the comment threads, each
// comment a table of its own indented by its reply depth.
//
// Subjects and bodies are the server's HTML and go in as they stand (the view
// runs without scripts); user names, the post address, tags, mood, music,
// location and poster addresses are plain text and are escaped.

#include "Jrn_Objects.h"

#include <QLocale>
#include <QString>

//! The complete page of Post: header, subject and body unless CommentsOnly
//! (lj-cut parts hidden when Cut), then the comment threads when
//! WithComments. Dates use Locale's short date and long time format, without
//! a time zone (the dates are naive). Indented unless
//! the program setting to write files without spaces is on. Takes the shared
//! side of the journal's content lock for the whole page.
QString JrnComposePostHtml(const TJrnPost &Post, bool Cut, bool WithComments, bool CommentsOnly,
                           const QLocale &Locale = QLocale::system());

#pragma once
// A synthetic journal for benchmarks: posts spread over years, comments in
// deep reply threads, Cyrillic and Latin texts with some HTML, tags, moods,
// userpics and every security level. The same options always give the same
// journal.

#include <QtGlobal>

class TJrnJournal;

struct TJrnGeneratorOptions
{
    int Posts = 20000;
    int Comments = 400000;
    int FirstYear = 2003;
    int Years = 20;
    quint32 Seed = 20260101;
};

//! Fills an empty journal (catalogues, posts, comments, some read and
//! favourite marks).
void JrnGenerateJournal(TJrnJournal &Journal, const TJrnGeneratorOptions &Options);

//! The UTF-16 bytes of every text of the journal's posts and comments.
qint64 JrnJournalTextBytes(const TJrnJournal &Journal);

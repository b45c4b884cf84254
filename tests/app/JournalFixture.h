#pragma once
// A small journal in memory for the page tests: posts by date, with tags,
// read and favourite marks.
#include "Jrn_Journal.h"
#include "Jrn_Objects.h"
#include "ZoUtils.h"

#include <QString>
#include <initializer_list>

struct TTestPost
{
    qint32 ItemId;
    int Year, Month, Day, Hour;
    QString Subject;
    QString Tags; //!< comma-separated
    bool Read = false;
    bool Favorite = false;
};

//! Adds (or replaces) a public post and sets its marks.
inline TJrnPost *TestAddPost(TJrnJournal &Journal, const TTestPost &Spec)
{
    TJrnFetchedPost rec;
    rec.ItemId = Spec.ItemId;
    rec.Anum = 1;
    rec.Subject = Spec.Subject;
    rec.Event = QStringLiteral("Body of ") + Spec.Subject;
    rec.Tags = Spec.Tags;
    rec.Flags = JrnFlagMask(TJrnPost::pfPublic);
    rec.EventTime = ZoEncodeDate(Spec.Year, Spec.Month, Spec.Day) + Spec.Hour / 24.0;
    TJrnPost *post = Journal.Posts().AddOrUpdate(rec);
    post->SetRead(Spec.Read);
    post->SetFavorite(Spec.Favorite);
    return post;
}

inline void TestAddPosts(TJrnJournal &Journal, std::initializer_list<TTestPost> Specs)
{
    for (const TTestPost &s : Specs)
        TestAddPost(Journal, s);
}

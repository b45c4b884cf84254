#pragma once
// A journal worth browsing, for the program's end-to-end test and the
// README's screenshot: posts over two years with tags, one with a cut, one
// with a deep thread of comments.

#include <QString>

class TLjScenario;

struct TLjSampleJournal
{
    static constexpr int PostCount = 30;
    static constexpr int CutItemId = 7;        //!< the post whose text hides behind a cut
    static constexpr int CommentedItemId = 12; //!< the post with the thread
    static constexpr int CommentCount = 200;
    static constexpr const char *Password = "secret";
    static constexpr const char *CutText = "The text behind the cut";

    //! Adds user Name (password Password) with the journal, and the commenters.
    static void Add(TLjScenario &Scenario, const QString &Name);
    //! The tags of post ItemId as the server lists them ("" for none).
    static QString Tags(int ItemId);
};

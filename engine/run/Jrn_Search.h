#pragma once
// Text search over one loaded journal on a thread of its own. The thread
// tests each post (its own fields, then, when asked, its comments) against
// one regular expression, hands the item ids of matching posts to a result
// sink, and posts progress and completion messages to a window:
//
//   WM_JRN_SEARCH_PROGRESS  wParam posts examined, lParam posts to examine;
//                           every 10th post, at most one per 200 ms
//   WM_JRN_SEARCH_DONE      wParam the search's generation, lParam 0 when
//                           every post was examined, 1 when an error ended it
//
// A cancelled search posts nothing more. The generation lets a window tell
// the end of this search from a stale message of an earlier one.

#include "QloMessages.h"
#include "ZoMap.h"
#include "ZoThread.h"

#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class TJrnJournal;
class TJrnPost;

//! Posted by a search thread to its window (see above).
constexpr quint32 WM_JRN_SEARCH_DONE = WM_USER + 178;
constexpr quint32 WM_JRN_SEARCH_PROGRESS = WM_USER + 180;

//! The options of one search, as the search dialog keeps them.
struct TSearchInfo
{
    QString Text;
    QString Text2; //!< the dialog's history lines; not read by the search
    bool CaseS = false;
    bool WWords = false;
    bool Raw = false; //!< the stored HTML instead of its plain text
    bool Re = false;  //!< Text is a regular expression
    bool Posts = true;
    bool Comments = false;
    bool Global = false; //!< the dialog's scope; not read by the search
};

//! The expression a search runs. Raises EJrnUserException with the pattern's
//! error when Text is an invalid regular expression.
QRegularExpression JrnSearchExpression(const TSearchInfo &Info);

//! Where a search thread delivers its hits.
class TJrnSearchResultSink
{
public:
    virtual ~TJrnSearchResultSink() = default;
    //! A post matched; called on the search thread.
    virtual void AddSearchResult(qint32 ItemId) = 0;
    //! An error ended the search; called on the search thread before its
    //! finish message is posted.
    virtual void SearchFailed(const QString &Error) { Q_UNUSED(Error); }
};

//! The hits of an entry's searches, guarded by their own lock, so the page
//! can copy them while the thread adds more. The entry keeps one; it also
//! keeps the error of a failed search after the thread is gone.
class TJrnSearchResults final : public TJrnSearchResultSink
{
public:
    void AddSearchResult(qint32 ItemId) override;
    void SearchFailed(const QString &Error) override;
    //! The error that ended the last search, or "".
    QString Error() const;
    //! No hits, no error.
    void Clear();
    //! Target becomes a copy of the hits so far.
    void CopyTo(TZoMap &Target) const;
    qint64 Count() const;

private:
    mutable std::mutex m_lock;
    TZoMap m_ids;
    QString m_error;
};

//! One search. Create it on the window thread (an invalid expression raises
//! there), Start it, and Terminate and WaitFor it before freeing it; the
//! destructor does both. The journal and the sink must outlive the thread.
class TJrnSearchThread final : public TZoThread
{
public:
    //! A millisecond clock that paces the progress messages.
    using TTickSource = std::function<qint64()>;

    //! Searches Journal with a copy of Info: every post, or only the item
    //! ids of Restriction (copied) when one is given. Raises
    //! EJrnUserException for an invalid expression.
    TJrnSearchThread(TJrnJournal &Journal, TJrnSearchResultSink &Results, QloWindowHandle Window,
                     const TSearchInfo &Info, const TZoMap *Restriction = nullptr, quintptr Generation = 0);
    ~TJrnSearchThread() override;

    const TSearchInfo &Info() const { return m_info; }
    //! Replaces the monotonic clock; only before Start.
    void SetTickSource(TTickSource Source) { m_ticks = std::move(Source); }
    //! After the thread finished: the error that ended it, or "".
    QString ErrorText() const;

protected:
    void Execute() override;

private:
    //! Tests one post (holding the journal's shared lock), records a hit and
    //! reports progress; Number counts from 1.
    void SearchPost(const TJrnPost *Post, qint64 Number, qint64 Total);
    bool PostMatches(const TJrnPost &Post) const;
    bool CommentsMatch(const TJrnPost &Post) const;
    QString Plain(const QString &Html) const;
    //! Piece by piece, for a literal without a line end.
    bool PostFieldsMatch(const TJrnPost &Post) const;
    bool CommentPiecesMatch(const TJrnPost &Post) const;
    //! Whether the literal is in the text (Raw) or the plain text of Html.
    bool HtmlMatches(const QString &Html) const;
    //! Whether the pieces, joined by CR LF (and ended by one when Ended),
    //! match.
    bool Matches(const std::vector<QString> &Pieces, bool Ended) const;

    TJrnJournal &m_journal;
    TJrnSearchResultSink &m_results;
    const QloWindowHandle m_window;
    const TSearchInfo m_info;
    const std::optional<TZoMap> m_restriction;
    const quintptr m_generation;
    const QRegularExpression m_expression;
    std::optional<QStringMatcher> m_literal; // stands in for a quoted text
    bool m_piecewise = false;                // the literal holds no line end
    bool m_blankFree = false;                // nor a blank or control character
    mutable QString m_plain;                 // plain text of one body, its buffer reused
    TTickSource m_ticks;
    qint64 m_lastProgress = 0;
    mutable std::mutex m_errorLock;
    QString m_error; // guarded by m_errorLock
};

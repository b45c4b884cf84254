#include "Jrn_Search.h"

#include "Jrn_Dates.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Journal.h"
#include "Jrn_Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QLatin1StringView LineEnd("\r\n");
const QLatin1StringView WordStart("\\b(?:");
const QLatin1StringView WordEnd(")\\b");

// Progress is looked at every ProgressEvery posts and posted at most once
// per ProgressPeriod milliseconds.
constexpr qint64 ProgressEvery = 10;
constexpr qint64 ProgressPeriod = 200;
// How much nicer than the window thread a search runs.
constexpr int NiceIncrement = 4;

qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

//! Lets the interface win over a long search. Linux keeps the nice value
//! per thread, so this leaves the other threads alone.
void LowerThreadPriority()
{
    const pid_t self = gettid();
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(self), nice + NiceIncrement);
}

} // namespace

QRegularExpression JrnSearchExpression(const TSearchInfo &Info)
{
    QString pattern = Info.Re ? Info.Text : QRegularExpression::escape(Info.Text);
    // The group keeps an alternation inside the word bounds: "cat|dog" means
    // either whole word, not "\bcat" or "dog\b".
    if (Info.WWords)
        pattern = WordStart + pattern + WordEnd;
    // Unicode properties make Cyrillic and other letters word characters, so
    // whole words and \w work beyond ASCII. Greediness is left alone: it
    // changes which text a match takes, never whether there is one.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!Info.CaseS)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(pattern, options);
    if (!expression.isValid()) {
        qsizetype offset = expression.patternErrorOffset();
        if (Info.WWords)
            offset = std::clamp<qsizetype>(offset - WordStart.size(), 0, Info.Text.size());
        throw EJrnUserException(QStringLiteral("Invalid regular expression \"%1\": %2 at character %3.")
                                    .arg(Info.Text, expression.errorString())
                                    .arg(offset + 1));
    }
    expression.optimize();
    return expression;
}

// ---------------------------------------------------------------------------

void TJrnSearchResults::AddSearchResult(qint32 ItemId)
{
    const std::lock_guard lock(m_lock);
    m_ids.Add(ItemId);
}

void TJrnSearchResults::SearchFailed(const QString &Error)
{
    const std::lock_guard lock(m_lock);
    m_error = Error;
}

QString TJrnSearchResults::Error() const
{
    const std::lock_guard lock(m_lock);
    return m_error;
}

void TJrnSearchResults::Clear()
{
    const std::lock_guard lock(m_lock);
    m_ids.Clear();
    m_error.clear();
}

void TJrnSearchResults::CopyTo(TZoMap &Target) const
{
    const std::lock_guard lock(m_lock);
    Target.Assign(m_ids);
}

qint64 TJrnSearchResults::Count() const
{
    const std::lock_guard lock(m_lock);
    return m_ids.Count();
}

// ---------------------------------------------------------------------------

TJrnSearchThread::TJrnSearchThread(TJrnJournal &Journal, TJrnSearchResultSink &Results, QloWindowHandle Window,
                                   const TSearchInfo &Info, const TZoMap *Restriction, quintptr Generation)
    : m_journal(Journal), m_results(Results), m_window(Window), m_info(Info),
      m_restriction(Restriction ? std::optional<TZoMap>(Restriction->Clone()) : std::nullopt), m_generation(Generation),
      m_expression(JrnSearchExpression(Info)), m_ticks(SteadyMilliseconds)
{
    // A plain text needs no expression engine, and PCRE2 scans slowly for a
    // text whose first letter has more than two case forms ("s", "k").
    // Both fold letters one by one, so they find the same posts.
    if (!Info.Re && !Info.WWords)
        m_literal.emplace(Info.Text, Info.CaseS ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_piecewise = m_literal && !Info.Text.contains(u'\r') && !Info.Text.contains(u'\n');
    m_blankFree = m_piecewise && std::none_of(Info.Text.cbegin(), Info.Text.cend(),
                                              [](QChar C) { return C.unicode() <= u' '; });
}

TJrnSearchThread::~TJrnSearchThread()
{
    Terminate();
    WaitFor();
}

QString TJrnSearchThread::ErrorText() const
{
    const std::lock_guard lock(m_errorLock);
    return m_error;
}

void TJrnSearchThread::Execute()
{
    LowerThreadPriority();
    m_lastProgress = m_ticks();
    bool failed = false;
    try {
        if (!m_restriction) {
            const qint64 total = m_journal.Posts().Count();
            for (qint64 number = 1; number <= total && !Terminated(); ++number) {
                // A journal cleared meanwhile has fewer posts; those are gone.
                const TJrnContentReader lock(&m_journal);
                const bool present = number <= m_journal.Posts().Count();
                SearchPost(present ? m_journal.Posts().Items(int(number - 1)) : nullptr, number, total);
            }
        } else {
            const qint64 total = m_restriction->Count();
            qint64 number = 0;
            for (const TZoMap::TRange &range : m_restriction->Ranges()) {
                for (qint64 id = range.First; id <= range.Last && !Terminated(); ++id) {
                    const TJrnContentReader lock(&m_journal);
                    SearchPost(m_journal.Posts().FindByItemId(qint32(id)), ++number, total);
                }
            }
        }
    } catch (const EZoException &E) {
        failed = true;
        const std::lock_guard lock(m_errorLock);
        m_error = E.Message();
    } catch (const std::exception &E) {
        failed = true;
        const std::lock_guard lock(m_errorLock);
        m_error = QString::fromLocal8Bit(E.what());
    }
    // An error is not "nothing found": the window learns of it through lParam
    // and reads the text from the results, which outlive this thread.
    if (failed)
        m_results.SearchFailed(ErrorText());
    if (!Terminated())
        QloPostMessage(m_window, WM_JRN_SEARCH_DONE, m_generation, failed ? 1 : 0);
}

void TJrnSearchThread::SearchPost(const TJrnPost *Post, qint64 Number, qint64 Total)
{
    if (Post) {
        bool hit = m_info.Posts && PostMatches(*Post);
        if (!hit && m_info.Comments)
            hit = CommentsMatch(*Post);
        if (hit)
            m_results.AddSearchResult(Post->ItemId());
    }
    if (Number % ProgressEvery == 0) {
        const qint64 now = m_ticks();
        if (now - m_lastProgress > ProgressPeriod) {
            QloPostMessage(m_window, WM_JRN_SEARCH_PROGRESS, quintptr(Number), qintptr(Total));
            m_lastProgress = now;
        }
    }
}

bool TJrnSearchThread::Matches(const std::vector<QString> &Pieces, bool Ended) const
{
    qsizetype size = 0;
    for (const QString &piece : Pieces)
        size += piece.size() + LineEnd.size();
    QString text;
    text.reserve(size);
    for (size_t i = 0; i < Pieces.size(); ++i) {
        if (i > 0)
            text.append(LineEnd);
        text.append(Pieces[i]);
    }
    if (Ended)
        text.append(LineEnd);
    return m_literal ? m_literal->indexIn(text) >= 0 : m_expression.match(text).hasMatch();
}

QString TJrnSearchThread::Plain(const QString &Html) const
{
    return m_info.Raw ? Html : JrnHtmlToPlainText(Html, 0);
}

bool TJrnSearchThread::HtmlMatches(const QString &Html) const
{
    if (m_info.Raw)
        return m_literal->indexIn(Html) >= 0;
    // The plain text of a body without entities is the runs of text between
    // its tags with blanks changed: a text without blanks found in it lies
    // within one run, so a body that lacks the text needs no conversion.
    if (m_blankFree && m_literal->indexIn(Html) < 0 && !JrnPlainTextMayDecodeEntities(Html))
        return false;
    JrnHtmlToPlainTextInto(Html, m_plain);
    return m_literal->indexIn(m_plain) >= 0;
}

bool TJrnSearchThread::PostFieldsMatch(const TJrnPost &Post) const
{
    const auto has = [this](const QString &Text) { return m_literal->indexIn(Text) >= 0; };
    return has(m_info.Raw ? Post.Subject() : Post.GetPlainSubject()) || has(Post.Author()) ||
           has(Post.Location()) || has(Post.GetTagsText()) || has(Post.MoodText()) || has(Post.Music()) ||
           has(JrnFormatLjDate(Post.EventTime())) || has(Post.Url()) || HtmlMatches(Post.GetEvent());
}

bool TJrnSearchThread::CommentPiecesMatch(const TJrnPost &Post) const
{
    // Any comment will do, so their order does not matter.
    for (const qint32 intId : Post.CommentIntIDs()) {
        const TJrnComment *comment = m_journal.Comments().FindByIntID(intId);
        if (comment && (m_literal->indexIn(comment->Subject()) >= 0 || HtmlMatches(comment->GetBody())))
            return true;
    }
    return false;
}

bool TJrnSearchThread::PostMatches(const TJrnPost &Post) const
{
    // A literal without a line end cannot run across the CR LF between two
    // pieces, so each piece can be tested where it lies, without a copy.
    if (m_piecewise)
        return PostFieldsMatch(Post);
    const std::vector<QString> pieces = {m_info.Raw ? Post.Subject() : Post.GetPlainSubject(),
                                         Post.Author(),
                                         Post.Location(),
                                         Post.GetTagsText(),
                                         Post.MoodText(),
                                         Post.Music(),
                                         JrnFormatLjDate(Post.EventTime()),
                                         Post.Url(),
                                         Plain(Post.GetEvent())};
    return Matches(pieces, false);
}

bool TJrnSearchThread::CommentsMatch(const TJrnPost &Post) const
{
    if (m_piecewise)
        return CommentPiecesMatch(Post);
    std::vector<std::pair<qint32, const TJrnComment *>> comments;
    const std::vector<qint32> intIds = Post.CommentIntIDs();
    comments.reserve(intIds.size());
    for (const qint32 intId : intIds)
        if (const TJrnComment *comment = m_journal.Comments().FindByIntID(intId))
            comments.emplace_back(comment->Id(), comment);
    if (comments.empty())
        return false;
    // Comments usually arrive in id order; sort only when they did not.
    const auto byId = [](const auto &A, const auto &B) { return A.first < B.first; };
    if (!std::is_sorted(comments.begin(), comments.end(), byId))
        std::stable_sort(comments.begin(), comments.end(), byId);

    std::vector<QString> pieces;
    pieces.reserve(comments.size() * 2);
    for (const auto &[id, comment] : comments) {
        pieces.push_back(comment->Subject());
        pieces.push_back(Plain(comment->GetBody()));
    }
    return Matches(pieces, true);
}

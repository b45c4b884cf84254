#include "Jrn_Sync.h"

#include "Jrn_Dates.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "ZoLocalization.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace {

// The ids a comment-body page spans at most.
constexpr qint32 BodyPageIds = 1000;

// The refusal of the comment export when the account may not read a community.
const QString NotAuthenticatedText = QStringLiteral("could not be authenticated as the specified");

// Account names as the server compares them: letter case and "-"/"_" do
// not matter.
QString CanonicalName(const QString &Name)
{
    QString s = Name.trimmed().toLower();
    s.replace(QLatin1Char('-'), QLatin1Char('_'));
    return s;
}

QString Loc(const char *Key)
{
    return ZoLocStr(QString::fromLatin1(Key));
}

QString LocFmt(const char *Key, const QVariantList &Args)
{
    return ZoLocStrFmt(QString::fromLatin1(Key), Args);
}

QString DateText(TDateTime Date)
{
    return JrnFormatLjDate(Date);
}

} // namespace

std::unique_ptr<TJrnSyncThreadBase> JrnCreateSyncThread(TLjdbEntry &Entry)
{
    return std::make_unique<TJrnSyncThread>(Entry);
}

TJrnSyncThread::TJrnSyncThread(TLjdbEntry &Entry) : TJrnSyncThreadBase(Entry) {}

TJrnSyncThread::~TJrnSyncThread()
{
    // Stop before the members go: the thread may still use them.
    Terminate();
    WaitFor();
}

// ---------------------------------------------------------------------------
// The run

void TJrnSyncThread::Run()
{
    Log(Loc("SYNC_START"), 0, 1, false);
    m_journal = WaitForJournal();
    if (!m_journal && !Terminated())
        return; // fatal, already logged

    bool complete = false;
    while (m_journal && !Terminated()) {
        Entry.ChangeInfo([](TLjdbEntryInfo &Info) { Info.LastError.clear(); });
        Fatal = false;
        Advice.clear();
        try {
            complete = RunSession();
            break;
        } catch (...) {
            // A stop that made the attempt fail is a stop, not a failure:
            // no retry state, no pause.
            if (Terminated())
                break;
            const QString message = ZoExceptionMessage(std::current_exception());
            if (Fatal) {
                Log(message, 1, 1, true);
                Log(Loc("SP_FATAlSTOP"), 1, 1, false);
                if (!Advice.isEmpty())
                    Log(Advice, 2, 1, false);
                MarkAttempt();
                SaveJournal();
                return;
            }
            SetSyncState(jssWaitRetry, false);
            Log(message, 1, 1, true);
            Log(Loc("SYNC_WAITRETRY"), 0, 1, false);
            if (!RetryPause())
                break;
            SetSyncState(jssRunning, true);
        }
    }

    if (Terminated() || !complete) {
        Entry.ChangeInfo([](TLjdbEntryInfo &Info) { Info.LastError.clear(); });
        MarkAttempt();
        Log(Loc("SYNCCANCELED"), 2, 1, false);
        return;
    }
    const TDateTime now = Entry.Owner.Now();
    Entry.ChangeInfo([&](TLjdbEntryInfo &Info) {
        Info.LastSync = now;
        Info.LastError.clear();
    });
    SaveJournal();
    Log(Loc("SYNCCOMPLETED"), 0, 1, false);
}

TJrnJournal *TJrnSyncThread::WaitForJournal()
{
    // Only a loaded or a new journal is merged into: one still loading is
    // incomplete and would later be saved over its file.
    try {
        TJrnJournal *journal = Entry.GetJournal();
        while (!Terminated()) {
            switch (journal->LoadState()) {
            case jlsNotLoaded:
            case jlsLoading:
                WaitWake(1000);
                break;
            case jlsNoFile:
            case jlsLoaded:
                return journal;
            case jlsLoadFailed: {
                const QString path = Entry.ReadInfo([](const TLjdbEntryInfo &I) { return I.Path; });
                Log(LocFmt("NOSAVENOWORK2", {path}), 1, 1, true);
                Log(Loc("SP_FATAlSTOP"), 1, 1, false);
                MarkAttempt();
                return nullptr;
            }
            default:
                ZoAssertValue(false, QStringLiteral("TJrnSyncThread: load state"), int(journal->LoadState()));
            }
        }
    } catch (...) {
        Log(ZoExceptionMessage(std::current_exception()), 1, 1, true);
        Log(Loc("SP_FATAlSTOP"), 1, 1, false);
        MarkAttempt();
    }
    return nullptr;
}

void TJrnSyncThread::SaveJournal()
{
    try {
        Entry.SaveJournal(false);
    } catch (...) {
        // Logged by the entry; the scheduler's background save tries again.
    }
}

bool TJrnSyncThread::RunSession()
{
    const TLjdbEntryInfo info = Entry.Info();
    TJrnServerInfo server;
    server.Host = info.Server.isEmpty() ? QString::fromLatin1(JrnDefaultServerHost) : info.Server;
    server.Port = info.Port;
    server.Proxy = info.UseGlobalProxy ? JrnProxyInfo() : info.Proxy;

    TJrnSession session(server);
    session.Http().SetTimeouts(ConnectTimeout, StallTimeout);
    session.Http().SetStopCheck([this] { return Terminated(); });
    session.SetPasswordDigest(info.SignInDigest());
    session.User = info.AuthUser.isEmpty() ? info.User : info.AuthUser;
    m_ownAccount = CanonicalName(session.User) == CanonicalName(info.User);
    // The same account spelt differently is still the journal itself: no
    // "usejournal", no "authas".
    session.Journal = m_ownAccount ? session.User : info.User;
    m_community = info.Community;
    m_commentsMode = info.CommentsMode;
    session.OnProgress = [this](quint8 Kind, const TJrnSessionProgressData &Data) { return Progress(Kind, Data); };
    session.OnNotice = [this](const QString &Text) { Log(Text, 2, 1, false); };
    session.RequestAttempts = RequestAttempts;
    session.RetryPauseMs = RetryPauseMs;
    session.MaxRetryPauseMs = std::max(RetryPauseMs, MaxRetryPauseMs);
    session.RateLimitPauseMs = RateLimitPauseMs;
    session.Pause = [this](int Ms) {
        WaitWake(Ms);
        return !Terminated();
    };
    m_sinceSave.start();
    return SyncJournal(session);
}

bool TJrnSyncThread::SyncJournal(TJrnSession &Session)
{
    const TJrnServerInfo &server = Session.Server();
    if (server.Proxy.UseProxy)
        Log(LocFmt("SP_CONNPR", {JrnHostWithPort(server), server.Proxy.HostPort(), Session.User}), 3, 1, false);
    else
        Log(LocFmt("SP_CONN", {JrnHostWithPort(server), Session.User}), 3, 1, false);

    int moods = 0;
    {
        const TJrnContentReader lock(m_journal);
        moods = m_journal->Moods().MaxId();
    }
    Session.Login(moods, true);
    Log(Loc("SP_CONN_OK"), 3, 1, false);
    if (!Session.Message.isEmpty())
        Log(LocFmt("SRVMSG", {Session.Message}), 2, 1, false);
    if (Terminated())
        return false;
    UpdateAccountInfo(Session);
    if (Terminated())
        return false;

    Log(LocFmt("SP_P_UPDCH", {DateText(m_journal->NextSync())}), 3, 1, false);
    CreatedCount = 0;
    UpdatedCount = 0;
    TJrnSyncItems items;
    ListChangedItems(Session, items);
    if (Terminated())
        return false;
    // An empty list leaves the next sync time alone: a change in the second
    // after it is still to come.
    if (!items.empty()) {
        Log(Loc("SP_P_UPDFET"), 3, 1, false);
        DownloadEvents(Session, items);
    } else if (!JrnIsNoDate(m_listEnd) && m_listEnd > m_journal->NextSync() && !Terminated()) {
        // Only comment activity: nothing to fetch, but the list has moved on.
        m_journal->SetNextSync(m_listEnd);
        m_journal->SetModified(true);
    }
    if (Terminated())
        return false;
    if (m_commentsMode == 0)
        return true;
    return SyncComments(Session);
}

void TJrnSyncThread::UpdateAccountInfo(TJrnSession &Session)
{
    if (m_ownAccount && m_journal->UpdateFriendGroups(Session.FriendGroups))
        Log(Loc("SP_P_GRP"), 3, 1, false);
    if (m_journal->UpdateMoods(Session.Moods))
        Log(Loc("SP_P_MOOD"), 3, 1, false);
    if (m_ownAccount && m_journal->UpdateUserpics(Session.Userpics))
        Log(Loc("SP_P_UPICS"), 3, 1, false);
    if (m_ownAccount && m_journal->SetDescription(Session.Name))
        Log(Loc("SP_P_UDESCR"), 3, 1, false);
}

// ---------------------------------------------------------------------------
// Posts

void TJrnSyncThread::ListChangedItems(TJrnSession &Session, TJrnSyncItems &Items)
{
    // The server lists a capped number of rows per answer: page on from the
    // last row's time until the list is complete or stops moving.
    // A page may hold only "C-" rows (comment activity): it moves the list
    // on all the same.
    Items.clear();
    m_listEnd = 0;
    TDateTime since = m_journal->NextSync();
    TJrnSyncItems page;
    while (!Terminated()) {
        m_itemsComplete = true;
        Session.SyncItems(since, page);
        if (Terminated())
            return;
        Items.insert(Items.end(), page.begin(), page.end());
        const TDateTime last = Session.SyncLastTime;
        if (JrnIsNoDate(last))
            return;
        m_listEnd = std::max(m_listEnd, last);
        if (m_itemsComplete || (!JrnIsNoDate(since) && JrnDateToUnix(last) <= JrnDateToUnix(since)))
            return;
        since = last;
    }
}

void TJrnSyncThread::DownloadEvents(TJrnSession &Session, const TJrnSyncItems &Items)
{
    // The entries are asked for by their ids from the list, a full request
    // at a time: asking by change time would lose those past the first
    // hundred changed in one second (a bulk import).
    std::vector<int> order; // the first row of each id, in list (time) order
    QHash<qint32, int> rows;
    rows.reserve(qsizetype(Items.size()));
    for (int i = 0; i < int(Items.size()); ++i) {
        if (!rows.contains(Items[size_t(i)].ItemId)) {
            rows.insert(Items[size_t(i)].ItemId, i);
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return Items[size_t(a)].Time < Items[size_t(b)].Time; });

    qint64 total = 0;
    TJrnFetchedPost rec;
    for (size_t from = 0; from < order.size() && !Terminated();) {
        const size_t to = std::min(order.size(), from + size_t(TJrnSession::MaxEventsPerRequest));
        std::vector<qint32> ids;
        for (size_t k = from; k < to; ++k)
            ids.push_back(Items[size_t(order[k])].ItemId);
        TPairStrings &answer = Session.GetEventsByIds(ids);
        if (Terminated())
            return;
        const qint64 n = answer.GetRequiredInt("events_count");
        for (int i = 1; i <= n; ++i) {
            TDateTime changeTime = 0;
            JrnReadEvent(answer, i, Items, rows, rec, changeTime);
            m_journal->Posts().AddOrUpdate(rec);
            // A batch cut short leaves the next sync time where it was.
            if (Terminated())
                return;
        }
        total += n;
        // Every change up to the batch's last is in, but one in the same
        // second as the next row's is not done until that row is.
        TDateTime done = Items[size_t(order[to - 1])].Time;
        if (to < order.size()) {
            TDateTime before = Items[size_t(order[to])].Time;
            JrnDecSecond(before);
            done = std::min(done, before);
        } else if (!JrnIsNoDate(m_listEnd)) {
            done = std::max(done, m_listEnd);
        }
        Log(LocFmt("SP_P_UPDFET2", {total}) + QStringLiteral(" (") + DateText(done) + QLatin1Char(')'), 3, 1, false);
        if (done > m_journal->NextSync())
            m_journal->SetNextSync(done);
        m_journal->SetModified(true);
        SaveProgress();
        from = to;
    }
}

void TJrnSyncThread::SaveProgress()
{
    if (!m_sinceSave.isValid() || m_sinceSave.elapsed() < SaveEveryMs)
        return;
    SaveJournal();
    m_sinceSave.start();
}

// ---------------------------------------------------------------------------
// Comments

bool TJrnSyncThread::SyncComments(TJrnSession &Session)
{
    const qint32 next = std::max(m_journal->NextComment(), 0);
    Log(LocFmt("SP_P_UPDCM", {next}), 3, 1, false);
    Session.GenerateSession();
    const auto expire = [&] {
        if (Terminated())
            return;
        try {
            Session.ExpireSession();
        } catch (...) {
            // The comments are in; a web session left to time out is no failure.
            Log(ZoExceptionMessage(std::current_exception()), 2, 1, false);
        }
    };
    bool complete = false;
    try {
        // The metadata from the first comment on: it names the posters and
        // tells the current state of the comments already stored.
        const TJrnCommentMeta *meta = nullptr;
        try {
            meta = &Session.GetCommentMeta(0);
        } catch (const EJrnNetException_NotXML &e) {
            // The export refused: asking again later gets the same answer.
            Fatal = true;
            if (m_community && e.Message().contains(NotAuthenticatedText))
                Advice = Loc("ADV_COMMCOMM");
            throw;
        }
        if (!Terminated()) {
            if (meta->HasComments() && meta->MaxId < meta->HighestId)
                throw EJrnNetException(LocFmt("MALFRESP", {QStringLiteral("maxid"), QStringLiteral("comment_meta")}));
            if (!meta->HasComments()) {
                Log(Loc("SP_P_UPDCM_3"), 3, 1, false);
            } else {
                ApplyCommentStates(*meta, next);
                if (next <= meta->HighestId) {
                    Log(Loc("SP_P_CMFET"), 3, 1, false);
                    FetchComments(Session, *meta, next);
                }
                // Only a fetch that ran to its end may pass over the rest; a
                // stopped one has already moved the id page by page.
                if (!Terminated() && m_journal->NextComment() < meta->NextStartId()) {
                    m_journal->SetNextComment(meta->NextStartId());
                    m_journal->SetModified(true);
                }
            }
            complete = !Terminated();
        }
    } catch (const EJrnNetTransientException &e) {
        // Web pages where the export's data should be, request after request:
        // no use running the whole synchronisation again and again.
        if (e.Cause == EJrnNetTransientException::tcHtml)
            Fatal = true;
        expire();
        throw;
    } catch (...) {
        expire();
        throw;
    }
    expire();
    return complete;
}

void TJrnSyncThread::ApplyCommentStates(const TJrnCommentMeta &Meta, qint32 Below)
{
    bool changed = false;
    for (const TJrnCommentMetaInfo &row : Meta.Rows) {
        if (row.CommentId >= Below)
            continue;
        TJrnComment *comment = m_journal->Comments().FindById(row.CommentId);
        if (comment && comment->State() != row.State) {
            comment->SetState(row.State);
            changed = true;
        }
    }
    if (changed)
        m_journal->CollectionChanged();
}

void TJrnSyncThread::FetchComments(TJrnSession &Session, const TJrnCommentMeta &Meta, qint32 StartId)
{
    CommentCount = 0;
    qint32 start = StartId;
    // The ids the metadata names, for going from one page straight to the
    // next comment: a gap of ids costs no request.
    std::vector<qint32> ids;
    ids.reserve(Meta.Rows.size());
    for (const TJrnCommentMetaInfo &row : Meta.Rows)
        ids.push_back(row.CommentId);
    std::sort(ids.begin(), ids.end());
    // Keeps what a page brought before it broke off, when it came in id
    // order: the next run starts at the first comment not yet stored.
    const auto keepPartialPage = [this] {
        if (m_bodyOrdered && m_lastBodyId >= m_pageStart && m_lastBodyId >= m_journal->NextComment() &&
            m_lastBodyId < std::numeric_limits<qint32>::max()) {
            m_journal->SetNextComment(m_lastBodyId + 1);
            m_journal->SetModified(true);
        }
    };
    while (!Terminated() && start <= Meta.HighestId) {
        m_pageStart = start;
        m_lastBodyId = start - 1;
        m_bodyOrdered = true;
        qint32 highest = 0;
        try {
            highest = Session.GetCommentBodies(start, m_commentsMode == 2);
        } catch (...) {
            keepPartialPage();
            throw;
        }
        if (Terminated()) {
            keepPartialPage();
            return;
        }
        if (highest != 0) {
            // The session returns 0 unless the page reached at or past start,
            // so every page moves on. The highest id the journal can hold
            // ends the fetch: nothing can come after it.
            Log(LocFmt("SP_P_CMFET_2", {CommentCount}), 3, 1, false);
            const bool last = highest == std::numeric_limits<qint32>::max();
            m_journal->SetNextComment(last ? highest : highest + 1);
            m_journal->SetModified(true);
            SaveProgress();
            const auto next = std::upper_bound(ids.begin(), ids.end(), highest);
            if (last || next == ids.end())
                return;
            start = *next;
            continue;
        }
        // A page without comments. The metadata tells whether any are left:
        // none, the fetch is done; the next one within a page's reach, the
        // answer lacks it, which must not pass for the end; the next one
        // beyond a gap of more than a page, the fetch goes on there.
        const auto found = std::lower_bound(ids.begin(), ids.end(), start);
        if (found == ids.end())
            return;
        const qint32 nextId = *found;
        if (qint64(nextId) < qint64(start) + BodyPageIds)
            throw EJrnNetException(LocFmt("MALFRESP", {QStringLiteral("comment"), QStringLiteral("comment_body")}));
        start = nextId;
    }
}

bool TJrnSyncThread::Progress(quint8 Kind, const TJrnSessionProgressData &Data)
{
    if (Terminated())
        return true;
    switch (Kind) {
    case pkSyncItems: {
        CreatedCount += Data.Counters[0];
        UpdatedCount += Data.Counters[1];
        m_itemsComplete = Data.Counters[2] != 0;
        if (m_itemsComplete && CreatedCount == 0 && UpdatedCount == 0) {
            Log(Loc("SP_P_UPDCH_2"), 3, 1, false);
        } else {
            QString text = LocFmt("SP_P_UPDCH_3", {CreatedCount, UpdatedCount});
            if (Data.HasLastTime)
                text += QStringLiteral(" (") + DateText(Data.LastTime) + QLatin1Char(')');
            Log(text, 3, 1, false);
        }
        break;
    }
    case pkCommentMeta:
        Log(LocFmt("SP_P_UPDCM_2", {Data.Counters[0], Data.Counters[1], Data.Counters[2], Data.Counters[3]}), 3, 1,
            false);
        break;
    case pkCommentBody:
        if (!Data.Comment)
            break;
        ++CommentCount;
        m_journal->Comments().AddOrUpdate(*Data.Comment);
        if (Data.Comment->Id > m_lastBodyId)
            m_lastBodyId = Data.Comment->Id;
        else
            m_bodyOrdered = false;
        break;
    case pkUnknownTag:
        // Once per element and run: a server full of new elements must not
        // flood the log.
        if (!m_reportedTags.contains(Data.Text)) {
            m_reportedTags.insert(Data.Text);
            Log(LocFmt("DBG_UNKN_TAG", {Data.Text}), 2, 1, false);
        }
        break;
    default:
        break;
    }
    return false;
}

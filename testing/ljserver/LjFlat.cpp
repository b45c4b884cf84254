/*
 * Answers the flat interface: a form-encoded POST in, key and value lines out. TFlatCall::Run
 * checks the mode, the challenge-response sign-in and journal access. It then dispatches to
 * getchallenge, login, syncitems, getevents or sessionexpire, each building pairs from the
 * scenario. Sign-in goes through TLjAuth, which uses up each challenge issued by getchallenge.
 * LjFlatAnswer applies a MissingKey or SetKey fault, sorts the keys and writes the pairs as lines.
 */
#include "LjFlat.h"

#include <QHash>
#include <algorithm>

namespace {

QByteArray Num(qint64 N)
{
    return QByteArray::number(N);
}

QByteArray Utf8(const QString &Text)
{
    return Text.toUtf8();
}

// The server lists items whose change time lies after Since, oldest first.
QList<const TLjPost *> ChangedSince(const TLjJournal &Journal, const QDateTime &Since)
{
    QList<const TLjPost *> posts;
    for (const auto &post : Journal.Posts) {
        // An invalid Since stands for no lastsync, so every post is listed; a post changed exactly
        // at Since is left out. Equal change times are ordered by ItemId.
        if (!Since.isValid() || post.Changed > Since)
            posts.append(&post);
    }
    std::stable_sort(posts.begin(), posts.end(), [](const TLjPost *a, const TLjPost *b) {
        return a->Changed != b->Changed ? a->Changed < b->Changed : a->ItemId < b->ItemId;
    });
    return posts;
}

class TFlatCall
{
public:
    explicit TFlatCall(TLjCall &Call)
        : m_call(Call), m_req(Call.Request)
    {
    }

    TLjPairs Run()
    {
        const QByteArray mode = m_req.Field("mode");
        // A Refuse fault fails every mode, even getchallenge and unknown ones.
        if (m_call.Faulted(TLjFault::Refuse))
            return Fail(m_call.Fault->Text);
        // getchallenge needs no sign-in; every other accepted mode passes Auth.Check first.
        if (mode == "getchallenge")
            return GetChallenge();
        if (mode.isEmpty())
            return Fail("Client error: No mode specified");
        if (mode != "login" && mode != "syncitems" && mode != "getevents" && mode != "sessionexpire")
            return Fail("Client error: Unknown method (" + mode + ")");
        // A plain or hashed password field is refused even when a valid challenge response comes
        // with it.
        if (m_req.HasField("password") || m_req.HasField("hpassword"))
            return Fail("Client error: Password sent in clear");
        m_user = QString::fromUtf8(m_req.Field("user"));
        const QByteArray error = m_call.Auth.Check(m_call.Scenario, m_user, m_req.Field("auth_method"),
                                                   m_req.Field("auth_challenge"),
                                                   m_req.Field("auth_response"));
        if (!error.isEmpty())
            return Fail(error);
        // sessionexpire needs no journal, so it returns before usejournal is checked.
        if (mode == "sessionexpire")
            return SessionExpire();
        const QString journalName = m_req.HasField("usejournal")
            ? QString::fromUtf8(m_req.Field("usejournal")) : m_user;
        m_journal = m_call.Scenario.FindJournal(journalName);
        if (!m_journal || (journalName != m_user && !m_journal->Readers.contains(m_user)))
            return Fail("Client error: Don't have access to requested journal");
        if (mode == "login")
            return Login();
        if (mode == "syncitems")
            return SyncItems();
        return GetEvents();
    }

private:
    TLjPairs Fail(const QByteArray &Text)
    {
        // A failure carries only these two keys; nothing gathered before it is kept.
        return {{"success", "FAIL"}, {"errmsg", Text}};
    }

    TLjPairs Ok(TLjPairs Pairs)
    {
        Pairs.append({QByteArray("success"), QByteArray("OK")});
        return Pairs;
    }

    TLjPairs GetChallenge()
    {
        const QDateTime now = m_call.Scenario.Clock;
        // Times come from the scenario clock, so tests control them. expire_time is 60 seconds
        // after server_time.
        return Ok({{"auth_scheme", "c0"},
                   {"challenge", m_call.Auth.IssueChallenge(now)},
                   {"expire_time", Num(now.toSecsSinceEpoch() + 60)},
                   {"server_time", Num(now.toSecsSinceEpoch())}});
    }

    TLjPairs Login()
    {
        const TLjScenario &s = m_call.Scenario;
        const TLjUser &user = *s.FindUser(m_user);
        TLjPairs out;
        out.append({"userid", Num(user.Id)});
        out.append({"name", Utf8(user.FullName.isEmpty() ? user.Name : user.FullName)});
        if (!user.Message.isEmpty())
            out.append({"message", Utf8(user.Message)});
        // frgrp_maxnum is the highest group number, or 0 without groups; every group is reported
        // as not public.
        int maxGroup = 0;
        for (const auto &group : user.Groups) {
            maxGroup = std::max(maxGroup, group.Number);
            const QByteArray stem = "frgrp_" + Num(group.Number) + '_';
            out.append({stem + "name", Utf8(group.Name)});
            out.append({stem + "sortorder", Num(group.SortOrder)});
            out.append({stem + "public", "0"});
        }
        out.append({"frgrp_maxnum", Num(maxGroup)});
        QList<QString> access;
        for (const auto &journal : s.Journals) {
            if (journal.Readers.contains(m_user))
                access.append(journal.Name);
        }
        out.append({"access_count", Num(access.size())});
        for (int i = 0; i < access.size(); ++i)
            out.append({"access_" + Num(i + 1), Utf8(access[i])});
        // Only moods with ids above the client's known one are sent, numbered from 1. For example,
        // getmoods=5 with moods 3, 6 and 9 gives mood_1 id 6, mood_2 id 9 and mood_count 2.
        if (m_req.HasField("getmoods")) {
            const int known = m_req.Field("getmoods").toInt();
            int n = 0;
            for (const auto &mood : s.Moods) {
                if (mood.Id <= known)
                    continue;
                const QByteArray stem = "mood_" + Num(++n) + '_';
                out.append({stem + "id", Num(mood.Id)});
                out.append({stem + "name", Utf8(mood.Name)});
                out.append({stem + "parent", Num(mood.Parent)});
            }
            out.append({"mood_count", Num(n)});
        }
        // Keywords and URLs are numbered from 1 in the user's order. The URLs are built on the
        // test server's base URL.
        if (m_req.Field("getpickws") == "1") {
            const bool urls = m_req.Field("getpickwurls") == "1";
            out.append({"pickw_count", Num(user.Userpics.size())});
            for (int i = 0; i < user.Userpics.size(); ++i) {
                out.append({"pickw_" + Num(i + 1), Utf8(user.Userpics[i].Keyword)});
                if (urls)
                    out.append({"pickwurl_" + Num(i + 1), PicUrl(user.Userpics[i].PicId, user.Id)});
            }
            if (urls && user.DefaultPicId != 0)
                out.append({"defaultpicurl", PicUrl(user.DefaultPicId, user.Id)});
        }
        return Ok(out);
    }

    QByteArray PicUrl(int PicId, int UserId) const
    {
        return m_call.BaseUrl + "/userpic/" + Num(PicId) + '/' + Num(UserId);
    }

    // Returns false (and sets Since invalid) when lastsync is present but unreadable.
    bool ReadLastSync(QDateTime &Since) const
    {
        Since = {};
        // A Stuck fault drops lastsync, so paging starts again from the first item every time.
        if (!m_req.HasField("lastsync") || m_call.Faulted(TLjFault::Stuck))
            return true;
        Since = QDateTime::fromString(QString::fromLatin1(m_req.Field("lastsync")),
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The time is read as UTC, the zone LjFormatTime writes. Text that does not parse stays
        // invalid and makes this return false.
        Since.setTimeSpec(Qt::UTC);
        return Since.isValid();
    }

    // One row of syncitems: an entry ("L-") or an entry's comments ("C-").
    struct TSyncRow
    {
        QByteArray Item;
        QByteArray Action;
        QDateTime Time;
    };

    TLjPairs SyncItems()
    {
        QDateTime since;
        if (!ReadLastSync(since))
            return Fail("Client error: Invalid date format for lastsync");
        QList<TSyncRow> rows;
        // Entry rows are added before comment rows, so the stable sort below keeps an entry ahead
        // of a comment row with the same time.
        for (const TLjPost *post : ChangedSince(*m_journal, since))
            rows.append({"L-" + Num(post->ItemId), post->Edited ? "update" : "create", post->Changed});
        for (const auto &post : m_journal->Posts) {
            if (post.CommentsChanged.isValid() && (!since.isValid() || post.CommentsChanged > since))
                rows.append({"C-" + Num(post.ItemId), "update", post.CommentsChanged});
        }
        // One list in time order, whatever the kind of row.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TSyncRow &a, const TSyncRow &b) { return a.Time < b.Time; });
        // sync_total counts every row, not just this page. With 7 rows and a page size of 5,
        // sync_count is 5 and sync_total 7, so more remain.
        const int count = int(std::min<qsizetype>(rows.size(), m_call.Scenario.SyncPageSize));
        TLjPairs out;
        for (int i = 0; i < count; ++i) {
            const QByteArray stem = "sync_" + Num(i + 1) + '_';
            out.append({stem + "item", rows[i].Item});
            out.append({stem + "action", rows[i].Action});
            out.append({stem + "time", LjFormatTime(rows[i].Time)});
        }
        out.append({"sync_count", Num(count)});
        out.append({"sync_total", Num(rows.size())});
        return Ok(out);
    }

    TLjPairs GetEvents()
    {
        const QByteArray select = m_req.Field("selecttype");
        const int limit = m_call.Scenario.EventsPageSize;
        QList<const TLjPost *> posts;
        if (select == "syncitems") {
            // Entries changed after lastsync (not at it), the oldest first.
            QDateTime since;
            if (!ReadLastSync(since))
                return Fail("Client error: Invalid date format for lastsync");
            posts = ChangedSince(*m_journal, since);
            // Keeps at most EventsPageSize of the oldest changed entries.
            posts = posts.mid(0, limit);
        } else if (select == "multiple") {
            // The server's fixed limit, whatever the page size of lastsync.
            const QList<QByteArray> ids = m_req.Field("itemids").split(',');
            if (ids.size() > 100)
                return Fail("Client error: Can't retrieve more than 100 entries at once");
            QHash<int, const TLjPost *> byId;
            for (const auto &post : m_journal->Posts)
                byId.insert(post.ItemId, &post);
            // Events follow the order of itemids. Unknown ids are skipped, a repeated id returns
            // its entry twice, and one non-numeric id fails the whole call.
            for (const QByteArray &text : ids) {
                bool ok = false;
                const int id = text.trimmed().toInt(&ok);
                if (!ok)
                    return Fail("Client error: Non-numeric itemid");
                if (const TLjPost *post = byId.value(id))
                    posts.append(post);
            }
        } else if (select == "one") {
            int itemId = m_req.Field("itemid").toInt();
            // itemid -1 asks for the highest ItemId. With no entries it stays -1 and no event is
            // returned.
            if (itemId == -1) {
                for (const auto &post : m_journal->Posts)
                    itemId = std::max(itemId, post.ItemId);
            }
            for (const auto &post : m_journal->Posts) {
                if (post.ItemId == itemId)
                    posts.append(&post);
            }
        } else {
            return Fail("Client error: Invalid selecttype");
        }
        TLjPairs out;
        int prop = 0;
        for (int i = 0; i < posts.size(); ++i) {
            const TLjPost &post = *posts[i];
            const QByteArray stem = "events_" + Num(i + 1) + '_';
            out.append({stem + "itemid", Num(post.ItemId)});
            out.append({stem + "anum", Num(post.Anum)});
            out.append({stem + "eventtime", Utf8(post.EventTime)});
            // Form-style encoding: spaces are kept out of percent encoding and then written as
            // '+', so a literal '+' goes out as %2B.
            QByteArray event = Utf8(post.Event).toPercentEncoding(" ");
            event.replace(' ', '+');
            out.append({stem + "event", event});
            if (!post.Subject.isEmpty())
                out.append({stem + "subject", Utf8(post.Subject)});
            if (!post.Security.isEmpty())
                out.append({stem + "security", post.Security});
            if (post.Security == "usemask")
                out.append({stem + "allowmask", Num(post.AllowMask)});
            if (!post.Poster.isEmpty())
                out.append({stem + "poster", post.Poster});
            if (!post.Url.isEmpty())
                out.append({stem + "url", post.Url});
            for (const auto &p : post.Props) {
                // Props are numbered across all events, not per event; prop_count is their total.
                const QByteArray pstem = "prop_" + Num(++prop) + '_';
                out.append({pstem + "itemid", Num(post.ItemId)});
                out.append({pstem + "name", p.first});
                out.append({pstem + "value", p.second});
            }
        }
        out.append({"prop_count", Num(prop)});
        out.append({"events_count", Num(posts.size())});
        return Ok(out);
    }

    TLjPairs SessionExpire()
    {
        // The session ids come as keys "expire_id_<id>"; no other form is read.
        for (const auto &field : m_req.Form) {
            if (field.first.startsWith("expire_id_"))
                m_call.Auth.Expire("s" + field.first.mid(10));
        }
        return Ok({});
    }

    TLjCall &m_call;
    const TLjRequest &m_req;
    QString m_user;
    const TLjJournal *m_journal = nullptr;
};

// Line breaks inside a value would shift every later pair.
QByteArray OneLine(QByteArray Value)
{
    Value.replace('\r', ' ');
    Value.replace('\n', ' ');
    return Value;
}

}

QByteArray LjFlatKind(const TLjRequest &Request)
{
    // A flat request's kind is its mode, so a fault can target "login"; a request without a mode
    // has an empty kind.
    return Request.Field("mode");
}

TLjAnswer LjFlatAnswer(TLjCall &Call)
{
    TLjPairs pairs = TFlatCall(Call).Run();
    // Key faults are applied after Run, failure answers included. SetKey changes every pair with
    // that key and adds one only when none exists; the sort below decides where the added pair
    // ends up.
    if (Call.Faulted(TLjFault::MissingKey)) {
        pairs.removeIf([&](const auto &pair) { return pair.first == Call.Fault->Key; });
    } else if (Call.Faulted(TLjFault::SetKey)) {
        bool found = false;
        for (auto &pair : pairs) {
            if (pair.first == Call.Fault->Key) {
                pair.second = Call.Fault->Text;
                found = true;
            }
        }
        if (!found)
            pairs.prepend({Call.Fault->Key, Call.Fault->Text});
    }
    // The server writes its answer's keys in sorted order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    TLjAnswer answer;
    for (const auto &pair : pairs)
        answer.Body += OneLine(pair.first) + '\n' + OneLine(pair.second) + '\n';
    return answer;
}

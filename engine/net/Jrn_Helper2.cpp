/*
 * Turns the comment export's state letters, user map and comment properties into in-memory form.
 * TJrnCommentMeta gathers the metadata pages of one run: AddComment appends rows and tallies their
 * states, AddUser keeps an id-ordered name map that UserName searches, and Clear resets all but
 * MaxId between runs. The JrnSetFetchedComment functions fill one downloaded comment from a body
 * page, sending known properties to fields and flags and keeping the rest as text.
 */
#include "Jrn_Helper2.h"

#include "Jrn_Dates.h"
#include "Jrn_Exceptions.h"
#include "ZoUtils.h"

quint8 JrnParseCommentState(const QString &Text)
{
    // Only these three exact letters change the state; "", "A" and anything else stay normal.
    if (Text == u"S")
        return csScreened;
    if (Text == u"D")
        return csDeleted;
    if (Text == u"F")
        return csFrozen;
    return csNormal;
}

// ---------------------------------------------------------------------------
// Comment metadata

void TJrnCommentMeta::Clear()
{
    m_users.clear();
    Rows.clear();
    PageAdded = false;
    HighestId = 0;
    StateCounts.fill(0);
}

void TJrnCommentMeta::AddComment(qint32 CommentId, qint32 PosterId, const QString &StateText)
{
    PageAdded = true;
    // NextStartId reads this, so the next page starts after the largest id met so far, whatever
    // the row order.
    HighestId = qMax(HighestId, CommentId);
    const quint8 state = JrnParseCommentState(StateText);
    Rows.push_back({CommentId, PosterId, state});
    ++StateCounts[state];
}

void TJrnCommentMeta::AddUser(qint32 Id, const QString &UserName)
{
    PageAdded = true;
    // Set before the checks, so a page whose user entries are all ignored still counts as added.
    if (Id == 0 || UserName.isEmpty())
        return;
    qsizetype index = 0;
    const auto cmp = [](const TJrnUsermap &U, qint32 Key) { return U.Id < Key ? -1 : (U.Id > Key ? 1 : 0); };
    // New users go in at the index this search reports, which keeps m_users in ascending Id order.
    if (ZoListFind(m_users, Id, cmp, index)) {
        // The same id with the same name is a harmless repeat; a second name for one id aborts the
        // run.
        if (m_users[size_t(index)].UserName != UserName)
            throw EJrnNetException(ZoFormat(QStringLiteral("The user map names user %d both \"%s\" and \"%s\"."),
                                            {Id, m_users[size_t(index)].UserName, UserName}));
        return;
    }
    m_users.insert(m_users.begin() + index, {Id, UserName});
}

QString TJrnCommentMeta::UserName(qint32 Id) const
{
    if (Id == 0)
        return QString();
    qsizetype index = 0;
    const auto cmp = [](const TJrnUsermap &U, qint32 Key) { return U.Id < Key ? -1 : (U.Id > Key ? 1 : 0); };
    if (ZoListFind(m_users, Id, cmp, index))
        return m_users[size_t(index)].UserName;
    // An id missing from the map gives a placeholder, e.g. 42 becomes "?user_42".
    return QStringLiteral("?user_%1").arg(Id);
}

// ---------------------------------------------------------------------------
// Downloaded comments

void JrnClearFetchedComment(TJrnFetchedComment &Rec)
{
    Rec = TJrnFetchedComment();
}

void JrnSetFetchedCommentState(TJrnFetchedComment &Rec, const QString &StateText)
{
    Rec.State = JrnParseCommentState(StateText);
}

void JrnSetFetchedCommentProp(TJrnFetchedComment &Rec, const QString &Name, const QString &Value)
{
    if (Name == u"poster_ip") {
        Rec.PosterIP = Value;
    } else if (Name == u"opt_preformatted") {
        // Any value but "0", even an empty one, sets the flag.
        if (Value != u"0")
            Rec.Flags |= cfPreformatted;
        else
            Rec.Flags &= ~quint32(cfPreformatted);
    } else if (Name == u"picture_keyword") {
        Rec.UserpicKeyword = Value;
    } else if (Name == u"edit_time") {
        // Unix seconds kept in 64 bits: the server's times pass 2038.
        JrnUnixToDate(Rec.EditTime, qMax<qint64>(0, ZoStrToInt64Def(Value, 0)));
    } else if (Name == u"subjecticon") {
        Rec.Flags |= cfSubjectIcon;
    } else {
        // Unknown properties pile up as lines, e.g. "a=1\r\nb=2", with no separator before the
        // first.
        if (!Rec.ExtraProps.isEmpty())
            Rec.ExtraProps += QLatin1String("\r\n");
        Rec.ExtraProps += Name + QLatin1Char('=') + Value;
    }
}

#pragma once
// What the comment export's metadata pages tell about a journal's comments
// (ids, posters, states, user names), and the helpers that fill a downloaded
// comment from the export's body pages.

#include "Jrn_Objects.h"

#include <QString>
#include <array>
#include <limits>
#include <vector>

//! Comment states as the export writes them: the comment's own.
enum TJrnCommentState : quint8 {
    csNormal = TJrnComment::csNormal,
    csScreened = TJrnComment::csScreened,
    csDeleted = TJrnComment::csDeleted,
    csFrozen = TJrnComment::csFrozen,
};

//! "" or "A" normal, "S" screened, "D" deleted, "F" frozen; anything else normal.
quint8 JrnParseCommentState(const QString &Text);

//! One user of the export's user map.
struct TJrnUsermap
{
    qint32 Id = 0;
    QString UserName;
};

//! One comment of a metadata page.
struct TJrnCommentMetaInfo
{
    qint32 CommentId = 0;
    qint32 PosterId = 0;
    quint8 State = 0;
};
using TJrnCommentMetaInfos = std::vector<TJrnCommentMetaInfo>;

//! The comment metadata gathered over the pages of one run.
class TJrnCommentMeta final
{
public:
    using TCounts = std::array<qint32, 4>;

    //! Forgets rows, users, counters and the highest id; MaxId stays until
    //! the next page names one.
    void Clear();
    //! Appends a row (repeated ids are kept) and counts its state.
    void AddComment(qint32 CommentId, qint32 PosterId, const QString &StateText);
    //! Adds a user at its place in id order; id 0 or an empty name is
    //! ignored. Throws EJrnNetException when a known id comes with another name.
    void AddUser(qint32 Id, const QString &UserName);
    //! Empty for id 0, the stored name, else "?user_<id>".
    QString UserName(qint32 Id) const;
    bool HasComments() const { return RowCount() != 0; }
    //! The start id of the page after the highest comment seen; the
    //! highest id itself at the top of the id range (it cannot wrap).
    qint32 NextStartId() const { return HighestId == std::numeric_limits<qint32>::max() ? HighestId : HighestId + 1; }
    //! Comments per state, indexed by TJrnCommentState.
    const TCounts &GetCounts() const { return StateCounts; }

    int RowCount() const { return int(Rows.size()); }
    const std::vector<TJrnUsermap> &Users() const { return m_users; }

    TJrnCommentMetaInfos Rows;
    qint32 MaxId = 0;     //!< the highest comment id of the journal, as the server says
    qint32 HighestId = 0; //!< the highest comment id met in the pages
    bool PageAdded = false;
    TCounts StateCounts{};

private:
    std::vector<TJrnUsermap> m_users; // ascending Id
};

//! Empties a record for the next comment.
void JrnClearFetchedComment(TJrnFetchedComment &Rec);
void JrnSetFetchedCommentState(TJrnFetchedComment &Rec, const QString &StateText);
//! Applies one export property: the known ones set fields and flags, the
//! others are kept as "name=value" lines joined by CR LF.
void JrnSetFetchedCommentProp(TJrnFetchedComment &Rec, const QString &Name, const QString &Value);

//! Flag masks of a downloaded comment.
enum : quint32 {
    cfPreformatted = JrnFlagMask(TJrnComment::cfPreformatted),
    cfSubjectIcon = JrnFlagMask(TJrnComment::cfSubjectIcon),
    cfAnonymous = JrnFlagMask(TJrnComment::cfAnonymous),
};

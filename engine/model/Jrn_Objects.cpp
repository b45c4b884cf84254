/*
 * Implements posts, comments and the per-post reply tree on top of the journal's locks. Field
 * getters take the shared side of the content lock and setters the exclusive side. Post setters
 * also call Touch, which draws a new change stamp from the journal and drops the post's list-field
 * snapshot; comment setters only write the field. Derived texts (preview, plain subject, tags
 * text) and the reply tree are built under the shared side and stored under the cache mutex, where
 * the first store wins. Each is cleared by the setter of its source. Each UpdateFrom copies a
 * fetched record within one exclusive section.
 */
#include "Jrn_Objects.h"

#include "Jrn_Journal.h"
#include "Jrn_Text.h"
#include "ZoLocalization.h"
#include "ZoSlabPool.h"

#include <algorithm>

namespace {

// The length limit given to JrnHtmlToPlainText for post and comment previews.
constexpr int PreviewLength = 500;

// Posts and comments made without a journal (only in tests) still need a
// mutex for their caches.
std::mutex &CacheMutexOf(const TJrnJournal *Journal)
{
    // One static mutex is shared by every object that has no journal.
    static std::mutex orphans;
    return Journal ? Journal->CacheMutex() : orphans;
}

template <class T> T ReadField(const TJrnJournal *Journal, const T &Field)
{
    // The copy is made while the shared side is held. The caller's value outlives the lock.
    const TJrnContentReader lock(Journal);
    return Field;
}

template <class T> void WriteField(const TJrnJournal *Journal, T &Field, const T &Value)
{
    // Unlike WritePostField, this sets no change stamp and keeps no snapshot to drop.
    const TJrnContentWriter lock(Journal);
    Field = Value;
}

// Fills Cache from Compute unless it is filled already. The caller holds the
// shared side of the content lock, so the source text cannot change; two
// readers may both compute, the first one stores.
template <class F> QString CachedText(const TJrnJournal *Journal, QString &Cache, F Compute)
{
    // An empty cache means "not filled", so a source whose text converts to empty is converted
    // again on every call.
    std::mutex &mutex = CacheMutexOf(Journal);
    {
        const std::lock_guard guard(mutex);
        if (!Cache.isEmpty())
            return Cache;
    }
    // Computed without the cache mutex, so the leaf mutex is not held during the conversion.
    const QString text = Compute();
    const std::lock_guard guard(mutex);
    // Checked again because another reader may have stored in the meantime. Its text is kept and
    // returned.
    if (Cache.isEmpty())
        Cache = text;
    return Cache;
}

// A body built by appending pieces carries spare room; bodies are most of a
// journal's memory, so they are kept at their size.
QString Lean(const QString &Text)
{
    QString text = Text;
    // A body of size 1000 with capacity 1024 is squeezed; one with capacity 1010 is kept as it is.
    if (text.capacity() > text.size() + 16)
        text.squeeze();
    return text;
}

// User names and keywords repeat across thousands of comments: one buffer
// each. The caller holds the exclusive side of the content lock.
QString Intern(TJrnJournal *Journal, const QString &Name)
{
    // Without a journal the name is returned unpooled.
    return Journal ? Journal->InternName(Name) : Name;
}

} // namespace

// ---------------------------------------------------------------------------

void JrnClearEventRecord(TJrnFetchedPost &Rec)
{
    // ItemId, Security, RevTime and Create survive. Every other field returns to its default.
    const qint32 itemId = Rec.ItemId;
    const quint8 security = Rec.Security;
    const TDateTime revTime = Rec.RevTime;
    const bool create = Rec.Create;
    Rec = TJrnFetchedPost();
    Rec.ItemId = itemId;
    Rec.Security = security;
    Rec.RevTime = revTime;
    Rec.Create = create;
}

// ---------------------------------------------------------------------------
// TJrnPost

TJrnPost::TJrnPost(TJrnJournal *Journal) : m_journal(Journal) {}
TJrnPost::~TJrnPost() = default;

void TJrnPost::Touch()
{
    // Posts without a journal get stamp 0. Called only while the exclusive side is held by the
    // setter.
    m_changeStamp = m_journal ? m_journal->NextChangeStamp() : 0;
    // No reader holds the shared side now; lists keep the old fields.
    m_listFields.reset();
}

template <class T> void TJrnPost::WritePostField(T &Field, const T &Value)
{
    // Lock, write and Touch form the common pattern for plain post fields.
    const TJrnContentWriter lock(m_journal);
    Field = Value;
    Touch();
}

quint64 TJrnPost::ChangeStamp() const
{
    return ReadField(m_journal, m_changeStamp);
}

qint32 TJrnPost::ItemId() const
{
    return ReadField(m_journal, m_itemId);
}
void TJrnPost::SetItemId(qint32 Value)
{
    WritePostField(m_itemId, Value);
}
qint32 TJrnPost::Anum() const
{
    return ReadField(m_journal, m_anum);
}
void TJrnPost::SetAnum(qint32 Value)
{
    WritePostField(m_anum, Value);
}

qint64 TJrnPost::ditemid() const
{
    const TJrnContentReader lock(m_journal);
    // For example, item id 5 with anum 17 gives 5*256+17 = 1297. Setditemid(1297) splits this back
    // into 5 and 17.
    return qint64(m_itemId) * 256 + m_anum;
}

void TJrnPost::Setditemid(qint64 Value)
{
    const TJrnContentWriter lock(m_journal);
    m_itemId = qint32(Value / 256);
    m_anum = qint32(Value % 256);
    Touch();
}

QString TJrnPost::GetAuthor() const
{
    const TJrnContentReader lock(m_journal);
    // An empty stored author falls back to the journal's user, but only outside communities; a
    // community post then has no author.
    if (!m_author.isEmpty())
        return m_author;
    if (m_journal && !m_journal->Community())
        return m_journal->User();
    return {};
}

QString TJrnPost::Author() const
{
    return ReadField(m_journal, m_author);
}
void TJrnPost::SetAuthor(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    // Pooled through the journal, so equal names share one buffer.
    m_author = Intern(m_journal, Value);
    Touch();
}
QString TJrnPost::GetEvent() const
{
    return ReadField(m_journal, m_event);
}

void TJrnPost::SetEvent(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    m_event = Lean(Value);
    // Dropped so the next GetPreview or ListFields converts the new body.
    m_preview.clear();
    Touch();
}

TDateTime TJrnPost::EventTime() const
{
    return ReadField(m_journal, m_eventTime);
}
void TJrnPost::SetEventTime(TDateTime Value)
{
    WritePostField(m_eventTime, Value);
}
TDateTime TJrnPost::SyncTime() const
{
    return ReadField(m_journal, m_revTime);
}
void TJrnPost::SetSyncTime(TDateTime Value)
{
    WritePostField(m_revTime, Value);
}
qint32 TJrnPost::RevNum() const
{
    return ReadField(m_journal, m_revNum);
}
void TJrnPost::SetRevNum(qint32 Value)
{
    WritePostField(m_revNum, Value);
}
QString TJrnPost::Url() const
{
    return ReadField(m_journal, m_url);
}
void TJrnPost::SetUrl(const QString &Value)
{
    WritePostField(m_url, Value);
}
QString TJrnPost::Subject() const
{
    return ReadField(m_journal, m_subject);
}

void TJrnPost::SetSubject(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    m_subject = Value;
    // Dropped so the plain subject is rebuilt from the new subject.
    m_plainSubject.clear();
    Touch();
}

quint8 TJrnPost::Screening() const
{
    return ReadField(m_journal, m_screening);
}
void TJrnPost::SetScreening(quint8 Value)
{
    WritePostField(m_screening, Value);
}
quint32 TJrnPost::AllowMask() const
{
    return ReadField(m_journal, m_allowMask);
}
void TJrnPost::SetAllowMask(quint32 Value)
{
    WritePostField(m_allowMask, Value);
}
quint32 TJrnPost::Flags() const
{
    return ReadField(m_journal, m_flags);
}
void TJrnPost::SetFlags(quint32 Value)
{
    WritePostField(m_flags, Value);
}
QString TJrnPost::MoodText() const
{
    return ReadField(m_journal, m_moodText);
}
void TJrnPost::SetMoodText(const QString &Value)
{
    WritePostField(m_moodText, Value);
}
qint32 TJrnPost::MoodId() const
{
    return ReadField(m_journal, m_moodId);
}
void TJrnPost::SetMoodId(qint32 Value)
{
    WritePostField(m_moodId, Value);
}
QString TJrnPost::Music() const
{
    return ReadField(m_journal, m_music);
}
void TJrnPost::SetMusic(const QString &Value)
{
    WritePostField(m_music, Value);
}
QString TJrnPost::Location() const
{
    return ReadField(m_journal, m_location);
}
void TJrnPost::SetLocation(const QString &Value)
{
    WritePostField(m_location, Value);
}
QString TJrnPost::ExtraProps() const
{
    return ReadField(m_journal, m_extraProps);
}
void TJrnPost::SetExtraProps(const QString &Value)
{
    WritePostField(m_extraProps, Value);
}
QString TJrnPost::Userpic() const
{
    return ReadField(m_journal, m_userpic);
}
void TJrnPost::SetUserpic(const QString &Value)
{
    WritePostField(m_userpic, Value);
}

bool TJrnPost::HasFlag(int Bit) const
{
    ZoAssertValue(Bit >= 0 && Bit <= 31, QStringLiteral("TJrnPost.HasFlag: bit out of range"), Bit);
    // Bits outside 0..31 trip the assert before the shift.
    return (Flags() >> Bit) & 1u;
}

TJrnPost::TSecurity TJrnPost::SecurityOf(quint32 Flags, quint32 AllowMask)
{
    // The public flag wins over any mask. Otherwise mask 0 is private, mask 1 is friends, and any
    // other value, e.g. 6, is group-protected.
    if (Flags & JrnFlagMask(pfPublic))
        return slPublic;
    if (AllowMask == 0)
        return slPrivate;
    return AllowMask == 1 ? slFriends : slGroups;
}

TJrnPost::TSecurity TJrnPost::SecurityLevel() const
{
    const TJrnContentReader lock(m_journal);
    return SecurityOf(m_flags, m_allowMask);
}

bool TJrnPost::IsPublic() const
{
    return SecurityLevel() == slPublic;
}
bool TJrnPost::IsFriendsOnly() const
{
    return SecurityLevel() == slFriends;
}
bool TJrnPost::IsPrivate() const
{
    return SecurityLevel() == slPrivate;
}
bool TJrnPost::IsGroupProtected() const
{
    return SecurityLevel() == slGroups;
}

int TJrnPost::SecurityImageIndex() const
{
    return SecurityImageOf(SecurityLevel());
}

int TJrnPost::SecurityImageOf(TSecurity Level)
{
    switch (Level) {
    case slPublic:
        return 18;
    case slFriends:
        return 0;
    case slGroups:
        return 1;
    case slPrivate:
        // Private leaves the switch and reaches the final return, like any value not listed.
        break;
    }
    return 2;
}

QString TJrnPost::GetSecurityText(bool Bold) const
{
    switch (SecurityLevel()) {
    case slPublic:
        return ZoLocStr(QStringLiteral("VIS_PUBLIC"));
    case slFriends:
        return ZoLocStr(QStringLiteral("VIS_PROTECTED"));
    case slGroups: {
        // The bold form goes into the post page, so the names are escaped there.
        const QString names =
            Bold ? QStringLiteral("<b>") + GetGroupNames().toHtmlEscaped() + QStringLiteral("</b>") : GetGroupNames();
        // The names go in as the format's single argument; only the bold form is HTML-escaped.
        return ZoLocStrFmt(QStringLiteral("VIS_PROTECTED_GR"), {names});
    }
    case slPrivate:
        break;
    }
    return ZoLocStr(QStringLiteral("VIS_PRIVATE"));
}

QString TJrnPost::GetGroupNames() const
{
    const TJrnContentReader lock(m_journal);
    // No journal, or a level other than groups, gives no names.
    if (!m_journal || SecurityLevel() != slGroups)
        return {};
    return m_journal->FriendGroups().NamesOfMask(m_allowMask);
}

QString TJrnPost::GetMood() const
{
    const TJrnContentReader lock(m_journal);
    // A stored mood text wins over the id. Without a journal the stored text is returned even when
    // empty.
    if (!m_moodText.isEmpty() || !m_journal)
        return m_moodText;
    return m_journal->Moods().NameOf(m_moodId);
}

QString TJrnPost::GetScreeningText() const
{
    static const char *const keys[] = {"SCREEN_DEFAULT", "SCREEN_ALL", "SCREEN_ANONYMOUS", "SCREEN_NONFR",
                                       "SCREEN_NONE"};
    const quint8 screening = Screening();
    // Five keys, so screening 5 or above shows "?".
    if (screening >= std::size(keys))
        return QStringLiteral("?");
    return ZoLocStr(QLatin1String(keys[screening]));
}

QString TJrnPost::GetExtraPropsText() const
{
    QString text = ExtraProps();
    // CR and LF are each replaced, so "a\r\nb" becomes "a; ; b".
    text.replace(QLatin1Char('\r'), QStringLiteral("; "));
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return text;
}

QString TJrnPost::GetTagsText() const
{
    const TJrnContentReader lock(m_journal);
    return TagsTextLocked();
}

QString TJrnPost::TagsTextLocked() const
{
    // No list, or an empty one, gives an empty text without touching the cache.
    if (!m_tags || m_tags->isEmpty())
        return {};
    return CachedText(m_journal, m_tagsText, [this] { return m_tags->join(QLatin1Char(',')); });
}

void TJrnPost::SetTagsText(const QString &Text)
{
    // "a, b," splits into "a", "b", "" and the trailing empty one is dropped. "" splits into one
    // empty tag, which leaves none. Only the last piece is checked, so "a,,b" keeps its middle
    // empty tag.
    QStringList tags = Text.split(QLatin1Char(','));
    for (QString &tag : tags)
        tag = ZoTrim(tag);
    // Nothing follows a trailing comma, and an empty text has no tags.
    if (tags.last().isEmpty())
        tags.removeLast();

    // Splitting and trimming run before the lock; only pooling and storing need the exclusive
    // side.
    const TJrnContentWriter lock(m_journal);
    // A tag repeats over many posts: one buffer each (the statistics also
    // find a tag met before by its buffer).
    for (QString &tag : tags)
        tag = Intern(m_journal, tag);
    m_tagsText.clear();
    // A null list stands for "no tags". An existing list is reused.
    if (tags.isEmpty())
        m_tags.reset();
    else if (m_tags)
        *m_tags = std::move(tags);
    else
        m_tags = std::make_unique<QStringList>(std::move(tags));
    Touch();
}

QStringList TJrnPost::Tags() const
{
    const TJrnContentReader lock(m_journal);
    return m_tags ? *m_tags : QStringList();
}

bool TJrnPost::HasTags() const
{
    const TJrnContentReader lock(m_journal);
    return m_tags && !m_tags->isEmpty();
}

QString TJrnPost::GetPreview() const
{
    const TJrnContentReader lock(m_journal);
    return CachedText(m_journal, m_preview, [this] { return JrnHtmlToPlainText(m_event, PreviewLength); });
}

void *TJrnPost::operator new(std::size_t Size)
{
    // The pool serves only blocks of exactly TJrnPost's size. Other sizes go to the aligned global
    // operator.
    if (!ZoSlabPooling || Size != sizeof(TJrnPost))
        return ::operator new(Size, std::align_val_t(alignof(TJrnPost)));
    return ZoSlabPoolOf<TJrnPost>().Take();
}

void TJrnPost::operator delete(void *Post, std::size_t Size) noexcept
{
    // Uses the same test as operator new, so each block returns to the allocator it came from.
    if (!ZoSlabPooling || Size != sizeof(TJrnPost))
        ::operator delete(Post, std::align_val_t(alignof(TJrnPost)));
    else
        ZoSlabPoolOf<TJrnPost>().Give(Post);
}

std::shared_ptr<const TJrnPostListFields> TJrnPost::ListFields() const
{
    {
        // The snapshot reads the fields directly, without taking the content lock itself. Touch
        // resets it when any post field changes.
        const std::lock_guard guard(CacheMutexOf(m_journal));
        if (m_listFields)
            return m_listFields;
    }
    // Beside the other posts' fields, as the posts are (see ZoSlabPool.h).
    auto f = std::allocate_shared<TJrnPostListFields>(TZoSlabAllocator<TJrnPostListFields>());
    f->RevTime = m_revTime;
    f->Flags = m_flags;
    f->AllowMask = m_allowMask;
    // Security and its image are derived once here, so list readers need no lock to get them.
    f->Security = SecurityOf(m_flags, m_allowMask);
    f->SecurityImage = SecurityImageOf(f->Security);
    f->CommentCount = int(m_commentIds.Count());
    f->RevNum = m_revNum;
    f->MoodId = m_moodId;
    f->Screening = m_screening;
    f->Author = m_author;
    f->MoodText = m_moodText;
    f->Music = m_music;
    f->Location = m_location;
    f->Url = m_url;
    f->Userpic = m_userpic;
    f->ExtraProps = m_extraProps;
    // Line breaks are flattened the same way as GetExtraPropsText does.
    f->ExtraProps.replace(QLatin1Char('\r'), QStringLiteral("; "));
    f->ExtraProps.replace(QLatin1Char('\n'), QStringLiteral("; "));
    f->Tags = TagsTextLocked();
    // Shares the preview cache with GetPreview, so either call fills it for the other.
    f->Preview = CachedText(m_journal, m_preview, [this] { return JrnHtmlToPlainText(m_event, PreviewLength); });
    if (!m_subject.isEmpty())
        f->PlainSubject = CachedText(m_journal, m_plainSubject,
                                     [this] { return JrnHtmlToPlainText(m_subject, int(m_subject.size())); });
    // Two readers may both make them; the first one stays.
    const std::lock_guard guard(CacheMutexOf(m_journal));
    // The first snapshot stored wins. A second builder's copy is discarded.
    if (!m_listFields)
        m_listFields = std::move(f);
    return m_listFields;
}

QString TJrnPost::GetPlainSubject() const
{
    const TJrnContentReader lock(m_journal);
    if (m_subject.isEmpty())
        return {};
    return CachedText(m_journal, m_plainSubject,
                      [this] { return JrnHtmlToPlainText(m_subject, int(m_subject.size())); });
}

int TJrnPost::DatePart(int Kind) const
{
    // Kinds 3 and 4 pack year, month and day into one integer that sorts in date order. Any other
    // kind trips the assert and gives 0.
    const TZoDateTimeParts d = ZoDecodeDateTime(EventTime());
    switch (Kind) {
    case 0:
        return d.Year;
    case 1:
        return d.Month;
    case 2:
        return d.Day;
    case 3:
        return d.Year * 10000 + d.Month * 100 + d.Day;
    case 4:
        return d.Year * 100 + d.Month;
    default:
        ZoAssertValue(false, QStringLiteral("TJrnPost.DatePart: unknown kind"), Kind);
        return 0;
    }
}

bool TJrnPost::IsRead() const
{
    // Marks are kept by item id in the journal's user data. Without a journal a post is never read
    // or favourite, and setting a mark returns false.
    return m_journal && m_journal->UserData().IsRead(ItemId());
}
bool TJrnPost::SetRead(bool On)
{
    return m_journal && m_journal->UserData().SetRead(ItemId(), On);
}
bool TJrnPost::IsFavorite() const
{
    return m_journal && m_journal->UserData().IsFavorite(ItemId());
}
bool TJrnPost::SetFavorite(bool On)
{
    return m_journal && m_journal->UserData().SetFavorite(ItemId(), On);
}
QString TJrnPost::GetHost() const
{
    return m_journal ? m_journal->GetHost() : QString();
}

int TJrnPost::CommentCount() const
{
    const TJrnContentReader lock(m_journal);
    return int(m_commentIds.Count());
}

std::vector<qint32> TJrnPost::CommentIntIDs() const
{
    const TJrnContentReader lock(m_journal);
    std::vector<qint32> ids;
    ids.reserve(size_t(m_commentIds.Count()));
    // Each range is inclusive, so a range 7..9 adds 7, 8 and 9.
    for (const TZoMap::TRange &range : m_commentIds.Ranges())
        for (qint64 id = range.First; id <= range.Last; ++id)
            ids.push_back(qint32(id));
    return ids;
}

qint64 TJrnPost::CommentDisplayId(qint32 CommentId) const
{
    // Built like ditemid, using the post's anum.
    return qint64(CommentId) * 256 + Anum();
}

std::shared_ptr<const TJrnCommentTree> TJrnPost::CommentTree() const
{
    const TJrnContentReader lock(m_journal);
    std::mutex &mutex = CacheMutexOf(m_journal);
    {
        const std::lock_guard guard(mutex);
        if (m_tree)
            return m_tree;
    }
    // Built under the shared side but without the cache mutex. As in CachedText, the first tree
    // stored is the one kept.
    std::shared_ptr<const TJrnCommentTree> tree = TJrnCommentTree::Build(*this);
    const std::lock_guard guard(mutex);
    if (!m_tree)
        m_tree = std::move(tree);
    return m_tree;
}

void TJrnPost::AttachComment(TJrnComment *Comment)
{
    const TJrnContentWriter lock(m_journal);
    // Links the comment back to the post by item id and the post's IntID.
    Comment->m_itemId = m_itemId;
    Comment->m_postIntId = IntID();
    m_commentIds.Add(Comment->IntID());
    // Readers holding the old tree keep it; the next reader builds a new one.
    m_tree.reset();
    // Touch also drops the list snapshot, whose comment count is now stale.
    Touch(); // the comment count changed
}

void TJrnPost::UpdateFrom(const TJrnFetchedPost &Rec)
{
    const TJrnContentWriter lock(m_journal);
    m_itemId = Rec.ItemId;
    m_anum = Rec.Anum;
    // These setters take the exclusive side again, which the writer may re-enter. They also clear
    // the preview, plain subject and tags caches.
    SetEvent(Rec.Event);
    SetSubject(Rec.Subject);
    m_eventTime = Rec.EventTime;
    m_url = Rec.Url;
    m_screening = Rec.Screening;
    m_revNum = Rec.RevNum;
    m_revTime = Rec.RevTime;
    // The keyword is resolved to a userpic id. An unknown keyword, or no journal, leaves the
    // userpic empty.
    const TJrnUserpic *pic = m_journal ? m_journal->Userpics().FindByKeyword(Rec.UserpicKeyword) : nullptr;
    m_userpic = pic ? pic->ID : QString();
    m_flags = Rec.Flags;
    // A public post keeps its old mask. Otherwise fsPrivate sets the mask to 0, fsUseMask copies
    // it, and any other security value leaves it unchanged.
    if (!(m_flags & JrnFlagMask(pfPublic))) {
        if (Rec.Security == fsPrivate)
            m_allowMask = 0;
        else if (Rec.Security == fsUseMask)
            m_allowMask = Rec.AllowMask;
    }
    m_author = Intern(m_journal, Rec.Poster);
    m_music = Rec.Music;
    SetTagsText(Rec.Tags);
    m_location = Rec.Location;
    m_moodText = Rec.MoodText;
    m_moodId = Rec.MoodId;
    m_extraProps = Rec.ExtraProps;
    // SetRead reads ItemId under the exclusive side already held, then takes the user data's own
    // leaf mutex.
    Touch();
    // Every new or changed post becomes unread.
    SetRead(false);
}

// ---------------------------------------------------------------------------
// TJrnComment

TJrnComment::TJrnComment(TJrnJournal *Journal) : m_journal(Journal) {}
TJrnComment::~TJrnComment() = default;

qint32 TJrnComment::Id() const
{
    return ReadField(m_journal, m_id);
}
void TJrnComment::SetId(qint32 Value)
{
    // Comment setters only write the field; no change stamp moves.
    WriteField(m_journal, m_id, Value);
}
qint32 TJrnComment::ParentId() const
{
    return ReadField(m_journal, m_parentId);
}
void TJrnComment::SetParentId(qint32 Value)
{
    WriteField(m_journal, m_parentId, Value);
}
qint32 TJrnComment::ItemId() const
{
    return ReadField(m_journal, m_itemId);
}
void TJrnComment::SetItemId(qint32 Value)
{
    WriteField(m_journal, m_itemId, Value);
}
qint32 TJrnComment::PostIntID() const
{
    return ReadField(m_journal, m_postIntId);
}
QString TJrnComment::Subject() const
{
    return ReadField(m_journal, m_subject);
}
void TJrnComment::SetSubject(const QString &Value)
{
    WriteField(m_journal, m_subject, Value);
}
QString TJrnComment::GetBody() const
{
    return ReadField(m_journal, m_body);
}

void TJrnComment::SetBody(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    // Trimmed like a post body, and the preview is dropped for rebuilding.
    m_body = Lean(Value);
    m_preview.clear();
}

QString TJrnComment::Poster() const
{
    return ReadField(m_journal, m_poster);
}
void TJrnComment::SetPoster(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    // Pooled so repeated posters share one buffer.
    m_poster = Intern(m_journal, Value);
}
QString TJrnComment::PosterIP() const
{
    return ReadField(m_journal, m_posterIP);
}
void TJrnComment::SetPosterIP(const QString &Value)
{
    WriteField(m_journal, m_posterIP, Value);
}
quint32 TJrnComment::Flags() const
{
    return ReadField(m_journal, m_flags);
}
void TJrnComment::SetFlags(quint32 Value)
{
    WriteField(m_journal, m_flags, Value);
}
TDateTime TJrnComment::Date() const
{
    return ReadField(m_journal, m_date);
}
void TJrnComment::SetDate(TDateTime Value)
{
    WriteField(m_journal, m_date, Value);
}
TDateTime TJrnComment::EditTime() const
{
    return ReadField(m_journal, m_editTime);
}
void TJrnComment::SetEditTime(TDateTime Value)
{
    WriteField(m_journal, m_editTime, Value);
}
quint8 TJrnComment::State() const
{
    return ReadField(m_journal, m_state);
}
void TJrnComment::SetState(quint8 Value)
{
    WriteField(m_journal, m_state, Value);
}
QString TJrnComment::UserpicKeyword() const
{
    return ReadField(m_journal, m_userpicKeyword);
}
void TJrnComment::SetUserpicKeyword(const QString &Value)
{
    const TJrnContentWriter lock(m_journal);
    m_userpicKeyword = Intern(m_journal, Value);
}
QString TJrnComment::ExtraProps() const
{
    return ReadField(m_journal, m_extraProps);
}
void TJrnComment::SetExtraProps(const QString &Value)
{
    WriteField(m_journal, m_extraProps, Value);
}

QString TJrnComment::GetPreview() const
{
    const TJrnContentReader lock(m_journal);
    return CachedText(m_journal, m_preview, [this] { return JrnHtmlToPlainText(m_body, PreviewLength); });
}

QString TJrnComment::ComposeBodyHtml() const
{
    // The body is read under the shared side, and the tags are expanded after the lock is
    // released.
    return JrnExpandLjTags(GetBody(), false);
}

void TJrnComment::UpdateFrom(const TJrnFetchedComment &Rec)
{
    const TJrnContentWriter lock(m_journal);
    // Id, parent, poster, item id and state always follow the record, even for a deleted frame.
    m_id = Rec.Id;
    m_parentId = Rec.ParentId;
    m_poster = Intern(m_journal, Rec.Poster);
    m_itemId = Rec.ItemId;
    m_state = Rec.State;
    // The server sends a deleted comment as a bare frame: no text, no date,
    // no properties. A copy taken before the deletion keeps what it holds;
    // only the state (and who answered whom) follows the server.
    if (Rec.State == csDeleted && Rec.Body.isEmpty() && Rec.Subject.isEmpty() && Rec.Date == 0) {
        constexpr quint32 fromProperties = JrnFlagMask(cfPreformatted) | JrnFlagMask(cfSubjectIcon);
        // From the stored flags only the property-derived bits (preformatted, subject icon) are
        // kept; every other bit comes from the record.
        m_flags = (m_flags & fromProperties) | (Rec.Flags & ~fromProperties);
        return;
    }
    // A full record replaces every stored field.
    SetBody(Rec.Body);
    m_subject = Rec.Subject;
    m_flags = Rec.Flags;
    m_date = Rec.Date;
    m_editTime = Rec.EditTime;
    m_userpicKeyword = Intern(m_journal, Rec.UserpicKeyword);
    m_extraProps = Rec.ExtraProps;
    m_posterIP = Rec.PosterIP;
}

// ---------------------------------------------------------------------------
// Reply tree

const TJrnCommentNode &TJrnCommentNode::Items(int Index) const
{
    ZoAssertValue(Index >= 0 && Index < m_childCount, QStringLiteral("TJrnCommentNode.Items: index out of range"),
                  Index);
    // The children of a node sit next to each other from m_firstChild, so the index is an offset.
    return m_tree->Node(m_firstChild + Index);
}

const TJrnCommentNode *TJrnCommentNode::ParentNode() const
{
    // Only the root has a negative parent.
    return m_parent < 0 ? nullptr : &m_tree->Node(m_parent);
}

TJrnComment *TJrnCommentNode::Comment() const
{
    // IntID 0 marks the root, which has no comment.
    if (m_intId == 0 || !m_tree->Journal())
        return nullptr;
    return m_tree->Journal()->Comments().FindByIntID(m_intId);
}

std::shared_ptr<const TJrnCommentTree> TJrnCommentTree::Build(const TJrnPost &Post)
{
    struct TEntry
    {
        qint32 IntID;
        qint32 Id;
        qint32 ParentId;
    };
    // Node 0 is the root. Its children are the comments with ParentId 0.
    std::shared_ptr<TJrnCommentTree> tree(new TJrnCommentTree);
    tree->m_journal = Post.Journal();

    std::vector<TEntry> entries;
    if (TJrnJournal *journal = Post.Journal()) {
        const std::vector<qint32> ids = Post.CommentIntIDs();
        entries.reserve(ids.size());
        // IntIDs with no comment found are skipped.
        for (const qint32 intId : ids)
            if (const TJrnComment *c = journal->Comments().FindByIntID(intId))
                entries.push_back({intId, c->m_id, c->m_parentId});
    }

    // Entries grouped by parent id, ascending IntID within each group.
    std::vector<qint32> byParent(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        byParent[i] = qint32(i);
    // A stable sort keeps the IntID order within each parent group.
    std::stable_sort(byParent.begin(), byParent.end(),
                     [&](qint32 a, qint32 b) { return entries[size_t(a)].ParentId < entries[size_t(b)].ParentId; });

    // Breadth first, so the answers of each node are adjacent. Each entry is
    // placed once: duplicate ids or a parent cycle can't make it loop.
    std::vector<bool> placed(entries.size(), false);
    // entryOfNode maps a node to its entry; the root has -1.
    std::vector<qint32> entryOfNode{-1};
    // Reserved for all entries plus the root, so push_back never reallocates while the nodes are
    // indexed.
    tree->m_nodes.reserve(entries.size() + 1);
    tree->m_nodes.emplace_back();
    tree->m_nodes[0].m_tree = tree.get();
    for (size_t n = 0; n < tree->m_nodes.size(); ++n) {
        const qint32 entry = entryOfNode[n];
        // For example, A (Id 1, parent 0), B (Id 2, parent 1) and C (Id 3, parent 0) give root
        // children A and C at nodes 1 and 2, and B at node 3 as A's child. A comment whose
        // ParentId matches no placed Id and is not 0 never gets a node.
        const qint32 key = entry < 0 ? 0 : entries[size_t(entry)].Id;
        // Finds the first entry of this parent group in byParent.
        auto it = std::lower_bound(byParent.begin(), byParent.end(), key,
                                   [&](qint32 e, qint32 k) { return entries[size_t(e)].ParentId < k; });
        const auto first = qint32(tree->m_nodes.size());
        qint32 count = 0;
        for (; it != byParent.end() && entries[size_t(*it)].ParentId == key; ++it) {
            if (placed[size_t(*it)])
                continue;
            placed[size_t(*it)] = true;
            TJrnCommentNode node;
            node.m_tree = tree.get();
            node.m_intId = entries[size_t(*it)].IntID;
            node.m_parent = qint32(n);
            tree->m_nodes.push_back(node);
            entryOfNode.push_back(*it);
            ++count;
        }
        tree->m_nodes[n].m_firstChild = first;
        tree->m_nodes[n].m_childCount = count;
    }
    return tree;
}

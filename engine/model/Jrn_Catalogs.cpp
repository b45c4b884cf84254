/*
 * Implements the friend-group, mood and userpic catalogues. Friend groups are a fixed array
 * indexed directly by slot. Moods and userpics are lists kept in the order they were added and
 * searched linearly. Userpics are held through unique_ptr, so the references returned by Add and
 * AddKeyword stay valid as the vector grows. The default picture is kept as an index, which Delete
 * adjusts.
 */
#include "Jrn_Catalogs.h"

#include "ZoUtils.h"

#include <QRegularExpression>

// ---------------------------------------------------------------------------
// Friend groups

TJrnFriendGroups::TJrnFriendGroups()
{
    Reset();
}

void TJrnFriendGroups::Reset()
{
    // Slot 0 is reset too, although SetGroup never writes it. For example, slot 3 becomes "Group
    // 3", unused, order 4.
    for (int i = 0; i < int(m_slots.size()); ++i)
        m_slots[i] = {QStringLiteral("Group %1").arg(i), false, i + 1};
}

void TJrnFriendGroups::SetGroup(const QString &Name, int Index, int Order)
{
    // Slot 0 and indexes above 31 are dropped silently, whereas GetGroup and SetGroupRecord assert
    // on a bad index.
    if (Index < MinIndex || Index > MaxIndex)
        return;
    m_slots[Index] = {Name, true, Order};
}

QString TJrnFriendGroups::NamesOfMask(quint32 Mask) const
{
    QStringList names;
    // Bit slot-1 selects the slot. Mask 0x5 sets bits 0 and 2, giving the names of slots 1 and 3,
    // as "a,c". Bit 31 is never read, because the loop stops at slot 31.
    for (int slot = MinIndex; slot <= MaxIndex; ++slot)
        if (Mask & (quint32(1) << (slot - 1)))
            names << m_slots[slot].Name;
    return names.join(QLatin1Char(','));
}

TJrnFriendGroup TJrnFriendGroups::GetGroup(int Index) const
{
    ZoAssertValue(Index >= 0 && Index < int(m_slots.size()), QStringLiteral("{6B1E2C0A-5D47-4F7B-9A0E-3C58D1E2F4A1}"), Index);
    return m_slots[Index];
}

void TJrnFriendGroups::SetGroupRecord(int Index, const TJrnFriendGroup &Group)
{
    ZoAssertValue(Index >= 0 && Index < int(m_slots.size()), QStringLiteral("{0E7F3B92-8C14-4E6D-A5B3-71D2C9F04E68}"), Index);
    m_slots[Index] = Group;
}

// ---------------------------------------------------------------------------
// Moods

void TJrnMoods::Add(const QString &Name, int Id, int Parent)
{
    m_moods.push_back({Name, Parent, Id});
}

const TJrnMood *TJrnMoods::FindById(int Id) const
{
    // Id 0 gives null even if a mood in the list carries it.
    if (Id == 0)
        return nullptr;
    for (const TJrnMood &m : m_moods)
        if (m.Id == Id)
            return &m;
    return nullptr;
}

TJrnMood *TJrnMoods::FindById(int Id)
{
    // The non-const overload reuses the const search and only drops the const.
    return const_cast<TJrnMood *>(std::as_const(*this).FindById(Id));
}

QString TJrnMoods::NameOf(int Id) const
{
    const TJrnMood *m = FindById(Id);
    return m ? m->Name : QString();
}

int TJrnMoods::MaxId() const
{
    // This is the id of the last mood added. It is the largest only when moods arrive in rising id
    // order.
    return m_moods.empty() ? 0 : m_moods.back().Id;
}

// ---------------------------------------------------------------------------
// Userpics

bool TJrnUserpic::Assign(const TJrnUserpic &Source)
{
    // The return value lets callers tell whether anything actually changed.
    if (URL == Source.URL && ID == Source.ID && Keywords == Source.Keywords)
        return false;
    URL = Source.URL;
    ID = Source.ID;
    Keywords = Source.Keywords;
    return true;
}

void TJrnUserpics::Clear()
{
    m_pics.clear();
    m_defaultIndex = -1;
}

int TJrnUserpics::IndexOf(const TJrnUserpic *Pic) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_pics[i].get() == Pic)
            return i;
    return -1;
}

TJrnUserpic &TJrnUserpics::Add(const QString &URL, const QString &ID)
{
    auto pic = std::make_unique<TJrnUserpic>();
    pic->URL = URL;
    pic->ID = ID;
    m_pics.push_back(std::move(pic));
    return *m_pics.back();
}

TJrnUserpic &TJrnUserpics::AddKeyword(const QString &Keyword, const QString &URL)
{
    TJrnUserpic *pic = const_cast<TJrnUserpic *>(FindByUrl(URL));
    if (!pic) {
        QString id;
        // The id is taken from the tail of a "pic#" keyword. Otherwise it is the first of the
        // URL's last two numeric path segments, and failing that the keyword itself. For example,
        // ".../123/456" gives "123".
        if (Keyword.startsWith(QLatin1String("pic#"))) {
            id = Keyword.mid(4);
        } else {
            static const QRegularExpression number(QStringLiteral("/(\\d+)/\\d+$"));
            const QRegularExpressionMatch m = number.match(URL);
            id = m.hasMatch() ? m.captured(1) : Keyword;
        }
        pic = &Add(URL, id);
    }
    pic->Keywords << Keyword;
    return *pic;
}

const TJrnUserpic *TJrnUserpics::FindById(const QString &ID) const
{
    for (const auto &p : m_pics)
        if (p->ID == ID)
            return p.get();
    return nullptr;
}

const TJrnUserpic *TJrnUserpics::FindByUrl(const QString &URL) const
{
    for (const auto &p : m_pics)
        if (p->URL == URL)
            return p.get();
    return nullptr;
}

const TJrnUserpic *TJrnUserpics::FindByKeyword(const QString &Keyword) const
{
    for (const auto &p : m_pics)
        if (p->Keywords.contains(Keyword, Qt::CaseInsensitive))
            return p.get();
    return nullptr;
}

bool TJrnUserpics::SetDefault(const QString &URL)
{
    // An empty URL clears the default, and reports a change only if a default was set.
    if (URL.isEmpty()) {
        const bool changed = m_defaultIndex != -1;
        m_defaultIndex = -1;
        return changed;
    }
    const int i = IndexOf(FindByUrl(URL));
    if (i >= 0) {
        const bool changed = i != m_defaultIndex;
        m_defaultIndex = i;
        return changed;
    }
    // An unknown URL is added as a new picture with the keyword "Default". AddKeyword appends it,
    // so it sits at the last index.
    AddKeyword(QStringLiteral("Default"), URL);
    m_defaultIndex = Count() - 1;
    return true;
}

QString TJrnUserpics::GetDefaultUrl() const
{
    return m_defaultIndex >= 0 && m_defaultIndex < Count() ? m_pics[m_defaultIndex]->URL : QString();
}

void TJrnUserpics::Delete(int Index)
{
    // Index must be in 0..Count()-1; it is not checked here.
    m_pics.erase(m_pics.begin() + Index);
    // Keep the default pointing at the same picture.
    if (m_defaultIndex == Index)
        m_defaultIndex = -1;
    else if (m_defaultIndex > Index)
        --m_defaultIndex;
}

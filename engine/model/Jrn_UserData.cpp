/*
 * Keeps the read and favourite marks and a modified flag behind one mutex, so every accessor sees
 * the three consistent across threads. SetRead and SetFavorite raise the flag only when a set
 * really changed, and only Clear and SetModified lower it, so a saver can tell when the marks need
 * writing.
 */
#include "Jrn_UserData.h"

TJrnUserData::TJrnUserData() = default;
TJrnUserData::~TJrnUserData() = default;

void TJrnUserData::Clear()
{
    std::lock_guard lock(m_mutex);
    m_readPosts.Clear();
    m_favorites.Clear();
    m_modified = false;
}

bool TJrnUserData::IsRead(int ItemId) const
{
    std::lock_guard lock(m_mutex);
    return m_readPosts.Contains(ItemId);
}

bool TJrnUserData::IsFavorite(int ItemId) const
{
    std::lock_guard lock(m_mutex);
    return m_favorites.Contains(ItemId);
}

namespace {
bool Mark(TZoMap &Set, int ItemId, bool On)
{
    return On ? Set.Add(ItemId) : Set.Remove(ItemId);
}
} // namespace

bool TJrnUserData::SetRead(int ItemId, bool On)
{
    std::lock_guard lock(m_mutex);
    const bool changed = Mark(m_readPosts, ItemId, On);
    // Once raised, the flag stays set through later calls that change nothing.
    m_modified = m_modified || changed;
    return changed;
}

bool TJrnUserData::SetFavorite(int ItemId, bool On)
{
    std::lock_guard lock(m_mutex);
    const bool changed = Mark(m_favorites, ItemId, On);
    m_modified = m_modified || changed;
    return changed;
}

bool TJrnUserData::Modified() const
{
    std::lock_guard lock(m_mutex);
    return m_modified;
}

void TJrnUserData::SetModified(bool Value)
{
    std::lock_guard lock(m_mutex);
    m_modified = Value;
}

TZoMap TJrnUserData::ReadPosts() const
{
    std::lock_guard lock(m_mutex);
    // Returned by value while the lock is held, so the caller gets a snapshot without keeping the
    // mutex.
    return m_readPosts;
}

TZoMap TJrnUserData::Favorites() const
{
    std::lock_guard lock(m_mutex);
    return m_favorites;
}

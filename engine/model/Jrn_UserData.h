#pragma once
// The user's own marks on a journal: which posts are read and which are
// favourites, kept beside the journal file in journal file + ".usr". The
// file and the two operations that write and read it live with the other
// file formats (Jrn_UserDataFile.cpp).

#include "ZoMap.h"

#include <QString>
#include <mutex>

//! Read and favourite marks by post item id. Safe for use from any thread.
class TJrnUserData
{
public:
    TJrnUserData();
    ~TJrnUserData();

    void Clear();
    bool IsRead(int ItemId) const;
    bool IsFavorite(int ItemId) const;
    //! Adds (On) or removes the mark; true when the set changed.
    bool SetRead(int ItemId, bool On);
    bool SetFavorite(int ItemId, bool On);
    bool Modified() const;
    void SetModified(bool Value);

    //! Copies of the sets, for queries and statistics.
    TZoMap ReadPosts() const;
    TZoMap Favorites() const;

    //! Writes the marks through a temporary file and an atomic replace.
    void SaveToFile(const QString &FileName, bool Compress);
    //! Adds the marks of the file to the sets; a missing file clears them.
    void LoadFromFile(const QString &FileName);

private:
    mutable std::mutex m_mutex;
    TZoMap m_readPosts;
    TZoMap m_favorites;
    bool m_modified = false;
};

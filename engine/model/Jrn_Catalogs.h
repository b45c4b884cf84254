#pragma once
// Three small per-journal catalogues that the sign-in fills from the server:
// the account's friend groups, the server's moods and the account's userpics.
// They carry no lock of their own: the owning journal's content lock guards
// them.

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

//! One friend-group slot.
struct TJrnFriendGroup
{
    QString Name;
    bool Used = false;
    int Order = 0;
    bool operator==(const TJrnFriendGroup &) const = default;
};

//! The account's friend groups in 32 slots. The server's group g (1..30) is
//! kept in slot g + 1; bit b of a post's allowmask names slot b + 1.
class TJrnFriendGroups
{
public:
    static constexpr int MinIndex = 1;
    static constexpr int MaxIndex = 31;

    TJrnFriendGroups();
    //! Every slot i becomes "Group i", unused, order i + 1.
    void Reset();
    //! Sets a slot in 1..31 as used; other indexes are ignored.
    void SetGroup(const QString &Name, int Index, int Order);
    //! Names of the slots whose mask bit (slot - 1) is set, joined with ",".
    QString NamesOfMask(quint32 Mask) const;
    //! One slot, copied out or in; Index must be 0..31.
    TJrnFriendGroup GetGroup(int Index) const;
    void SetGroupRecord(int Index, const TJrnFriendGroup &Group);

private:
    std::array<TJrnFriendGroup, 32> m_slots;
};

struct TJrnMood
{
    QString Name;
    int Parent = 0;
    int Id = 0;
};

//! The server's moods in the order they were added.
class TJrnMoods
{
public:
    void Add(const QString &Name, int Id, int Parent);
    int Count() const { return int(m_moods.size()); }
    const TJrnMood &Items(int Index) const { return m_moods[Index]; }
    TJrnMood &Items(int Index) { return m_moods[Index]; }
    //! The first mood with that id, or null; id 0 always gives null.
    const TJrnMood *FindById(int Id) const;
    TJrnMood *FindById(int Id);
    //! The name of the mood with that id, or empty.
    QString NameOf(int Id) const;
    //! The id of the last mood in the list; 0 when empty.
    int MaxId() const;
    void Clear() { m_moods.clear(); }

private:
    std::vector<TJrnMood> m_moods;
};

struct TJrnUserpic
{
    QStringList Keywords;
    QString URL;
    QString ID;
    //! Copies Source; false (and nothing changed) when all is already equal.
    bool Assign(const TJrnUserpic &Source);
};

//! The account's userpics in the order they were added.
class TJrnUserpics
{
public:
    void Clear();
    int Count() const { return int(m_pics.size()); }
    const TJrnUserpic &Items(int Index) const { return *m_pics[Index]; }
    TJrnUserpic &Items(int Index) { return *m_pics[Index]; }
    int IndexOf(const TJrnUserpic *Pic) const;
    //! Appends a picture (the journal file load).
    TJrnUserpic &Add(const QString &URL, const QString &ID);
    //! The picture for a keyword from the server, created on its first keyword.
    TJrnUserpic &AddKeyword(const QString &Keyword, const QString &URL);
    const TJrnUserpic *FindById(const QString &ID) const;
    const TJrnUserpic *FindByUrl(const QString &URL) const;
    const TJrnUserpic *FindByKeyword(const QString &Keyword) const;
    //! Makes the picture with URL the default; true when that changed anything.
    bool SetDefault(const QString &URL);
    QString GetDefaultUrl() const;
    int DefaultIndex() const { return m_defaultIndex; }
    void Delete(int Index);

private:
    std::vector<std::unique_ptr<TJrnUserpic>> m_pics;
    int m_defaultIndex = -1;
};

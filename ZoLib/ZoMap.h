#pragma once
// A set of non-negative ids kept as sorted, disjoint, non-touching inclusive
// ranges, so each set has exactly one form. Post ids of a journal come in
// dense runs, so thousands of ids usually take a handful of ranges. The text
// form ("1-500,502") is what the read and favourite marks file stores.

#include <QString>
#include <QtGlobal>
#include <vector>

class TZoMap
{
public:
    struct TRange
    {
        int First = 0;
        int Last = 0; // inclusive, First <= Last
        bool operator==(const TRange &) const = default;
    };

    TZoMap() = default;

    //! A new set with the same ids.
    TZoMap Clone() const;
    //! This set becomes a copy of Source (the iterator is not copied).
    void Assign(const TZoMap &Source);
    void Clear();
    bool IsEmpty() const { return m_ranges.empty(); }
    //! The number of ids.
    qint64 Count() const;
    bool Contains(int Id) const;
    //! True when Id was added, false when it was already there.
    bool Add(int Id);
    //! True when Id was removed, false when it was not there.
    bool Remove(int Id);
    //! Adds every id from First to Last inclusive.
    void AddRange(int First, int Last);
    //! The greatest id; the set must not be empty.
    int LastId() const;

    //! Starts an ascending iteration; the set must not change during it.
    void ResetIterator();
    //! The next id in ascending order; false once all have been given.
    bool Next(int &Id);

    //! Ranges and single ids joined by commas, e.g. "1-500,502"; "" if empty.
    QString ToString() const;
    //! Adds the ids of a text of ranges and ids separated by LF, CR, "," or
    //! ";" (blanks around pieces allowed). A bad piece is skipped when
    //! IgnoreErrors, else raises EZoException "<piece>: bad range" or
    //! "<piece>: bad ID", keeping the ids of the pieces before it.
    void FromString(const QString &S, bool IgnoreErrors);

    const std::vector<TRange> &Ranges() const { return m_ranges; }
    bool operator==(const TZoMap &Other) const { return m_ranges == Other.m_ranges; }

private:
    //! Index of the range holding Id, else -1 with Insert the index of the
    //! first range that starts after Id.
    qsizetype Find(int Id, qsizetype &Insert) const;

    std::vector<TRange> m_ranges;
    // Iterator state; 64-bit so that an id of INT_MAX can't overflow it.
    qsizetype m_iterRange = -1;
    qint64 m_iterEnd = -1;
    qint64 m_iterNext = 0;
    bool m_iterEnded = false;
};

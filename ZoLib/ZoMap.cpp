/*
 * Stores a set of non-negative int ids as a vector of ranges [First, Last], kept sorted,
 * non-overlapping and with at least one absent id between neighbours, so a run like 1..1000 costs
 * one entry. Find binary-searches on First and serves Contains, Add and Remove. Add, Remove and
 * AddRange each keep that order by extending, splitting, joining or erasing ranges. A separate
 * cursor in m_iterRange, m_iterNext, m_iterEnd and m_iterEnded walks the ids in ascending order:
 * ResetIterator starts a pass and each Next yields one id. ToString and FromString write and read
 * the text form "1-3,7".
 */
#include "ZoMap.h"

#include "ZoClasses.h"
#include "ZoUtils.h"

#include <algorithm>

// Neighbour tests ("Last + 1 == Id") are done in 64 bits: ids may reach
// INT_MAX, read from a marks file.

namespace {
void CheckId(int Id, const char *Where)
{
    ZoAssertValue(Id >= 0, QString::fromLatin1(Where) + QStringLiteral(": negative id"), Id);
}
} // namespace

TZoMap TZoMap::Clone() const
{
    // Only the ranges are copied; the iterator state is not.
    TZoMap result;
    result.m_ranges = m_ranges;
    return result;
}

void TZoMap::Assign(const TZoMap &Source)
{
    // Self-assignment is skipped; as in Clone, the iterator fields are left as they were.
    if (&Source != this)
        m_ranges = Source.m_ranges;
}

void TZoMap::Clear()
{
    m_ranges.clear();
}

qint64 TZoMap::Count() const
{
    qint64 n = 0;
    // The sum is 64-bit because a single range 0..INT_MAX holds 2^31 ids, one more than int can
    // count.
    for (const TRange &r : m_ranges)
        n += qint64(r.Last) - r.First + 1;
    return n;
}

qsizetype TZoMap::Find(int Id, qsizetype &Insert) const
{
    // upper_bound gives the first range starting after Id, so only the range before it can hold
    // Id. With ranges 1-3 and 7-9, Id 8 gives Insert 2 and returns 1, while Id 5 gives Insert 1
    // and returns -1.
    const auto it =
        std::upper_bound(m_ranges.begin(), m_ranges.end(), Id, [](int Key, const TRange &R) { return Key < R.First; });
    // Insert is where a new single range for Id would go; Add uses it when Id is absent.
    Insert = it - m_ranges.begin();
    if (Insert > 0 && m_ranges[Insert - 1].Last >= Id)
        return Insert - 1;
    return -1;
}

bool TZoMap::Contains(int Id) const
{
    qsizetype insert;
    return Find(Id, insert) >= 0;
}

bool TZoMap::Add(int Id)
{
    CheckId(Id, "TZoMap.Add");
    // Ids usually come in ascending order: extend or append at the end.
    if (m_ranges.empty() || Id > m_ranges.back().Last) {
        // Touching the last range extends it: with 1-3, Add(4) gives 1-4, while Add(6) appends
        // 6-6.
        if (!m_ranges.empty() && qint64(m_ranges.back().Last) + 1 == Id)
            m_ranges.back().Last = Id;
        else
            m_ranges.push_back(TRange{Id, Id});
        return true;
    }
    qsizetype i;
    // An id already present changes nothing and returns false.
    if (Find(Id, i) >= 0)
        return false;
    const bool joinsPrev = i > 0 && qint64(m_ranges[i - 1].Last) + 1 == Id;
    const bool joinsNext = i < qsizetype(m_ranges.size()) && qint64(Id) + 1 == m_ranges[i].First;
    // Id fills the one-id gap between two ranges: with 1-3 and 5-7, Add(4) leaves the single range
    // 1-7.
    if (joinsPrev && joinsNext) {
        m_ranges[i - 1].Last = m_ranges[i].Last;
        m_ranges.erase(m_ranges.begin() + i);
    } else if (joinsPrev) {
        m_ranges[i - 1].Last = Id;
    } else if (joinsNext) {
        m_ranges[i].First = Id;
    } else {
        m_ranges.insert(m_ranges.begin() + i, TRange{Id, Id});
    }
    return true;
}

bool TZoMap::Remove(int Id)
{
    CheckId(Id, "TZoMap.Remove");
    qsizetype insert;
    const qsizetype i = Find(Id, insert);
    if (i < 0)
        return false;
    TRange &r = m_ranges[i];
    if (r.First == r.Last) {
        m_ranges.erase(m_ranges.begin() + i);
    } else if (Id == r.First) {
        ++r.First;
    } else if (Id == r.Last) {
        --r.Last;
    } else {
        const TRange upper{Id + 1, r.Last};
        r.Last = Id - 1;
        m_ranges.insert(m_ranges.begin() + i + 1, upper);
    }
    return true;
}

void TZoMap::AddRange(int First, int Last)
{
    CheckId(First, "TZoMap.AddRange");
    ZoAssert(First <= Last, QStringLiteral("TZoMap.AddRange: First (%1) > Last (%2)").arg(First).arg(Last));
    // Ranges [lo, hi) overlap or touch [First, Last]; they merge with it.
    const auto lo = std::partition_point(m_ranges.begin(), m_ranges.end(),
                                         [First](const TRange &R) { return qint64(R.Last) + 1 < First; });
    const auto hi = std::partition_point(lo, m_ranges.end(),
                                         [Last](const TRange &R) { return qint64(R.First) <= qint64(Last) + 1; });
    // No range overlaps or touches the new one, so inserting it at lo keeps the order.
    if (lo == hi) {
        m_ranges.insert(lo, TRange{First, Last});
        return;
    }
    lo->First = std::min(lo->First, First);
    lo->Last = std::max((hi - 1)->Last, Last);
    m_ranges.erase(lo + 1, hi);
}

int TZoMap::LastId() const
{
    ZoAssert(!m_ranges.empty(), QStringLiteral("TZoMap.LastId: the set is empty"));
    return m_ranges.back().Last;
}

void TZoMap::ResetIterator()
{
    // m_iterEnd of -1 lies below m_iterNext of 0, so the first Next moves to range 0.
    m_iterRange = -1;
    m_iterEnd = -1;
    m_iterNext = 0;
    m_iterEnded = false;
}

bool TZoMap::Next(int &Id)
{
    if (m_iterEnded)
        return false;
    // m_iterNext is 64-bit, so stepping past a range that ends at INT_MAX does not overflow int.
    if (m_iterNext <= m_iterEnd) {
        Id = int(m_iterNext++);
        return true;
    }
    // Once past the last range, the iterator stays ended until ResetIterator.
    if (++m_iterRange >= qsizetype(m_ranges.size())) {
        m_iterEnded = true;
        return false;
    }
    const TRange &r = m_ranges[m_iterRange];
    Id = r.First;
    m_iterNext = qint64(r.First) + 1;
    m_iterEnd = r.Last;
    return true;
}

QString TZoMap::ToString() const
{
    QString s;
    s.reserve(qsizetype(m_ranges.size()) * 12);
    for (const TRange &r : m_ranges) {
        if (!s.isEmpty())
            s += QLatin1Char(',');
        s += QString::number(r.First);
        if (r.Last != r.First) {
            s += QLatin1Char('-');
            s += QString::number(r.Last);
        }
    }
    return s;
}

void TZoMap::FromString(const QString &S, bool IgnoreErrors)
{
    const auto isSeparator = [](QChar C) {
        return C == QLatin1Char('\n') || C == QLatin1Char('\r') || C == QLatin1Char(',') || C == QLatin1Char(';');
    };
    qsizetype pos = 0;
    while (pos < S.size()) {
        qsizetype end = pos;
        while (end < S.size() && !isSeparator(S[end]))
            ++end;
        const QString piece = ZoTrim(S.mid(pos, end - pos));
        // pos skips the separator; empty pieces, as from ",," or a CR LF pair, are passed over.
        pos = end + 1;
        if (piece.isEmpty())
            continue;
        int a, b;
        const qsizetype dash = piece.indexOf(QLatin1Char('-'));
        // A piece with a dash is a range whose bounds must both parse as non-negative and be in
        // order, so "5-3" is an error.
        if (dash >= 0) {
            a = ZoStrToIntDef(piece.left(dash), -1);
            b = ZoStrToIntDef(piece.mid(dash + 1), -1);
            if (a < 0 || b < 0 || a > b) {
                if (IgnoreErrors)
                    continue;
                throw EZoException(piece + QStringLiteral(": bad range"));
            }
        } else {
            a = b = ZoStrToIntDef(piece, -1);
            if (a < 0) {
                if (IgnoreErrors)
                    continue;
                throw EZoException(piece + QStringLiteral(": bad ID"));
            }
        }
        // Parsed ranges are merged into what the map already holds; FromString does not clear it
        // first.
        AddRange(a, b);
    }
}

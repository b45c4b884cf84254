// The id range set: edits, text form, iteration, and a model check against
// std::set.
#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoMap.h"
#include "ZoUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>

namespace {

// One edit: op 'a' Add, 'r' Remove, 'R' AddRange(A, B); Result is what Add
// or Remove returns.
struct TEdit
{
    char Op;
    int A = 0, B = 0;
    bool Result = false;
};

struct TEditCase
{
    const char *Name;
    std::vector<TEdit> Edits;
    const char *Expected;
};

} // namespace

// Each case starts from a new empty map, so the expected text depends only on that case's edits.
// For example, "add merges neighbours" goes 5 to "5", then 7 to "5,7", then 6 fills the gap and
// joins both into "5-7".
TEST(Map, EditsGiveNormalForm)
{
    // The text form lists ascending comma-separated pieces, with "first-last" for a run and a bare
    // number for a single id. An empty set gives "". Ranges that touch, such as 1-3 and 4-5, must
    // come out merged as "1-5".
    const TEditCase cases[] = {
        {"add merges neighbours", {{'a', 5, 0, true}, {'a', 7, 0, true}, {'a', 6, 0, true}}, "5-7"},
        {"add existing", {{'a', 5, 0, true}, {'a', 5, 0, false}}, "5"},
        {"add before and after", {{'a', 5, 0, true}, {'a', 4, 0, true}, {'a', 6, 0, true}, {'a', 0, 0, true}}, "0,4-6"},
        {"remove splits", {{'R', 5, 7}, {'r', 6, 0, true}}, "5,7"},
        {"remove ends", {{'R', 5, 7}, {'r', 6, 0, true}, {'r', 5, 0, true}}, "7"},
        {"remove last", {{'R', 5, 7}, {'r', 6, 0, true}, {'r', 5, 0, true}, {'r', 7, 0, true}}, ""},
        {"remove absent", {{'R', 5, 7}, {'r', 8, 0, false}, {'r', 4, 0, false}}, "5-7"},
        {"remove range ends", {{'R', 5, 9}, {'r', 5, 0, true}, {'r', 9, 0, true}}, "6-8"},
        {"range over inner ranges", {{'R', 4, 6}, {'a', 20, 0, true}, {'R', 1, 10}}, "1-10,20"},
        {"range touching both sides", {{'R', 1, 3}, {'R', 7, 9}, {'R', 4, 6}}, "1-9"},
        {"range inside one", {{'R', 1, 9}, {'R', 3, 4}}, "1-9"},
        {"range appended", {{'R', 1, 3}, {'R', 4, 5}, {'R', 7, 7}}, "1-5,7"},
        {"range before all", {{'R', 10, 12}, {'R', 1, 2}, {'R', 5, 8}}, "1-2,5-8,10-12"},
        {"range spanning many",
         {{'a', 2, 0, true}, {'a', 4, 0, true}, {'a', 8, 0, true}, {'a', 30, 0, true}, {'R', 3, 9}},
         "2-9,30"},
    };
    for (const TEditCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TZoMap map;
        for (const TEdit &e : c.Edits) {
            // Any op other than 'a' or 'r' goes to AddRange, whose return is not checked, so
            // Result is ignored for 'R' edits.
            if (e.Op == 'a')
                EXPECT_EQ(map.Add(e.A), e.Result);
            else if (e.Op == 'r')
                EXPECT_EQ(map.Remove(e.A), e.Result);
            else
                map.AddRange(e.A, e.B);
        }
        EXPECT_EQ(map.ToString(), QString::fromLatin1(c.Expected));
    }
}

TEST(Map, FromStringPiecesAndErrors)
{
    struct TCase
    {
        const char *Text;
        const char *Lenient; // set with IgnoreErrors
        const char *Strict;  // set after the error with IgnoreErrors false
        const char *Error;   // "" when none
    };
    // Pieces between commas or semicolons have surrounding whitespace, newlines included, ignored,
    // and empty pieces are skipped. A reversed range such as "12-11" is rejected, and so is a
    // number above the int range. In strict mode the exception comes after the earlier pieces were
    // already added. That is why "4,\tx y ,9" leaves "4" while the lenient map also takes 9. A
    // space inside a piece does not split it, so "x y" is one bad ID.
    const TCase cases[] = {
        {"3; 1-2,\r\n 10 ,12-11", "1-3,10", "1-3,10", "12-11: bad range"},
        {"-5", "", "", "-5: bad range"},
        {"5-", "", "", "5-: bad range"},
        {"x", "", "", "x: bad ID"},
        {"4,\tx y ,9", "4,9", "4", "x y: bad ID"},
        {"2147483648", "", "", "2147483648: bad ID"},
        {"1-3,,;\n\n5", "1-3,5", "1-3,5", ""},
        {"  ", "", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        TZoMap lenient;
        lenient.FromString(QString::fromLatin1(c.Text), true);
        EXPECT_EQ(lenient.ToString(), QString::fromLatin1(c.Lenient));

        TZoMap strict;
        QString error;
        try {
            strict.FromString(QString::fromLatin1(c.Text), false);
        } catch (const EZoException &E) {
            // error stays empty when FromString does not throw, which matches the "" in Error.
            error = E.Message();
        }
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
        EXPECT_EQ(strict.ToString(), QString::fromLatin1(c.Strict));
    }

    // The text is added to what the set holds.
    TZoMap map;
    map.AddRange(4, 6);
    map.Add(20);
    // The text is merged into the set rather than replacing it: 4-6 lies inside 1-10, and 20
    // stays.
    map.FromString(QStringLiteral("1-10"), false);
    EXPECT_EQ(map.ToString(), QStringLiteral("1-10,20"));
}

TEST(Map, IterationEndsAndStaysEnded)
{
    TZoMap map;
    map.FromString(QStringLiteral("1-3,7"), false);
    // The second round shows that ResetIterator rewinds an iterator that has already run out.
    for (int round = 0; round < 2; ++round) {
        map.ResetIterator();
        std::vector<int> ids;
        int id = -1;
        while (map.Next(id))
            ids.push_back(id);
        EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 7}));
        // A call after the end still answers false and does not start over.
        EXPECT_FALSE(map.Next(id));
    }
    TZoMap empty;
    int id = 0;
    // A map that was never reset or filled reports nothing.
    EXPECT_FALSE(empty.Next(id));
}

TEST(Map, MisuseFailsAssertions)
{
    TZoMap map;
    EXPECT_THROW(map.LastId(), EZoAssertionFailed);
    EXPECT_THROW(map.AddRange(10, 5), EZoAssertionFailed); // also on an empty set
    map.Add(3);
    EXPECT_THROW(map.AddRange(10, 5), EZoAssertionFailed); // and when appending
    EXPECT_THROW(map.AddRange(2, 1), EZoAssertionFailed);
    EXPECT_THROW(map.Add(-1), EZoAssertionFailed);
    EXPECT_THROW(map.Remove(-2), EZoAssertionFailed);
    EXPECT_THROW(map.AddRange(-3, 1), EZoAssertionFailed);
    // The rejected calls left the set as it was.
    EXPECT_EQ(map.ToString(), QStringLiteral("3"));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.LastId(), 3);
}

TEST(Map, IdsAtIntMax)
{
    TZoMap map;
    // INT_MAX itself is a valid id, unlike 2147483648 in the parse cases.
    map.FromString(QStringLiteral("2147483647"), false);
    map.AddRange(INT_MAX - 2, INT_MAX - 1);
    EXPECT_FALSE(map.Add(INT_MAX));
    map.Add(0);
    EXPECT_EQ(map.ToString(), QStringLiteral("0,2147483645-2147483647"));
    EXPECT_EQ(map.LastId(), INT_MAX);

    map.AddRange(0, INT_MAX);
    // The whole range 0..INT_MAX holds INT_MAX + 1 ids, one more than an int can hold, so Count
    // returns qint64.
    EXPECT_EQ(map.Count(), qint64(INT_MAX) + 1);
    EXPECT_TRUE(map.Remove(INT_MAX));
    EXPECT_TRUE(map.Add(INT_MAX));
    EXPECT_EQ(map.ToString(), QStringLiteral("0-2147483647"));

    TZoMap top;
    top.AddRange(INT_MAX - 1, INT_MAX);
    top.ResetIterator();
    int id = 0, n = 0;
    // The n < 5 bound stops the loop if Next kept answering true past INT_MAX. Exactly two ids
    // must come out, the last being INT_MAX.
    while (top.Next(id) && n < 5)
        ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(id, INT_MAX);
}

TEST(Map, CopiesAreIndependent)
{
    TZoMap map;
    map.FromString(QStringLiteral("1-5,9"), false);
    TZoMap clone = map.Clone();
    TZoMap assigned;
    assigned.Add(100);
    // Assign replaces the 100 that assigned held, so it ends up equal to the clone.
    assigned.Assign(map);
    map.Remove(3);
    EXPECT_EQ(clone.ToString(), QStringLiteral("1-5,9"));
    // Both copies are compared after map was changed, so neither shares storage with it.
    EXPECT_EQ(assigned, clone);
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.Count(), 0);
}

TEST(Map, MatchesSetModel)
{
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(1106);
    // Ops 0-3 add, 4-7 remove and 8-9 add a range, so about two fifths of steps add single ids.
    std::uniform_int_distribution<int> idDist(0, 200), opDist(0, 9), lenDist(0, 12);
    TZoMap map;
    std::set<int> model;
    for (int step = 0; step < 10000; ++step) {
        const int op = opDist(random);
        const int id = idDist(random);
        if (op < 4) {
            ASSERT_EQ(map.Add(id), model.insert(id).second) << "step " << step;
        } else if (op < 8) {
            ASSERT_EQ(map.Remove(id), model.erase(id) == 1) << "step " << step;
        } else {
            // The range end is clamped to 200, so every id stays inside the scanned span. For
            // example, id 195 with length 12 gives 195..200.
            const int last = std::min(id + lenDist(random), 200);
            map.AddRange(id, last);
            for (int i = id; i <= last; ++i)
                model.insert(i);
        }

        ASSERT_EQ(map.Count(), qint64(model.size())) << "step " << step;
        const auto &ranges = map.Ranges();
        // Each range must be ordered, and consecutive ranges must leave at least one id out
        // between them. Touching ranges would mean a missed merge.
        for (size_t i = 0; i < ranges.size(); ++i) {
            ASSERT_LE(ranges[i].First, ranges[i].Last);
            if (i > 0) {
                ASSERT_GT(ranges[i].First, ranges[i - 1].Last + 1) << "ranges touch at step " << step;
            }
        }
        // The full scan and text check are slower, so they run only every 50th step.
        if (step % 50 == 0) {
            QString expected;
            // Scanning to 201 also checks that an id just past the largest possible one is absent.
            for (int i = 0; i <= 201; ++i) {
                ASSERT_EQ(map.Contains(i), model.count(i) == 1) << "id " << i << " step " << step;
                // An id present in the model whose predecessor is absent starts a run. The inner
                // loop finds its end to build the expected text. For i = 0, id -1 is never in the
                // model.
                if (model.count(i) && !model.count(i - 1)) {
                    int j = i;
                    while (model.count(j + 1))
                        ++j;
                    if (!expected.isEmpty())
                        expected += QLatin1Char(',');
                    expected += j == i ? QString::number(i) : QStringLiteral("%1-%2").arg(i).arg(j);
                }
            }
            ASSERT_EQ(map.ToString(), expected);
            TZoMap parsed;
            // Parsing the text form back must give an equal set.
            parsed.FromString(map.ToString(), false);
            ASSERT_EQ(parsed, map);
        }
    }
}

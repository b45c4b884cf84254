// The tag statistics: one row per tag with its post count, the untagged row
// first and named, bold while a tag has unread posts.
#include "AppTestSupport.h"
#include "JournalFixture.h"
#include "Jrn_Query.h"
#include "UStat.h"
#include "ZoVirtualTrees.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

struct TShownRow
{
    QString Tag;
    QString Count;
    bool Bold;
    bool Image;
    bool operator==(const TShownRow &) const = default;
};

std::vector<TShownRow> Shown(TFrameStat &Frame)
{
    std::vector<TShownRow> rows;
    TZoVirtualTreeModel *m = Frame.Tree()->Model();
    for (auto &child : m->Root()->Children) {
        const QModelIndex i = m->IndexOf(child.get(), 0);
        rows.push_back({m->Text(child.get(), 0), m->Text(child.get(), 1),
                        i.data(Qt::FontRole).value<QFont>().bold(), !i.data(Qt::DecorationRole).isNull()});
    }
    return rows;
}

TEST(StatPageTest, RowsCountsOrderAndBold)
{
    TestCleanProgramFiles();
    TJrnJournal journal(QStringLiteral("user"), false);
    TFrameStat frame(nullptr, false);
    frame.SetMode(0);
    QAbstractItemModelTester tester(frame.Tree()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(frame.Tree()->ColumnCount(), 2);
    EXPECT_EQ(frame.Tree()->ColumnTag(0), 39);
    EXPECT_EQ(frame.Tree()->ColumnTag(1), 40);

    // No tags at all: one named row with every post.
    TestAddPosts(journal, {{1, 2024, 1, 1, 1, "one", "", true}, {2, 2024, 1, 2, 1, "two", "", true}});
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
    const QString noTag = ZoLocStr(QStringLiteral("NO_TAG"));
    EXPECT_EQ(Shown(frame), (std::vector<TShownRow>{{noTag, "2", false, false}}));

    TestAddPosts(journal, {{3, 2024, 1, 3, 1, "three", "b", true},
                           {4, 2024, 1, 4, 1, "four", "B, a", false},
                           {5, 2024, 1, 5, 1, "five", "a", true}});
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
    // By name (the untagged row's name is empty, so it stays first).
    EXPECT_EQ(Shown(frame), (std::vector<TShownRow>{
                                {noTag, "2", false, false}, {"a", "2", true, true}, {"b", "2", true, true}}));
    // Equal counts: by name, in either direction.
    frame.Tree()->SetSort(1, sdDescending);
    EXPECT_EQ(Shown(frame).front().Tag, QStringLiteral("b"));

    // Read the tag's posts: the frame placed in the journal page refreshes
    // only with a new query.
    journal.Posts().FindByItemId(4)->SetRead(true);
    frame.Query()->NotifyJournal();
    EXPECT_TRUE(Shown(frame)[1].Bold);
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
    for (const TShownRow &row : Shown(frame))
        EXPECT_FALSE(row.Bold) << row.Tag.toStdString();
}

} // namespace

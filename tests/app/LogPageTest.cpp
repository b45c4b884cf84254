// The log page: newest first, a capacity that drops the oldest rows, no work
// while the log stands still, tints, icons, dates, copying.
#include "AppTestSupport.h"
#include "Jrn_Images.h"
#include "Jrn_LogFr.h"
#include "TestSupport.h"
#include "ZoTB2K.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDate>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTableView>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

class LogPageTest : public ::testing::Test
{
protected:
    void Add(const QString &Text, quint8 Status = 0, quint8 Class = 0, int Flags = 0, const QString &Journal = QString())
    {
        TJrn_Logger::TEntry e;
        TJrn_Logger::FillEntry(e, Class, Text, Flags, Journal, 1, Status);
        m_logger.Add(e);
    }
    int NumberAt(int Row) { return m_page.Model()->Number(Row); }

    QTemporaryDir m_dir;
    // The logger keeps at most 100 records in the temporary directory; m_dir is declared first, so
    // it exists before the logger and is destroyed after it.
    TJrn_Logger m_logger{m_dir.path(), 100};
    TJrnLogFrame m_page;
    // Fatal mode aborts as soon as the model breaks an invariant, in every test of this fixture.
    QAbstractItemModelTester m_tester{m_page.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(LogPageTest, NewestFirstWithinTheCapacity)
{
    m_page.Start(&m_logger);
    EXPECT_EQ(m_page.Model()->rowCount(), 0);
    // Start begins polling the logger with Timer1; the tests call Timer1Timer directly instead of
    // waiting for it.
    EXPECT_TRUE(m_page.Timer1()->isActive());
    for (int i = 1; i <= 150; ++i)
        Add(QStringLiteral("record %1").arg(i));
    // Timer1Timer returns true when it changed the rows.
    EXPECT_TRUE(m_page.Timer1Timer());
    // Of 150 records only the newest 100 fit: row 0 holds 150 and row 99 holds 51.
    ASSERT_EQ(m_page.Model()->rowCount(), 100);
    EXPECT_EQ(NumberAt(0), 150);
    EXPECT_EQ(NumberAt(99), 51);
    EXPECT_EQ(m_page.Model()->index(0, TJrnLogModel::colMessage).data().toString(), QStringLiteral("record 150"));

    // One more: the oldest leaves, the new one comes on top, the selection stays.
    const QModelIndex selected = m_page.Model()->index(50, 0);
    ASSERT_EQ(NumberAt(50), 100);
    m_page.Tree()->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Add(QStringLiteral("record 151"));
    EXPECT_TRUE(m_page.Timer1Timer());
    ASSERT_EQ(m_page.Model()->rowCount(), 100);
    EXPECT_EQ(NumberAt(0), 151);
    EXPECT_EQ(NumberAt(99), 52);
    const QModelIndexList rows = m_page.Tree()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    // After record 151 the rows shift by one: record 100 is now on row 51 and is still selected.
    EXPECT_EQ(NumberAt(rows[0].row()), 100);
}

TEST_F(LogPageTest, AFullLogMovesSelectionAndCurrentRowWithTheirRecords)
{
    // With 100 records, row r holds record 100 - r: rows 95-97 hold records 5, 4 and 3, row 99
    // holds record 1, row 10 holds record 90 and the current row 20 holds record 80.
    for (int i = 1; i <= 100; ++i)
        Add(QStringLiteral("record %1").arg(i));
    m_page.Start(&m_logger);
    QItemSelectionModel *selection = m_page.Tree()->selectionModel();
    TJrnLogModel *model = m_page.Model();
    // Records 1 to 3 (rows 97 to 99) leave: a span over the bottom keeps the
    // part still shown, a span wholly gone goes, the rest move with their records.
    selection->select(QItemSelection(model->index(95, 0), model->index(97, 0)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(model->index(99, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(10, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(model->index(20, 0), QItemSelectionModel::NoUpdate);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    for (int i = 101; i <= 103; ++i)
        Add(QStringLiteral("record %1").arg(i));
    EXPECT_TRUE(m_page.Timer1Timer());
    // Three new records push records 1-3 out. The span keeps records 5 and 4; records 3 and 1
    // leave the selection; record 90 and the current record 80 each move three rows down.
    EXPECT_EQ(model->LastShift(), 3);
    ASSERT_EQ(model->rowCount(), 100);
    EXPECT_EQ(NumberAt(0), 103);
    EXPECT_EQ(NumberAt(99), 4);
    // The new records take rows 0-2, newest first.
    EXPECT_EQ(model->index(2, TJrnLogModel::colMessage).data().toString(), QStringLiteral("record 101"));
    EXPECT_EQ(NumberAt(selection->currentIndex().row()), 80);
    QList<int> selected;
    for (const QModelIndex &row : selection->selectedRows())
        selected.append(NumberAt(row.row()));
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, QList<int>({4, 5, 90}));

    // More new records than rows: the rows are built afresh, nothing stays selected.
    for (int i = 104; i <= 250; ++i)
        Add(QStringLiteral("record %1").arg(i));
    EXPECT_TRUE(m_page.Timer1Timer());
    // 147 new records exceed the 100 rows, so no shift is reported and the rows are rebuilt with
    // records 250 down to 151.
    EXPECT_EQ(model->LastShift(), 0);
    EXPECT_EQ(NumberAt(0), 250);
    EXPECT_EQ(NumberAt(99), 151);
    EXPECT_TRUE(selection->selectedRows().isEmpty());
}

TEST_F(LogPageTest, NothingChangedMeansNoWork)
{
    Add(QStringLiteral("one"));
    m_page.Start(&m_logger);
    QSignalSpy inserted(m_page.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_page.Model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(m_page.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_page.Model(), &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_page.Timer1Timer());
    EXPECT_EQ(inserted.count() + removed.count() + reset.count() + changed.count(), 0);
    Add(QStringLiteral("two"));
    EXPECT_TRUE(m_page.Timer1Timer());
    // One new record arrives as a single insertion, not a reset.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST(LogModelTest, TintsByStatusClassAndFlags)
{
    // The cases expect status 1 to win over flags 8 and class 1, flags 8 to win over class 1,
    // class 1 to give a different tint under status 3, and the remaining combinations to give an
    // invalid color, meaning no tint.
    const struct
    {
        quint8 Status, Class;
        int Flags;
        QColor Tint;
    } cases[] = {
        {1, 0, 0, QColor(0xFF, 0x7F, 0x7F)},
        {1, 1, 8, QColor(0xFF, 0x7F, 0x7F)},
        {2, 0, 0, QColor(0xFF, 0xCD, 0x82)},
        {0, 0, 8, QColor(0xF0, 0xF0, 0xF0)},
        {3, 1, 8, QColor(0xF0, 0xF0, 0xF0)},
        {0, 1, 0, QColor(0x82, 0xFF, 0x8A)},
        {3, 1, 0, QColor(0x97, 0xCC, 0x7A)},
        {0, 0, 0, QColor()},
        {3, 3, 0, QColor()},
    };
    for (const auto &c : cases) {
        TJrn_Logger::TEntry e;
        e.Status = c.Status;
        e.Class = c.Class;
        e.Flags = c.Flags;
        EXPECT_EQ(TJrnLogModel::Tint(e), c.Tint) << int(c.Status) << "/" << int(c.Class) << "/" << c.Flags;
    }
}

TEST_F(LogPageTest, DatesIconsAndCopy)
{
    Add(QStringLiteral("plain"));
    Add(QStringLiteral("user"), 0, 0, 0, QStringLiteral("ann"));
    Add(QStringLiteral("community"), 0, 0, TJrn_Logger::FlagCommunity, QStringLiteral("club"));
    m_page.Start(&m_logger);
    TJrnLogModel *model = m_page.Model();
    auto icon = [&](int Row) { return model->index(Row, TJrnLogModel::colJournal).data(Qt::DecorationRole); };
    // Rows are newest first, so row 2 is the plain record, which has no journal and gets no icon;
    // the two journal records get the user or community icon according to their flags.
    EXPECT_FALSE(icon(2).isValid());
    EXPECT_EQ(icon(1).value<QIcon>().cacheKey(), JrnIcon(jiUser16).cacheKey());
    EXPECT_EQ(icon(0).value<QIcon>().cacheKey(), JrnIcon(jiCommunity16).cacheKey());

    // Today's records show the time alone; older ones the date as well.
    const TDateTime today = ZoDateOf(ZoNow()) + ZoEncodeTime(13, 14, 15, 0),
                    older = ZoEncodeDate(2020, 3, 4) + ZoEncodeTime(5, 6, 7, 0);
    // A record from today shows only its time, without the year; an older one adds its date.
    EXPECT_TRUE(TJrnLogModel::DateText(today, false).contains(QStringLiteral("13:14:15")));
    EXPECT_FALSE(TJrnLogModel::DateText(today, false).contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(TJrnLogModel::DateText(older, false).contains(QStringLiteral("05:06:07")));
    EXPECT_NE(TJrnLogModel::DateText(older, false), QStringLiteral("05:06:07"));
    // For an older date, the second argument changes nothing.
    EXPECT_EQ(TJrnLogModel::DateText(older, true), TJrnLogModel::DateText(older, false));
    // The tooltip is expected to differ from the shown text.
    EXPECT_NE(model->index(0, TJrnLogModel::colDate).data(Qt::ToolTipRole), model->index(0, TJrnLogModel::colDate).data());
    EXPECT_EQ(TestMultiDataMismatches(*model), std::vector<std::string>());

    // The popup holds the copy action alone, however often it opens.
    auto *popup = m_page.Tree()->findChild<TZoTBPopupMenu *>();
    ASSERT_NE(popup, nullptr);
    // Opening the popup twice must not add the copy action twice.
    popup->OnPopup();
    popup->OnPopup();
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions()[0], m_page.acCopy());

    QApplication::clipboard()->setText(QStringLiteral("before"));
    m_page.acCopyExecute(); // nothing selected: nothing copied
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    QItemSelectionModel *selection = m_page.Tree()->selectionModel();
    selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_page.acCopyExecute();
    // Two selected rows give three lines. The last two are the selected records in row order, each
    // ending in the journal and the message separated by a tab.
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("club\tcommunity")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\tplain")));
}

} // namespace

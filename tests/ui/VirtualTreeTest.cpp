// The tree list: its model under Qt's model tester, sorting, rebuilds,
// layouts in the settings store, the column registry, deferred focus and
// the exception guard.
#include "QloIniStore.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoClasses.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Qt's model tester reports in the "qt.modeltest" category; here each report
// fails the test.
QtMessageHandler previousHandler = nullptr;
// Counts model-tester reports, and each one also fails the running test.
int modelTestFailures = 0;
void CountModelTestFailures(QtMsgType Type, const QMessageLogContext &Context, const QString &Msg)
{
    // Only warnings and worse in the "qt.modeltest" category count; all other messages pass
    // straight through.
    if (Context.category && qstrcmp(Context.category, "qt.modeltest") == 0 && Type >= QtWarningMsg) {
        ++modelTestFailures;
        ADD_FAILURE() << Msg.toStdString();
    }
    // Every message still goes to the handler that was installed before, which SetUp saves before
    // this one is installed.
    previousHandler(Type, Context, Msg);
}

// The payload of each node; Size and Id give the texts of columns 1 and 2.
struct Row
{
    QString Name;
    int Size = 0;
    int Id = 0;
};

//! A tree of top rows "row N" (N from Count down to 1) with three children
//! each, made lazily; column 0 the name, column 1 the size.
class TreeFixture : public ::testing::Test
{
protected:
    // The message handler is installed before the tester exists, so that reports from its first
    // checks are caught.
    void SetUp() override
    {
        previousHandler = qInstallMessageHandler(CountModelTestFailures);
        tree = std::make_unique<TZoVirtualTree>();
        // The last argument is the column tag (1 to 3), the same tag that layouts save as n_Tag.
        tree->AddColumn(QStringLiteral("Name"), 120, Qt::AlignLeft, 1);
        tree->AddColumn(QStringLiteral("Size"), 60, Qt::AlignRight, 2);
        tree->AddColumn(QStringLiteral("Id"), 40, Qt::AlignRight, 3);
        auto &e = tree->Events();
        e.OnInitNode = [this](TZoVTNode *N) {
            ++inits;
            // A node that already has data, for example one added with AddChild, keeps it.
            if (N->Data.has_value())
                return;
            const bool top = N->Parent == tree->Model()->Root();
            // A top row at index i gets id 100 * (count - i): with count 5, index 0 gives 500
            // ("row 5"). Its children get ids 501, 502 and 503. Sizes are id % 7, so row 5 to row
            // 1 have sizes 3, 1, 6, 4 and 2.
            const int id = top ? 100 * (count - N->Index) : N->Parent->GetData<Row>()->Id + N->Index + 1;
            N->Data = Row{top ? QStringLiteral("row %1").arg(count - N->Index) : QStringLiteral("child %1").arg(id), id % 7, id};
            // Only top rows have children, so every child is a leaf.
            tree->Model()->SetHasChildren(N, top);
        };
        e.OnInitChildren = [](TZoVTNode *) { return 3; };
        e.OnGetText = [](TZoVTNode *N, int Column, int, QString &Text) {
            const Row *r = N->GetData<Row>();
            Text = Column == 0 ? r->Name : QString::number(Column == 1 ? r->Size : r->Id);
        };
        // The Id is the node key that a rebuild uses to find expanded, focused and selected rows
        // again.
        e.OnGetNodeKey = [](TZoVTNode *N) { return QVariant(N->GetData<Row>()->Id); };
        // In Warning mode the tester reports through the qt.modeltest category, which
        // CountModelTestFailures turns into failures. It watches from before SetRootNodeCount, so
        // the first fill of the model is checked too.
        tester = std::make_unique<QAbstractItemModelTester>(tree->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        tree->SetRootNodeCount(count);
    }
    void TearDown() override
    {
        // The tester watches the tree's model, so it goes first; after that the message handler is
        // restored and the exception handler is cleared.
        tester.reset();
        tree.reset();
        qInstallMessageHandler(previousHandler);
        ZoSetUiExceptionHandler({});
    }

    // Reading through the model's data initialises each top row it reaches.
    QStringList TopTexts(int Column = 0)
    {
        QStringList texts;
        for (int i = 0; i < tree->RootNodeCount(); ++i)
            texts << tree->Model()->index(i, Column).data().toString();
        return texts;
    }

    // OnInitNode reads count when a node is initialised, so setting it before SetRootNodeCount
    // changes the texts of the rows made next.
    int count = 5;
    int inits = 0;
    std::unique_ptr<TZoVirtualTree> tree;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(TreeFixture, NodesAreMadeLazilyAndWalkedInOrder)
{
    {
        TZoVirtualTree lazy;
        lazy.AddColumn(QStringLiteral("A"), 50);
        int made = 0;
        // Only this lazy tree, not the fixture's tree, counts how many nodes get initialised.
        lazy.Events().OnInitNode = [&](TZoVTNode *) { ++made; };
        lazy.SetRootNodeCount(1000);
        EXPECT_EQ(made, 0) << "a count alone initialises nothing";
        // Reading one cell initialises that row alone, out of the 1000.
        lazy.Model()->index(500, 0).data();
        EXPECT_EQ(made, 1);
    }
    // Rows count down, so index 1 is "row 4".
    EXPECT_EQ(tree->Model()->index(1, 0).data().toString(), QStringLiteral("row 4"));
    TZoVTNode *first = tree->GetFirst();
    ASSERT_NE(first, nullptr);
    QStringList walk;
    // GetNext walks the tree depth first, each child right after its parent, and it includes
    // collapsed children: 5 top rows plus 15 children make 20.
    for (TZoVTNode *n = first; n; n = tree->GetNext(n))
        walk << tree->Model()->Text(n, 0);
    EXPECT_EQ(walk.size(), 20);
    EXPECT_EQ(walk.mid(0, 5), (QStringList{"row 5", "child 501", "child 502", "child 503", "row 4"}));

    // The added node comes with data, so Init keeps it, and first now has 4 children.
    TZoVTNode *added = tree->AddChild(first, Row{QStringLiteral("extra"), 1, 999});
    tree->Model()->Init(added);
    EXPECT_EQ(tree->Model()->ChildCount(first), 4);
    // Deleting the first child renumbers the rest from 0, so "extra" moves from index 3 to index
    // 2.
    tree->DeleteNode(first->Children[0].get());
    EXPECT_EQ(first->Children[0]->Index, 0);
    EXPECT_EQ(tree->Model()->Text(first->Children[2].get(), 0), QStringLiteral("extra"));
    tree->DeleteNode(first);
    EXPECT_EQ(tree->RootNodeCount(), 4);
    tree->Clear();
    EXPECT_EQ(tree->Model()->rowCount(), 0);
}

// Rows made again after a Clear (a flat list keeps the old nodes for them)
// start as fresh ones: no data, state or sizes of the rows before; a tree
// (the fixture's) frees its nodes and makes new ones.
TEST(VirtualTreeTest, RowsMadeAfterAClearStartAfresh)
{
    // A flat list: the text is "generation.index", so a reused node that kept its data would still
    // show generation 1.
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("Name"), 120);
    int generation = 1;
    tree.Events().OnInitNode = [&](TZoVTNode *N) {
        if (!N->Data.has_value())
            N->Data = QStringLiteral("%1.%2").arg(generation).arg(N->Index);
    };
    tree.Events().OnGetText = [](TZoVTNode *N, int, int, QString &Text) { Text = *N->GetData<QString>(); };
    const auto texts = [&tree] {
        QStringList all;
        for (int i = 0; i < tree.RootNodeCount(); ++i)
            all << tree.Model()->index(i, 0).data().toString();
        return all;
    };
    tree.SetRootNodeCount(3);
    EXPECT_EQ(texts(), (QStringList{"1.0", "1.1", "1.2"}));
    for (const auto &node : tree.Model()->Root()->Children) {
        node->CheckState = Qt::Checked;
        node->NodeHeight = 40;
    }
    // This is the 40 just set, which a fresh node must not carry over.
    const int heightBefore = tree.Model()->Root()->Children[0]->NodeHeight;
    tree.Clear();
    generation = 2;
    tree.SetRootNodeCount(2); // from the spares
    tree.AddChild(nullptr);   // from the last spare
    tree.AddChild(nullptr);   // a new node
    // Indexes continue over all four rows; every row shows generation 2, so none kept its old
    // data.
    EXPECT_EQ(texts(), (QStringList{"2.0", "2.1", "2.2", "2.3"}));
    for (const auto &node : tree.Model()->Root()->Children) {
        EXPECT_EQ(node->CheckState, Qt::Unchecked);
        EXPECT_NE(node->NodeHeight, heightBefore);
        EXPECT_EQ(node->Parent, tree.Model()->Root());
    }
}

TEST_F(TreeFixture, ATreeMadeAgainAfterAClearStartsAfresh)
{
    TZoVTNode *first = tree->GetFirst();
    // An expanded and checked row before the Clear; neither state may carry over to the rebuilt
    // rows.
    tree->SetExpanded(first, true);
    first->CheckState = Qt::Checked;
    tree->Clear();
    count = 8; // new texts: a node that kept its data would show the old ones
    tree->SetRootNodeCount(count);
    EXPECT_EQ(TopTexts(), (QStringList{"row 8", "row 7", "row 6", "row 5", "row 4", "row 3", "row 2", "row 1"}));
    for (const auto &node : tree->Model()->Root()->Children) {
        EXPECT_EQ(node->CheckState, Qt::Unchecked);
        EXPECT_FALSE(tree->Expanded(node.get()));
        EXPECT_EQ(tree->Model()->ChildCount(node.get()), 3);
    }
    // The first new top row is row 8 with id 800, so its first child is "child 801".
    EXPECT_EQ(tree->Model()->Text(tree->GetFirst()->Children[0].get(), 0), QStringLiteral("child 801"));
}

TEST_F(TreeFixture, HeaderClicksSortAndFlip)
{
    tree->SetupDefaults(false);
    // Each click gives a column and a button, then the sort column, direction and first top text
    // expected after it.
    struct Click { int Column; Qt::MouseButton Button; int SortColumn; TZoVTSortDirection Direction; QString First; };
    const Click clicks[] = {
        {0, Qt::LeftButton, 0, sdAscending, "row 1"},
        {0, Qt::LeftButton, 0, sdDescending, "row 5"},
        {0, Qt::LeftButton, 0, sdAscending, "row 1"},
        {0, Qt::RightButton, 0, sdAscending, "row 1"}, // only the left button sorts
        {2, Qt::LeftButton, 2, sdAscending, "row 1"},
        {2, Qt::LeftButton, 2, sdDescending, "row 5"},
        {0, Qt::LeftButton, 0, sdAscending, "row 1"},  // another column starts ascending
    };
    for (const Click &c : clicks) {
        tree->HeaderClick(c.Column, c.Button);
        EXPECT_EQ(tree->SortColumn(), c.SortColumn);
        EXPECT_EQ(tree->SortDirection(), c.Direction);
        EXPECT_EQ(TopTexts().front(), c.First);
    }
    // Children were made for one row only: they are sorted too.
    TZoVTNode *row1 = tree->Model()->NodeAt(tree->Model()->index(0, 0));
    tree->SetExpanded(row1, true);
    // The next click on column 0 flips to descending: row 1 moves to index 4 and its children come
    // in reverse order, child 103 first.
    tree->HeaderClick(0, Qt::LeftButton);
    EXPECT_EQ(row1->Index, 4);
    EXPECT_EQ(tree->Model()->Text(row1->Children[0].get(), 0), QStringLiteral("child 103"));
    EXPECT_TRUE(tree->Expanded(row1)) << "expansion follows the row";
}

TEST_F(TreeFixture, AMouseClickOnTheHeaderSorts)
{
    tree->SetupDefaults(false);
    tree->resize(400, 300);
    tree->show();
    QHeaderView *header = tree->Header();
    // The click point lies 10 pixels into the Size section, halfway down the header.
    const QPoint onSize(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onSize);
    EXPECT_EQ(tree->SortColumn(), 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onSize);
    EXPECT_EQ(tree->SortDirection(), sdDescending);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Descending by size, using the sizes from SetUp: row 3 (6), row 2 (4), row 5 (3), row 1 (2),
    // row 4 (1).
    EXPECT_EQ(TopTexts(1), (QStringList{"6", "4", "3", "2", "1"}));
}

TEST_F(TreeFixture, AFailingComparisonChangesNothing)
{
    tree->SetupDefaults(false);
    const QStringList before = TopTexts();
    // A comparison that throws must not escape HeaderClick, and it leaves the rows as they were.
    tree->Events().OnCompareNodes = [](TZoVTNode *, TZoVTNode *, int) -> int { throw std::runtime_error("compare"); };
    tree->HeaderClick(1, Qt::LeftButton);
    EXPECT_EQ(TopTexts(), before);
}

TEST_F(TreeFixture, AReorderCarriesFocusSelectionAndHiddenRowsAlong)
{
    tree->SetListStyleMulti();
    // Children[1] is row 4 and Children[3] is row 2.
    TZoVTNode *row4 = tree->Model()->Init(tree->Model()->Root()->Children[1].get());
    TZoVTNode *row2 = tree->Model()->Init(tree->Model()->Root()->Children[3].get());
    tree->SetFocusedNode(row4);
    tree->SetSelected(row2, true);
    tree->setRowHidden(0, QModelIndex(), true); // row 5

    // The new order reverses the rows; row 4 moves from index 1 to 3, and row 5, which was hidden,
    // is now at index 4.
    tree->Model()->ReorderChildren(nullptr, {4, 3, 2, 1, 0});
    EXPECT_EQ(TopTexts(), (QStringList{"row 1", "row 2", "row 3", "row 4", "row 5"}));
    EXPECT_EQ(tree->FocusedNode(), row4);
    EXPECT_EQ(row4->Index, 3);
    std::vector<TZoVTNode *> selected = tree->SelectedNodes();
    std::sort(selected.begin(), selected.end(), [](TZoVTNode *A, TZoVTNode *B) { return A->Index < B->Index; });
    EXPECT_EQ(selected, (std::vector<TZoVTNode *>{row2, row4})); // the focus selected its row
    EXPECT_TRUE(tree->isRowHidden(4, QModelIndex()));
    EXPECT_FALSE(tree->isRowHidden(0, QModelIndex()));

    // Anything but a permutation of the rows leaves them as they are.
    for (const std::vector<int> &bad : {std::vector<int>{0, 1, 2, 3}, {0, 1, 2, 3, 3}, {0, 1, 2, 3, 5}})
        tree->Model()->ReorderChildren(nullptr, bad);
    EXPECT_EQ(TopTexts(), (QStringList{"row 1", "row 2", "row 3", "row 4", "row 5"}));
}

// Single rows come and move without a reset: the focus and the selection
// stay on their nodes; places beyond the ends are clamped.
TEST_F(TreeFixture, InsertedAndMovedRowsKeepFocusAndSelection)
{
    tree->SetListStyleMulti();
    TZoVTNode *row4 = tree->Model()->Init(tree->Model()->Root()->Children[1].get());
    TZoVTNode *row2 = tree->Model()->Init(tree->Model()->Root()->Children[3].get());
    tree->SetFocusedNode(row4);
    tree->SetSelected(row2, true);
    // The spy is set up after the focus and selection, so it counts only the changes below.
    QSignalSpy resets(tree->Model(), &QAbstractItemModel::modelReset);
    const auto extra = [&](int Id) { return Row{QStringLiteral("new %1").arg(Id), 0, Id}; };

    const struct
    {
        const char *Name;
        std::function<void()> Change;
        QStringList Expected;
    } cases[] = {
        {"insert first", [&] { tree->Model()->InsertChild(nullptr, 0, extra(1)); },
         {"new 1", "row 5", "row 4", "row 3", "row 2", "row 1"}},
        {"insert past the end", [&] { tree->Model()->InsertChild(nullptr, 99, extra(2)); },
         {"new 1", "row 5", "row 4", "row 3", "row 2", "row 1", "new 2"}},
        {"move down", [&] { tree->Model()->MoveNode(row4, 4); },
         {"new 1", "row 5", "row 3", "row 2", "row 4", "row 1", "new 2"}},
        {"move up", [&] { tree->Model()->MoveNode(row2, 0); },
         {"row 2", "new 1", "row 5", "row 3", "row 4", "row 1", "new 2"}},
        {"move past the end", [&] { tree->Model()->MoveNode(row4, 99); },
         {"row 2", "new 1", "row 5", "row 3", "row 1", "new 2", "row 4"}},
        {"move in place", [&] { tree->Model()->MoveNode(row2, 0); },
         {"row 2", "new 1", "row 5", "row 3", "row 1", "new 2", "row 4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        EXPECT_EQ(TopTexts(), c.Expected);
        EXPECT_EQ(tree->FocusedNode(), row4);
        std::vector<TZoVTNode *> selected = tree->SelectedNodes();
        std::sort(selected.begin(), selected.end(), [](TZoVTNode *A, TZoVTNode *B) { return A->Index < B->Index; });
        std::vector<TZoVTNode *> expected{row2, row4};
        std::sort(expected.begin(), expected.end(), [](TZoVTNode *A, TZoVTNode *B) { return A->Index < B->Index; });
        EXPECT_EQ(selected, expected);
        // After every change the indexes must still run 0, 1, 2 and so on without gaps.
        for (int i = 0; i < tree->RootNodeCount(); ++i)
            EXPECT_EQ(tree->Model()->Root()->Children[size_t(i)]->Index, i);
    }
    // Not one of the inserts or moves may reset the model.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TreeFixture, ARebuildKeepsExpandedFocusedAndSelectedRowsByKey)
{
    tree->SetListStyleMulti();
    // Row 4 (index 1) is expanded; row 3 (index 2) gets the focus and the selection.
    tree->SetExpanded(tree->Model()->Init(tree->Model()->Root()->Children[1].get()), true);
    TZoVTNode *row3 = tree->Model()->Init(tree->Model()->Root()->Children[2].get());
    tree->SetFocusedNode(row3);
    tree->SetSelected(row3, true);

    tree->BeginUpdate();
    tree->Clear();
    // In the new list row 4 is at index 2 and row 3 at index 3, but their ids (400 and 300) are
    // unchanged, so they are matched by key.
    count = 6; // the rebuilt list has one more row at the top
    tree->SetRootNodeCount(count);
    tree->EndUpdate();

    EXPECT_EQ(tree->Model()->Text(tree->FocusedNode(), 0), QStringLiteral("row 3"));
    ASSERT_EQ(tree->SelectedNodes().size(), 1u);
    EXPECT_EQ(tree->SelectedNodes()[0], tree->FocusedNode());
    EXPECT_TRUE(tree->isExpanded(tree->Model()->index(2, 0))) << "row 4 stays open";
    // Index 1 now holds row 5, which was never expanded.
    EXPECT_FALSE(tree->isExpanded(tree->Model()->index(1, 0)));
}

TEST_F(TreeFixture, ExceptionsInTextQueriesStayInsideTheModel)
{
    std::vector<QString> reported;
    ZoSetUiExceptionHandler([&](std::exception_ptr E) { reported.push_back(ZoExceptionMessage(E)); });
    tree->Events().OnGetText = [](TZoVTNode *, int, int, QString &) { throw EZoException(QStringLiteral("no text")); };
    bool handle = true;
    QString info;
    // Whatever the handler sets in Handled decides what the cell shows; Info names the event, node
    // index, column and text type.
    tree->Events().Ex_OnDangerException = [&](const std::exception &, const QString &Info, bool &Handled) {
        info = Info;
        Handled = handle;
    };
    // When the exception is handled, the cell text is the exception's message, its class and that
    // info.
    EXPECT_EQ(tree->Model()->index(3, 1).data().toString(),
              QStringLiteral("Exception: no text, Class: EZoException, AddInfo: OnGetText(Node index 3, Column 1, Text type 0)"));
    handle = false;
    // When it is not handled, the cell is empty, and the report is posted instead of being thrown.
    EXPECT_EQ(tree->Model()->index(3, 1).data().toString(), QString());
    EXPECT_TRUE(reported.empty()) << "reported later, from the event loop";
    DeliverPostedEvents();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), QStringLiteral("no text"));

    // Painting the failing rows reports too, and nothing escapes.
    reported.clear();
    tree->resize(300, 200);
    tree->show();
    QImage image(tree->size(), QImage::Format_ARGB32);
    tree->render(&image);
    DeliverPostedEvents();
    EXPECT_FALSE(reported.empty());
}

TEST(VirtualTreeTest, EveryHandlerThatThrowsIsReported)
{
    using Install = std::function<void(TZoVTEvents &)>;
    // Each entry installs one handler that throws; the same setup then runs for every one of them.
    const auto fail = [] { throw std::runtime_error("handler"); };
    const std::vector<std::pair<const char *, Install>> handlers = {
        {"OnInitNode", [&](TZoVTEvents &E) { E.OnInitNode = [&](TZoVTNode *) { fail(); }; }},
        {"OnInitChildren", [&](TZoVTEvents &E) { E.OnInitChildren = [&](TZoVTNode *) -> int { fail(); return 0; }; }},
        {"OnPaintText", [&](TZoVTEvents &E) { E.OnPaintText = [&](TZoVTNode *, int, QFont &, QColor &) { fail(); }; }},
        {"OnBeforeItemErase", [&](TZoVTEvents &E) { E.OnBeforeItemErase = [&](TZoVTNode *, QColor &) { fail(); }; }},
        {"OnGetImageIndex", [&](TZoVTEvents &E) { E.OnGetImageIndex = [&](TZoVTNode *, int, int, int &) { fail(); }; }},
        {"OnMeasureItem", [&](TZoVTEvents &E) { E.OnMeasureItem = [&](TZoVTNode *, int, int &) { fail(); }; }},
        {"OnFocusChanged", [&](TZoVTEvents &E) { E.OnFocusChanged = [&](TZoVTNode *, int) { fail(); }; }},
        {"OnGetNodeKey", [&](TZoVTEvents &E) { E.OnGetNodeKey = [&](TZoVTNode *) -> QVariant { fail(); return {}; }; }},
    };
    for (const auto &[name, install] : handlers) {
        int reports = 0;
        ZoSetUiExceptionHandler([&](std::exception_ptr) { ++reports; });
        TZoVirtualTree tree;
        tree.AddColumn(QStringLiteral("A"), 100);
        install(tree.Events());
        tree.SetRootNodeCount(3);
        // Row 0 gets children and is expanded, row 1 is multiline, row 2 gets the focus, and then
        // come an update pair and a paint, so that each handler gets called.
        tree.Model()->SetHasChildren(tree.Model()->Root()->Children[0].get(), true);
        tree.SetMultiline(tree.Model()->Root()->Children[1].get(), true);
        tree.resize(200, 120);
        tree.show();
        tree.SetExpanded(tree.Model()->Root()->Children[0].get(), true);
        tree.SetFocusedNode(tree.Model()->Root()->Children[2].get());
        tree.BeginUpdate();
        tree.EndUpdate();
        QImage image(tree.size(), QImage::Format_ARGB32);
        tree.render(&image);
        DeliverPostedEvents();
        // Every handler that throws must lead to at least one report.
        EXPECT_GT(reports, 0) << name;
    }
    ZoSetUiExceptionHandler({});
}

TEST_F(TreeFixture, TooltipsComeFromTheHintText)
{
    std::vector<int> types;
    tree->Events().OnGetText = [&](TZoVTNode *N, int, int Type, QString &Text) {
        types.push_back(Type);
        // Row 0 gets only a blank, and the other rows get "hint N".
        Text = N->Index == 0 ? QStringLiteral(" ") : QStringLiteral("hint %1").arg(N->Index);
    };
    EXPECT_FALSE(tree->Model()->index(1, 0).data(Qt::ToolTipRole).isValid()) << "off until asked for";
    tree->UseCellTextAsHint();
    // Even when hints are on, a blank text gives no tooltip at all.
    EXPECT_FALSE(tree->Model()->index(0, 0).data(Qt::ToolTipRole).isValid()) << "a blank gives none";
    EXPECT_EQ(tree->Model()->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("hint 1"));
    // The tooltip text is asked for with the hint text type.
    EXPECT_EQ(types.back(), int(ttHint));
}

TEST_F(TreeFixture, DelayedFocusNotifiesOnceOnKeyUp)
{
    tree->SetListStyle();
    count = 100;
    tree->SetRootNodeCount(100);
    tree->resize(300, 400);
    tree->show();
    std::vector<int> notices;
    // The handler is installed after the first focus, so only the key moves are counted.
    tree->Events().OnFocusChanged = [&](TZoVTNode *N, int) { notices.push_back(N ? N->Index : -1); };
    tree->SetFocusedNode(tree->Model()->Root()->Children[0].get());
    notices.clear();
    for (bool delayed : {true, false}) {
        tree->Ex_DelayedFocus = delayed;
        notices.clear();
        // The second pass starts where the first ended, so row 10.
        const int start = tree->FocusedNode()->Index;
        QTest::keyPress(tree.get(), Qt::Key_Down);
        // One press and nine more make ten moves down.
        for (int i = 0; i < 9; ++i)
            QTest::keyEvent(QTest::Press, tree.get(), Qt::Key_Down, Qt::NoModifier, -1);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(tree.get(), &up);
        QApplication::sendEvent(tree.get(), &up); // a second key-up without a move repeats nothing
        // When delayed, only the key-up notifies, once, with the final row: start plus 10.
        if (delayed)
            EXPECT_EQ(notices, std::vector<int>{start + 10});
        else
            EXPECT_EQ(notices.size(), 10u);
    }
}

// The measure depends only on width: more than 200 gives 20, less gives 40.
TEST_F(TreeFixture, MultilineRowsAreMeasuredOncePerWidth)
{
    int measured = 0;
    tree->Events().OnMeasureItem = [&](TZoVTNode *, int Width, int &Height) {
        ++measured;
        Height = Width > 200 ? 20 : 40;
    };
    EXPECT_TRUE(tree->uniformRowHeights());
    TZoVTNode *n = tree->Model()->Init(tree->Model()->Root()->Children[0].get());
    tree->SetMultiline(n, true);
    // One multiline node is enough to turn off uniform row heights.
    EXPECT_FALSE(tree->uniformRowHeights());
    tree->resize(400, 300);
    tree->show();
    QApplication::processEvents();
    const QModelIndex i = tree->Model()->IndexOf(n);
    const int afterFirst = measured;
    EXPECT_GE(afterFirst, 1);
    EXPECT_EQ(tree->visualRect(i).height(), 20);
    tree->Model()->index(0, 0).data(Qt::SizeHintRole);
    // Asking again for the size hint at the same width uses the stored height.
    EXPECT_EQ(measured, afterFirst) << "same width, no new measure";
    tree->resize(150, 300);
    QApplication::processEvents();
    // A new width means exactly one new measure, and at 150 the row is 40 high.
    EXPECT_EQ(measured, afterFirst + 1);
    EXPECT_EQ(tree->visualRect(i).height(), 40);
}

TEST_F(TreeFixture, CopiesTheSelectedRowsAsTextAndHtml)
{
    tree->SetListStyleMulti();
    // Column 2 is hidden, so the copy has only the name and size columns.
    tree->SetColumnVisible(2, false);
    tree->SetSelected(tree->Model()->Init(tree->Model()->Root()->Children[3].get()), true);
    // Row 2 is selected before row 5, yet the copy follows row order, so row 5 comes first.
    tree->SetSelected(tree->Model()->Init(tree->Model()->Root()->Children[0].get()), true);
    tree->SetClipboardFormats((1 << cfPlainText) | (1 << cfHTML) | (1 << cfCSV));
    // Renaming row 5 to "a, <b>" tests escaping in each format.
    tree->Model()->Root()->Children[0]->GetData<Row>()->Name = QStringLiteral("a, <b>");
    tree->CopyToClipBoard();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Plain text uses tabs between cells and a newline after each row.
    EXPECT_EQ(mime->text(), QStringLiteral("a, <b>\t3\nrow 2\t4\n"));
    // In HTML the angle brackets are escaped.
    EXPECT_EQ(mime->html(), QStringLiteral("<table>\n<tr><td>a, &lt;b&gt;</td><td>3</td></tr>\n<tr><td>row 2</td><td>4</td></tr>\n</table>\n"));
    // In CSV the field with a comma is quoted, while "row 2" is not.
    EXPECT_EQ(mime->data(QStringLiteral("text/csv")), QByteArray("\"a, <b>\",3\nrow 2,4\n"));
}

TEST(VirtualTreeTest, BackgroundCaptionShrinksToFit)
{
    const QFont font = QApplication::font();
    // The requested size (20) is kept when the text fits the width, and a text far too wide drops
    // to 8.
    EXPECT_EQ(TZoVirtualTree::FitCaptionSize(font, QStringLiteral("Empty"), 20, 2000), 20);
    EXPECT_EQ(TZoVirtualTree::FitCaptionSize(font, QString(200, QLatin1Char('W')), 20, 100), 8);
    TZoVirtualTree tree;
    // A size of 7 is refused with an assertion, while 14 is accepted.
    EXPECT_THROW(tree.Ex_EnableBackgroundCaption(QStringLiteral("x"), 7), EZoAssertionFailed);
    tree.Ex_EnableBackgroundCaption(QStringLiteral("No journals"), 14);
    EXPECT_TRUE(tree.BackgroundCaptionEnabled());
    tree.resize(300, 200);
    QImage image(tree.size(), QImage::Format_ARGB32);
    tree.render(&image);
    bool captionPixel = false;
    // The caption colour is looked for along the middle row and 10 pixels below it.
    for (int x = 0; x < image.width() && !captionPixel; ++x)
        captionPixel = image.pixelColor(x, image.height() / 2 + 10) == QColor(0x9E, 0xB5, 0xE4) ||
                       image.pixelColor(x, image.height() / 2) == QColor(0x9E, 0xB5, 0xE4);
    EXPECT_TRUE(captionPixel);
}

TEST(VirtualTreeTest, TextOrderIgnoresCaseAndKeepsTiesInPlace)
{
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("Subject"), 100);
    // The list mixes case, an empty text, a prefix ("Re: Sp"), a trailing "!" and a Cyrillic word.
    const QStringList subjects{"Re: Spring", "re: spring", "Re: Sp", "", "Ёлка", "B", "re: autumn", "a", "Re: Spring!"};
    tree.Events().OnGetText = [&](TZoVTNode *N, int, int, QString &Text) { Text = subjects[*N->GetData<int>()]; };
    for (int i = 0; i < subjects.size(); ++i)
        tree.AddChild(nullptr, i);
    const auto order = [&] {
        QStringList texts;
        for (auto &child : tree.Model()->Root()->Children)
            texts << tree.Model()->Text(child.get(), 0);
        return texts;
    };
    tree.SortTree(0, sdAscending);
    // Case is ignored: the empty text comes first, a prefix sorts before its longer forms, and
    // "Ёлка" comes after the Latin texts. "Re: Spring" and "re: spring" are equal, so they keep
    // their places.
    EXPECT_EQ(order(), (QStringList{"", "a", "B", "re: autumn", "Re: Sp", "Re: Spring", "re: spring", "Re: Spring!", "Ёлка"}));
    tree.SortTree(0, sdDescending);
    // Descending reverses the order, but the two equal subjects still keep their original order.
    EXPECT_EQ(order(), (QStringList{"Ёлка", "Re: Spring!", "Re: Spring", "re: spring", "Re: Sp", "re: autumn", "B", "a", ""}));
}

TEST(VirtualTreeTest, CustomTextAreaPaintsInPlaceOfTheText)
{
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("A"), 150);
    // Each cell's text is a run of full block characters, so where text is drawn it covers the
    // cell.
    tree.Events().OnGetText = [](TZoVTNode *, int, int, QString &Text) { Text = QString(20, QChar(0x2588)); };
    tree.SetRootNodeCount(2);
    QRect area;
    // R is the text area, narrower than the cell; clearing DrawText skips the text, and leaving it
    // set draws the text after the callback.
    tree.Ex_OnCustomDrawTextArea = [&](QPainter *P, TZoVTNode *N, int, const QRect &R, bool &DrawText) {
        if (N->Index == 0) {
            P->fillRect(R, Qt::red);
            DrawText = false; // row 0: ours only; row 1: ours, then the text
            area = R;
        }
    };
    tree.resize(200, 100);
    tree.show();
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32);
    tree.viewport()->render(&image);
    ASSERT_TRUE(area.isValid());
    const QRect cell = tree.visualRect(tree.Model()->index(0, 0));
    EXPECT_GT(area.left(), cell.left()) << "narrowed by the text margin";
    EXPECT_LT(area.right(), cell.right());
    EXPECT_EQ(image.pixelColor(area.center()), QColor(Qt::red)) << "no text drawn over it";
    const QRect second = tree.visualRect(tree.Model()->index(1, 0));
    // The pixel of row 1 under the text is compared with one at its cell's right edge, past the
    // text.
    EXPECT_NE(image.pixelColor(area.center().x(), second.center().y()), image.pixelColor(cell.right() - 1, second.center().y()))
        << "the text of row 1 is drawn";
}

TEST(VirtualTreeTest, FontGivesRowAndHeaderHeights)
{
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("A"), 100);
    tree.SetRootNodeCount(3);
    QFont font = QApplication::font();
    font.setPointSize(20);
    tree.ApplyFont(font, 1);
    tree.resize(200, 300);
    tree.show();
    QApplication::processEvents();
    // With t = font height + 1, rows are at least max(t, 17) high and the header is max(t + 2, 17)
    // + 3 high; a 30-pixel font height gives rows of at least 31 and a header of 36.
    const int t = QFontMetrics(font).height() + 1;
    EXPECT_GE(tree.visualRect(tree.Model()->index(1, 0)).height(), qMax(t, 17));
    EXPECT_EQ(tree.Header()->height(), qMax(t + 2, 17) + 3);
    EXPECT_FALSE(tree.rootIsDecorated());
    // Mode 2 hides the header and decorates the root, while mode 1 did neither.
    tree.ApplyFont(font, 2);
    EXPECT_TRUE(tree.isHeaderHidden());
    EXPECT_TRUE(tree.rootIsDecorated());
}

TEST(VirtualTreeTest, FocusFrameIsDrawnInTheFrameColour)
{
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("A"), 100);
    tree.Events().OnGetText = [](TZoVTNode *, int, int, QString &Text) { Text = QStringLiteral("x"); };
    tree.SetRootNodeCount(3);
    tree.SetListStyle();
    tree.SetSelectionColors();
    tree.resize(200, 120);
    tree.show();
    QApplication::setActiveWindow(&tree);
    tree.setFocus();
    tree.SetFocusedNode(tree.Model()->Root()->Children[1].get());
    // Some platforms give no focus to a window in tests; the test is skipped there.
    if (!tree.hasFocus())
        GTEST_SKIP() << "no focus on this platform";
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32);
    tree.viewport()->render(&image);
    const QRect row = tree.visualRect(tree.Model()->index(1, 0));
    // The frame colour is looked for on the row's top edge, 5 pixels in.
    EXPECT_EQ(image.pixelColor(row.left() + 5, row.top()), QColor(0x53, 0x6D, 0xA5));
    // The style shades the selection slightly.
    const QColor fill = image.pixelColor(row.left() + 40, row.center().y());
    // The summed difference of the three channels may be at most 12.
    EXPECT_LE(std::abs(fill.red() - 0x9E) + std::abs(fill.green() - 0xB5) + std::abs(fill.blue() - 0xE4), 12) << fill.name().toStdString();

    // Without focus: no frame, and the selection in the unfocused colour.
    QLineEdit other(&tree);
    other.show();
    other.setFocus();
    ASSERT_FALSE(tree.hasFocus());
    tree.viewport()->render(&image);
    const QColor face = tree.UnfocusedSelectionColor;
    const QColor unfocused = image.pixelColor(row.left() + 40, row.center().y());
    EXPECT_LE(std::abs(unfocused.red() - face.red()) + std::abs(unfocused.green() - face.green()) + std::abs(unfocused.blue() - face.blue()), 12)
        << unfocused.name().toStdString();
    EXPECT_NE(image.pixelColor(row.left() + 5, row.top()), QColor(0x53, 0x6D, 0xA5));
}

// ---------------------------------------------------------------------------

namespace {

// Each record begins with the column id and a caption key; the third record has no key.
const TZoVTreeColumnInfoRec columnDefs[] = {
    {1, QStringLiteral("COL_NAME"), 120, 0, {}},
    {5, QStringLiteral("COL_SIZE"), 60, 1, {}},
    {10, QString(), 30, 2, {}},
};

} // namespace

TEST(VirtualTreeTest, ColumnsComeFromTheRegistry)
{
    // Three records from the array above.
    TZoVTreeColumns registry(columnDefs, 3);
    TZoVirtualTree tree;
    tree.AddColumn(QStringLiteral("old"), 10);
    // ZoVTColumnHidden joined to id 5 asks for that column hidden. Id 13 is not in the registry,
    // so the call throws after making the first three columns; the "old" column is gone.
    EXPECT_THROW(registry.CreateColumns(&tree, {1, ZoVTColumnHidden | 5, 10, 13}, true), EZoAssertionFailed);
    ASSERT_EQ(tree.ColumnCount(), 3) << "the columns before the unknown id stay";
    EXPECT_EQ(tree.ColumnTag(0), 1);
    EXPECT_EQ(tree.ColumnTag(1), 5);
    EXPECT_EQ(tree.ColumnTag(2), 10);
    EXPECT_TRUE(tree.ColumnVisible(0));
    EXPECT_FALSE(tree.ColumnVisible(1));
    EXPECT_EQ(tree.ColumnWidth(1), 60);
    EXPECT_EQ(tree.Model()->headerData(2, Qt::Horizontal).toString(), QString()) << "no key, no caption";
    EXPECT_EQ(tree.Model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The caption looked up from the key is stored in the registry and used as the header text.
    const QString cached = registry.Find(1)->Rec.Caption;
    EXPECT_FALSE(cached.isEmpty());
    EXPECT_EQ(tree.Model()->headerData(0, Qt::Horizontal).toString(), cached);
    // This id is refused with an assertion as well.
    EXPECT_THROW(registry.CreateColumns(&tree, {int(0x80000001u)}, false), EZoAssertionFailed);
    EXPECT_EQ(tree.FindColumnByTag(10), 2);
    // An unknown tag gives back the default that was passed in.
    EXPECT_EQ(tree.FindColumnByTag(42, -7), -7);
}

namespace {

class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The section is erased first, so values left by another test are never loaded.
        ini.EraseSection(section);
        for (int i = 0; i < 4; ++i)
            tree.AddColumn(QStringLiteral("c%1").arg(i), 50 + 10 * i, Qt::AlignLeft, i + 1);
        tree.SetupDefaults(false);
    }
    // Gives, for each visual position, the logical column shown there.
    std::vector<int> Order()
    {
        std::vector<int> order;
        for (int v = 0; v < tree.ColumnCount(); ++v)
            order.push_back(tree.Header()->logicalIndex(v));
        return order;
    }
    // The store and section are shared by every LayoutTest test; the four columns are 50 to 80
    // wide and have tags 1 to 4.
    QloIniStore ini{QStringLiteral("Layouts")};
    const QString section = QStringLiteral("SyncTree");
    TZoVirtualTree tree;
};

} // namespace

TEST_F(LayoutTest, SavedValuesAreNamedInOrder)
{
    tree.SetColumnVisible(2, false);
    tree.HeaderClick(1, Qt::LeftButton);
    // Two clicks on column 1 give descending, stored as SortDirection=1.
    tree.HeaderClick(1, Qt::LeftButton);
    ZoVTSaveColumns(&tree, ini, section);
    QStringList values;
    for (const QString &name : ini.ReadSection(section))
        values << name + QLatin1Char('=') + ini.ReadString(section, name, QString());
    // The global values come first, then for each column its Tag, Width, Pos and Visible; the
    // hidden column 2 still saves its width, 70.
    EXPECT_EQ(values.join(QLatin1Char(' ')),
              QStringLiteral("ColumnCount=4 SortColumn=1 SortDirection=1 "
                             "0_Tag=1 0_Width=50 0_Pos=0 0_Visible=1 1_Tag=2 1_Width=60 1_Pos=1 1_Visible=1 "
                             "2_Tag=3 2_Width=70 2_Pos=2 2_Visible=0 3_Tag=4 3_Width=80 3_Pos=3 3_Visible=1"));
}

TEST_F(LayoutTest, EveryOrderComesBackExactly)
{
    // Positions (2,3,1,0): placing columns in index order would give (1,3,2,0).
    std::vector<int> positions{0, 1, 2, 3};
    do {
        TZoVirtualTree source;
        for (int i = 0; i < 4; ++i)
            source.AddColumn(QStringLiteral("c%1").arg(i), 50, Qt::AlignLeft, i + 1);
        // Filling visual positions from 0 upward, each move puts one column at position v without
        // disturbing the places already filled, so the source ends up exactly at positions.
        for (int v = 0; v < 4; ++v) // column i at visual position positions[i]
            for (int i = 0; i < 4; ++i)
                if (positions[size_t(i)] == v)
                    source.Header()->moveSection(source.Header()->visualIndex(i), v);
        ZoVTSaveColumns(&source, ini, section);
        TZoVirtualTree target;
        for (int i = 0; i < 4; ++i)
            target.AddColumn(QStringLiteral("c%1").arg(i), 50, Qt::AlignLeft, i + 1);
        // All 24 orders are saved and loaded, and each must be restored exactly.
        ZoVTLoadColumns(&target, ini, section);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(target.Header()->visualIndex(i), positions[size_t(i)]) << "column " << i;
    } while (std::next_permutation(positions.begin(), positions.end()));
}

TEST_F(LayoutTest, StoredValuesAreClampedAndMismatchesIgnored)
{
    ZoVTSaveColumns(&tree, ini, section);
    // A width of 3 is raised to 10, position 99 becomes the last position (3), and sort column -5
    // becomes -1.
    ini.WriteInteger(section, QStringLiteral("0_Width"), 3);
    ini.WriteInteger(section, QStringLiteral("0_Pos"), 99);
    ini.WriteInteger(section, QStringLiteral("2_Visible"), 0);
    ini.WriteInteger(section, QStringLiteral("SortColumn"), -5);
    ini.WriteInteger(section, QStringLiteral("3_Tag"), 77); // unknown: skipped
    ZoVTLoadColumns(&tree, ini, section);
    EXPECT_EQ(tree.ColumnWidth(0), 10);
    EXPECT_EQ(tree.Header()->visualIndex(0), 3);
    EXPECT_FALSE(tree.ColumnVisible(2));
    // Hiding a column on load keeps its width, 70.
    EXPECT_EQ(tree.ColumnWidth(2), 70) << "a hidden column keeps its width";
    EXPECT_EQ(tree.SortColumn(), -1);

    // A stored ColumnCount that differs from the tree's leaves every column as it is, so the width
    // of 300 is ignored.
    ini.WriteInteger(section, QStringLiteral("ColumnCount"), 5);
    ini.WriteInteger(section, QStringLiteral("1_Width"), 300);
    ZoVTLoadColumns(&tree, ini, section);
    EXPECT_EQ(tree.ColumnWidth(1), 60) << "another header: nothing restored";

    // A hidden column saved and loaded stays hidden.
    TZoVirtualTree other;
    for (int i = 0; i < 4; ++i)
        other.AddColumn(QStringLiteral("c%1").arg(i), 50, Qt::AlignLeft, i + 1);
    // With the count put back to 4, the hidden flag of column 2 applies to a tree that has not
    // loaded it before.
    ini.WriteInteger(section, QStringLiteral("ColumnCount"), 4);
    ZoVTLoadColumns(&other, ini, section);
    EXPECT_FALSE(other.ColumnVisible(2));
}

TEST_F(LayoutTest, UntaggedColumnsCannotBeRestored)
{
    TZoVirtualTree untagged;
    untagged.AddColumn(QStringLiteral("a"), 50);
    untagged.AddColumn(QStringLiteral("b"), 50);
    ZoVTSaveColumns(&untagged, ini, section);
    // Columns made without tags are saved as they are; one tag is rewritten to 5 so the load no
    // longer matches them.
    ini.WriteInteger(section, QStringLiteral("0_Tag"), 5);
    // Loading then throws EZoException with exactly this message.
    EXPECT_EQ(TestErrorMessage<EZoException>([&] { ZoVTLoadColumns(&untagged, ini, section); }),
              QStringLiteral("To be able to restore columns properly assign column[..].tag with uniquq values!"));
}

// The task dialog: buttons and results, the check box, details, copying and
// layout, answered by a responder (never a modal loop).
#include "TestSupport.h"
#include "ZoDialogs.h"
#include "ZoUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class TaskDialogTest : public ::testing::Test
{
protected:
    // The responder is shared state, so it is reset to an empty function; a later test must not
    // run a responder that captured this test's locals.
    void TearDown() override { ZoSetTaskDialogResponder({}); }

    // Builds the form directly, without ZoShowTaskDialog, so layout and shortcuts can be checked
    // on it; the caller owns the returned form and each test holds it in a unique_ptr.
    static TZoDialog_CustomTaskForm *Make(const QString &Instruction, const QString &Content, const QString &Details,
                                          int Buttons = ZoTaskButtons({tdbOK}), const QString &Verify = {})
    {
        TZoTaskDialog p;
        p.Instruction = Instruction;
        p.Content = Content;
        p.ExpandedText = Details;
        p.Buttons = Buttons;
        p.VerificationText = Verify;
        p.Icon = tdiWarning;
        return new TZoDialog_CustomTaskForm(p);
    }
};

} // namespace

TEST_F(TaskDialogTest, EveryButtonGivesItsIdentifier)
{
    // all is the mask of the six standard buttons; each pass installs a responder that clicks one
    // of them, and ZoShowTaskDialog must return that button's identifier.
    const int all = ZoTaskButtons({tdbOK, tdbYes, tdbNo, tdbRetry, tdbClose, tdbCancel});
    for (TZoTaskDialogButton b : {tdbOK, tdbYes, tdbNo, tdbRetry, tdbClose, tdbCancel}) {
        ZoSetTaskDialogResponder([b](TZoDialog_CustomTaskForm &F) { F.Button(b)->click(); });
        EXPECT_EQ(ZoShowTaskDialog({}, QStringLiteral("c"), {}, tdiQuestion, all, 0, {}, nullptr), b);
    }
    // Escape and the close box give Cancel even without a Cancel button.
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &F) { QTest::keyClick(&F, Qt::Key_Escape); });
    // tdbNo is the default and there is no Cancel button, yet Escape still yields tdbCancel.
    EXPECT_EQ(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbYes, tdbNo}), tdbNo, {}, nullptr), tdbCancel);
    // Closing the shown form from inside the responder takes the close-box path.
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &F) {
        F.show();
        F.close();
    });
    EXPECT_EQ(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbYes, tdbNo}), 0, {}, nullptr), tdbCancel);
}

TEST_F(TaskDialogTest, ResultValuesMapBackAndUnknownOnesFail)
{
    // Each identifier from tdbOK to tdbCancel goes to its result value and back unchanged.
    for (int id = tdbOK; id <= tdbCancel; ++id)
        EXPECT_EQ(ZoTaskDialogResultButton(ZoTaskDialogButtonResult(id)), id);
    // Result value 3 is taken as Cancel, while 5 raises an assertion; only the first 47 characters
    // of its message are compared.
    EXPECT_EQ(ZoTaskDialogResultButton(3), tdbCancel);
    EXPECT_EQ(TestErrorMessage<EZoAssertionFailed>([] { ZoTaskDialogResultButton(5); }).left(47),
              QStringLiteral("TaskDialog : the button is not a standard one, "));
}

TEST_F(TaskDialogTest, MisuseFailsBeforeAnythingShows)
{
    bool asked = false;
    ZoSetTaskDialogResponder([&](TZoDialog_CustomTaskForm &) { asked = true; });
    // Three misuses: a default (OK) that is not among the buttons, an empty button mask, and a bit
    // outside the standard buttons.
    EXPECT_THROW(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbYes, tdbNo}), tdbOK, {}, nullptr), EZoAssertionFailed);
    EXPECT_THROW(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, 0, 0, {}, nullptr), EZoAssertionFailed);
    EXPECT_THROW(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, 1 << 7, 0, {}, nullptr), EZoAssertionFailed);
    // The responder never ran, so the checks fail before any form is built or shown.
    EXPECT_FALSE(asked);
}

TEST_F(TaskDialogTest, ButtonsFollowIdentifiersAndTheDefaultIsMarked)
{
    // The buttons are given as Cancel, Yes, No, but a mask has no order, so the list follows the
    // identifiers: Yes first, Cancel last, laid out left to right.
    std::unique_ptr<TZoDialog_CustomTaskForm> f(Make({}, QStringLiteral("c"), {}, ZoTaskButtons({tdbCancel, tdbYes, tdbNo})));
    ASSERT_EQ(f->ButtonList().size(), 3u);
    EXPECT_EQ(f->ButtonList()[0], f->Button(tdbYes));
    EXPECT_EQ(f->ButtonList()[2], f->Button(tdbCancel));
    EXPECT_LT(f->Button(tdbYes)->x(), f->Button(tdbNo)->x());
    EXPECT_EQ(f->DefaultPushButton(), f->Button(tdbYes)) << "no default: the first button";

    // With tdbNo as the default it is both the default push button and the focus widget, so Return
    // chooses it.
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &F) {
        EXPECT_EQ(F.DefaultPushButton(), F.Button(tdbNo));
        EXPECT_EQ(F.focusWidget(), F.Button(tdbNo));
        F.show();
        QTest::keyClick(&F, Qt::Key_Return);
    });
    EXPECT_EQ(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbYes, tdbNo}), tdbNo, {}, nullptr), tdbNo);
}

TEST_F(TaskDialogTest, VerificationGoesInAndComesBack)
{
    // Checked goes in true; the responder unchecks the box, and the dialog writes the box's state
    // back into v.
    TZoTaskDialogVerification v{QStringLiteral("Do not ask again"), true};
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &F) {
        EXPECT_EQ(F.windowTitle(), QStringLiteral("Title"));
        EXPECT_TRUE(F.cbVerify->isChecked());
        EXPECT_EQ(F.cbVerify->text(), QStringLiteral("Do not ask again"));
        F.cbVerify->setChecked(false);
        F.Button(tdbOK)->click();
    });
    EXPECT_EQ(ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbOK}), 0, QStringLiteral("Title"), nullptr, &v), tdbOK);
    EXPECT_FALSE(v.Checked);
    // With an empty title the window title falls back to the application's display name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillo"));
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &F) { EXPECT_EQ(F.windowTitle(), QStringLiteral("Quillo")); });
    ZoShowTaskDialog({}, QStringLiteral("c"), {}, 0, ZoTaskButtons({tdbOK}), 0, {}, nullptr);
    ZoTaskDialogTextClear(v);
    EXPECT_TRUE(v.Text.isEmpty());
}

TEST_F(TaskDialogTest, CtrlCCopiesTheShownTexts)
{
    struct Case { QString Instruction, Content, Details; bool Expand; QString Copied; };
    const QString i = QStringLiteral("Удалить?"), c = QStringLiteral("content"), d = QStringLiteral("details");
    // Case four shows the other side of the rule: an empty content between instruction and details
    // leaves a single separator, not two.
    const Case cases[] = {
        {i, c, d, true, i + "\n\n" + c + "\n\n" + d},
        {i, c, d, false, i + "\n\n" + c}, // collapsed details are not shown
        {{}, c, {}, false, "\n\n" + c},   // the separator comes even after an empty part
        {i, {}, d, true, i + "\n\n" + d},
        {{}, {}, d, true, "\n\n" + d},
    };
    for (const Case &k : cases) {
        std::unique_ptr<TZoDialog_CustomTaskForm> f(Make(k.Instruction, k.Content, k.Details));
        f->SetExpanded(k.Expand);
        // The clipboard is cleared before each shortcut, so text from an earlier case cannot make
        // the check pass.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(f.get(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), k.Copied);
        QGuiApplication::clipboard()->clear();
        // Ctrl+Insert must copy exactly what Ctrl+C copies.
        QTest::keyClick(f.get(), Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), k.Copied);
    }
    std::unique_ptr<TZoDialog_CustomTaskForm> f(Make(i, c, {}));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // With Shift added nothing is copied, so the text set just before stays on the clipboard.
    QTest::keyClick(f.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept")) << "Ctrl alone";
}

TEST_F(TaskDialogTest, LayoutFollowsTheTexts)
{
    // Content only: at least 365 wide, the content label at y 16, and neither the expand button
    // nor the verification panel shown.
    std::unique_ptr<TZoDialog_CustomTaskForm> small(Make({}, QStringLiteral("c"), {}));
    EXPECT_GE(small->width(), 365);
    EXPECT_EQ(small->lblContent->y(), 16) << "without an instruction";
    EXPECT_TRUE(small->sbExpand->isHidden());
    EXPECT_TRUE(small->panVerify->isHidden());

    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring uses the primary screen's available area with integer halves; for example, a
    // 1920-wide area and a 400-wide form give x (1920 - 400) / 2 = 760 plus the area's left edge.
    EXPECT_EQ(small->pos(), QPoint((work.width() - small->width()) / 2 + work.left(), (work.height() - small->height()) / 2 + work.top()))
        << "no owner: centred on the screen";

    // The wide case must end up at exactly half the screen's full geometry width, not its
    // available width.
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // Each of the 400 'w' becomes "word ", giving 2000 characters of content.
    std::unique_ptr<TZoDialog_CustomTaskForm> wide(Make(QStringLiteral("i"), QString(400, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("word ")), {}));
    EXPECT_EQ(wide->width(), half);
    EXPECT_GT(wide->lblContent->height(), 2 * wide->LineHeight()) << "wraps";
    EXPECT_EQ(wide->lblInstruction->y(), 10);

    // When details are given, the expand button is shown and the details label stays hidden until
    // that button is clicked.
    std::unique_ptr<TZoDialog_CustomTaskForm> d(Make(QStringLiteral("i"), QStringLiteral("c\nc\nc"), QStringLiteral("one\ntwo\nthree")));
    EXPECT_TRUE(d->lblExpanded->isHidden());
    EXPECT_FALSE(d->sbExpand->isHidden());
    const QString collapsed = d->sbExpand->text();
    const int before = d->height();
    d->sbExpand->click();
    EXPECT_TRUE(d->Expanded());
    EXPECT_FALSE(d->lblExpanded->isHidden());
    // Expanding grows the form by the details label's height plus one line height, and collapsing
    // gives back exactly the earlier height.
    EXPECT_EQ(d->height() - before, d->lblExpanded->height() + d->LineHeight());
    EXPECT_NE(d->sbExpand->text(), collapsed);
    EXPECT_TRUE(d->sbExpand->text().contains(QStringLiteral("&d"))) << "Alt+D toggles";
    d->sbExpand->click();
    EXPECT_FALSE(d->Expanded());
    EXPECT_EQ(d->height(), before);
}

TEST_F(TaskDialogTest, FileFiltersTakeQtsForm)
{
    // Description and pattern alternate between '|' marks; each pair becomes "description
    // (pattern)", and the pairs are joined with ";;".
    EXPECT_EQ(ZoQtFileFilter(QStringLiteral("Quillo journals|*.qlo|All files|*.*")),
              QStringLiteral("Quillo journals (*.qlo);;All files (*.*)"));
    // Semicolons between patterns become spaces, and an empty filter stays empty.
    EXPECT_EQ(ZoQtFileFilter(QStringLiteral("Pictures|*.png;*.gif")), QStringLiteral("Pictures (*.png *.gif)"));
    EXPECT_EQ(ZoQtFileFilter(QString()), QString());
}

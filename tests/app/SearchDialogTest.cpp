// The search dialog and its progress window, driven without a modal loop.
#include "AppTestSupport.h"
#include "Jrn_AppMessages.h"
#include "Jrn_Bridge.h"
#include "USearch.h"
#include "USearchProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class SearchDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the globals below are set, and FormShow later reads those globals.
        TestCleanProgramFiles();
        JrnSearchInfo.Text = QStringLiteral("cat");
        // Text2 holds the history as newline-separated entries, so the combo gets two items with
        // "dog" first.
        JrnSearchInfo.Text2 = QStringLiteral("dog\ncat");
        JrnSearchInfo.Posts = true;
        JrnSearchInfo.Comments = false;
        JrnSearchInfo.Global = false;
        dialog.ScopeText = QStringLiteral("Posts/2024");
        // The member dialog is built with the fixture, before SetUp runs. FormShow is what copies
        // JrnSearchInfo and ScopeText into the widgets, so the values must be set before this
        // call.
        dialog.FormShow();
    }

    // It is not run modally here; the tests call its slots directly and read result() afterwards.
    TFSearch dialog;
};

TEST_F(SearchDialogTest, ShowsTheSettingsAndTheHistory)
{
    // "cat" is the second history item, yet the edit shows the saved Text.
    EXPECT_EQ(dialog.cbText->currentText(), QStringLiteral("cat")); // the text, not the first item
    EXPECT_EQ(dialog.cbText->count(), 2);
    EXPECT_EQ(dialog.cbText->itemText(0), QStringLiteral("dog"));
    // Global false in SetUp maps to the current-scope button, whose label carries ScopeText.
    EXPECT_TRUE(dialog.rbCurrent->isChecked());
    EXPECT_TRUE(dialog.rbCurrent->text().contains(QStringLiteral("Posts/2024")));
    EXPECT_TRUE(dialog.cbPosts->isChecked());
    EXPECT_FALSE(dialog.cbComments->isChecked());
}

TEST_F(SearchDialogTest, FindIsEnabledWithATextAndAPlaceToLook)
{
    // Find needs a non-empty text and at least one of posts or comments. For example, {"x", false,
    // false} and {"", true, true} both leave it disabled.
    struct
    {
        const char *Text;
        bool Posts, Comments, Enabled;
    } cases[] = {{"x", true, false, true},  {"x", false, true, true}, {"x", false, false, false},
                 {"", true, true, false}, {"x", true, true, true}};
    for (const auto &c : cases) {
        // Failures are labelled by text only, so the "x" rows are told apart by their order.
        SCOPED_TRACE(c.Text);
        dialog.cbText->setEditText(QLatin1String(c.Text));
        dialog.cbPosts->setChecked(c.Posts);
        dialog.cbComments->setChecked(c.Comments);
        // No events are processed between the setters and this check, so the button state must
        // follow the widget changes as they happen.
        EXPECT_EQ(dialog.btnFind->isEnabled(), c.Enabled);
    }
}

TEST_F(SearchDialogTest, FindWritesTheSettingsAndTheHistoryOnce)
{
    // The history match ignores case, so no third entry is added, while Text keeps the typed case.
    dialog.cbText->setEditText(QStringLiteral("CAT")); // the same as "cat" for the history
    dialog.rbGlobal->setChecked(true);
    dialog.cbComments->setChecked(true);
    dialog.cbWords->setChecked(true);
    // The slot is called directly, so accept() sets result() without a dialog loop.
    dialog.btnFindClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(JrnSearchInfo.Text, QStringLiteral("CAT"));
    // The existing "cat" keeps its place; it is neither duplicated nor moved.
    EXPECT_EQ(JrnSearchHistory(JrnSearchInfo.Text2), (QStringList{"dog", "cat"}));
    EXPECT_TRUE(JrnSearchInfo.Global);
    EXPECT_TRUE(JrnSearchInfo.Comments);
    EXPECT_TRUE(JrnSearchInfo.WWords);

    // A fresh dialog reads the history the first one wrote, and "bird" is appended at the end.
    TFSearch again;
    again.FormShow();
    again.cbText->setEditText(QStringLiteral("bird"));
    again.btnFindClick();
    EXPECT_EQ(JrnSearchHistory(JrnSearchInfo.Text2), (QStringList{"dog", "cat", "bird"}));
}

TEST_F(SearchDialogTest, ABadExpressionIsReportedAndChangesNothing)
{
    // Records each message the dialog shows in Calls, so the error can be checked without a
    // blocking box.
    TDialogResponder responder;
    // This snapshot proves a rejected expression writes nothing back to the shared settings.
    const TSearchInfo before = JrnSearchInfo;
    dialog.cbText->setEditText(QStringLiteral("(unclosed"));
    dialog.cbRE->setChecked(true);
    // With RE on, "(unclosed" is not a valid expression, so the dialog reports REGEXPRERR and
    // quotes the text.
    dialog.btnFindClick();
    ASSERT_EQ(responder.Calls.size(), 1u);
    EXPECT_EQ(responder.Calls[0].Instruction, ZoLocStr(QStringLiteral("REGEXPRERR")));
    EXPECT_TRUE(responder.Calls[0].Content.contains(QStringLiteral("(unclosed")));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(JrnSearchInfo.Text, before.Text);
    EXPECT_EQ(JrnSearchInfo.Text2, before.Text2);
    // cbRE's state is not copied either, and the history combo keeps its two items.
    EXPECT_FALSE(JrnSearchInfo.Re);
    EXPECT_EQ(dialog.cbText->count(), 2);

    // The same text as plain text is fine.
    dialog.cbRE->setChecked(false);
    // As plain text it is accepted, and Calls staying at 1 shows that no second message appeared.
    dialog.btnFindClick();
    EXPECT_EQ(responder.Calls.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(JrnSearchInfo.Text, QStringLiteral("(unclosed"));
}

TEST_F(SearchDialogTest, HelpExplainsRawText)
{
    TDialogResponder responder;
    dialog.sbHelpRawClick();
    ASSERT_EQ(responder.Calls.size(), 1u);
    EXPECT_EQ(responder.Calls[0].Content, ZoLocStr(QStringLiteral("HELP_SRCHEXPLA")));
}

TEST(SearchProgressTest, ProgressCancelAndDone)
{
    // PageWindow gets this bridge's handle, and the spy counts the searchCancel signals sent
    // through it.
    TJrnBridge page;
    QSignalSpy cancels(&page, &TJrnBridge::searchCancel);

    // The form is created with new and never deleted by the test. The QPointer turns null once the
    // form deletes itself, which is how the test sees it closed.
    QPointer<TFormSearchProgress> form = new TFormSearchProgress;
    form->PageWindow = page.Handle();
    form->show();
    form->SearchProgress(50, 100);
    // 150 is above the old maximum of 100; QProgressBar ignores a value outside its range, so the
    // maximum has to be raised to 200 before the value is set.
    form->SearchProgress(150, 200); // the maximum grows first
    EXPECT_EQ(form->ProgressBar1->maximum(), 200);
    EXPECT_EQ(form->ProgressBar1->value(), 150);
    form->btnStop->click(); // closing before the end asks to cancel
    // The form's deletion is a posted DeferredDelete event, so it is flushed here without an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(cancels.count(), 1);

    form = new TFormSearchProgress;
    form->PageWindow = page.Handle();
    form->show();
    // The count stays at 1 because finishing emits no searchCancel.
    form->SearchDone(); // the end closes it without a cancel request
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(cancels.count(), 1);
}

} // namespace

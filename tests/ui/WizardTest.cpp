// The page wizard: navigation, caption, buttons and its assertions.
#include "TestSupport.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"
#include "ZoWizard.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

// One recorded PageLeaving call, with the direction kept as an int; the defaulted == lets whole
// sequences be compared with EXPECT_EQ.
struct TLeaving
{
    QWidget *Page;
    int Direction;
    bool operator==(const TLeaving &) const = default;
};

//! A wizard of Count pages whose page information the test sets.
class TTestWizard final : public TZoWizardTemplate
{
public:
    // With FirstIndex -1, GetFirstPage leaves Page untouched and the wizard picks for itself;
    // NextBackAndFinishWalkThePages expects Pages[0]. Pages are made children of panMain and added
    // to it, which ShowPage requires.
    explicit TTestWizard(int Count, int FirstIndex = -1) : m_firstIndex(FirstIndex)
    {
        setWindowTitle(QStringLiteral("Restore"));
        for (int i = 0; i < Count; ++i)
            Pages.push_back(new QLabel(QStringLiteral("Page %1").arg(i), panMain));
        for (QWidget *page : Pages)
            panMain->addWidget(page);
    }

    // Step, StepCount and PageHelp are handed back through GetPageInfo. Left records every leave.
    // FailLeaving makes PageLeaving throw after recording.
    std::vector<QWidget *> Pages;
    std::vector<TLeaving> Left;
    int Step = 0, StepCount = 0, PageHelp = 0;
    bool FailLeaving = false;

protected:
    void GetFirstPage(QWidget *&Page) override
    {
        if (m_firstIndex >= 0)
            Page = Pages[size_t(m_firstIndex)];
    }
    // With PageHelp 0 the help context is left alone, and the first test expects btnHelp to stay
    // hidden in that case.
    void GetPageInfo(QWidget *, QWidget *&, QWidget *&, int &HelpContext, int &S, int &Count) override
    {
        S = Step;
        Count = StepCount;
        if (PageHelp)
            HelpContext = PageHelp;
    }
    // The leave is recorded before the possible throw, so a refused leave still shows in Left; the
    // base class runs only if the page lets go.
    void PageLeaving(QWidget *Page, TDirection Direction) override
    {
        Left.push_back({Page, Direction});
        if (FailLeaving)
            throw EZoAssertionFailed(QStringLiteral("page not done"));
        TZoWizardTemplate::PageLeaving(Page, Direction);
    }

private:
    int m_firstIndex;
};

} // namespace

TEST(WizardTest, NextBackAndFinishWalkThePages)
{
    TTestWizard wizard(3);
    wizard.show();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[0]);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Restore"));
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("&Next >"));
    EXPECT_EQ(wizard.btnPrev->text(), QStringLiteral("< &Back"));
    EXPECT_TRUE(wizard.btnPrev->isHidden());
    EXPECT_FALSE(wizard.btnNext->isHidden());
    EXPECT_TRUE(wizard.btnFinish->isHidden());
    EXPECT_TRUE(wizard.btnHelp->isHidden());

    // These values are read when the next page is shown, so the caption changes only after the
    // click.
    wizard.Step = 2;
    wizard.StepCount = 5;
    wizard.btnNext->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[1]);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Restore (Step 2 of 5)"));
    EXPECT_FALSE(wizard.btnPrev->isHidden());

    wizard.btnNext->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[2]);
    EXPECT_TRUE(wizard.btnNext->isHidden()); // Finish takes Next's place
    EXPECT_FALSE(wizard.btnFinish->isHidden());
    EXPECT_TRUE(wizard.btnFinish->isDefault());

    wizard.btnPrev->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[1]);
    wizard.btnNext->click();
    wizard.btnFinish->click();
    EXPECT_EQ(wizard.result(), TZoWizardTemplate::mrOk);
    // Direction 1 is Next, 0 is Back and 2 is Finish. Back records Pages[2] with 0, and Finish
    // also records leaving the last page.
    const std::vector<TLeaving> expected = {
        {wizard.Pages[0], 1}, {wizard.Pages[1], 1}, {wizard.Pages[2], 0}, {wizard.Pages[1], 1}, {wizard.Pages[2], 2}};
    EXPECT_EQ(wizard.Left, expected);
}

TEST(WizardTest, CancelHelpAndAFailingPage)
{
    TTestWizard wizard(2);
    wizard.PageHelp = 7;
    int helpAsked = 0;
    QObject::connect(&wizard, &TZoWizardTemplate::HelpRequested, &wizard, [&](int Context) { helpAsked = Context; });
    wizard.show();
    EXPECT_FALSE(wizard.btnHelp->isHidden());
    wizard.btnHelp->click();
    EXPECT_EQ(helpAsked, 7);

    // A page that refuses to be left keeps the wizard where it is.
    QStringList reported;
    // The new handler's return value is the handler it replaces, which is put back once the report
    // is seen.
    const TZoUiExceptionHandler previous = ZoSetUiExceptionHandler([&](std::exception_ptr E) {
        try {
            std::rethrow_exception(E);
        } catch (const EZoAssertionFailed &e) {
            reported.append(e.Message());
        }
    });
    wizard.FailLeaving = true;
    wizard.btnNext->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[0]);
    // The wait allows for the report to arrive later, through the event loop, rather than inside
    // click.
    EXPECT_TRUE(SpinUntil([&] { return !reported.isEmpty(); }));
    ZoSetUiExceptionHandler(previous);

    wizard.btnCancel->click();
    EXPECT_EQ(wizard.result(), TZoWizardTemplate::mrCancel);
}

TEST(WizardTest, FirstPageRenumbersThePagesCyclically)
{
    // Tags count cyclically from the first page: tag = (index − 2 + 4) % 4, so Pages[0] gets
    // (0−2+4)%4 = 2. Next then walks by tag through Pages[3], Pages[0] and Pages[1], and the last
    // tag shows Finish.
    TTestWizard wizard(4, 2);
    wizard.show();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[2]);
    const int expectedTags[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wizard.PageTag(wizard.Pages[size_t(i)]), expectedTags[i]);
        EXPECT_EQ(wizard.PageByTag(expectedTags[i]), wizard.Pages[size_t(i)]);
    }
    EXPECT_TRUE(wizard.btnPrev->isHidden());
    wizard.btnNext->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[3]);
    wizard.btnNext->click();
    wizard.btnNext->click();
    EXPECT_EQ(wizard.CurrentPage, wizard.Pages[1]);
    EXPECT_FALSE(wizard.btnFinish->isHidden());
    // Four pages have tags 0 to 3, so 4 is out of range.
    EXPECT_THROW(wizard.PageByTag(4), EZoAssertionFailed);
}

TEST(WizardTest, PagesAreRequired)
{
    // A wizard with no pages is refused before the page itself is checked, and a page not parented
    // to panMain is refused by name.
    TTestWizard empty(0);
    EXPECT_NE(TestErrorMessage<EZoAssertionFailed>([&] {
                  empty.ShowPage(nullptr);
              }).indexOf(QStringLiteral("Set at least one page")),
              -1);
    TTestWizard wizard(1);
    QLabel stray;
    EXPECT_NE(TestErrorMessage<EZoAssertionFailed>([&] {
                  wizard.ShowPage(&stray);
              }).indexOf(QStringLiteral("Bad page parent (must be panMain)")),
              -1);
}

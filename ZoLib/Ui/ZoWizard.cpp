/*
 * Builds a dialog with a caption strip, a stacked page area and a button row, and walks its pages
 * in panMain order counted from a first page. Every show of the dialog runs Prepare, which sets
 * the button texts, picks the first page and shows it. ShowPage computes the neighbours from page
 * tags, lets GetPageInfo change them, and sets the title, the focus and the visible buttons.
 * Button actions run through ZoUiGuard. Finish ends with mrOk through PageLeaving and Cancel ends
 * with mrCancel. Run goes through a replaceable runner and falls back to exec().
 */
#include "ZoWizard.h"

#include "ZoRes.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame *Bevel(QWidget *Parent)
{
    auto *line = new QFrame(Parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    return line;
}

QPushButton *Button(QWidget *Parent, const char *Name)
{
    auto *button = new QPushButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setFixedSize(82, 28);
    // With auto-default off, moving the focus onto a button doesn't make it the default; ShowPage
    // sets the default itself.
    button->setAutoDefault(false);
    return button;
}

//! Gives the focus to the first control of Page that takes it by Tab.
void FocusPage(QWidget *Page)
{
    // The walk follows the focus chain from Page and stops when the chain leaves Page's subtree or
    // wraps back to Page.
    for (QWidget *w = Page->nextInFocusChain(); w && w != Page && Page->isAncestorOf(w); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    // When no child takes Tab focus, Page itself gets the focus.
    Page->setFocus(Qt::OtherFocusReason);
}

TZoWizardTemplate::TRunner &CurrentRunner() // UI thread only
{
    static TZoWizardTemplate::TRunner runner;
    return runner;
}

} // namespace

TZoWizardTemplate::TRunner TZoWizardTemplate::SetRunner(TRunner Runner)
{
    // The swap puts the new runner in place and hands back the old one, so a test can restore it
    // afterwards.
    std::swap(CurrentRunner(), Runner);
    return Runner;
}

int TZoWizardTemplate::Run(TZoWizardTemplate &Wizard)
{
    // An empty std::function tests false, so with no runner set the wizard runs its own modal
    // loop.
    return CurrentRunner() ? CurrentRunner()(Wizard) : Wizard.exec();
}

TZoWizardTemplate::TZoWizardTemplate(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ZoWizardTemplate"));
    resize(494, 394);

    panCaption = new QWidget(this);
    panCaption->setObjectName(QStringLiteral("panCaption"));
    panCaption->setFixedHeight(54);
    panCaption->setBackgroundRole(QPalette::Base);
    panCaption->setAutoFillBackground(true);
    auto *captionLayout = new QHBoxLayout(panCaption);
    captionLayout->setContentsMargins(16, 0, 0, 0); // panCaptionPad
    lblCaption = new QLabel(panCaption);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    captionLayout->addWidget(lblCaption);

    pvPC = Bevel(this);
    panMain = new QStackedWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    panMain->setContentsMargins(14, 8, 14, 8);
    bvBottom = Bevel(this);

    auto *panButton = new QWidget(this);
    panButton->setObjectName(QStringLiteral("panButton"));
    panButton->setFixedHeight(44);
    btnHelp = Button(panButton, "btnHelp");
    btnPrev = Button(panButton, "btnPrev");
    btnNext = Button(panButton, "btnNext");
    btnFinish = Button(panButton, "btnFinish");
    btnCancel = Button(panButton, "btnCancel");
    auto *buttons = new QHBoxLayout(panButton);
    buttons->setContentsMargins(9, 8, 9, 8);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext); // Next and Finish share one place
    buttons->addWidget(btnFinish);
    buttons->addSpacing(8);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panCaption);
    layout->addWidget(pvPC);
    layout->addWidget(panMain, 1);
    layout->addSpacing(2);
    layout->addWidget(bvBottom);
    layout->addWidget(panButton);

    // PageLeaving runs before ShowPage, so if it raises, ZoUiGuard reports it and the current page
    // stays.
    connect(btnNext, &QPushButton::clicked, this, [this] {
        ButtonClick([this] {
            PageLeaving(CurrentPage, wdNext);
            ShowPage(NextPage);
        });
    });
    connect(btnPrev, &QPushButton::clicked, this, [this] {
        ButtonClick([this] {
            PageLeaving(CurrentPage, wdBack);
            ShowPage(PrevPage);
        });
    });
    // Finish only calls PageLeaving. The base class ends the dialog; an override that doesn't call
    // the base keeps it open.
    connect(btnFinish, &QPushButton::clicked, this,
            [this] { ButtonClick([this] { PageLeaving(CurrentPage, wdFinish); }); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { Q_EMIT HelpRequested(HelpContext); });
    // reject is overridden to give mrCancel, so Escape and closing the window give the same result
    // as Cancel.
    connect(btnCancel, &QPushButton::clicked, this, &TZoWizardTemplate::reject);
}

void TZoWizardTemplate::ButtonClick(const std::function<void()> &Action)
{
    ZoUiGuard(Action);
}

void TZoWizardTemplate::GetFirstPage(QWidget *&) {}

void TZoWizardTemplate::GetPageInfo(QWidget *, QWidget *&, QWidget *&, int &, int &, int &) {}

void TZoWizardTemplate::PageLeaving(QWidget *, TDirection Direction)
{
    if (Direction == wdFinish)
        done(mrOk);
}

void TZoWizardTemplate::reject()
{
    done(mrCancel);
}

void TZoWizardTemplate::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Prepare runs on every show and restarts from the first page each time.
    ZoUiGuard([this] { Prepare(); });
}

void TZoWizardTemplate::Prepare()
{
    btnPrev->setText(QStringLiteral("< ") + ZoLibStr(12009));
    btnNext->setText(ZoLibStr(12010) + QStringLiteral(" >"));
    btnCancel->setText(ZoLibStr(12005));
    btnFinish->setText(ZoLibStr(12011));
    btnHelp->setText(ZoLibStr(12012));

    FirstPage = nullptr;
    GetFirstPage(FirstPage);
    // When GetFirstPage names no page, the first widget on panMain is used.
    if (!FirstPage && panMain->count() > 0)
        FirstPage = panMain->widget(0);
    // A FirstPage that isn't on panMain gives index -1, which is clamped to 0; ShowPage then fails
    // its assertion on that page.
    m_firstIndex = FirstPage ? std::max(panMain->indexOf(FirstPage), 0) : 0;

    // The plain window title is kept as the base for the step suffix that ShowPage adds.
    Title = windowTitle();
    QFont bold = font();
    bold.setBold(true);
    lblCaption->setFont(bold);
    // Cleared so that ShowPage's early return for the same page can't skip showing the first page.
    CurrentPage = nullptr;
    ShowPage(FirstPage);
}

int TZoWizardTemplate::PageTag(const QWidget *Page) const
{
    const int n = panMain->count();
    const int index = Page ? panMain->indexOf(const_cast<QWidget *>(Page)) : -1;
    // For example, with 4 pages and the first at index 2: index 2 gives tag 0, 3 gives 1, 0 gives
    // 2 and 1 gives 3.
    return index < 0 ? -1 : (index - m_firstIndex + n) % n;
}

QWidget *TZoWizardTemplate::PageByTag(int Tag) const
{
    const int n = panMain->count();
    ZoAssertValue(Tag >= 0 && Tag < n,
                  QStringLiteral("No wizard page has the tag {1F7A3C59-0B84-4E2D-A6C1-58E9D0B2F713}"), Tag);
    // This is the inverse of PageTag: with 4 pages and the first at index 2, tag 3 gives (3 + 2) %
    // 4 = index 1.
    return panMain->widget((Tag + m_firstIndex) % n);
}

void TZoWizardTemplate::ShowPage(QWidget *Page)
{
    if (!Page)
        ZoAssertFail(QStringLiteral("Set at least one page {8D2E6B40-73C5-4A19-9F0E-C4B1A7E3D265}"));
    if (panMain->indexOf(Page) < 0)
        ZoAssertFail(QStringLiteral("Bad page parent (must be ") + panMain->objectName() +
                     QStringLiteral(") {E3B90A6C-5D21-47F8-8C4A-0F6D92B1E5A7}"));
    if (Page == CurrentPage)
        return;

    int helpContext = HelpContext, step = 0, stepCount = 0;
    lblCaption->clear();
    const int tag = PageTag(Page);
    // The first page has no previous page; any other page gets the one tagged one lower.
    PrevPage = Page == FirstPage ? nullptr : PageByTag(tag - 1);
    // The page with the last tag, n - 1, gets no next page, so Finish shows instead of Next.
    NextPage = tag < panMain->count() - 1 ? PageByTag(tag + 1) : nullptr;
    // The buttons are re-enabled on every page change, before GetPageInfo runs, so GetPageInfo can
    // still disable them.
    EnableButtons(true);
    GetPageInfo(Page, PrevPage, NextPage, helpContext, step, stepCount);

    // A step suffix appears only when both Step and StepCount are nonzero; for example, step 2 of
    // 5 appends the formatted step text in parentheses to Title.
    setWindowTitle(step == 0 || stepCount == 0
                       ? Title
                       : Title + QStringLiteral(" (") + ZoLibStrFmt(12008, {step, stepCount}) + QLatin1Char(')'));
    panMain->setCurrentWidget(Page);
    FocusPage(Page);
    CurrentPage = Page;

    btnPrev->setVisible(PrevPage != nullptr);
    btnNext->setVisible(NextPage != nullptr);
    btnFinish->setVisible(NextPage == nullptr);
    btnHelp->setVisible(helpContext > 0);
    // A help context of 0 or below hides Help and is stored as 0.
    HelpContext = helpContext > 0 ? helpContext : 0;
    (NextPage ? btnNext : btnFinish)->setDefault(true);
}

void TZoWizardTemplate::SetPageTitle(const QString &Text)
{
    lblCaption->setText(Text);
}

void TZoWizardTemplate::EnableButtons(bool Value)
{
    // Help is not in the list, so it stays as it is.
    for (QPushButton *button : {btnNext, btnFinish, btnPrev, btnCancel})
        button->setEnabled(Value);
}

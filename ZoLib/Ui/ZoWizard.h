#pragma once
// A page-by-page wizard. A descendant puts its pages on panMain and may
// choose the first page, describe each page (neighbours, help context, step
// numbers) and react when a page is left. Pages are numbered by their place
// on panMain counted from the first page, so Back and Next follow that order.

#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

class TZoWizardTemplate : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoWizardTemplate)

public:
    //! Directions of PageLeaving.
    enum TDirection { wdBack = 0, wdNext = 1, wdFinish = 2 };
    //! Results of the dialog.
    enum TResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TZoWizardTemplate(QWidget *Parent = nullptr);

    //! Shows a wizard of class T modally and returns its result.
    template <class T> static int Execute(QWidget *Parent = nullptr)
    {
        T wizard(Parent);
        return Run(wizard);
    }

    //! Runs a wizard modally and returns its result; tests put their own in
    //! place, so that none of them waits in a modal loop.
    using TRunner = std::function<int(TZoWizardTemplate &Wizard)>;
    //! Replaces the runner, returning the previous one; empty = exec().
    static TRunner SetRunner(TRunner Runner);
    //! Runs Wizard through the current runner.
    static int Run(TZoWizardTemplate &Wizard);

    //! Makes Page current: neighbours, caption, buttons. No page or a page
    //! that is not on panMain fails an assertion.
    void ShowPage(QWidget *Page);
    void SetPageTitle(const QString &Text);
    //! Enables or disables Next, Finish, Back and Cancel.
    void EnableButtons(bool Value);
    //! The page numbered Tag; none fails an assertion.
    QWidget *PageByTag(int Tag) const;
    //! Page's number counted from the first page; -1 when it is none.
    int PageTag(const QWidget *Page) const;

    //! The help context of the form, shown by Help when it is above 0.
    int HelpContext = 0;

    QWidget *FirstPage = nullptr;   //!< Not owned.
    QWidget *CurrentPage = nullptr; //!< Not owned.
    QWidget *NextPage = nullptr;    //!< Not owned.
    QWidget *PrevPage = nullptr;    //!< Not owned.
    QString Title;                  //!< the window caption when shown

    QWidget *panCaption;
    QLabel *lblCaption;
    QFrame *pvPC;
    QStackedWidget *panMain; //!< the pages
    QFrame *bvBottom;
    QPushButton *btnHelp;
    QPushButton *btnPrev;
    QPushButton *btnNext;
    QPushButton *btnFinish;
    QPushButton *btnCancel;

Q_SIGNALS:
    //! Help was asked for with the current help context.
    void HelpRequested(int HelpContext);

protected:
    //! May name the first page (the first on panMain otherwise).
    virtual void GetFirstPage(QWidget *&Page);
    //! Called each time Page is shown, with its computed neighbours, the
    //! form's help context and step numbers 0 and 0, which it may change.
    virtual void GetPageInfo(QWidget *Page, QWidget *&Prev, QWidget *&Next, int &PageHelpContext, int &Step,
                             int &StepCount);
    //! Called when Page is left; the base ends the wizard with mrOk on Finish.
    virtual void PageLeaving(QWidget *Page, TDirection Direction);

    void showEvent(QShowEvent *Event) override;
    void reject() override;

private:
    void Prepare();
    //! Runs a button's Action; what it raises is reported.
    void ButtonClick(const std::function<void()> &Action);

    int m_firstIndex = 0;
};

#pragma once
// The program's message box: a task dialog with a main instruction, content,
// expandable details, an optional check box, an icon and a row of standard
// buttons. It is always this dialog of our own, never a system service.
//
// Tests answer it through a responder instead of the modal loop.

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

//! Button identifiers; a button set has bit n for identifier n.
enum TZoTaskDialogButton { tdbNone = 0, tdbOK = 1, tdbYes = 2, tdbNo = 3, tdbRetry = 4, tdbClose = 5, tdbCancel = 6 };

//! The set of the given buttons.
constexpr int ZoTaskButtons(std::initializer_list<TZoTaskDialogButton> Buttons)
{
    int set = 0;
    for (TZoTaskDialogButton b : Buttons)
        set |= 1 << b;
    return set;
}

enum TZoTaskDialogIcon { tdiNone = 0, tdiInformation = 1, tdiWarning = 2, tdiQuestion = 3, tdiError = 4 };

//! The check box of a dialog: its caption, and its state in and out.
struct TZoTaskDialogVerification
{
    QString Text;
    bool Checked = false;
};

//! Empties the caption and clears the state.
void ZoTaskDialogTextClear(TZoTaskDialogVerification &Verification);

//! One dialog's parameters.
struct TZoTaskDialog
{
    QString Instruction, Content, ExpandedText;
    int Icon = tdiNone;
    int Buttons = 0;       //!< a set of TZoTaskDialogButton
    int DefaultButton = 0; //!< as the dialog's result value; 0 = the first button
    QString Caption;
    bool VerificationChecked = false;
    QString VerificationText;
    QWidget *OwnerWnd = nullptr;
};

//! The dialog's result value of a button identifier (OK 1, Yes 6, No 7,
//! Retry 4, Close 8, Cancel 2).
int ZoTaskDialogButtonResult(int Button);
//! The button identifier of a result value (3 also gives Cancel); anything
//! else fails with "TaskDialog : the button is not a standard one, " + value.
int ZoTaskDialogResultButton(int Result);

//! The dialog window.
class TZoDialog_CustomTaskForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoDialog_CustomTaskForm)

public:
    //! Builds the dialog; fails when the button set is empty, holds an
    //! identifier above 6 or lacks the default button.
    explicit TZoDialog_CustomTaskForm(const TZoTaskDialog &Params);

    //! The result value of the pressed button; Cancel (2) until one is.
    int ResultId() const { return m_resultId; }
    bool VerificationChecked() const;
    bool Expanded() const { return m_expanded; }
    void SetExpanded(bool Value);

    //! The buttons in identifier order.
    const std::vector<QPushButton *> &ButtonList() const { return m_buttonList; }
    //! The button of an identifier, or null.
    QPushButton *Button(TZoTaskDialogButton Id) const;
    QPushButton *DefaultPushButton() const;
    //! The text Ctrl+C copies.
    QString CopyText() const;
    //! Line height of the dialog's font (height of "Wg").
    int LineHeight() const { return m_lineHeight; }

    QLabel *lblInstruction = nullptr;
    QLabel *lblContent = nullptr;
    QLabel *lblExpanded = nullptr;
    QLabel *imgIcon = nullptr;
    QToolButton *sbExpand = nullptr;
    QCheckBox *cbVerify = nullptr;
    QWidget *panMain = nullptr;
    QWidget *panButtons = nullptr;
    QWidget *panVerify = nullptr;

protected:
    void keyPressEvent(QKeyEvent *Event) override;

public:
    void reject() override;

private:
    void LayoutButtons();
    void LayoutTexts();
    void UpdateExpandButton();
    //! Sets a label's text, font and place in Rect; returns its height.
    int PlaceLabel(QLabel *Label, const QString &Text, const QFont &Font, int Top, const QRect &Rect);

    QString m_instruction, m_content, m_details, m_verificationText;
    QFont m_instructionFont;
    int m_lineHeight = 0;
    bool m_expanded = false;
    bool m_hasIcon = false;
    int m_resultId = 2;
    int m_expandAreaWidth = 0;
    int m_buttonsWidth = 0;
    QWidget *m_panButtons2 = nullptr;
    QFrame *m_bevel = nullptr;
    std::vector<QPushButton *> m_buttonList; // Owned by the dialog.
};

//! Answers a dialog in place of the user (tests): it presses a button, a
//! key, or sets the check box; the dialog is never run modally then.
using TZoTaskDialogResponder = std::function<void(TZoDialog_CustomTaskForm &)>;
//! Installs Responder, returning the previous one; empty = ask the user.
TZoTaskDialogResponder ZoSetTaskDialogResponder(TZoTaskDialogResponder Responder);

//! Shows a task dialog and returns the identifier of the pressed button
//! (Cancel for Escape and the close box). An empty Caption is the
//! application's name. DefaultButton must be 0 or in Buttons.
int ZoShowTaskDialog(const QString &Instruction, const QString &Content, const QString &ExpandedText, int Icon,
                     int Buttons, int DefaultButton, const QString &Caption, QWidget *OwnerWnd,
                     TZoTaskDialogVerification *Verification = nullptr);

//! A file name chosen to open, empty when cancelled. Filter is a list of
//! "description|*.ext" pairs as the program writes them.
QString ZoOpenFileDialog(QWidget *Parent, const QString &Title, const QString &Filter, const QString &Folder = {});
//! Such a filter in Qt's form ("description (*.ext);;...").
QString ZoQtFileFilter(const QString &Filter);

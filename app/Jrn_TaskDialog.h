#pragma once
// The program's message box: an instruction, a content text, optional
// details, an icon and a row of standard buttons. Every question and message
// of the program goes through JrnShowTaskDialog, so a test answers them all
// through a responder instead of a modal window.

#include <QString>
#include <functional>

class QWidget;

enum TJrnTaskButton { tdbNone = 0, tdbOK = 1, tdbYes = 2, tdbNo = 3, tdbRetry = 4, tdbClose = 5, tdbCancel = 6 };
enum TJrnTaskIcon { tdiNone = 0, tdiInformation = 1, tdiWarning = 2, tdiQuestion = 3, tdiError = 4 };

//! A set of TJrnTaskButton (bit n for button n).
constexpr int JrnButtons(std::initializer_list<TJrnTaskButton> Buttons)
{
    int set = 0;
    for (TJrnTaskButton b : Buttons)
        set |= 1 << b;
    return set;
}

//! One dialog as the caller asked for it.
struct TJrnTaskDialogCall
{
    QString Instruction;
    QString Content;
    QString ExpandedText;
    TJrnTaskIcon Icon = tdiNone;
    int Buttons = 0; //!< JrnButtons set
    TJrnTaskButton DefaultButton = tdbNone;
    QString Caption;
};

//! Answers a dialog in place of the user: the button pressed (tdbNone for a
//! window closed without a button, which callers take as Cancel).
using TJrnTaskResponder = std::function<TJrnTaskButton(const TJrnTaskDialogCall &)>;

//! Installs a responder (tests); an empty one brings the real dialog back.
//! Returns the previous one.
TJrnTaskResponder JrnSetTaskResponder(TJrnTaskResponder Responder);

//! Shows the dialog modally over Owner (or the active window) and returns the
//! button pressed.
TJrnTaskButton JrnShowTaskDialog(const TJrnTaskDialogCall &Call, QWidget *Owner = nullptr);

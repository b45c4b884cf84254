#pragma once
// The program's questions and messages, as one record handed to the
// library's task dialog (tests answer it through the dialog's responder).

#include "ZoDialogs.h"

#include <QString>

class QWidget;

//! One dialog as the caller asks for it.
struct TJrnTaskDialogCall
{
    QString Instruction;
    QString Content;
    QString ExpandedText;
    int Icon = tdiNone;
    int Buttons = 0;       //!< ZoTaskButtons set
    int DefaultButton = 0; //!< a button of the set; 0 = the first
    QString Caption;
};

//! Shows the dialog modally over Owner and returns the button pressed.
int JrnShowTaskDialog(const TJrnTaskDialogCall &Call, QWidget *Owner = nullptr);
//! Tells the user that a journal whose file failed to load cannot be
//! synchronised (saving it would overwrite what could not be read).
void JrnShowJournalLoadFailed(QWidget *Owner);

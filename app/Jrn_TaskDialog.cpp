/*
 * Passes the caller's dialog record, field by field, to the library's task dialog and builds the
 * load-failure message from a localized string.
 */
#include "Jrn_TaskDialog.h"

#include "ZoLocalization.h"

int JrnShowTaskDialog(const TJrnTaskDialogCall &Call, QWidget *Owner)
{
    return ZoShowTaskDialog(Call.Instruction, Call.Content, Call.ExpandedText, Call.Icon, Call.Buttons,
                            Call.DefaultButton, Call.Caption, Owner);
}

void JrnShowJournalLoadFailed(QWidget *Owner)
{
    TJrnTaskDialogCall call;
    call.Content = ZoLocStr(QStringLiteral("NOSAVENOWORK"));
    call.Icon = tdiError;
    call.Buttons = ZoTaskButtons({tdbOK});
    JrnShowTaskDialog(call, Owner);
}

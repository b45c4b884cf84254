#include "Jrn_TaskDialog.h"

int JrnShowTaskDialog(const TJrnTaskDialogCall &Call, QWidget *Owner)
{
    return ZoShowTaskDialog(Call.Instruction, Call.Content, Call.ExpandedText, Call.Icon, Call.Buttons,
                            Call.DefaultButton, Call.Caption, Owner);
}

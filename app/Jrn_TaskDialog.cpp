#include "Jrn_TaskDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

TJrnTaskResponder &Responder()
{
    static TJrnTaskResponder responder;
    return responder;
}

QMessageBox::StandardButton QtButton(TJrnTaskButton Button)
{
    switch (Button) {
    case tdbOK: return QMessageBox::Ok;
    case tdbYes: return QMessageBox::Yes;
    case tdbNo: return QMessageBox::No;
    case tdbRetry: return QMessageBox::Retry;
    case tdbClose: return QMessageBox::Close;
    case tdbCancel: return QMessageBox::Cancel;
    case tdbNone: break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon QtIcon(TJrnTaskIcon Icon)
{
    switch (Icon) {
    case tdiInformation: return QMessageBox::Information;
    case tdiWarning: return QMessageBox::Warning;
    case tdiQuestion: return QMessageBox::Question;
    case tdiError: return QMessageBox::Critical;
    case tdiNone: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TJrnTaskResponder JrnSetTaskResponder(TJrnTaskResponder Responder_)
{
    return std::exchange(Responder(), std::move(Responder_));
}

TJrnTaskButton JrnShowTaskDialog(const TJrnTaskDialogCall &Call, QWidget *Owner)
{
    if (Responder())
        return Responder()(Call);
    QMessageBox box(Owner ? Owner : QApplication::activeWindow());
    box.setWindowTitle(Call.Caption.isEmpty() ? QApplication::applicationName() : Call.Caption);
    box.setIcon(QtIcon(Call.Icon));
    if (Call.Instruction.isEmpty()) {
        box.setText(Call.Content);
    } else {
        box.setText(QStringLiteral("<b>") + Call.Instruction.toHtmlEscaped() + QStringLiteral("</b>"));
        box.setInformativeText(Call.Content);
    }
    box.setDetailedText(Call.ExpandedText);
    QMessageBox::StandardButtons buttons;
    for (int b = tdbOK; b <= tdbCancel; ++b)
        if (Call.Buttons & (1 << b))
            buttons |= QtButton(TJrnTaskButton(b));
    box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
    if (Call.DefaultButton != tdbNone)
        box.setDefaultButton(QtButton(Call.DefaultButton));
    const int pressed = box.exec();
    for (int b = tdbOK; b <= tdbCancel; ++b)
        if (pressed == QtButton(TJrnTaskButton(b)))
            return TJrnTaskButton(b);
    return tdbNone;
}

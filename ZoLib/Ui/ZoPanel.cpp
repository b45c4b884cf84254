/*
 * A QFrame that fills its own background and switches between the style's panel frame and a
 * one-pixel plain box.
 */
#include "ZoPanel.h"

TZoPanel::TZoPanel(QWidget *Parent) : QFrame(Parent)
{
    setAutoFillBackground(true);
    SetUseModernBorder(true);
}

void TZoPanel::SetUseModernBorder(bool Value)
{
    m_useModernBorder = Value;
    if (Value) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    update();
}

#pragma once
// Colours as the interface library's tables give them: 0x00BBGGRR values, or
// a system colour (0x80000000 | index) that follows the running palette.
#include <QColor>
#include <QPalette>

using TZoColor = quint32;

//! "No colour": the control's own choice applies.
inline constexpr TZoColor clNone = 0x1FFFFFFF;
//! "Default colour" of a control.
inline constexpr TZoColor clDefault = 0x20000000;

//! System colour indexes used by the library's tables.
enum TZoSysColor : TZoColor {
    clScrollBar = 0x80000000 | 0,
    clActiveCaption = 0x80000000 | 2,
    clInactiveCaption = 0x80000000 | 3,
    clMenu = 0x80000000 | 4,
    clWindow = 0x80000000 | 5,
    clWindowFrame = 0x80000000 | 6,
    clMenuText = 0x80000000 | 7,
    clWindowText = 0x80000000 | 8,
    clCaptionText = 0x80000000 | 9,
    clAppWorkSpace = 0x80000000 | 12,
    clHighlight = 0x80000000 | 13,
    clHighlightText = 0x80000000 | 14,
    clBtnFace = 0x80000000 | 15,
    clBtnShadow = 0x80000000 | 16,
    clGrayText = 0x80000000 | 17,
    clBtnText = 0x80000000 | 18,
    clInactiveCaptionText = 0x80000000 | 19,
    clBtnHighlight = 0x80000000 | 20,
    cl3DDkShadow = 0x80000000 | 21,
    cl3DLight = 0x80000000 | 22,
    clInfoText = 0x80000000 | 23,
    clInfoBk = 0x80000000 | 24,
    clHotLight = 0x80000000 | 26,
};

//! The colour for Color: a literal 0x00BBGGRR, or a system colour read from
//! Palette (the application's palette by default). clNone and clDefault give
//! an invalid QColor.
QColor ZoColor(TZoColor Color, const QPalette *Palette = nullptr);

//! Color as a literal 0x00BBGGRR value.
TZoColor ZoColorToRGB(TZoColor Color, const QPalette *Palette = nullptr);

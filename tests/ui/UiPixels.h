#pragma once
// Reading rendered widgets in the window tests: pixels of a grab, and colours
// in the failure output.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QColor &c, std::ostream *os)
{
    *os << c.name().toStdString();
}
QT_END_NAMESPACE

//! Widget as rendered now, one image pixel per widget pixel.
inline QImage GrabImage(QWidget &Widget)
{
    QImage image = Widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

inline QColor PixelAt(const QImage &Image, const QPoint &Pos)
{
    return QColor(Image.pixel(Pos));
}

//! How many pixels of Rect in Image have exactly Color.
inline int CountPixels(const QImage &Image, const QRect &Rect, const QColor &Color)
{
    int n = 0;
    for (int y = Rect.top(); y <= Rect.bottom(); ++y)
        for (int x = Rect.left(); x <= Rect.right(); ++x)
            n += QColor(Image.pixel(x, y)).rgb() == Color.rgb();
    return n;
}

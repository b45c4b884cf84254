/*
 * Holds the shared toolbar palette, plus the integer hue-luminance-saturation conversion used to
 * darken a colour. SetScheme fills the colour fields for scheme 1 from fixed values and system
 * colours, darkening two of them when the face and menu colours match. Painting code reads them
 * through FillColor, FrameColor and FrameAndFill on the single instance.
 */
#include "ZoTBColorMap.h"

#include "ZoUtils.h"

#include <QPainter>
#include <algorithm>

namespace {

// The integer hue-luminance-saturation model the palette was designed in:
// every channel on a 0..240 scale, rounded the way the desktop's own
// conversion rounds, so the darkened strip has exactly the designed value.
constexpr int HlsMax = 240;
constexpr int RgbMax = 255;
// Greys get hue 160; HlsToRgb never reads the hue when saturation is 0.
constexpr int HueUndefined = HlsMax * 2 / 3;

struct THls
{
    int Hue = 0, Luma = 0, Saturation = 0;
};

THls RgbToHls(int R, int G, int B)
{
    const int cMax = std::max({R, G, B});
    const int cMin = std::min({R, G, B});
    THls hls;
    // Each division adds half the divisor first, to round to nearest. Example: pure red (255, 0,
    // 0) gives luma (255*240+255)/510 = 120, saturation 240 and hue 0.
    hls.Luma = ((cMax + cMin) * HlsMax + RgbMax) / (2 * RgbMax);
    if (cMax == cMin) {
        hls.Hue = HueUndefined;
        return hls;
    }
    const int delta = cMax - cMin;
    if (hls.Luma <= HlsMax / 2)
        hls.Saturation = (delta * HlsMax + (cMax + cMin) / 2) / (cMax + cMin);
    else
        hls.Saturation = (delta * HlsMax + (2 * RgbMax - cMax - cMin) / 2) / (2 * RgbMax - cMax - cMin);
    const int rDelta = ((cMax - R) * (HlsMax / 6) + delta / 2) / delta;
    const int gDelta = ((cMax - G) * (HlsMax / 6) + delta / 2) / delta;
    const int bDelta = ((cMax - B) * (HlsMax / 6) + delta / 2) / delta;
    if (R == cMax)
        hls.Hue = bDelta - gDelta;
    else if (G == cMax)
        hls.Hue = HlsMax / 3 + rDelta - bDelta;
    else
        hls.Hue = 2 * HlsMax / 3 + gDelta - rDelta;
    if (hls.Hue < 0)
        hls.Hue += HlsMax;
    if (hls.Hue > HlsMax)
        hls.Hue -= HlsMax;
    return hls;
}

int HueToRgb(int N1, int N2, int Hue)
{
    if (Hue < 0)
        Hue += HlsMax;
    if (Hue > HlsMax)
        Hue -= HlsMax;
    // The hue ramp works in sixths of 240: rising below 40, flat at N2 up to 120, falling until
    // 160, and N1 beyond.
    if (Hue < HlsMax / 6)
        return N1 + ((N2 - N1) * Hue + HlsMax / 12) / (HlsMax / 6);
    if (Hue < HlsMax / 2)
        return N2;
    if (Hue < HlsMax * 2 / 3)
        return N1 + ((N2 - N1) * (HlsMax * 2 / 3 - Hue) + HlsMax / 12) / (HlsMax / 6);
    return N1;
}

QColor HlsToRgb(const THls &Hls)
{
    // Saturation 0 is a grey: luma 150 gives 150*255/240 = 159 in each channel.
    if (Hls.Saturation == 0) {
        const int v = Hls.Luma * RgbMax / HlsMax;
        return QColor(v, v, v);
    }
    const int magic2 = Hls.Luma <= HlsMax / 2
                           ? (Hls.Luma * (HlsMax + Hls.Saturation) + HlsMax / 2) / HlsMax
                           : Hls.Luma + Hls.Saturation - (Hls.Luma * Hls.Saturation + HlsMax / 2) / HlsMax;
    const int magic1 = 2 * Hls.Luma - magic2;
    auto channel = [&](int Hue) {
        return std::clamp((HueToRgb(magic1, magic2, Hue) * RgbMax + HlsMax / 2) / HlsMax, 0, RgbMax);
    };
    // Red, green and blue sample the ramp at hue +80, hue and hue -80. For pure red (luma 120,
    // saturation 240), magic2 is 240 and magic1 is 0, giving (255, 0, 0).
    return QColor(channel(Hls.Hue + HlsMax / 3), channel(Hls.Hue), channel(Hls.Hue - HlsMax / 3));
}

} // namespace

QColor ZoColorAdjustLuma(const QColor &Color, int Delta)
{
    THls hls = RgbToHls(Color.red(), Color.green(), Color.blue());
    // Only luma changes, kept within 0..240; hue and saturation go back as they came out.
    hls.Luma = std::clamp(hls.Luma + Delta, 0, HlsMax);
    return HlsToRgb(hls);
}

TZoTBColorMap::TZoTBColorMap()
{
    SetScheme(1);
}

void TZoTBColorMap::SetScheme(int NewScheme)
{
    if (NewScheme != 0 && NewScheme != 1)
        ZoAssertFail(
            QStringLiteral("Bad toolbar colour scheme %1 {5E0C3A4B-6F8E-4C1D-9B27-3A1F6D2E8C40}").arg(NewScheme));
    Scheme = quint8(NewScheme);
    // Scheme 0 returns here with every colour field as it was; switching back to 1 reloads them
    // all.
    Enabled = NewScheme == 1;
    if (!Enabled)
        return;
    HotFill = 0xEFD3C6;
    HotFrame = 0xD89574;
    DownFill = 0xE4B59E;
    DownFrame = 0xCE764C;
    DisabledFill = clBtnFace;
    DisabledFrame = 0x99A8AC;
    GradientStart = clWindow;
    GradientEnd = clBtnFace;
    DockColor = clBtnFace;
    MenuBarColor = clBtnFace;
    ImageStripColor = clBtnFace;
    // On a menu of the face colour the strip would vanish: darken it instead.
    const QColor menu = ZoColor(clMenu);
    // The colours are compared by RGB; the darker colour is packed with red in the low byte, green
    // in the next and blue above.
    if (ZoColor(clBtnFace).rgb() == menu.rgb()) {
        const QColor darker = ZoColorAdjustLuma(menu, -50);
        DisabledFill = TZoColor(darker.red()) | (TZoColor(darker.green()) << 8) | (TZoColor(darker.blue()) << 16);
        ImageStripColor = DisabledFill;
    }
}

void TZoTBColorMap::Reapply()
{
    SetScheme(Scheme);
}

QColor TZoTBColorMap::FillColor(TZoTBItemState State) const
{
    switch (State) {
    case tbisHot:
        return ZoColor(HotFill);
    case tbisDown:
        return ZoColor(DownFill);
    case tbisDisabled:
        break;
    }
    // tbisDisabled, and any value outside the enum, use the disabled colour.
    return ZoColor(DisabledFill);
}

QColor TZoTBColorMap::FrameColor(TZoTBItemState State) const
{
    switch (State) {
    case tbisHot:
        return ZoColor(HotFrame);
    case tbisDown:
        return ZoColor(DownFrame);
    case tbisDisabled:
        break;
    }
    return ZoColor(DisabledFrame);
}

void TZoTBColorMap::FrameAndFill(QPainter &Painter, const QRect &Rect, bool FrameOnly, TZoTBItemState State) const
{
    if (Rect.isEmpty())
        return;
    if (!FrameOnly)
        Painter.fillRect(Rect, FillColor(State));
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QPen(FrameColor(State), 0));
    Painter.setBrush(Qt::NoBrush);
    // A cosmetic pen's rectangle covers the width plus one pixel, so shrinking by one keeps the
    // frame on Rect's own edge; restore returns the caller's pen, brush and hints.
    Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
    Painter.restore();
}

TZoTBColorMap &ZoTBColorMap()
{
    // Built on first use, with scheme 1, and shared by every caller after that.
    static TZoTBColorMap map;
    return map;
}

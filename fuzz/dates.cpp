// The date texts: W3C, the engine's "yyyy-mm-dd hh:nn:ss" and the XML
// attribute form "yyyy/mm/dd hh:nn:ss.zzz".
#include "FuzzCommon.h"
#include "Jrn_Dates.h"
#include "ZoXml.h"
#include "ZoXmlSax.h"

#include <cmath>

namespace {

// Keeps the D attribute of the last element started, or -1 when it is absent or unreadable.
class TDateAttrHandler final : public TZoXmlSaxContentHandler
{
public:
    TDateTime Date = -1;
    void StartElement(const QString &, const QString &, const TZoXmlSaxAttributes &Attrs, const QString &) override
    {
        Date = Attrs.GetDateTime(QStringLiteral("D"), -1);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString text = QString::fromUtf8(QloFuzzBytes(Data, Size));

    TZoW3CDateTime w3c;
    QloFuzzExpectZo([&] {
        ZoParseW3CDateTime(text, w3c);
        // A date without a zone has no UTC value, so only zoned dates are checked.
        if (w3c.Zone == TZoW3CDateTime::NoZone)
            return;
        if (!std::isfinite(ZoW3CToUtc(w3c)))
            QloFuzzFail("W3C date not finite");
        TZoW3CDateTime back;
        // The parsed Date is written in whole seconds with a Z and must parse back to the same
        // Date, so the parser may keep nothing this form cannot write.
        ZoParseW3CDateTime(ZoFormatDateTime(QStringLiteral("yyyy-mm-ddThh:nn:ssZ"), w3c.Date), back);
        if (back.Date != w3c.Date)
            QloFuzzFail("W3C date does not read back");
    });

    // 12345 marks that the parser left the value alone; then, or when it gave no date, there is
    // nothing to write back.
    TDateTime lj = 12345;
    QloFuzzExpectZo([&] {
        JrnParseLjDate(lj, text);
        if (!JrnIsNoDate(lj) && lj != 12345) {
            TDateTime back = 0;
            JrnParseLjDate(back, JrnFormatLjDate(lj));
            if (back != lj)
                QloFuzzFail("engine date does not read back");
        }
    });

    // The same text as an XML date attribute, escaped as the writer does.
    TDateAttrHandler handler;
    QloFuzzExpectZo([&] {
        // Wrapping the escaped text in a single-quoted attribute makes any text a candidate
        // document; a parse failure is an expected outcome.
        TZoXmlSaxReader().ParseString("<a D='" + ZoXmlEscapeW(text).toUtf8() + "'/>", handler);
        if (handler.Date == -1)
            return;
        if (!std::isfinite(handler.Date))
            QloFuzzFail("XML date not finite");
        TDateAttrHandler back;
        // The attribute form keeps milliseconds, so the value written back must read back exactly
        // equal.
        TZoXmlSaxReader().ParseString("<a D='" + ZoXmlFormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"),
                                                                     handler.Date) + "'/>",
                                      back);
        if (back.Date != handler.Date)
            QloFuzzFail("XML date does not read back");
    });
    return 0;
}

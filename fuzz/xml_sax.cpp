// The XML reader on any bytes, as a string and from a device, with a handler
// that reads attributes through every accessor and uses the state slots at
// every depth they are valid for.
#include "FuzzCommon.h"
#include "ZoXmlSax.h"

#include <QBuffer>

namespace {

class TAllAccessorsHandler final : public TZoXmlSaxContentHandler
{
public:
    qint64 Sink = 0;

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                      const QString &QName) override
    {
        SetElementState(Depth + int(LocalName.size()));
        Sink += StartingState();
        if (Depth >= 1)
            Sink += ElementState();
        if (Depth >= 2)
            Sink += ParentState();
        // The names the program's files use, and the element's own name.
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("ID"), QStringLiteral("D"),
                                    QStringLiteral("J"), QStringLiteral("F"), QName, QString()}) {
            Sink += Attrs.GetValue(name, QStringLiteral("-")).size();
            Sink += Attrs.GetInt(name, -7);
            Sink += Attrs.GetBool(name, true);
            Sink += qint64(Attrs.GetDateTime(name, -1.0));
        }
        // A handler's own failure must cross expat's frames as an exception.
        if (LocalName == QLatin1String("fail")) {
            UserError = QStringLiteral("handler failed");
            throw EZoException(UserError);
        }
    }
    void EndElement(const QString &, const QString &LocalName, const QString &) override
    {
        Sink += StartingState() + LocalName.size();
        if (Depth >= 1)
            Sink += ElementState();
        if (Depth >= 2)
            Sink += ParentState();
    }
    void Characters(const QString &Text) override
    {
        Sink += Text.size();
        if (Depth >= 1)
            Sink += ElementState();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray bytes = QloFuzzBytes(Data, Size);
    TAllAccessorsHandler fromString;
    QloFuzzExpectZo([&] { TZoXmlSaxReader().ParseString(bytes, fromString); });

    TAllAccessorsHandler fromDevice;
    QByteArray copy(bytes.constData(), bytes.size());
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    QloFuzzExpectZo([&] { TZoXmlSaxReader().Parse(device, fromDevice); });
    // Outside StartElement every accessor gives its default.
    if (fromDevice.Attributes.GetInt(QStringLiteral("a"), 5) != 5)
        QloFuzzFail("attributes readable after the parse");
    return 0;
}

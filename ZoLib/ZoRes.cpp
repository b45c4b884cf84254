#include "ZoRes.h"

#include "ZoUtils.h"

// Placeholder table until the localizer lands.
QString ZoLibStr(int Id)
{
    switch (Id) {
    case 7000: return QStringLiteral("Cannot load XML document.");
    case 7001: return QStringLiteral("Unknown document structure: root tag <%s> expected, <%s> received.");
    case 7005: return QStringLiteral("Cannot load XML document. Error at line %d, column %d.");
    }
    return QStringLiteral("???? %1 ????").arg(Id);
}

QString ZoLibStrFmt(int Id, const QVariantList &Args)
{
    return ZoFormat(ZoLibStr(Id), Args);
}

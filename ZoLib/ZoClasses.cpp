#include "ZoClasses.h"

#include "ZoRes.h"
#include "ZoUtils.h"

// ---------------------------------------------------------------------------
// Exceptions

namespace {
const QString DetailsSeparator = QStringLiteral("\r\n\r\n");

QString WithDetails(QString Text, const QString &Details)
{
    if (!Details.isEmpty())
        Text += DetailsSeparator + Details;
    return Text;
}
} // namespace

EZoException::EZoException(QString Message)
    : m_message(std::move(Message)), m_utf8(m_message.toUtf8())
{
}

EZoException::~EZoException() = default;

QString EZoException::ResText(int Id, const QString &Details)
{
    return WithDetails(ZoLibStr(Id), Details);
}

QString EZoException::ResFmtText(int Id, const QVariantList &Args, const QString &Details)
{
    return WithDetails(ZoFormat(ZoLibStr(Id), Args), Details);
}

QString EZoException::FmtText(const QString &Msg, const QVariantList &Args, const QString &Details)
{
    return ZoFormat(Msg, Args) + DetailsSeparator + Details;
}

QString ZoExceptionMessage(const std::exception &E)
{
    if (auto *zo = dynamic_cast<const EZoException *>(&E))
        return zo->Message();
    if (auto *a = dynamic_cast<const EZoAssertionFailed *>(&E))
        return a->Message();
    return QString::fromUtf8(E.what());
}

// ---------------------------------------------------------------------------
// Locked object list



// ---------------------------------------------------------------------------
// Compact file stream



// ---------------------------------------------------------------------------
// Wide text files




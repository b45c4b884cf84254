/*
 * Joins a message and a caught exception's message with two CRs.
 */
#include "Jrn_Exceptions.h"

QString EJrnException::NestedText(const QString &Msg, const std::exception &E)
{
    return Msg + QStringLiteral("\r\r") + ZoExceptionMessage(E);
}

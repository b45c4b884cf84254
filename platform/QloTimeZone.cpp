/*
 * Sets TZ once, and only when it is absent from the environment.
 */
#include "QloTimeZone.h"
#include <QByteArray>
#include <QtGlobal>

void QloPinTimeZoneName()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

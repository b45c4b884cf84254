#include "Quillo.h"

#include <QApplication>

int QuilloMain(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillo"));
    return 0;
}

// The start-up benchmark's baseline child: a bare Qt program with a main
// window holding a tree view, shown and painted once. It links Qt Widgets
// alone, as such a program would.
//
//   bench_startup_bare <fd>   reports its first paint on fd (FirstPaint.h)
#include "BareMainWindow.h"
#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const int fd = std::atoi(argv[1]);
    QApplication app(argc, argv);
    QMainWindow window;
    BenchBuildBareMainWindow(window);
    new TFirstPaintReporter(window, fd);
    window.show();
    return QApplication::exec();
}

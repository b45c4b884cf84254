// The start-up benchmark's baseline child: a bare Qt program with a main
// window holding a tree view, shown and painted once. It links Qt Widgets
// alone, as such a program would.
//
//   bench_startup_bare <fd>   reports its first paint on fd (FirstPaint.h)
#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const int fd = std::atoi(argv[1]);
    QApplication app(argc, argv);
    QMainWindow window;
    auto *tree = new QTreeView;
    auto *model = new QStandardItemModel(tree);
    model->setHorizontalHeaderLabels({QStringLiteral("Journal"), QStringLiteral("Status")});
    tree->setModel(model);
    window.setCentralWidget(tree);
    window.resize(900, 600);
    new TFirstPaintReporter(window, fd);
    window.show();
    return QApplication::exec();
}

#pragma once
// The bare baseline of the start-up benchmarks, the same in process and as a
// program of its own: a main window holding a tree view over an empty model.

#include <QMainWindow>
#include <QStandardItemModel>
#include <QTreeView>

inline void BenchBuildBareMainWindow(QMainWindow &Window)
{
    auto *tree = new QTreeView;
    auto *model = new QStandardItemModel(tree);
    model->setHorizontalHeaderLabels({QStringLiteral("Journal"), QStringLiteral("Status")});
    tree->setModel(model);
    Window.setCentralWidget(tree);
    Window.resize(900, 600);
}

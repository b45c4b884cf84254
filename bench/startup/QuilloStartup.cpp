// The start-up benchmark's Quillo child: the program's own start-up
// (QuilloMain) with the main window's first paint reported on fd. It links
// the program alone, as the program does: no benchmark library that the
// program never loads.
//
//   bench_startup_quillo <fd>   reports its first paint on fd (FirstPaint.h)
#include "FirstPaint.h"
#include "Quillo.h"
#include "UMain.h"
#include "ZoDialogs.h"

#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const int fd = std::atoi(argv[1]);
    // A start-up that asks the user anything is not the one measured: the
    // child ends at once rather than wait for an answer.
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &Form) {
        std::fprintf(stderr, "bench_startup_quillo: the program asked: %s\n",
                     Form.lblContent ? qPrintable(Form.lblContent->text()) : "");
        ::_exit(4);
    });
    char *args[] = {argv[0], nullptr};
    int count = 1;
    return QuilloMain(count, args, [fd](TFormMain &Window) {
        new TFirstPaintReporter(Window, fd);
        Window.show();
        return QApplication::exec();
    });
}

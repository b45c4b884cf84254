// The program: everything but the entry point is in the quillo_app library.
#include "Quillo.h"

int main(int argc, char **argv)
{
    return QuilloMain(argc, argv);
}

#pragma once
// The program's start and end: the command line, the one-copy-per-user
// rule, the journal list, the main window, and the order in which the
// program-wide objects are made and freed.

//! The program: builds the application object and runs it; the exit code.
int QuilloMain(int argc, char **argv);

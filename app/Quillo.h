#pragma once
// The program's start and end: the command line, the one-copy-per-user
// rule, the journal list, the main window, and the order in which the
// program-wide objects are made and freed.

#include <QString>
#include <QStringList>
#include <functional>

class TFormMain;

//! What the start-up takes from its surroundings; tests put in their own.
struct TQuilloEnv
{
    QStringList Arguments; //!< the command line without the program
    quint8 OsVersion;      //!< the system's class (ZoOsVersion)
    quint8 ParserVersion;  //!< the XML parser's (ZoXmlSaxParserVersion)
    //! Shows the window and runs the event loop until the program ends; the
    //! exit code. Tests drive the window instead.
    std::function<int(TFormMain &)> RunLoop;

    TQuilloEnv();
};

//! Joins the pages: the journals page opens a journal in a page of its own
//! (or shows the open one), and the posts list shows its posts in the post
//! view. The window runs it before it opens pages.
void JrnRegisterReadingPages();

//! The registered number of the activation message; 0 outside a run.
extern quint32 JrnActivationMsg;

//! The user agent and protocol client version for a program version text
//! (its first three parts count).
QString JrnUserAgentFor(const QString &Version);
QString JrnClientVersionFor(const QString &Version);

//! Rewrites a compressed journal file uncompressed (atomically) and says
//! so; a plain file is left as it is. Raises when the file can't be read
//! or replaced.
void UnpackDatabase(const QString &FileName);

//! The program with an application object that exists: makes the
//! program-wide objects, runs the command line's tool or the main window,
//! and frees everything in reverse order. The exit code.
int JrnRunProgram(TQuilloEnv &Env);

//! The program: builds the application object and runs it; the exit code.
//! RunLoop, when given, stands in for showing the window and running the
//! event loop (a driver that makes the README's picture, say).
int QuilloMain(int argc, char **argv, std::function<int(TFormMain &)> RunLoop = {});

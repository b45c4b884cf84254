#pragma once
// Shared pieces of the program's window tests: a responder that answers the
// program's dialogs and keeps them, and clean program folders per test.
#include "Jrn_AppGlobal.h"
#include "Jrn_Global.h"
#include "Jrn_TaskDialog.h"
#include "QloIniStore.h"
#include "TestSupport.h"
#include "ZoLocalization.h"

#include <QDir>
#include <QStandardPaths>
#include <deque>
#include <vector>

//! Answers every dialog with the next scripted button (OK when none is
//! left) and keeps what each asked.
class TDialogResponder final
{
public:
    TDialogResponder()
    {
        m_previous = JrnSetTaskResponder([this](const TJrnTaskDialogCall &Call) {
            Calls.push_back(Call);
            if (Answers.empty())
                return tdbOK;
            const TJrnTaskButton answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
    }
    ~TDialogResponder() { JrnSetTaskResponder(m_previous); }
    TDialogResponder(const TDialogResponder &) = delete;
    TDialogResponder &operator=(const TDialogResponder &) = delete;

    std::vector<TJrnTaskDialogCall> Calls;
    std::deque<TJrnTaskButton> Answers;

private:
    TJrnTaskResponder m_previous;
};

//! The program's data folder in the test's private home.
inline QString TestDataDir()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tovra-Muranelo Software/Quillo");
}

//! Removes what earlier tests left of the program's files and settings.
inline void TestCleanProgramFiles()
{
    QDir(TestDataDir()).removeRecursively();
    QFile::remove(QloIniStore::DefaultFileName());
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart")).removeRecursively();
    JrnResetSettings();
    JrnAppClosing = false;
    JrnWindowShown = false;
}

//! Writes one stored setting.
inline void TestPutSetting(const QString &Section, const QString &Ident, const QString &Value)
{
    QloIniStore s;
    s.WriteString(Section, Ident, Value);
    s.UpdateFile();
}

#pragma once
// Shared pieces of the program's window tests: a responder that answers the
// program's dialogs and keeps them, and clean program folders per test.
#include "Jrn_AppGlobal.h"
#include "Jrn_Global.h"
#include "Jrn_TaskDialog.h"
#include "QloIniStore.h"
#include "TestSupport.h"
#include "ZoLocalization.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <deque>
#include <string>
#include <vector>

//! Answers every task dialog with the next scripted button (the first
//! button when none is left; tdbNone closes the dialog without one) and
//! keeps what each showed: texts, caption, buttons and the default button
//! (the icon stays -1: the dialog shows it only as a picture).
class TDialogResponder final
{
public:
    TDialogResponder()
    {
        m_previous = ZoSetTaskDialogResponder([this](TZoDialog_CustomTaskForm &Form) {
            TJrnTaskDialogCall call;
            Form.SetExpanded(true); // the details show only when expanded
            call.Instruction = Form.lblInstruction ? Form.lblInstruction->text() : QString();
            call.Content = Form.lblContent ? Form.lblContent->text() : QString();
            call.ExpandedText = Form.lblExpanded ? Form.lblExpanded->text() : QString();
            call.Caption = Form.windowTitle();
            call.Icon = -1;
            for (int b = tdbOK; b <= tdbCancel; ++b)
                if (QPushButton *button = Form.Button(TZoTaskDialogButton(b))) {
                    call.Buttons |= 1 << b;
                    if (button == Form.DefaultPushButton())
                        call.DefaultButton = b;
                }
            Calls.push_back(call);
            int answer = tdbNone;
            if (!Answers.empty()) {
                answer = Answers.front();
                Answers.pop_front();
                if (answer == tdbNone) {
                    Form.reject();
                    return;
                }
            } else {
                for (int b = tdbOK; b <= tdbCancel && answer == tdbNone; ++b)
                    if (call.Buttons & (1 << b))
                        answer = b;
            }
            Form.Button(TZoTaskDialogButton(answer))->click();
        });
    }
    ~TDialogResponder() { ZoSetTaskDialogResponder(m_previous); }
    TDialogResponder(const TDialogResponder &) = delete;
    TDialogResponder &operator=(const TDialogResponder &) = delete;

    std::vector<TJrnTaskDialogCall> Calls;
    std::deque<int> Answers;

private:
    TZoTaskDialogResponder m_previous;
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

//! Every cell answers the roles a delegate asks together (multiData) as it
//! answers each alone (data()).
inline std::vector<std::string> TestMultiDataMismatches(const QAbstractItemModel &Model)
{
    std::vector<std::string> mismatches;
    const int roles[] = {Qt::DisplayRole,   Qt::DecorationRole, Qt::ToolTipRole,       Qt::FontRole,
                         Qt::TextAlignmentRole, Qt::BackgroundRole, Qt::ForegroundRole, Qt::CheckStateRole};
    for (int r = 0; r < Model.rowCount(); ++r)
        for (int c = 0; c < Model.columnCount(); ++c) {
            const QModelIndex index = Model.index(r, c);
            std::vector<QModelRoleData> asked;
            for (const int role : roles)
                asked.emplace_back(role);
            Model.multiData(index, asked);
            for (const QModelRoleData &d : asked) {
                const QVariant alone = Model.data(index, d.role());
                // Icons have no comparison of their own: the same icon shares its key.
                const bool same = alone.userType() == QMetaType::QIcon && d.data().userType() == QMetaType::QIcon
                                      ? alone.value<QIcon>().cacheKey() == d.data().value<QIcon>().cacheKey()
                                      : d.data() == alone;
                if (!same)
                    mismatches.push_back("row " + std::to_string(r) + " column " + std::to_string(c) + " role " +
                                         std::to_string(d.role()));
            }
        }
    return mismatches;
}


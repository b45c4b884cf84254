/*
 * Builds a small tool window that reports and stops a running search. SearchProgress moves the
 * bar. SearchDone marks the search as finished and closes the window. closeEvent posts a cancel to
 * PageWindow only when the window closes before SearchDone. Stop just calls close(), so it takes
 * the same cancel path as closing the window by hand.
 */
#include "USearchProgress.h"

#include "Jrn_AppMessages.h"
#include "Jrn_Helper.h"
#include "ZoLocalization.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Tool with WindowStaysOnTopHint keeps the window above the journal window. WA_DeleteOnClose
// frees it when it closes, so a pointer to it must not be used after close().
TFormSearchProgress::TFormSearchProgress(QWidget *Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , ProgressBar1(new QProgressBar(this))
    , btnStop(new QPushButton(this))
{
    setObjectName(QStringLiteral("TFormSearchProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setDefault(true);
    auto *box = new QVBoxLayout(this);
    box->addWidget(ProgressBar1);
    box->addWidget(btnStop, 0, Qt::AlignHCenter);
    resize(193, 88);
    setWindowTitle(ZoLocStr(QStringLiteral("CAT_SRCHPRG")));
    btnStop->setText(ZoLocStr(QStringLiteral("ACWEBSTOP")));
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    JrnPrepareControls(this, font());
}

void TFormSearchProgress::SearchProgress(int Examined, int Total)
{
    // The maximum is set before the value, and a negative Total is clamped to 0. With both minimum
    // and maximum at 0, QProgressBar shows a busy indicator instead of a position.
    ProgressBar1->setMaximum(qMax(Total, 0));
    ProgressBar1->setValue(Examined);
}

void TFormSearchProgress::SearchDone()
{
    // This is set before close() so that closeEvent sees the end and posts no cancel.
    m_finished = true;
    close();
}

void TFormSearchProgress::closeEvent(QCloseEvent *Event)
{
    if (!m_finished && PageWindow)
        QloPostMessage(PageWindow, WM_JRN_SEARCH_CANCEL, 0, 0);
    QWidget::closeEvent(Event);
}

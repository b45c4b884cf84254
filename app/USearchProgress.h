#pragma once
// The small stay-on-top window of a running search: its progress, and a
// button that stops it. Closed by the user before the end, it asks its
// journal page to cancel; at the end of the search it closes by itself
// without asking. It frees itself on close.

#include "QloMessages.h"

#include <QWidget>

class QProgressBar;
class QPushButton;

class TFormSearchProgress final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSearchProgress)

public:
    explicit TFormSearchProgress(QWidget *Parent = nullptr);

    //! The window of the page that runs the search (its cancel goes there).
    QloWindowHandle PageWindow = 0;
    bool Finished() const { return m_finished; }

    //! Posts examined of posts to examine: the maximum first, so a position
    //! above the old maximum is not cut off.
    void SearchProgress(int Examined, int Total);
    //! The search ended: closes without a cancel request.
    void SearchDone();
    void btnStopClick() { close(); }

    QProgressBar *ProgressBar1;
    QPushButton *btnStop;

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    bool m_finished = false;
};

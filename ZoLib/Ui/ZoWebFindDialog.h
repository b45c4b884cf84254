#pragma once
// The find-in-page dialog of a web view: it stays open beside the page and
// drives the view's search.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TZoWebBrowser;

class TZoWebFindDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoWebFindDialog)

public:
    //! Browser owns the dialog.
    explicit TZoWebFindDialog(TZoWebBrowser *Browser);

    QLineEdit *edFind;
    QCheckBox *cbMatchCase;
    QPushButton *btnNext;
    QPushButton *btnPrev;
    QPushButton *btnClose;

protected:
    void hideEvent(QHideEvent *Event) override;

private:
    void FindText(bool Backward);

    TZoWebBrowser *m_browser; // Not owned: the parent.
};

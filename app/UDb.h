#pragma once
// A small manager of the registered journals: each journal as a bold row
// with its file below it. It lists; the journals page does the changes.

#include <QDialog>

class QPushButton;
class QStandardItemModel;
class QTreeView;
struct TLjdbEntryInfo;

class TFormDB final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormDB)

public:
    explicit TFormDB(QWidget *Parent = nullptr);

    //! Lists every registered journal; runs when the dialog is shown.
    void FormShow();
    //! Runs the journal dialog for a new journal and lists its record (the
    //! journal list is not changed).
    void btnNewClick();

    QTreeView *Tree;
    QPushButton *btnNew;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnOk;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void AddRow(const TLjdbEntryInfo &Info);
    void UpdateButtons();

    QStandardItemModel *m_model;
    bool m_shown = false;
};

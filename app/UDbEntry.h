#pragma once
// The dialog in which the user registers a journal or edits a registered one.
// It edits a copy of the entry's record; the caller adds or updates the entry
// after OK. Every input error keeps the dialog open with its message.

#include "Jrn_EntryInfo.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class TFormDbEntry final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormDbEntry)

public:
    //! Shown while a password digest is stored, in place of the password.
    static const QString PasswordPlaceholder;

    explicit TFormDbEntry(QWidget *Parent = nullptr);

    //! A new journal with the record's defaults.
    void PrepareNew();
    //! An edit of Info.
    void PrepareEdit(const TLjdbEntryInfo &Info);

    //! Puts the record into the controls; runs when the dialog is shown.
    void FormShow();
    //! Checks the input and, when it is sound, fills the record and accepts.
    //! A field error selects the field and raises EJrnUserException; a
    //! refused question raises nothing and leaves the dialog open. True when
    //! the dialog was accepted.
    bool btnOkClick();

    bool IsNew() const { return m_isNew; }
    //! The edited record (the caller reads it after OK).
    const TLjdbEntryInfo &Info() const { return m_info; }

    QTabWidget *PageControl1;
    QWidget *tsMain;
    QWidget *tsAdvanced;
    QLineEdit *edName;
    QRadioButton *rbJournal;
    QRadioButton *rbCommunity;
    QLineEdit *edDescr;
    QLineEdit *edPath;
    QLineEdit *edAuthAs;
    QLineEdit *edPasswd;
    QComboBox *cbComments;
    QGroupBox *gbSync;
    QRadioButton *rbSyncNone;
    QRadioButton *rbSyncEvery;
    QLineEdit *edSyncEvery;
    QComboBox *cmbSyncEvery;
    QToolButton *sbHelp1;
    QToolButton *sbHelp2;
    QCheckBox *cbSaveCompress;
    QGroupBox *gbNet;
    QLineEdit *edServer;
    QLineEdit *edPort;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Localize();
    void edNameChange(QLineEdit *Sender);
    void UpdateOk();
    void UpdateKind();
    void UpdateSyncControls();
    //! Selects Tab, focuses Control and raises the text of Key.
    [[noreturn]] void FieldError(QWidget *Tab, QWidget *Control, const char *Key);
    //! False (and the path focused) when the name or path is already taken.
    bool CheckDuplicates(const QString &Name, const QString &Path);

    TLjdbEntryInfo m_info;
    bool m_isNew = false;
    bool m_shown = false;
    bool m_passwordEdited = false; // the box holds what the user typed, not the placeholder
    bool m_filling = false;        // FormShow is putting the record in
};

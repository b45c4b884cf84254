#pragma once
// The search dialog: the text (with the history of earlier ones), the scope
// (the category shown or the whole journal), where to look and how to match.
// Find validates the input and writes it to the program's search settings
// (JrnSearchInfo); an invalid regular expression is reported and leaves the
// dialog open and the settings untouched.

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

class TFSearch final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFSearch)

public:
    explicit TFSearch(QWidget *Parent = nullptr);

    //! The path of the category a non-global search is restricted to; set
    //! before the dialog shows.
    QString ScopeText;

    //! Fills the controls from the search settings (runs when shown).
    void FormShow();
    //! Find is enabled with a text and posts or comments to search.
    void cbCommentsClick();
    //! Validates and hands the search over; accepts the dialog when valid.
    void btnFindClick();
    void sbHelpRawClick();

    QComboBox *cbText;
    QLabel *lblTextFind;
    QGroupBox *gbScope, *gbSearchIn, *gbOptions;
    QRadioButton *rbGlobal, *rbCurrent;
    QCheckBox *cbPosts, *cbComments, *cbCase, *cbWords, *cbRaw, *cbRE;
    QToolButton *sbHelpRaw;
    QPushButton *btnFind, *btnCancel;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void Localize();
    bool m_filled = false;
};

//! Runs the dialog modally; tests put their own in place (never a modal
//! loop there). Returns the dialog's result.
using TJrnSearchDialogRunner = std::function<int(TFSearch &Dialog)>;
//! Replaces the runner, returning the previous one; empty = exec().
TJrnSearchDialogRunner JrnSetSearchDialogRunner(TJrnSearchDialogRunner Runner);
//! Runs Dialog through the current runner.
int JrnRunSearchDialog(TFSearch &Dialog);
//! The lines of a stored history text.
QStringList JrnSearchHistory(const QString &Text2);

/*
 * The search dialog copies the shared JrnSearchInfo into its controls on first show and keeps Find
 * enabled only while there is text and at least one place to search. On Find it checks a regular
 * expression before accepting, then writes every choice back to JrnSearchInfo. The text history
 * travels as one newline-joined string (Text2). JrnRunSearchDialog runs the dialog through a
 * replaceable runner, and uses exec() when none is set.
 */
#include "USearch.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Helper.h"
#include "Jrn_TaskDialog.h"
#include "ZoLocalization.h"
#include "ZoUiExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A function-local static, built on first use. It stays empty until JrnSetSearchDialogRunner gives
// it a runner.
TJrnSearchDialogRunner &Runner()
{
    static TJrnSearchDialogRunner runner;
    return runner;
}

} // namespace

// Moves the current runner out and returns it, so a caller can put it back later. Passing an empty
// runner brings back the plain exec().
TJrnSearchDialogRunner JrnSetSearchDialogRunner(TJrnSearchDialogRunner NewRunner)
{
    TJrnSearchDialogRunner old = std::move(Runner());
    Runner() = std::move(NewRunner);
    return old;
}

int JrnRunSearchDialog(TFSearch &Dialog)
{
    return Runner() ? Runner()(Dialog) : Dialog.exec();
}

// The history is split on any line break, with CRLF tried first so that "a\r\nb" gives two lines,
// not three. Trailing empty lines are dropped and blank lines in the middle are kept: "a\n\nb\n"
// gives "a", "", "b". An empty Text2 gives an empty list.
QStringList JrnSearchHistory(const QString &Text2)
{
    QStringList lines = Text2.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TFSearch::TFSearch(QWidget *Parent)
    : QDialog(Parent)
    , cbText(new QComboBox(this))
    , lblTextFind(new QLabel(this))
    , gbScope(new QGroupBox(this))
    , gbSearchIn(new QGroupBox(this))
    , gbOptions(new QGroupBox(this))
    , rbGlobal(new QRadioButton(gbScope))
    , rbCurrent(new QRadioButton(gbScope))
    , cbPosts(new QCheckBox(gbSearchIn))
    , cbComments(new QCheckBox(gbSearchIn))
    , cbCase(new QCheckBox(gbOptions))
    , cbWords(new QCheckBox(gbOptions))
    , cbRaw(new QCheckBox(gbOptions))
    , cbRE(new QCheckBox(gbOptions))
    , sbHelpRaw(new QToolButton(gbOptions))
    , btnFind(new QPushButton(this))
    , btnCancel(new QPushButton(this))
{
    // Each widget gets its member's name as its object name, taken from this table.
    setObjectName(QStringLiteral("TFSearch"));
    const struct
    {
        QWidget *W;
        const char *Name;
    } names[] = {{cbText, "cbText"},     {lblTextFind, "lblTextFind"}, {gbScope, "gbScope"},
                 {gbSearchIn, "gbSearchIn"}, {gbOptions, "gbOptions"},     {rbGlobal, "rbGlobal"},
                 {rbCurrent, "rbCurrent"}, {cbPosts, "cbPosts"},         {cbComments, "cbComments"},
                 {cbCase, "cbCase"},       {cbWords, "cbWords"},         {cbRaw, "cbRaw"},
                 {cbRE, "cbRE"},           {sbHelpRaw, "sbHelpRaw"},     {btnFind, "btnFind"},
                 {btnCancel, "btnCancel"}};
    for (const auto &n : names)
        n.W->setObjectName(QLatin1String(n.Name));

    cbText->setEditable(true);
    // Enter must not add to the history behind the dialog's back.
    cbText->setInsertPolicy(QComboBox::NoInsert);
    cbText->setMinimumWidth(300);
    // The label's mnemonic moves the focus into the text box.
    lblTextFind->setBuddy(cbText);
    sbHelpRaw->setAutoRaise(true);
    sbHelpRaw->setFixedSize(22, 22);
    btnFind->setDefault(true);

    auto *scope = new QVBoxLayout(gbScope);
    scope->addWidget(rbGlobal);
    scope->addWidget(rbCurrent);
    auto *in = new QVBoxLayout(gbSearchIn);
    in->addWidget(cbPosts);
    in->addWidget(cbComments);
    auto *options = new QGridLayout(gbOptions);
    options->addWidget(cbCase, 0, 0);
    options->addWidget(cbWords, 1, 0);
    options->addWidget(cbRaw, 2, 0);
    options->addWidget(sbHelpRaw, 2, 1, Qt::AlignLeft);
    options->addWidget(cbRE, 3, 0);
    // The empty third column takes the spare width, so the raw checkbox and its help button stay
    // packed to the left.
    options->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnFind);
    buttons->addWidget(btnCancel);
    auto *box = new QVBoxLayout(this);
    box->addWidget(lblTextFind);
    box->addWidget(cbText);
    box->addWidget(gbScope);
    box->addWidget(gbSearchIn);
    box->addWidget(gbOptions);
    box->addLayout(buttons);

    // Find's enabled state is worked out again after every edit of the text and every toggle of
    // the two search-in boxes.
    connect(cbText, &QComboBox::editTextChanged, this, [this] { cbCommentsClick(); });
    connect(cbPosts, &QCheckBox::toggled, this, [this] { cbCommentsClick(); });
    connect(cbComments, &QCheckBox::toggled, this, [this] { cbCommentsClick(); });
    connect(btnFind, &QPushButton::clicked, this, [this] { ZoUiGuard([this] { btnFindClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbHelpRaw, &QToolButton::clicked, this, [this] { ZoUiGuard([this] { sbHelpRawClick(); }); });
    Localize();
    JrnPrepareControls(this, font());
}

// rbCurrent is not in the table because its caption needs ScopeText and is set in FormShow. The
// casts go from the narrowest type to the widest, and QAbstractButton covers the radio, check and
// push buttons.
void TFSearch::Localize()
{
    setWindowTitle(ZoLocStr(QStringLiteral("SEARCHJ")));
    const struct
    {
        QWidget *W;
        const char *Key;
    } captions[] = {{lblTextFind, "TTFIND"}, {gbScope, "SRSCOPE"},   {rbGlobal, "SRGLOBAL"}, {gbSearchIn, "SRIN"},
                    {cbPosts, "SRINPO"},     {cbComments, "SRINCO"}, {gbOptions, "SROPT"},   {cbCase, "SRCASE"},
                    {cbWords, "SRWORDS"},    {cbRaw, "SRRAW"},       {cbRE, "SRRE"},         {btnFind, "FINDNOW"}};
    for (const auto &c : captions) {
        const QString text = ZoLocStr(QLatin1String(c.Key));
        if (auto *label = qobject_cast<QLabel *>(c.W))
            label->setText(text);
        else if (auto *group = qobject_cast<QGroupBox *>(c.W))
            group->setTitle(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(c.W))
            button->setText(text);
    }
}

void TFSearch::showEvent(QShowEvent *Event)
{
    // The controls are filled only on the first show, so showing the same dialog again keeps what
    // the user has changed.
    if (!m_filled)
        FormShow();
    QDialog::showEvent(Event);
}

void TFSearch::FormShow()
{
    m_filled = true;
    rbCurrent->setText(ZoLocStrFmt(QStringLiteral("SRCURR"), {ScopeText}));
    const TSearchInfo &si = JrnSearchInfo;
    // Items first: adding items to an empty combo box selects the first.
    cbText->clear();
    cbText->addItems(JrnSearchHistory(si.Text2));
    cbText->setEditText(si.Text);
    (si.Global ? rbGlobal : rbCurrent)->setChecked(true);
    cbPosts->setChecked(si.Posts);
    cbComments->setChecked(si.Comments);
    cbCase->setChecked(si.CaseS);
    cbWords->setChecked(si.WWords);
    cbRE->setChecked(si.Re);
    cbRaw->setChecked(si.Raw);
    // Find's state is worked out once more after all the controls are filled, since the signals
    // raised while filling saw only part of the values.
    cbCommentsClick();
}

void TFSearch::cbCommentsClick()
{
    btnFind->setEnabled(!cbText->currentText().isEmpty() && (cbPosts->isChecked() || cbComments->isChecked()));
}

void TFSearch::btnFindClick()
{
    // Leaves without saving or closing when Find is disabled, the same rule cbCommentsClick
    // applies.
    if (!btnFind->isEnabled())
        return;
    const QString text = cbText->currentText();
    if (cbRE->isChecked()) {
        // The probe holds only the text and the regex flag. A pattern JrnSearchExpression rejects
        // shows its error, returns the focus to the text, and keeps the dialog open with nothing
        // saved.
        TSearchInfo probe;
        probe.Text = text;
        probe.Re = true;
        try {
            JrnSearchExpression(probe);
        } catch (const EJrnUserException &e) {
            TJrnTaskDialogCall call;
            call.Instruction = ZoLocStr(QStringLiteral("REGEXPRERR"));
            call.Content = e.Message();
            call.Icon = tdiError;
            call.Buttons = ZoTaskButtons({tdbOK});
            JrnShowTaskDialog(call, this);
            cbText->setFocus();
            return;
        }
    }
    // Qt::MatchFixedString without MatchCaseSensitive matches case-insensitively, so "Foo" is not
    // added when "foo" is already there. A new text goes to the end of the list.
    if (cbText->findText(text, Qt::MatchFixedString) < 0)
        cbText->addItem(text);
    // Puts the typed text back in the edit field after the item list has changed.
    cbText->setEditText(text);
    QStringList history;
    for (int i = 0; i < cbText->count(); ++i)
        history.append(cbText->itemText(i));
    TSearchInfo &si = JrnSearchInfo;
    si.Text = text;
    // Joined with '\n' so that JrnSearchHistory reads the same list back on the next show.
    si.Text2 = history.join(QLatin1Char('\n'));
    si.Global = rbGlobal->isChecked();
    si.Posts = cbPosts->isChecked();
    si.Comments = cbComments->isChecked();
    si.CaseS = cbCase->isChecked();
    si.WWords = cbWords->isChecked();
    si.Re = cbRE->isChecked();
    si.Raw = cbRaw->isChecked();
    // The dialog is accepted only after every field of JrnSearchInfo has been written.
    accept();
}

void TFSearch::sbHelpRawClick()
{
    TJrnTaskDialogCall call;
    // The help uses the raw checkbox's localized caption as its heading.
    call.Instruction = cbRaw->text();
    call.Content = ZoLocStr(QStringLiteral("HELP_SRCHEXPLA"));
    call.Icon = tdiInformation;
    call.Buttons = ZoTaskButtons({tdbOK});
    JrnShowTaskDialog(call, this);
}

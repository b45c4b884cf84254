/*
 * Edits one journal record, m_info, in a two-tab dialog. PrepareNew or PrepareEdit sets the
 * record, the first show copies it into the controls, and btnOkClick checks the input, writes it
 * back into m_info and accepts. While FormShow fills the boxes, m_filling keeps the name box from
 * rewriting path and login; after that, typing a name proposes both. Name, path and kind can only
 * be edited for a new journal, and only a new one is checked against the registered list and an
 * existing file. A typed password becomes a digest, and an untouched placeholder keeps the stored
 * one.
 */
#include "UDbEntry.h"

#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Protect.h"
#include "Jrn_TaskDialog.h"
#include "ZoLocalization.h"
#include "ZoUiExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

namespace {

// A period beyond this (about 270 years in days) only pushes the next
// synchronisation past any date the program can keep.
constexpr qint64 MaxSyncEvery = 100000;

// The text of Key followed by ":".
QString Label(const char *Key)
{
    return ZoLocStr(QLatin1String(Key)) + QLatin1Char(':');
}

// Trimmed Text as a whole number within [Min, Max]; false otherwise (also
// for text too long for any integer).
bool ParseNumber(const QString &Text, qint64 Min, qint64 Max, qint64 &Value)
{
    // Value is written only on success, so the caller's preset survives a failure. " 42 " gives
    // 42, while "0" with Min 1, "4x" or an empty text leaves Value as it was.
    bool ok = false;
    const qint64 v = Text.trimmed().toLongLong(&ok);
    if (!ok || v < Min || v > Max)
        return false;
    Value = v;
    return true;
}

// One form of a path for comparisons: absolute, cleaned, slashes only.
QString ComparablePath(const QString &Path)
{
    // A relative path resolves against the current folder, and cleanPath removes "." and ".."
    // parts, so "/data/./j/../a.qlo" becomes "/data/a.qlo".
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(Path)).absoluteFilePath());
}

} // namespace

// Nothing compares text with this value: btnOkClick tells the placeholder from typed text by
// m_passwordEdited alone.
const QString TFormDbEntry::PasswordPlaceholder = QStringLiteral("pwqbn3902k61548237");

TFormDbEntry::TFormDbEntry(QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("TFormDbEntry"));
    setSizeGripEnabled(false);
    // Sets the object name and returns the same pointer with its own type, so each member keeps
    // its exact widget class.
    auto named = [this](auto *Widget, const char *Name) {
        Widget->setObjectName(QLatin1String(Name));
        return Widget;
    };
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    tsMain = named(new QWidget, "tsMain");
    tsAdvanced = named(new QWidget, "tsAdvanced");

    edName = named(new QLineEdit, "edName");
    rbJournal = named(new QRadioButton, "rbJournal");
    rbCommunity = named(new QRadioButton, "rbCommunity");
    edDescr = named(new QLineEdit, "edDescr");
    edPath = named(new QLineEdit, "edPath");
    edAuthAs = named(new QLineEdit, "edAuthAs");
    edPasswd = named(new QLineEdit, "edPasswd");
    edPasswd->setEchoMode(QLineEdit::Password);
    cbComments = named(new QComboBox, "cbComments");
    gbSync = named(new QGroupBox, "gbSync");
    rbSyncNone = named(new QRadioButton, "rbSyncNone");
    rbSyncEvery = named(new QRadioButton, "rbSyncEvery");
    edSyncEvery = named(new QLineEdit, "edSyncEvery");
    cmbSyncEvery = named(new QComboBox, "cmbSyncEvery");
    sbHelp1 = named(new QToolButton, "sbHelp1");
    sbHelp2 = named(new QToolButton, "sbHelp2");
    cbSaveCompress = named(new QCheckBox, "cbSaveCompress");
    gbNet = named(new QGroupBox, "gbNet");
    edServer = named(new QLineEdit, "edServer");
    edPort = named(new QLineEdit, "edPort");
    btnOk = named(new QPushButton, "btnOk");
    btnCancel = named(new QPushButton, "btnCancel");
    btnOk->setDefault(true);

    // The main tab.
    auto *main = new QFormLayout(tsMain);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(edName, 1);
    nameRow->addWidget(rbJournal);
    nameRow->addWidget(rbCommunity);
    nameRow->addWidget(sbHelp1);
    main->addRow(ZoLocStr(QStringLiteral("JOURNAL")) + QLatin1Char(':'), nameRow);
    main->addRow(Label("DESCR"), edDescr);
    main->addRow(Label("DBPATH"), edPath);
    main->addRow(Label("AUTHAS"), edAuthAs);
    main->addRow(Label("PASSWD"), edPasswd);
    auto *commentsRow = new QHBoxLayout;
    commentsRow->addWidget(cbComments, 1);
    commentsRow->addWidget(sbHelp2);
    main->addRow(Label("DOWNCOMMENTS"), commentsRow);
    auto *sync = new QHBoxLayout(gbSync);
    sync->addWidget(rbSyncNone);
    sync->addWidget(rbSyncEvery);
    sync->addWidget(edSyncEvery);
    sync->addWidget(cmbSyncEvery);
    main->addRow(gbSync);

    // The advanced tab.
    auto *advanced = new QVBoxLayout(tsAdvanced);
    advanced->addWidget(cbSaveCompress);
    auto *net = new QFormLayout(gbNet);
    net->addRow(Label("SERVER"), edServer);
    net->addRow(Label("PORT"), edPort);
    advanced->addWidget(gbNet);
    advanced->addStretch(1);

    PageControl1->addTab(tsMain, ZoLocStr(QStringLiteral("MAINPROP")));
    PageControl1->addTab(tsAdvanced, ZoLocStr(QStringLiteral("ADVANCEDPROP")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    // Localize fills both combo boxes, which FormShow later needs when it selects an index in
    // them.
    Localize();
    JrnPrepareControls(this, font());

    // textChanged also fires for setText, so FormShow's own filling reaches edNameChange;
    // m_filling tells those calls apart. Each of these boxes affects whether OK is enabled.
    for (QLineEdit *box : {edName, edPath, edAuthAs, edServer, edPort})
        connect(box, &QLineEdit::textChanged, this, [this, box] { edNameChange(box); });
    edName->installEventFilter(this);
    // textEdited fires only for the user's typing, not for FormShow putting in the placeholder, so
    // the flag means the box no longer holds it.
    connect(edPasswd, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    // Uses clicked, not toggled, so a radio set from code does not rerun UpdateKind; FormShow
    // calls it itself.
    connect(rbJournal, &QRadioButton::clicked, this, [this] { UpdateKind(); });
    connect(rbCommunity, &QRadioButton::clicked, this, [this] { UpdateKind(); });
    connect(rbSyncNone, &QRadioButton::toggled, this, [this] { UpdateSyncControls(); });
    connect(rbSyncEvery, &QRadioButton::toggled, this, [this] { UpdateSyncControls(); });
    auto help = [this](const char *Key) {
        TJrnTaskDialogCall call;
        call.Content = ZoLocStr(QLatin1String(Key));
        call.Icon = tdiInformation;
        call.Buttons = ZoTaskButtons({tdbOK});
        JrnShowTaskDialog(call, this);
    };
    connect(sbHelp1, &QToolButton::clicked, this, [help] { ZoUiGuard([&] { help("HELP_JOURCOMM"); }); });
    connect(sbHelp2, &QToolButton::clicked, this, [help] { ZoUiGuard([&] { help("HELP_COMMENTS"); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { ZoUiGuard([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormDbEntry::Localize()
{
    rbJournal->setText(ZoLocStr(QStringLiteral("JOURNAL")));
    rbCommunity->setText(ZoLocStr(QStringLiteral("COMMUNI")));
    // Cleared first so a second call does not append the items again. Items 0 to 2 are the
    // CommentsMode values that FormShow selects and btnOkClick stores.
    cbComments->clear();
    for (const char *key : {"DOWNCOMMENTS1", "DOWNCOMMENTS2", "DOWNCOMMENTS3"})
        cbComments->addItem(ZoLocStr(QLatin1String(key)));
    gbSync->setTitle(ZoLocStr(QStringLiteral("SYNC_OPTS")));
    rbSyncNone->setText(ZoLocStr(QStringLiteral("SYNCNONE")));
    rbSyncEvery->setText(ZoLocStr(QStringLiteral("SYNCEVERY")));
    cmbSyncEvery->clear();
    // Days, hours, minutes: btnOkClick stores the index plus jstDays, and FormShow selects
    // SyncType minus one.
    for (const char *key : {"SYNCDAYS", "SYNCHOURS", "SYNCMINS"})
        cmbSyncEvery->addItem(ZoLocStr(QLatin1String(key)));
    cbSaveCompress->setText(ZoLocStr(QStringLiteral("SAVECOMPRESS")));
    gbNet->setTitle(ZoLocStr(QStringLiteral("NET")));
}

void TFormDbEntry::PrepareNew()
{
    // Must run before the first show, because FormShow reads m_isNew and m_info only then.
    m_isNew = true;
    setWindowTitle(ZoLocStr(QStringLiteral("NEW_JOURN")));
    m_info.Init();
}

void TFormDbEntry::PrepareEdit(const TLjdbEntryInfo &Info)
{
    m_isNew = false;
    setWindowTitle(ZoLocStrFmt(QStringLiteral("EDIT_JOURN"), {Info.User}));
    // PrepareEdit keeps a copy, so the caller's record changes only if the caller reads Info()
    // after OK.
    m_info = Info;
}

void TFormDbEntry::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
        edName->setFocus();
    }
}

void TFormDbEntry::FormShow()
{
    // While set, edNameChange proposes no path or login from the name being put in.
    m_filling = true;
    PageControl1->setCurrentWidget(tsMain);
    edName->setText(m_info.User);
    edDescr->setText(m_info.Description);
    edAuthAs->setText(m_info.AuthUser);
    // A CommentsMode above 2 shows as the last item.
    cbComments->setCurrentIndex(std::min<int>(m_info.CommentsMode, 2));
    rbCommunity->setChecked(m_info.Community);
    rbJournal->setChecked(!m_info.Community);
    edPath->setText(m_info.Path);
    cbSaveCompress->setChecked(m_info.Compress);
    edServer->setText(m_info.Server);
    edPort->setText(QString::number(m_info.Port));
    // Name, kind and path are fixed once registered; only a new journal may change them.
    for (QWidget *w : std::initializer_list<QWidget *>{edName, rbCommunity, edPath, rbJournal})
        w->setEnabled(m_isNew);
    // A stored digest shows as the placeholder, since the record keeps digests, not the password.
    edPasswd->setText(m_info.HasPassword() ? PasswordPlaceholder : QString());
    // Reset after setText, so only the user's typing counts as an edit.
    m_passwordEdited = false;
    m_filling = false;
    // These run after m_filling is cleared. UpdateOk follows the filled boxes, and UpdateKind
    // copies the name into the login for a journal.
    UpdateOk();
    UpdateKind();
    if (m_info.SyncType == jstNone) {
        rbSyncNone->setChecked(true);
    } else {
        rbSyncEvery->setChecked(true);
        // The combo index is SyncType less one; a value outside days to minutes is first clamped
        // to the nearer end.
        cmbSyncEvery->setCurrentIndex(std::clamp<int>(m_info.SyncType, jstDays, jstMinutes) - 1);
    }
    // The period is shown even with no synchronisation, so switching to Every offers the stored
    // number.
    edSyncEvery->setText(QString::number(m_info.SyncEvery));
    UpdateSyncControls();
}

void TFormDbEntry::edNameChange(QLineEdit *Sender)
{
    // Only the user's changes to the name propose a path and login. Typing "Alice" gives
    // DefaultDbFolder + "/alice.qlo" and the login "Alice".
    if (Sender == edName && !m_filling) {
        const QString name = edName->text().trimmed().toLower();
        // An empty name keeps the last proposed path.
        if (!name.isEmpty())
            edPath->setText(JrnCompat->DefaultDbFolder() + QLatin1Char('/') + name + QStringLiteral(".qlo"));
        edAuthAs->setText(edName->text());
    }
    UpdateOk();
}

bool TFormDbEntry::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only leaving the box tidies the name: Enter presses OK with the text as
    // typed, so a name with capitals or blanks is refused rather than changed.
    if (Watched == edName && Event->type() == QEvent::FocusOut && edName->isEnabled()) {
        // " Alice " becomes "alice". setText then runs edNameChange, so the proposed path and
        // login follow the tidied name.
        const QString tidy = edName->text().trimmed().toLower();
        if (tidy != edName->text())
            edName->setText(tidy);
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFormDbEntry::UpdateOk()
{
    // All three must be non-blank; the password and the period are not required for OK.
    btnOk->setEnabled(!edName->text().trimmed().isEmpty() && !edPath->text().trimmed().isEmpty()
                      && !edAuthAs->text().trimmed().isEmpty());
}

void TFormDbEntry::UpdateKind()
{
    // A journal logs in as itself, so its login follows the name and is locked. A community's
    // login is typed freely.
    if (rbJournal->isChecked())
        edAuthAs->setText(edName->text());
    edAuthAs->setEnabled(rbCommunity->isChecked());
}

void TFormDbEntry::UpdateSyncControls()
{
    edSyncEvery->setEnabled(rbSyncEvery->isChecked());
    cmbSyncEvery->setEnabled(rbSyncEvery->isChecked());
}

// Called only on invalid input. It never returns, so the checks after a call run only when the
// field was valid.
void TFormDbEntry::FieldError(QWidget *Tab, QWidget *Control, const char *Key)
{
    PageControl1->setCurrentWidget(Tab);
    // A disabled or hidden control cannot take focus, but its tab is still selected.
    if (Control->isEnabled() && Control->isVisible())
        Control->setFocus();
    throw EJrnUserException(ZoLocStr(QLatin1String(Key)));
}

bool TFormDbEntry::CheckDuplicates(const QString &Name, const QString &Path)
{
    if (!JrnDb)
        return true;
    TLjdbEntryInfoArray infos;
    JrnDb->GetEntryInfos(infos);
    // Both sides go through ComparablePath and are compared case-insensitively, so
    // "/data/./J/a.qlo" and "/data/j/A.qlo" count as the same file.
    const QString path = ComparablePath(Path);
    for (const TLjdbEntryInfo &other : infos) {
        // The entry being edited is not its own duplicate.
        if (other.ID == m_info.ID)
            continue;
        // A shared name is only a warning: Yes goes on checking the remaining entries, No refuses.
        if (other.User == Name) {
            TJrnTaskDialogCall call;
            call.Instruction = ZoLocStrFmt(QStringLiteral("USEREXISTS_1"), {Name});
            call.Content = ZoLocStrFmt(QStringLiteral("USEREXISTS_2"), {Name});
            call.ExpandedText = ZoLocStr(QStringLiteral("USEREXISTS_EXPL"));
            call.Icon = tdiWarning;
            call.Buttons = ZoTaskButtons({tdbYes, tdbNo});
            if (JrnShowTaskDialog(call, this) != tdbYes)
                return false;
        }
        // A shared file always refuses, with no choice offered.
        if (ComparablePath(other.Path).compare(path, Qt::CaseInsensitive) == 0) {
            edPath->setFocus();
            TJrnTaskDialogCall call;
            call.Instruction = ZoLocStr(QStringLiteral("JOURNBUSY_1"));
            call.Content = ZoLocStrFmt(QStringLiteral("JOURNBUSY_2"), {Path});
            call.ExpandedText = ZoLocStr(QStringLiteral("JOURNBUSY_EXPL"));
            call.Icon = tdiError;
            call.Buttons = ZoTaskButtons({tdbOK});
            JrnShowTaskDialog(call, this);
            return false;
        }
    }
    return true;
}

bool TFormDbEntry::btnOkClick()
{
    // 1. The name: LiveJournal user names hold only these characters.
    QString name = edName->text().trimmed();
    // Capitals, blanks and dots fail, so "Alice" typed and confirmed with Enter is refused. An
    // empty name matches too, but OK is disabled for a blank name.
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9_-]*$"));
    if (!valid.match(name).hasMatch())
        FieldError(tsMain, edName, "BADSYMBUSR");
    // "my-log" is kept as "my_log", and the duplicate check below uses this form.
    name.replace(QLatin1Char('-'), QLatin1Char('_'));

    // 2. The path, absolute: a relative one would follow the current folder.
    QString path = QDir::fromNativeSeparators(edPath->text().trimmed());
    // Only a new entry's path is resolved, because only a new entry stores it.
    if (m_isNew && !path.isEmpty())
        path = QFileInfo(path).absoluteFilePath();

    // 3-4. A new journal may not take another one's name or file unasked.
    if (m_isNew) {
        if (!CheckDuplicates(name, path))
            return false;
        // An existing file may be taken over: Yes goes on with that file, No returns to the path
        // box.
        if (QFileInfo(path).isFile()) {
            TJrnTaskDialogCall call;
            call.Content = ZoLocStrFmt(QStringLiteral("JEXISTS_2"), {path});
            call.Icon = tdiQuestion;
            call.Buttons = ZoTaskButtons({tdbYes, tdbNo});
            call.DefaultButton = tdbYes;
            if (JrnShowTaskDialog(call, this) != tdbYes) {
                edPath->setFocus();
                return false;
            }
        }
    }

    // 5-8 are checked before anything is stored in the record.
    qint64 every = m_info.SyncEvery;
    // every starts at the stored period, so with no synchronisation the old number survives. With
    // Every the text must be in 1 to MaxSyncEvery, so "0" or "1000000" is refused.
    if (rbSyncEvery->isChecked() && !ParseNumber(edSyncEvery->text(), 1, MaxSyncEvery, every))
        FieldError(tsMain, edSyncEvery, "BADNUMBERENTR");
    // A blank port box means 80; "70000" or "abc" is refused.
    qint64 port = 80;
    if (!edPort->text().trimmed().isEmpty() && !ParseNumber(edPort->text(), 1, 65535, port))
        FieldError(tsAdvanced, edPort, "BADNUMBERENTR");

    if (rbSyncEvery->isChecked()) {
        // The index 0, 1 or 2 is added to jstDays.
        m_info.SyncType = quint8(cmbSyncEvery->currentIndex() + jstDays);
        m_info.SyncEvery = qint32(every);
    } else {
        m_info.SyncType = jstNone;
    }
    // 6. The password: only its digest is kept. The placeholder stands for
    // the stored digest only while the user has not typed in the box, so a
    // password that happens to read like the placeholder is not lost.
    if (m_passwordEdited) {
        // A typed password replaces both digests, and a box emptied by typing removes the
        // password.
        m_info.StoredPasswordDigest.clear();
        m_info.PasswordDigest = edPasswd->text().isEmpty() ? QByteArray() : JrnMd5String(edPasswd->text(), false);
    } else if (edPasswd->text().isEmpty()) {
        // An untouched, empty box means no digest was stored, so both are cleared. An untouched
        // placeholder keeps both digests as they are.
        m_info.PasswordDigest.clear();
        m_info.StoredPasswordDigest.clear();
    }
    const QString server = edServer->text().trimmed();
    m_info.Server = server.isEmpty() ? QString::fromLatin1(JrnDefaultServerHost) : server;
    m_info.Port = qint32(port);
    m_info.Description = edDescr->text().trimmed();
    m_info.Compress = cbSaveCompress->isChecked();
    m_info.AuthUser = edAuthAs->text().trimmed();
    // currentIndex is -1 with no selection, and is stored as 0.
    m_info.CommentsMode = quint8(std::max(0, cbComments->currentIndex()));
    // Name, path and kind are written for a new entry only, which matches the disabled boxes of an
    // edit.
    if (m_isNew) {
        m_info.SetPath(path);
        m_info.User = name;
        m_info.Community = rbCommunity->isChecked();
    }
    accept();
    return true;
}

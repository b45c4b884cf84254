/*
 * Builds and runs the program's task dialog. ZoShowTaskDialog turns the caller's button
 * identifiers, default button and check box into a TZoTaskDialog and builds a
 * TZoDialog_CustomTaskForm from it. It then either hands the form to the installed responder or
 * runs it modally, and maps the form's result value back to a button identifier. The form lays
 * itself out by hand: LayoutButtons sizes the button row first, because LayoutTexts needs that
 * width to choose the client width, stacks the visible labels and panels and fixes the window
 * size. The file also converts the program's pipe-separated file filters into Qt's form for the
 * open dialog.
 */
#include "ZoDialogs.h"

#include "ZoRes.h"
#include "ZoUiColors.h"
#include "ZoUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

// Empty until ZoSetTaskDialogResponder installs one; while it is empty, ZoShowTaskDialog runs each
// dialog modally with exec.
TZoTaskDialogResponder responder; // UI thread only

// Button identifier -> caption message and result value, in identifier order.
struct ButtonDef
{
    // Id is the bit position of a TZoTaskDialogButton, Message the ZoLibStr number of its caption,
    // Result the value m_resultId takes when that button is pressed.
    int Id, Message, Result;
};
// Buttons are created, and so laid out left to right, in this order; both lookup functions scan it
// linearly and stop at the first match.
constexpr ButtonDef buttonDefs[] = {
    {tdbOK, 12002, 1}, {tdbYes, 12003, 6}, {tdbNo, 12004, 7}, {tdbRetry, 12006, 4}, {tdbClose, 12007, 8}, {tdbCancel, 12005, 2},
};

// Marks the parts of copied text; the clipboard's text on this system is
// separated by line feeds only.
const QString copySeparator = QStringLiteral("\n\n");

// With an icon the text starts at 14 * 2 + 32 = 60, leaving the same gap between icon and text as
// around the icon.
constexpr int iconLeft = 14; // the icon's left and top, and the text's right margin
// Lower bound of the client width in LayoutTexts, kept even when the texts and the button row are
// narrower.
constexpr int minClientWidth = 365;

QFont MessageFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// Unwrapped width with tabs expanded; an empty text gives 0, so it never wins the widest-text
// maximum in LayoutTexts.
int TextWidth(const QFont &Font, const QString &Text)
{
    if (Text.isEmpty())
        return 0;
    return QFontMetrics(Font).boundingRect(QRect(), Qt::TextExpandTabs, Text).width();
}

// Size of Text wrapped at Width; a width below 1 is raised to 1 so the wrapping rectangle is never
// empty or negative.
QSize WrappedSize(const QFont &Font, const QString &Text, int Width)
{
    return QFontMetrics(Font).boundingRect(QRect(0, 0, qMax(Width, 1), 0), Qt::TextWordWrap | Qt::TextExpandTabs, Text).size();
}

// tdiNone and any value outside the four known icons give a null icon, which the form treats as
// having no icon at all.
QIcon DialogIcon(const QStyle *Style, int Icon)
{
    switch (Icon) {
    case tdiInformation: return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    case tdiWarning: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case tdiQuestion: return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case tdiError: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    default: return QIcon();
    }
}

} // namespace

// With the text empty, LayoutButtons hides the check box panel, so a cleared verification shows no
// check box.
void ZoTaskDialogTextClear(TZoTaskDialogVerification &Verification)
{
    Verification.Text.clear();
    Verification.Checked = false;
}

// tdbNone and any unknown identifier give 0; ZoShowTaskDialog passes that on as the default, and
// since no button carries 0 the first button stays the default.
int ZoTaskDialogButtonResult(int Button)
{
    for (const ButtonDef &d : buttonDefs) {
        if (d.Id == Button)
            return d.Result;
    }
    return 0;
}

int ZoTaskDialogResultButton(int Result)
{
    // Result 3 has no button in buttonDefs, so it is mapped to Cancel explicitly before the table
    // is searched.
    if (Result == 3)
        return tdbCancel;
    for (const ButtonDef &d : buttonDefs) {
        if (d.Result == Result)
            return d.Id;
    }
    ZoAssertBadValue(QStringLiteral("TaskDialog : the button is not a standard one, "), QString::number(Result));
}

TZoDialog_CustomTaskForm::TZoDialog_CustomTaskForm(const TZoTaskDialog &Params)
    : QDialog(Params.OwnerWnd), m_instruction(Params.Instruction), m_content(Params.Content),
      m_details(Params.ExpandedText), m_verificationText(Params.VerificationText)
{
    // An empty set would leave m_buttonList empty, and the default-button search below takes its
    // front element.
    ZoAssert(Params.Buttons != 0, QStringLiteral("TaskDialog : no button given"));
    // 0x7E is bits 1 to 6, the bits of tdbOK through tdbCancel; bit 0 or any higher bit fails. For
    // example ZoTaskButtons({tdbYes, tdbNo}) = 4 | 8 = 12 passes.
    ZoAssertValue((Params.Buttons & ~0x7E) == 0, QStringLiteral("TaskDialog : unknown button in the set"), Params.Buttons);
    setWindowTitle(Params.Caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(MessageFont());
    // Taken after setFont, so button heights, panel height and label spacing all follow the system
    // message font.
    m_lineHeight = QFontMetrics(font()).height();
    m_instructionFont = font();
    // The instruction is drawn 3 points larger than the body text, and LayoutTexts measures it
    // with this same font.
    m_instructionFont.setPointSizeF(m_instructionFont.pointSizeF() + 3);

    panMain = new QWidget(this);
    // The text panel is filled with the Base colour, setting it apart from the button and check
    // box panels below.
    panMain->setAutoFillBackground(true);
    panMain->setBackgroundRole(QPalette::Base);
    imgIcon = new QLabel(panMain);
    imgIcon->setGeometry(iconLeft, iconLeft, 32, 32);
    const QIcon icon = DialogIcon(style(), Params.Icon);
    // A null icon hides the image and lets LayoutTexts start the text at iconLeft instead of
    // beside the icon.
    m_hasIcon = !icon.isNull();
    imgIcon->setPixmap(icon.pixmap(32, 32));
    imgIcon->setVisible(m_hasIcon);
    lblInstruction = new QLabel(panMain);
    QPalette navy = lblInstruction->palette();
    navy.setColor(QPalette::WindowText, ZoColor(0x800000));
    lblInstruction->setPalette(navy);
    lblContent = new QLabel(panMain);
    lblExpanded = new QLabel(panMain);
    // Plain text shows markup-like content literally; mouse selection lets the user copy a part of
    // a text.
    for (QLabel *l : {lblInstruction, lblContent, lblExpanded}) {
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    panButtons = new QWidget(this);
    m_bevel = new QFrame(panButtons);
    m_bevel->setFrameShape(QFrame::HLine);
    m_bevel->setFrameShadow(QFrame::Sunken);
    sbExpand = new QToolButton(panButtons);
    sbExpand->setAutoRaise(true);
    sbExpand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each click flips the state and lays the texts out again, resizing the whole dialog.
    connect(sbExpand, &QToolButton::clicked, this, [this] { SetExpanded(!m_expanded); });
    m_panButtons2 = new QWidget(panButtons);

    // A button is made only when its bit (1 << Id) is in the set. Each one keeps its result value
    // in the zoResult property, which the default search, Button and ZoShowTaskDialog's result
    // path read back.
    for (const ButtonDef &d : buttonDefs) {
        if (!(Params.Buttons & (1 << d.Id)))
            continue;
        auto *b = new QPushButton(ZoLibStr(d.Message), m_panButtons2);
        b->setProperty("zoResult", d.Result);
        // With auto-default off, moving focus between buttons does not move the default; only the
        // button chosen below is the default.
        b->setAutoDefault(false);
        // The pressed button's result is stored before accepting; Escape and the close box go
        // through reject instead.
        connect(b, &QPushButton::clicked, this, [this, result = d.Result] {
            m_resultId = result;
            accept();
        });
        m_buttonList.push_back(b);
    }
    // Params.DefaultButton is a result value; when no button carries it, as with 0, the first
    // created button stays the default.
    QPushButton *def = m_buttonList.front();
    for (QPushButton *b : m_buttonList) {
        if (b->property("zoResult").toInt() == Params.DefaultButton)
            def = b;
    }
    def->setDefault(true);
    def->setFocus();

    panVerify = new QWidget(this);
    cbVerify = new QCheckBox(panVerify);
    cbVerify->setChecked(Params.VerificationChecked);

    // Order matters: LayoutTexts reads m_buttonsWidth, m_expandAreaWidth, the panel height and the
    // check box panel's hidden state, all set by LayoutButtons.
    LayoutButtons();
    LayoutTexts();

    // Centred on the owner, else on the primary screen's work area.
    QRect around;
    if (Params.OwnerWnd && Params.OwnerWnd->window()->isVisible())
        around = Params.OwnerWnd->window()->frameGeometry();
    else if (const QScreen *s = QGuiApplication::primaryScreen())
        around = s->availableGeometry();
    // An invalid rectangle (no visible owner and no primary screen) leaves the position to the
    // window system.
    if (around.isValid())
        move((around.width() - width()) / 2 + around.left(), (around.height() - height()) / 2 + around.top());
}

bool TZoDialog_CustomTaskForm::VerificationChecked() const
{
    return cbVerify->isChecked();
}

QPushButton *TZoDialog_CustomTaskForm::Button(TZoTaskDialogButton Id) const
{
    // Buttons store result values, not identifiers, so the identifier is converted first; one not
    // in the set gives null.
    const int result = ZoTaskDialogButtonResult(Id);
    for (QPushButton *b : m_buttonList) {
        if (b->property("zoResult").toInt() == result)
            return b;
    }
    return nullptr;
}

QPushButton *TZoDialog_CustomTaskForm::DefaultPushButton() const
{
    for (QPushButton *b : m_buttonList) {
        if (b->isDefault())
            return b;
    }
    return nullptr;
}

void TZoDialog_CustomTaskForm::LayoutButtons()
{
    // All heights derive from the line height: the panel is h + 31 and each button h + 11, centred
    // in it.
    const int h = m_lineHeight;
    const int panHeight = h + 31;
    int x = 11;
    const QFontMetrics fm(font());
    for (QPushButton *b : m_buttonList) {
        // A button is its caption's width without the hotkey marker plus 30, at least 75, with 7
        // between buttons. Two 75-wide buttons give x = 11 + 82 + 82 = 175 and m_buttonsWidth =
        // 179.
        const int w = qMax(fm.horizontalAdvance(ZoStripHotkey(b->text())) + 30, 75);
        const int bh = h + 11;
        b->setGeometry(x, (panHeight - bh) / 2, w, bh);
        x += w + 7;
    }
    m_buttonsWidth = x + 4;
    panButtons->resize(panButtons->width(), panHeight);
    m_panButtons2->resize(m_buttonsWidth, panHeight);
    // The expand button appears only when there are details. Its area is 45 pixels plus the wider
    // of its two captions, so the width does not change when the caption toggles.
    if (!m_details.isEmpty()) {
        const int labelLeft = 10 * 2 + 25;
        m_expandAreaWidth = labelLeft + qMax(fm.horizontalAdvance(ZoStripHotkey(ZoLibStr(12001))),
                                             fm.horizontalAdvance(ZoStripHotkey(ZoLibStr(12000))));
        sbExpand->setIconSize(QSize(19, 19));
        sbExpand->setGeometry(10, (panHeight - 25) / 2, m_expandAreaWidth - 10 + 8, 25);
        sbExpand->show();
    } else {
        m_expandAreaWidth = 0;
        sbExpand->hide();
    }
    // Sets the expand button's caption and arrow to match the current expanded state.
    UpdateExpandButton();
    cbVerify->setText(m_verificationText);
    // Only the visibility is set here; LayoutTexts checks isHidden to decide whether to place the
    // panel and add its height.
    panVerify->setVisible(!m_verificationText.isEmpty());
}

int TZoDialog_CustomTaskForm::PlaceLabel(QLabel *Label, const QString &Text, const QFont &Font, int Top, const QRect &Rect)
{
    const QSize s = WrappedSize(Font, Text, Rect.width());
    Label->setFont(Font);
    Label->setText(Text);
    // The instruction starts at the text left and the other labels 2 pixels further right. Each
    // label is 4 pixels wider and 2 taller than the measured text, and the returned height
    // includes those 2.
    Label->setGeometry(Label == lblInstruction ? Rect.left() : Rect.left() + 2, Top, s.width() + 4, s.height() + 2);
    Label->show();
    return s.height() + 2;
}

void TZoDialog_CustomTaskForm::LayoutTexts()
{
    const int h = m_lineHeight;
    // With an icon the text starts at 60, right of the 32-pixel icon, else at 14.
    const int left = m_hasIcon ? iconLeft * 2 + 32 : iconLeft;
    const int widest = qMax(TextWidth(m_instructionFont, m_instruction), qMax(TextWidth(font(), m_content), TextWidth(font(), m_details)));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // 640 is used as half the screen when there is no primary screen.
    const int halfScreen = screen ? screen->geometry().width() / 2 : 640;
    // The client width is the larger of the text's need, capped at half the screen, and the button
    // row with its expand area, at least 365. With an icon, a 700-wide text on a 1920 screen gives
    // min(60 + 700 + 14, 960) = 774 and a text width of 700.
    const int clientWidth = qMax(qMin(left + widest + iconLeft, halfScreen), qMax(m_buttonsWidth + m_expandAreaWidth, minClientWidth));
    const QRect textRect(left, 0, clientWidth - iconLeft - left, 0);

    // Top margin is 16 without an instruction and 10 with one; each shown label is followed by one
    // line height of space.
    int y = m_instruction.isEmpty() ? 16 : 10;
    if (!m_instruction.isEmpty())
        y += PlaceLabel(lblInstruction, m_instruction, m_instructionFont, y, textRect) + h;
    else
        lblInstruction->hide();
    if (!m_content.isEmpty())
        y += PlaceLabel(lblContent, m_content, font(), y, textRect) + h;
    else
        lblContent->hide();
    // The details are placed only while expanded; collapsing hides them and the next lines shrink
    // the dialog.
    if (!m_details.isEmpty() && m_expanded)
        y += PlaceLabel(lblExpanded, m_details, font(), y, textRect) + h;
    else
        lblExpanded->hide();

    // The text panel is at least 86 high, whatever the texts; the button panel and check box panel
    // follow below it.
    const int mainHeight = qMax(y, 86);
    panMain->setGeometry(0, 0, clientWidth, mainHeight);
    panButtons->setGeometry(0, mainHeight, clientWidth, panButtons->height());
    m_bevel->setGeometry(0, 0, clientWidth, 2);
    // The button group is pushed to the right edge, while the expand button stays at the left of
    // the button panel.
    m_panButtons2->move(clientWidth - m_panButtons2->width(), 0);
    int bottom = mainHeight + panButtons->height();
    if (!panVerify->isHidden()) {
        // The check box caption wraps 16 pixels narrower than the texts; the panel adds 14 pixels
        // to the wrapped height.
        const QSize s = WrappedSize(font(), m_verificationText, textRect.width() - 16);
        panVerify->setGeometry(0, bottom, clientWidth, s.height() + 14);
        cbVerify->setGeometry(15, 6, textRect.width(), s.height() + 2);
        bottom += panVerify->height();
    }
    // The dialog cannot be resized by the user; every relayout, such as expanding, sets its size
    // again here.
    setFixedSize(clientWidth, bottom);
}

void TZoDialog_CustomTaskForm::UpdateExpandButton()
{
    // Caption 12001 and the up arrow while expanded, caption 12000 and the down arrow while
    // collapsed.
    sbExpand->setText(ZoLibStr(m_expanded ? 12001 : 12000));
    sbExpand->setIcon(style()->standardIcon(m_expanded ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
}

void TZoDialog_CustomTaskForm::SetExpanded(bool Value)
{
    m_expanded = Value;
    LayoutTexts();
    UpdateExpandButton();
}

QString TZoDialog_CustomTaskForm::CopyText() const
{
    // Only texts the user can see are copied. The separator precedes the content and the details,
    // so without an instruction the copied text starts with it.
    const auto shown = [](const QLabel *L, const QString &Text) { return !L->isHidden() && !Text.isEmpty(); };
    QString text;
    if (shown(lblInstruction, m_instruction))
        text += m_instruction;
    if (shown(lblContent, m_content))
        text += copySeparator + m_content;
    if (shown(lblExpanded, m_details))
        text += copySeparator + m_details;
    return text;
}

void TZoDialog_CustomTaskForm::keyPressEvent(QKeyEvent *Event)
{
    // Only Ctrl on its own copies; Ctrl with other modifiers and any other key fall through to
    // QDialog.
    if (Event->modifiers() == Qt::ControlModifier && (Event->key() == Qt::Key_C || Event->key() == Qt::Key_Insert)) {
        QGuiApplication::clipboard()->setText(CopyText());
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TZoDialog_CustomTaskForm::reject()
{
    // Escape and the close box give Cancel's result 2, so ZoShowTaskDialog returns tdbCancel even
    // when Cancel is not in the set.
    m_resultId = 2;
    QDialog::reject();
}

TZoTaskDialogResponder ZoSetTaskDialogResponder(TZoTaskDialogResponder Responder)
{
    // After the swap the parameter holds the previous responder, which is returned so a caller can
    // put it back.
    std::swap(responder, Responder);
    return Responder;
}

int ZoShowTaskDialog(const QString &Instruction, const QString &Content, const QString &ExpandedText, int Icon,
                     int Buttons, int DefaultButton, const QString &Caption, QWidget *OwnerWnd,
                     TZoTaskDialogVerification *Verification)
{
    // Here DefaultButton is an identifier checked against the set's bit; it is converted to a
    // result value for the form below.
    ZoAssertValue(DefaultButton == 0 || (DefaultButton >= 1 && DefaultButton <= 6 && (Buttons & (1 << DefaultButton))),
                  QStringLiteral("TaskDialog : the default button is not one of the buttons"), DefaultButton);
    TZoTaskDialog params;
    params.Instruction = Instruction;
    params.Content = Content;
    params.ExpandedText = ExpandedText;
    params.Icon = Icon;
    params.Buttons = Buttons;
    params.DefaultButton = ZoTaskDialogButtonResult(DefaultButton);
    // An empty caption falls back to the application's display name.
    params.Caption = Caption.isEmpty() ? QGuiApplication::applicationDisplayName() : Caption;
    params.OwnerWnd = OwnerWnd;
    if (Verification) {
        params.VerificationText = Verification->Text;
        params.VerificationChecked = Verification->Checked;
    }
    TZoDialog_CustomTaskForm form(params);
    // With a responder the form is never run modally; the result is whatever the responder left,
    // Cancel's 2 if it pressed nothing.
    if (responder)
        responder(form);
    else
        form.exec();
    // The check box state is written back only when the caller passed a Verification; otherwise it
    // is dropped.
    if (Verification)
        Verification->Checked = form.VerificationChecked();
    return ZoTaskDialogResultButton(form.ResultId());
}

QString ZoQtFileFilter(const QString &Filter)
{
    // Parts are taken in description and pattern pairs, and a last part without patterns is
    // dropped. For example "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)".
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString ZoOpenFileDialog(QWidget *Parent, const QString &Title, const QString &Filter, const QString &Folder)
{
    // Returns an empty string when the user cancels.
    return QFileDialog::getOpenFileName(Parent, Title, Folder, ZoQtFileFilter(Filter));
}

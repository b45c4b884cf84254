/*
 * Restores and saves window placements and keeps pane sizes as percentages. A
 * TZoFormPos_FormPlacement filters its window's events: the first Show restores the placement from
 * the settings store, and each move, resize and state change records the state and normal
 * rectangle. Close, or the placement's destruction, writes those back. m_restored gates saving so
 * a window never shown leaves the stored values alone, and m_saved keeps Close and the destructor
 * from writing the same placement twice. TZoSizePercent holds a pane's share, applies it to
 * widgets or splitters and stores it as an integer scaled by 100000.
 */
#include "ZoFormPos.h"

#include "QloIniStore.h"
#include "ZoClasses.h"
#include "ZoForms.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWidget>
#include <cmath>

// Each placement copies this in its constructor, so it must be set before the first one is
// created; later changes do not affect existing placements.
QString ZoFormPos_Path;

namespace {

// When both minimised and maximised flags are set, the result is 1.
int StateOf(const QWidget *Form)
{
    const Qt::WindowStates s = Form->windowState();
    if (s & Qt::WindowMinimized)
        return 1;
    if (s & Qt::WindowMaximized)
        return 2;
    return 0;
}

//! A window whose size is fixed by its design: dialogs and frameless windows.
bool KeepsOwnSize(const QWidget *Form)
{
    // Such windows keep their designed width and height; RestorePlacement restores only their
    // position.
    return qobject_cast<const QDialog *>(Form) || Form->windowFlags().testFlag(Qt::FramelessWindowHint) ||
           Form->windowType() == Qt::Dialog;
}

// True when any screen's work area overlaps R, even by one pixel.
bool OnSomeScreen(const QRect &R)
{
    for (const QScreen *s : QGuiApplication::screens()) {
        if (s->availableGeometry().intersects(R))
            return true;
    }
    return false;
}

QRect PrimaryWorkArea()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

} // namespace

TZoFormPos_FormPlacement::TZoFormPos_FormPlacement(QWidget *Form, const QString &Section, int Options)
    : QObject(Form), m_form(Form), m_path(ZoFormPos_Path), m_section(Section), m_options(Options)
{
    ZoAssert(Form && Form->isWindow(), QStringLiteral("ZoFormPos_FormPlacement: not a window"));
    ZoAssert(!Section.isEmpty(), QStringLiteral("ZoFormPos_FormPlacement: no section"));
    if (m_path.isEmpty())
        throw EZoException(QStringLiteral("ZoFormPos_FormPlacement: You must define ZoFormPos_Path global variable first!"));
    // The filter lets this object see Show, Move, Resize, WindowStateChange and Close without the
    // window's cooperation.
    Form->installEventFilter(this);
}

TZoFormPos_FormPlacement::~TZoFormPos_FormPlacement()
{
    // The window is going away with us: what Track last saw is its placement.
    if (m_restored && !m_saved)
        ZoUiGuard([this] { Write(); });
}

void TZoFormPos_FormPlacement::Track()
{
    // Ignored until restored, so events before and during the first show cannot overwrite the
    // rectangle RestorePlacement sets.
    if (!m_form || !m_restored)
        return;
    m_state = StateOf(m_form);
    // While minimised or maximised, the normal rectangle is taken from normalGeometry only when
    // that is valid; otherwise the last one stays.
    if (m_state == 0)
        m_normal = m_form->geometry();
    else if (m_form->normalGeometry().isValid())
        m_normal = m_form->normalGeometry();
}

bool TZoFormPos_FormPlacement::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == m_form) {
        switch (Event->type()) {
        case QEvent::Show:
            // Only the first Show restores; later shows keep wherever the window was left.
            if (!m_restored)
                ZoUiGuard([this] { RestorePlacement(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            Track();
            break;
        case QEvent::Close:
            ZoUiGuard([this] { SavePlacement(); });
            m_saved = false; // closed windows may be shown and closed again
            break;
        default:
            break;
        }
    }
    // Events are never consumed here; the window still handles each one.
    return QObject::eventFilter(Watched, Event);
}

void TZoFormPos_FormPlacement::RestorePlacement()
{
    if (!m_form || m_restored)
        return;
    m_restored = true;
    QWidget *form = m_form;
    const QloIniStore ini(m_path);
    const QRect current = form->geometry();
    int w = current.width(), h = current.height();
    // For windows that keep their own size, stored Width and Height are not read.
    if (!KeepsOwnSize(form)) {
        w = ini.ReadInteger(m_section, QStringLiteral("Width"), w);
        h = ini.ReadInteger(m_section, QStringLiteral("Height"), h);
    }
    QPoint defaultPos = current.topLeft();
    const QRect work = PrimaryWorkArea();
    // Without zfpCenterWhenNew the fallback position is the window's current one.
    if ((m_options & zfpCenterWhenNew) && work.isValid())
        defaultPos = QPoint((work.width() - w) / 2 + work.left(), (work.height() - h) / 2 + work.top());
    QRect r(ini.ReadInteger(m_section, QStringLiteral("Left"), defaultPos.x()),
            ini.ReadInteger(m_section, QStringLiteral("Top"), defaultPos.y()), w, h);
    if (r.width() <= 0 || r.height() <= 0)
        r.setSize(current.size());
    // A place no screen shows (a monitor gone) would open the window out of sight.
    if (!OnSomeScreen(r))
        r.moveTopLeft(defaultPos);
    // A stored state outside 0 to 2 is clamped, so a stored 5 gives maximised; with nothing
    // stored, the window's own state is used.
    int state = qBound(0, ini.ReadInteger(m_section, QStringLiteral("State"), StateOf(form)), 2);
    if (state == 1 && !(m_options & zfpRestoreMinimized))
        state = 0;
    const Qt::WindowFlags flags = form->windowFlags();
    const bool customHints = flags.testFlag(Qt::CustomizeWindowHint);
    // A window with custom hints that lack a minimise or maximise button opens normal instead of
    // in that state.
    if (state == 1 && customHints && !flags.testFlag(Qt::WindowMinimizeButtonHint))
        state = 0;
    if (state == 2 && customHints && !flags.testFlag(Qt::WindowMaximizeButtonHint))
        state = 0;

    // The geometry is set first, so a maximised window still has this rectangle as its normal one.
    form->setGeometry(r);
    m_normal = r;
    m_state = state;
    if (state == 2) {
        form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else if (state == 1) {
        // Through the form's own minimise, so a tray window hides as well.
        QPointer<QWidget> guard(form);
        // Queued so the minimise runs after the Show event that triggered this restore; the guard
        // skips it if the window is destroyed in between.
        QMetaObject::invokeMethod(
            form,
            [guard] {
                if (auto *zoForm = qobject_cast<TZoForm *>(guard.data()))
                    zoForm->Minimize(zoForm->HideOnMinimize());
                else if (guard)
                    guard->showMinimized();
            },
            Qt::QueuedConnection);
    }
}

void TZoFormPos_FormPlacement::SavePlacement()
{
    // Nothing is written before the first restore, or again once written; Close clears m_saved
    // afterwards so a later close writes again.
    if (!m_restored || m_saved)
        return;
    Track();
    Write();
}

void TZoFormPos_FormPlacement::Write()
{
    // Set first, so the destructor does not write again even if a write below throws.
    m_saved = true;
    QloIniStore ini(m_path);
    ini.WriteInteger(m_section, QStringLiteral("State"), m_state);
    ini.WriteInteger(m_section, QStringLiteral("Left"), m_normal.left());
    ini.WriteInteger(m_section, QStringLiteral("Top"), m_normal.top());
    ini.WriteInteger(m_section, QStringLiteral("Width"), m_normal.width());
    ini.WriteInteger(m_section, QStringLiteral("Height"), m_normal.height());
}

// ---------------------------------------------------------------------------

double TZoSizePercent::GetPercent()
{
    // NaN fails this test as well, so an unset, out-of-range or NaN value becomes 50 and is kept.
    if (!(Percent > 0 && Percent < 100))
        Percent = 50.0;
    return Percent;
}

void TZoSizePercent::SetPercent(double Value)
{
    // A NaN value gives 99, the same as any value above 99.
    if (std::isnan(Value) || Value > 99.0)
        Percent = 99.0;
    else if (Value < 1.0)
        Percent = 1.0;
    else
        Percent = Value;
}

int TZoSizePercent::SizeFor(int Total)
{
    if (Total <= 0)
        return -1;
    // For example 33.3% of 200 gives trunc(66.6) = 66. A Total of 1 gives 0, since the upper limit
    // of Total - 1 is applied last.
    int size = int(std::trunc(GetPercent() * Total / 100.0));
    if (size < 1)
        size = 1;
    if (size > Total - 1)
        size = Total - 1;
    return size;
}

void TZoSizePercent::ApplyTo(QWidget *Control, bool Vertical, int Total)
{
    const int size = SizeFor(Total);
    if (size < 0 || !Control)
        return;
    if (Vertical && Control->height() != size)
        Control->resize(Control->width(), size);
    else if (!Vertical && Control->width() != size)
        Control->resize(size, Control->height());
}

void TZoSizePercent::ApplyTo(QSplitter *Splitter)
{
    // A splitter with fewer than two panes is left alone.
    QList<int> sizes = Splitter->sizes();
    if (sizes.size() < 2)
        return;
    int total = 0;
    for (int s : sizes)
        total += s;
    const int first = SizeFor(total);
    if (first < 0 || first == sizes[0])
        return;
    // The total covers every pane, but only two sizes are set: the first pane and the rest.
    sizes = {first, total - first};
    Splitter->setSizes(sizes);
}

void TZoSizePercent::StoreFrom(int Size, int Total)
{
    // A Total of 0 or less counts as 1 to avoid dividing by zero; SetPercent then clamps the
    // result to 1 to 99.
    SetPercent(Size * 100.0 / qMax(Total, 1));
}

void TZoSizePercent::StoreFrom(const QSplitter *Splitter)
{
    const QList<int> sizes = Splitter->sizes();
    if (sizes.size() < 2)
        return;
    int total = 0;
    for (int s : sizes)
        total += s;
    StoreFrom(sizes[0], total);
}

void TZoSizePercent::Load(const QloIniStore &Ini, const QString &Section, const QString &Ident, int Default)
{
    // Stored scaled by 100000: a Default of 30 reads back as 3000000 / 100000 = 30.0. The value is
    // not clamped here; GetPercent checks it on use.
    Percent = Ini.ReadInteger(Section, Ident, Default * 100000) / 100000.0;
}

void TZoSizePercent::Save(QloIniStore &Ini, const QString &Section, const QString &Ident) const
{
    // Truncated, so 33.3333339 is stored as 3333333.
    Ini.WriteInteger(Section, Ident, int(std::trunc(Percent * 100000)));
}

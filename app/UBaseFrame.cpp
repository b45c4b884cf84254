/*
 * Implements the page base. A font change reruns ApplyFont, SetActive stores the flag and then
 * calls the ActiveChanged hook, Broadcast passes rescales down through nested pages, and
 * SetRegistered makes or frees the bridge to the journal list.
 */
#include "UBaseFrame.h"

#include "Jrn_Bridge.h"
#include "Jrn_Db.h"
#include "Jrn_Helper.h"
#include "ZoTB2K.h"

#include <QBoxLayout>
#include <QEvent>

TBaseFrame::TBaseFrame(QWidget *Parent)
    : QWidget(Parent)
{
}

TBaseFrame::~TBaseFrame()
{
    // This detaches and frees the bridge while the page is still whole, before QWidget's
    // destructor deletes the children.
    SetRegistered(false);
}

void TBaseFrame::ApplyFont()
{
    JrnPrepareControls(this, font());
}

QString TBaseFrame::GetTitle() const
{
    return QString::fromLatin1(metaObject()->className());
}

void TBaseFrame::Rescale(double, double) {}

TZoTBDock *TBaseFrame::CreateDock()
{
    if (!m_dock) {
        // A layout is made only if the page has none, with zero margins and spacing so the dock
        // sits flush with the page edges.
        if (!layout()) {
            auto *box = new QVBoxLayout(this);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
        }
        m_dock = ZoTBCreateDock(this, dpTop, false);
    }
    return m_dock;
}

void TBaseFrame::SetActive(bool Value)
{
    m_active = Value;
    ActiveChanged();
}

void TBaseFrame::Broadcast(double ScaleX, double ScaleY)
{
    Rescale(ScaleX, ScaleY);
    // The pages directly below this one (however deep in plain containers);
    // each passes it on to its own.
    const auto all = findChildren<TBaseFrame *>();
    for (TBaseFrame *child : all) {
        QWidget *p = child->parentWidget();
        // The walk stops at this page or at the nearest page in between. Only children whose
        // nearest page ancestor is this one are called here; deeper pages get the call from their
        // own parent page, so none is rescaled twice.
        while (p && p != this && !qobject_cast<TBaseFrame *>(p))
            p = p->parentWidget();
        if (p == this)
            child->Broadcast(ScaleX, ScaleY);
    }
}

void TBaseFrame::SetRegistered(bool Value)
{
    m_registered = Value;
    if (Value && !m_bridge) {
        m_bridge = new TJrnBridge(this, JrnDb);
    } else if (!Value && m_bridge) {
        m_bridge->Detach();
        delete m_bridge;
        m_bridge = nullptr;
    }
}

void TBaseFrame::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        ApplyFont();
}

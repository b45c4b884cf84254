#include "UPostForm.h"

#include "Jrn_AppGlobal.h"
#include "UMain.h"
#include "UPost.h"
#include "ZoFormPos.h"
#include "ZoUiUtils.h"

TPostForm::TPostForm(QWidget *Owner, TFramePost *Frame) : TZoForm(Owner, false, Frame), m_frame(Frame)
{
    setObjectName(QStringLiteral("PostForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Window);
    if (!ZoFormPos_Path.isEmpty())
        new TZoFormPos_FormPlacement(this, QStringLiteral("TPostForm"), zfpCenterWhenNew);
    Frame->setContentsMargins(3, 0, 3, 0);
    Frame->SetInOwnWindow(true);
    connect(Frame, &TFramePost::titleChanged, this, &QWidget::setWindowTitle);
    // The journal went away (unloaded or removed): the window has nothing
    // left to show.
    connect(Frame, &TFramePost::journalGone, this, &QWidget::close);
    if (FormMain)
        connect(FormMain.data(), &TFormMain::closingJournalWindows, this, [this] {
            m_frame->ShowPost(nullptr, 0); // lets go of the journal now, not at the deferred delete
            close();
        });
}

TPostForm::~TPostForm() = default;

void TPostForm::showEvent(QShowEvent *Event)
{
    TZoForm::showEvent(Event);
    QFont font = this->font();
    ZoRecToFont(JrnFont, font);
    setFont(font);
    setWindowTitle(m_frame->GetTitle());
}

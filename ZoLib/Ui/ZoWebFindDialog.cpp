/*
 * A tool window beside a web browser view: Next and Prev pass the edit's text, the search
 * direction and the match-case state to the browser's Find, and hiding the window calls Find once
 * more with empty text.
 */
#include "ZoWebFindDialog.h"

#include "ZoIE.h"
#include "ZoRes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TZoWebFindDialog::TZoWebFindDialog(TZoWebBrowser *Browser) : QDialog(Browser, Qt::Tool), m_browser(Browser)
{
    // The ampersands are taken out so that none of them shows in the window title.
    setWindowTitle(ZoLibStr(12014).remove(QLatin1Char('&')));
    auto *label = new QLabel(ZoLibStr(12015), this);
    edFind = new QLineEdit(this);
    // The label's mnemonic moves the focus into the edit.
    label->setBuddy(edFind);
    cbMatchCase = new QCheckBox(ZoLibStr(12016), this);
    btnNext = new QPushButton(ZoLibStr(12017), this);
    btnPrev = new QPushButton(ZoLibStr(12018), this);
    btnClose = new QPushButton(ZoLibStr(12007), this);
    // Enter in the edit presses Next, so it searches forward.
    btnNext->setDefault(true);

    auto *layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edFind, 0, 1);
    layout->addWidget(btnNext, 0, 2);
    layout->addWidget(cbMatchCase, 1, 1);
    layout->addWidget(btnPrev, 1, 2);
    layout->addWidget(btnClose, 2, 2);

    // Both buttons read the edit and the check box at click time.
    connect(btnNext, &QPushButton::clicked, this, [this] { FindText(false); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { FindText(true); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TZoWebFindDialog::FindText(bool Backward)
{
    m_browser->Find(edFind->text(), Backward, cbMatchCase->isChecked());
}

void TZoWebFindDialog::hideEvent(QHideEvent *Event)
{
    m_browser->Find(QString(), false, false); // the marks go with the dialog
    QDialog::hideEvent(Event);
}

/*
 * Builds the restore wizard's pages inside panMain. The first page holds one label, pushed to the
 * top by a stretch. The second page stays empty.
 */
#include "URestoreWizard.h"

#include "ZoLocalization.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

TRestoreWizard::TRestoreWizard(QWidget *Parent) : TZoWizardTemplate(Parent)
{
    setObjectName(QStringLiteral("RestoreWizard"));
    setWindowTitle(ZoLocStr(QStringLiteral("RESTOREJ")));
    auto *panel1 = new QWidget(panMain);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto *label1 = new QLabel(panel1);
    label1->setObjectName(QStringLiteral("Label1"));
    auto *box = new QVBoxLayout(panel1);
    box->addWidget(label1);
    box->addStretch();
    auto *panel2 = new QWidget(panMain);
    panel2->setObjectName(QStringLiteral("Panel2"));
    // Pages are added in this order, so Panel1 comes before Panel2.
    panMain->addWidget(panel1);
    panMain->addWidget(panel2);
}

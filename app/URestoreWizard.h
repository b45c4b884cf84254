#pragma once
// The journal restore wizard: two pages that do not do anything yet; Finish
// and Cancel just close it.

#include "ZoWizard.h"

class TRestoreWizard final : public TZoWizardTemplate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRestoreWizard)

public:
    explicit TRestoreWizard(QWidget *Parent = nullptr);
};

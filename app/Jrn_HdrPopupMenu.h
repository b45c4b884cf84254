#pragma once
// The header menu of the program's lists: the library's menu with the
// program's own caption for its restore item.

#include "ZoHeaderPopupMenu.h"
#include "ZoLocalization.h"

class TJrn_HdrPopupMenu final : public TZoHdrPopupMenu_VT
{
public:
    using TZoHdrPopupMenu_VT::TZoHdrPopupMenu_VT;
    QString RestoreDefaultsCaption() const override { return ZoLocStr(QStringLiteral("RESTORE_DEF")); }
};

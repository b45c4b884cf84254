#pragma once
// One look for every window and page of the program: JrnPrepareControls
// gives the controls of a form or page their font, captions and pictures.

#include "ZoHeaderPopupMenu.h"

#include <QFont>

class QWidget;
class TZoVirtualTree;

//! Tag bits of the program's trees (kept as the tree's "JrnTreeTag" property).
enum TJrnTreeTag { jttNoHeader = 1, jttFlag2 = 2 };

//! A new tree list filling Parent: the header shown with ShowHeader (and
//! then, with SetupDefaults, sorting by header click, automatic with
//! DefaultsArgument); the program's selection colours; cell texts as hints.
TZoVirtualTree *JrnCreateTree(QWidget *Parent, bool ShowHeader, bool SetupDefaults, bool DefaultsArgument, bool Flag2);

//! The header menu of the program's lists: its restore item in the user's language.
class TJrn_HdrPopupMenu final : public TZoHdrPopupMenu_VT
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrn_HdrPopupMenu)

public:
    using TZoHdrPopupMenu_VT::TZoHdrPopupMenu_VT;
    QString RestoreDefaultsCaption() const override;
};

//! Prepares every control laid out in Container, however deep in plain
//! containers, but not those of pages nested in it (they prepare their own):
//! toolbars, docks and plain lists take Font, tree lists apply their own
//! font with their tag's options and show a failing cell's error in the cell; splitters get 5-pixel handles; group
//! box titles get one blank on each side; the buttons "btnBrowse" and
//! "sbHelp..." get their picture and hint; "btnOk", "btnCancel", "btnNew",
//! "btnEdit" and "btnDelete" their captions.
void JrnPrepareControls(QWidget *Container, const QFont &Font);

class QObject;
//! Captions and hints of the actions that Owner holds directly, from the
//! keys of their names (caption: the name in upper case; hint: + "_HINT").
void JrnLocalizeActions(QObject *Owner);

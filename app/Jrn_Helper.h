#pragma once
// One look for every window and page of the program: JrnPrepareControls
// gives the controls of a form or page their font, captions and pictures.

#include <QFont>

class QWidget;

//! Prepares every control laid out in Container, however deep in plain
//! containers, but not those of pages nested in it (they prepare their own):
//! toolbars, docks and lists take Font; splitters get 5-pixel handles; group
//! box titles get one blank on each side; the buttons "btnBrowse" and
//! "sbHelp..." get their picture and hint; "btnOk", "btnCancel", "btnNew",
//! "btnEdit" and "btnDelete" their captions.
void JrnPrepareControls(QWidget *Container, const QFont &Font);

class QObject;
//! Captions and hints of the actions that Owner holds directly, from the
//! keys of their names (caption: the name in upper case; hint: + "_HINT").
void JrnLocalizeActions(QObject *Owner);

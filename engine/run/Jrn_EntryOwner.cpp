/*
 * Gives the owner interface its defaulted virtual destructor, defined out of line.
 */
#include "Jrn_EntryOwner.h"

// Being virtual, deleting an implementation through a TJrnEntryOwner pointer also runs the
// implementation's own destructor.
TJrnEntryOwner::~TJrnEntryOwner() = default;

#pragma once
// The floor a journal load is judged against: the compressed file inflated
// with zlib and parsed by expat with empty callbacks, building nothing.

#include <QString>

//! Reads FileName (a compressed journal) as a load would; false when the
//! file can't be read or the document is not well-formed.
bool JrnBareInflateAndParse(const QString &FileName);

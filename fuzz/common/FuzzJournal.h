#pragma once
// The journal file's fuzz check, shared by the journal and export targets.

#include "FuzzCommon.h"
#include "Jrn_Journal.h"
#include "Jrn_JournalFile.h"

#include <QBuffer>

//! Reads the fuzz bytes from a file (plain or compressed) as the journal of
//! "testuser"; a journal that loads must write a document that reads back
//! and writes the same bytes again.
inline void QloFuzzJournalFile(const uint8_t *Data, size_t Size, const QString &FileName)
{
    const QString path = QloFuzzWriteFile(FileName, QloFuzzBytes(Data, Size));
    TJrnJournal journal(QStringLiteral("testuser"), false);
    bool loaded = false;
    QloFuzzExpectZo([&] {
        auto stream = TZoCompactFileStream::CreateRead(path);
        TJrnJournalFile::Read(journal, *stream);
        stream->Finish();
        loaded = true;
    });
    if (!loaded)
        return;

    const bool compact = Size % 2 == 0;
    QBuffer first;
    first.open(QIODevice::WriteOnly);
    TJrnJournalFile::Write(journal, first, compact);

    TJrnJournal again(QStringLiteral("testuser"), false);
    QBuffer input(&first.buffer());
    input.open(QIODevice::ReadOnly);
    try {
        if (TJrnJournalFile::Read(again, input))
            QloFuzzFail("a written journal reads as an export");
    } catch (const EZoException &E) {
        qWarning("%s", qPrintable(E.Message()));
        QloFuzzFail("a written journal does not read back");
    }
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    TJrnJournalFile::Write(again, second, compact);
    if (first.data() != second.data())
        QloFuzzFail("a journal read back writes other bytes");
}

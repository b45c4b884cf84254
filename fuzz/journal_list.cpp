// The journal list file reader; the entries it keeps must write a list that
// reads back to the same entries.
#include "FuzzCommon.h"
#include "Jrn_AppId.h"
#include "Jrn_DbFile.h"

#include <QBuffer>

namespace {

// Entries read before a failure are still returned; Complete becomes true only when Read returns
// without an EZoException.
TLjdbEntryInfoArray ReadList(const QByteArray &Bytes, bool &Complete)
{
    // The QByteArray constructor copies the bytes, so the buffer reads its own array and not the
    // raw fuzz data.
    QByteArray copy(Bytes.constData(), Bytes.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TLjdbEntryInfoArray entries;
    QString bad;
    Complete = false;
    QloFuzzExpectZo([&] {
        TJrnDbFile::Read(buffer, entries, bad);
        Complete = true;
    });
    return entries;
}

// Compares the fields field by field; StoredPasswordDigest is left out here and compared only
// between the two readers.
bool SameEntry(const TLjdbEntryInfo &A, const TLjdbEntryInfo &B)
{
    return A.ID == B.ID && A.User == B.User && A.AuthUser == B.AuthUser && A.Community == B.Community &&
           A.PasswordDigest == B.PasswordDigest && A.Description == B.Description &&
           A.Description_LJ == B.Description_LJ && A.CommentsMode == B.CommentsMode && A.SyncType == B.SyncType &&
           A.SyncEvery == B.SyncEvery && A.Compress == B.Compress && A.Port == B.Port && A.Path == B.Path &&
           A.Server == B.Server && A.LastSync == B.LastSync;
}

//! What the list's own reader takes, the XML parser reads the same way.
void CheckPlainReader(const QByteArray &Bytes)
{
    TLjdbEntryInfoArray plain;
    QString plainBad;
    // The parser is compared only on lists that the plain reader accepts.
    if (!TJrnDbFile::ReadPlain(Bytes, plain, plainBad))
        return;
    QByteArray copy(Bytes.constData(), Bytes.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TLjdbEntryInfoArray parsed;
    QString parsedBad;
    // Any std::exception from the parser on a list the plain reader took is a failure, not an
    // expected outcome.
    try {
        TJrnDbFile::ReadParsed(buffer, parsed, parsedBad);
    } catch (const std::exception &) {
        QloFuzzFail("the plain reader takes a list the parser refuses");
    }
    // Both readers must keep the same number of entries and report the same bad text.
    if (parsed.size() != plain.size() || parsedBad != plainBad)
        QloFuzzFail("the plain reader takes other entries than the parser");
    for (size_t i = 0; i < plain.size(); ++i)
        if (!SameEntry(plain[i], parsed[i]) || plain[i].StoredPasswordDigest != parsed[i].StoredPasswordDigest)
            QloFuzzFail("the plain reader reads an entry otherwise than the parser");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // The static initialiser runs once per process, so the app id is set before the first read or
    // write.
    static const bool appId = [] {
        JrnSetAppId(QStringLiteral("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}"));
        return true;
    }();
    (void)appId;

    // Checked on the raw input here and, below, on the list the program writes itself.
    CheckPlainReader(QloFuzzBytes(Data, Size));
    bool complete = false;
    const TLjdbEntryInfoArray first = ReadList(QloFuzzBytes(Data, Size), complete);
    // With no entries kept there is nothing to write back.
    if (first.empty())
        return 0;
    // Dates are written to the millisecond: compare what a first save keeps.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TJrnDbFile::Write(first, out);
    CheckPlainReader(out.data()); // the form the list's own reader is for
    // A list the program wrote must read to its end without an exception.
    const TLjdbEntryInfoArray second = ReadList(out.data(), complete);
    if (!complete)
        QloFuzzFail("a written list is not well-formed");
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    TJrnDbFile::Write(second, again);
    const TLjdbEntryInfoArray third = ReadList(again.data(), complete);
    // The first read is compared only by count, since dates are cut to milliseconds on the first
    // save; values must hold from the second read on.
    if (second.size() != first.size() || third.size() != second.size())
        QloFuzzFail("a written list reads back with other entries");
    for (size_t i = 0; i < second.size(); ++i)
        if (!SameEntry(second[i], third[i]))
            QloFuzzFail("an entry changes on every save");
    // Once saved, a list must write byte for byte the same on every later save.
    if (out.data() != again.data())
        QloFuzzFail("a list read back writes other bytes");
    return 0;
}

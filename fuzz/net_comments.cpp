// The comment export pages (metadata and bodies) and the HTML error page a
// server may send instead.
#include "FuzzNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider provider(Data, Size);
    const bool bodies = provider.ConsumeBool();
    const bool html = provider.ConsumeBool();
    const QByteArray text = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
    int reports = 0;
    // The mode decides whether ParseXml reads the page as comment metadata or as comment bodies.
    auto session = QloFuzzSession(bodies ? "export_comments_body" : "export_comments", reports);
    session->CommentMeta.Clear();
    // One known user, id 5, so a page that names that poster finds a name.
    session->CommentMeta.AddUser(5, QStringLiteral("amy"));
    session->HighestBodyId = 0;
    // With html set, the bytes go through the answer handler with an HTML content type, as an
    // error page would.
    QloFuzzExpectZo([&] {
        if (html)
            session->HandleXmlAnswer("text/html; charset=utf-8", text);
        else
            session->ParseXml(text);
    });
    const TJrnCommentMeta &meta = session->CommentMeta;
    // Once any row is read, the next start id must lie past the highest id, or paging would
    // request the same page forever.
    if (meta.RowCount() > 0 && meta.NextStartId() <= meta.HighestId)
        QloFuzzFail("the next page would not move past this one");
    meta.GetCounts();
    return 0;
}

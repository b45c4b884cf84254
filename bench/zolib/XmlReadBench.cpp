// Reading a large journal-shaped file: our SAX reader with a handler that
// overrides nothing, against bare expat with empty callbacks, on the same
// file with the same chunk size.

#include "ZoXml.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <expat.h>
#include <memory>

namespace {

// Posts are added until the file reports at least 50 MiB.
constexpr qint64 MinFileSize = 50 * 1024 * 1024;
// Expat is fed through buffers of this size.
constexpr int ChunkSize = 64 * 1024;

// Posts with attributes, a subject, a body in CDATA and a few comments.
QString MakeFile()
{
    // The first call creates the file. Later calls return early because path is set. The
    // unique_ptr keeps the directory alive until exit.
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    dir = std::make_unique<QTemporaryDir>();
    path = dir->filePath(QStringLiteral("journal.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    TZoXmlComposer c(false);
    c.BeginOutput(&f, true);
    c.OpenTag("journal", "version='3'");
    // Mixes Cyrillic, markup characters and CR LF. It is repeated 1 + id % 4 times: id 3 gives 4
    // copies, id 4 gives one.
    const QString body =
        QStringLiteral("Сегодня ходили в лес, собирали грибы. <b>Nice</b> weather & a long walk along the river.\r\n"
                       "Вечером пили чай с вареньем и разговаривали до полуночи.\r\n");
    for (int id = 1; f.size() < MinFileSize; ++id) {
        QByteArray a;
        ZoXmlAttrInt(c, a, "id", id);
        ZoXmlAttrDateTime(c, a, "date", 45000.0 + id / 7.0);
        ZoXmlAttr(c, a, "security", QStringLiteral("public"));
        ZoXmlAttrBool(c, a, "read", id % 3 == 0);
        c.OpenTag("post", a);
        c.AddElement("subject", ZoXmlEscapeW(QStringLiteral("Запись номер %1 — a day out").arg(id)));
        c.AddElement("event", ZoXmlCData(body.repeated(1 + id % 4)));
        c.AddElement("mood", QStringLiteral("happy"));
        c.OpenTag("comments");
        // id % 5 comments per post: id 7 gets two, with ids 70 and 71.
        for (int k = 0; k < id % 5; ++k) {
            QByteArray ca;
            ZoXmlAttrInt(c, ca, "id", id * 10 + k);
            ZoXmlAttr(c, ca, "poster", QStringLiteral("user_%1").arg(k));
            ZoXmlAttrDateTime(c, ca, "date", 45000.0 + id / 7.0 + k / 100.0);
            c.AddElement("comment", ZoXmlEscapeW(QStringLiteral("Отличный пост! I agree, <really>.")), ca);
        }
        c.CloseTag("comments");
        c.CloseTag("post");
    }
    c.CloseTag("journal");
    f.close();
    return path;
}

// Overrides nothing, so the time is the reader's own.
class TEmptyHandler : public TZoXmlSaxContentHandler
{
};

void BM_XmlRead_ZoSaxReader(benchmark::State &State)
{
    const QString path = MakeFile();
    for (auto _ : State) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        TEmptyHandler h;
        // The result is not checked; only the parse is timed.
        TZoXmlSaxReader().Parse(f, h);
    }
    State.SetBytesProcessed(State.iterations() * QFile(path).size());
}

void XMLCALL NoStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL NoEnd(void *, const XML_Char *) {}
void XMLCALL NoText(void *, const XML_Char *, int) {}

void BM_XmlRead_BareExpat(benchmark::State &State)
{
    const QString path = MakeFile();
    for (auto _ : State) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // A new parser per iteration, freed at its end.
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, &NoStart, &NoEnd);
        XML_SetCharacterDataHandler(p, &NoText);
        for (;;) {
            // Expat hands out its own buffer, the file is read straight into it, and
            // XML_ParseBuffer parses it without copying.
            void *buf = XML_GetBuffer(p, ChunkSize);
            const qint64 n = f.read(static_cast<char *>(buf), ChunkSize);
            if (n <= 0)
                break;
            if (XML_ParseBuffer(p, int(n), XML_FALSE) != XML_STATUS_OK)
                State.SkipWithError("parse error");
        }
        // The final empty call with XML_TRUE reports a document that ends too early.
        if (XML_Parse(p, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
            State.SkipWithError("parse error");
        XML_ParserFree(p);
    }
    State.SetBytesProcessed(State.iterations() * QFile(path).size());
}

} // namespace

BENCHMARK(BM_XmlRead_BareExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead_ZoSaxReader)->Unit(benchmark::kMillisecond);

// One very long token (an attribute value, a comment, a text node) of 32 and
// 64 MB, from a file and as a whole answer in memory: the time must grow
// linearly with its length (the 64 MB case at most 2.2 times the 32 MB one).
namespace {

// Passed as the first benchmark argument: 0, 1 and 2.
enum TTokenKind { tkAttribute, tkComment, tkText };

QByteArray LongTokenDocument(TTokenKind Kind, int Megabytes)
{
    // Megabytes << 20 bytes of 'x': 32 gives 33554432.
    const QByteArray body(qsizetype(Megabytes) << 20, 'x');
    switch (Kind) {
    case tkAttribute:
        return "<r a='" + body + "'/>";
    case tkComment:
        return "<r><!--" + body + "--></r>";
    case tkText:
        return "<r>" + body + "</r>";
    }
    // Only reached for values outside the three kinds.
    return {};
}

class TTextLengthHandler : public TZoXmlSaxContentHandler
{
public:
    // A text node may arrive in several calls; the sum is its full length.
    void Characters(const QString &Text) override { Length += Text.size(); }
    qsizetype Length = 0;
};

//! Arguments: the kind of token, its size in MB.
void BM_XmlLongToken_File(benchmark::State &State)
{
    // The document is built and written before timing, so only the parse is measured.
    const QByteArray doc = LongTokenDocument(TTokenKind(State.range(0)), int(State.range(1)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(doc) != doc.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    for (auto _ : State) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        TTextLengthHandler h;
        TZoXmlSaxReader().Parse(f, h);
        benchmark::DoNotOptimize(h.Length);
    }
    State.SetBytesProcessed(State.iterations() * doc.size());
}

void BM_XmlLongToken_Answer(benchmark::State &State)
{
    const QByteArray doc = LongTokenDocument(TTokenKind(State.range(0)), int(State.range(1)));
    for (auto _ : State) {
        TTextLengthHandler h;
        // Parses the bytes held in memory, with no file involved.
        TZoXmlSaxReader().ParseString(doc, h);
        benchmark::DoNotOptimize(h.Length);
    }
    State.SetBytesProcessed(State.iterations() * doc.size());
}

void LongTokenArgs(benchmark::internal::Benchmark *B)
{
    B->ArgNames({"kind", "MB"});
    // Three kinds times two sizes make six runs each.
    for (const int kind : {tkAttribute, tkComment, tkText})
        for (const int megabytes : {32, 64})
            B->Args({kind, megabytes});
    B->Unit(benchmark::kMillisecond)->MinTime(1);
}

} // namespace

BENCHMARK(BM_XmlLongToken_File)->Apply(LongTokenArgs);
BENCHMARK(BM_XmlLongToken_Answer)->Apply(LongTokenArgs);

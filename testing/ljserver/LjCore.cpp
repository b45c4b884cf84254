/*
 * Routes each parsed request to the flat, XML-RPC or export handler and shapes the answer around
 * the planned faults. Handle holds the one lock throughout. It classifies the request into a kind,
 * numbers it overall and per kind, logs it and picks the first matching fault. HTTP-status and raw
 * faults replace the handler's answer; other faults reach the handler through TLjCall. UTF-16,
 * cut, delay, compression and chunking are then laid over the answer.
 */
#include "LjCore.h"

#include "LjExport.h"
#include "LjFlat.h"
#include "LjXmlRpc.h"

#include <zlib.h>

namespace {

QByteArray FaultName(const TLjFault &Fault)
{
    // Indexed by TLjFault::TAction, so the order follows the enum; None is named "delay" because a
    // fault without an action only delays its answer.
    static const char *const names[] = {"delay", "http", "raw", "cut", "refuse", "missing", "set", "stuck", "utf16"};
    return names[Fault.Action];
}

// The same XML in UTF-16 little-endian, its declaration naming the encoding.
void LjToUtf16(TLjAnswer &Answer, bool ByteOrderMark)
{
    // Writes each UTF-16 code unit low byte first. A character outside the basic plane is already
    // a surrogate pair in QString. The export writer's declaration is the single-quoted lowercase
    // form.
    QString text = QString::fromUtf8(Answer.Body);
    text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\""));
    text.replace(QStringLiteral("encoding='utf-8'"), QStringLiteral("encoding='utf-16'"));
    QByteArray out = ByteOrderMark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : std::as_const(text)) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    Answer.Body = out;
    Answer.ContentType.replace("utf-8", "utf-16");
}

// Body compressed as a "gzip" or "deflate" (zlib) stream.
QByteArray Compress(const QByteArray &Body, bool Gzip)
{
    // Window bits 31 (15 + 16) give a gzip wrapper and 15 a zlib one. If setup fails, Body is
    // returned unchanged.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, Gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Body;
    // deflateBound is an upper limit for the whole output, so one Z_FINISH call suffices and the
    // buffer is cut to total_out.
    QByteArray out(int(deflateBound(&z, uLong(Body.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Body.constData()));
    z.avail_in = uInt(Body.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray StatusPage(int Status)
{
    return "<html><body><h1>" + QByteArray::number(Status) + "</h1></body></html>";
}

}

TLjAnswer TLjCore::Handle(TLjRequest Request)
{
    std::lock_guard lock(m_lock);
    QByteArray method;
    enum { Flat, XmlRpc, Export, Other } target = Other;
    if (Request.Path == "/interface/flat" && Request.Method == "POST") {
        target = Flat;
        Request.Form = LjDecodeForm(Request.Body);
        Request.Kind = LjFlatKind(Request);
    } else if (Request.Path == "/interface/xmlrpc" && Request.Method == "POST") {
        target = XmlRpc;
        if (!LjParseXmlRpc(Request.Body, method, Request.Form))
            method = "malformed";
        Request.Kind = method;
    } else if (Request.Path == "/export_comments.bml" && Request.Method == "GET") {
        target = Export;
        Request.Kind = LjExportKind(Request);
    } else {
        Request.Kind = "other";
    }
    // Both counters rise before the cap check, so capped requests are numbered too. For example,
    // the third "getevents" gets nth 3 while m_count may be 10.
    Request.Number = ++m_count;
    const int nth = ++m_kindCounts[Request.Kind];

    TLjAnswer answer;
    // With the default cap of 2000, the 2001st request and all later ones get 503 until ClearLog
    // resets m_count.
    if (m_count > m_cap) {
        // A client that loops must fail, not hang the test.
        m_capReached = true;
        answer.Status = 503;
        answer.ContentType = "text/html";
        answer.Body = StatusPage(503);
        Request.Fault = "cap";
        m_log.append(Request);
        return answer;
    }
    // The first matching fault in the order of AddFault wins. The pointer stays valid because
    // m_faults only changes under this lock.
    const TLjFault *fault = FindFault(Request.Kind, nth, m_count);
    if (fault)
        Request.Fault = FaultName(*fault);
    m_log.append(Request);
    // Handlers read the logged copy, which carries Number and Fault; nothing is appended before
    // they return.
    const TLjRequest &logged = m_log.last();

    if (fault && fault->Action == TLjFault::HttpStatus) {
        answer.Status = fault->Status;
        answer.ContentType = "text/html";
        answer.Body = StatusPage(fault->Status);
        if (fault->RetryAfter >= 0)
            answer.Headers.append({"Retry-After", QByteArray::number(fault->RetryAfter)});
    } else if (fault && fault->Action == TLjFault::Raw) {
        answer.ContentType = fault->ContentType;
        answer.Body = fault->Text;
    } else {
        TLjCall call{m_scenario, m_auth, logged, fault, m_baseUrl};
        switch (target) {
        case Flat:
            answer = LjFlatAnswer(call);
            break;
        case XmlRpc:
            answer = LjXmlRpcAnswer(call, method);
            break;
        case Export:
            answer = LjExportAnswer(call);
            break;
        case Other:
            answer.Status = 404;
            answer.ContentType = "text/html";
            answer.Body = StatusPage(404);
            break;
        }
    }
    // Cut and DelayMs are taken from any fault, so a Slow fault (action None) still delays the
    // normal answer.
    if (fault && fault->Action == TLjFault::Utf16)
        LjToUtf16(answer, fault->Key == "bom");
    if (fault) {
        answer.Cut = fault->Action == TLjFault::Cut;
        answer.DelayMs = fault->DelayMs;
    }
    // Compression is applied only when the scenario names an encoding and Accept-Encoding contains
    // it. Any name other than "gzip" gets the zlib stream.
    const QByteArray encoding = m_scenario.Compression;
    if (!encoding.isEmpty() && logged.Header("Accept-Encoding").contains(encoding)) {
        answer.Body = Compress(answer.Body, encoding == "gzip");
        answer.Headers.append({"Content-Encoding", encoding});
    }
    answer.Chunked = m_scenario.Chunked;
    return answer;
}

void TLjCore::SetBaseUrl(const QByteArray &Url)
{
    std::lock_guard lock(m_lock);
    m_baseUrl = Url;
}

void TLjCore::Edit(const std::function<void(TLjScenario &)> &Change)
{
    std::lock_guard lock(m_lock);
    Change(m_scenario);
}

TLjScenario TLjCore::Scenario() const
{
    std::lock_guard lock(m_lock);
    return m_scenario;
}

void TLjCore::AddFault(const TLjFault &Fault)
{
    std::lock_guard lock(m_lock);
    m_faults.append(Fault);
}

void TLjCore::ClearFaults()
{
    std::lock_guard lock(m_lock);
    m_faults.clear();
}

QList<TLjRequest> TLjCore::Requests(const QByteArray &Kind) const
{
    // A list of its own, not one sharing the log's buffer: the server goes on
    // appending to the log while the caller reads.
    QList<TLjRequest> result;
    std::lock_guard lock(m_lock);
    for (const TLjRequest &r : m_log)
        if (Kind == "*" || r.Kind == Kind)
            result.append(r);
    return result;
}

// Resetting the per-kind counts restarts fault numbering at 1 and lets requests through again up
// to the cap.
void TLjCore::ClearLog()
{
    std::lock_guard lock(m_lock);
    m_log.clear();
    m_kindCounts.clear();
    m_count = 0;
    m_capReached = false;
}

void TLjCore::SetRequestCap(int Cap)
{
    std::lock_guard lock(m_lock);
    m_cap = Cap;
}

bool TLjCore::CapReached() const
{
    std::lock_guard lock(m_lock);
    return m_capReached;
}

const TLjFault *TLjCore::FindFault(const QByteArray &Kind, int Nth, int NthOverall) const
{
    for (const auto &fault : m_faults) {
        if (fault.Matches(Kind, Nth, NthOverall))
            return &fault;
    }
    return nullptr;
}

/*
 * Serves the comment export pages. It checks the planned refusal, web session, journal access,
 * Referer and "get" mode, then writes one page of comment metadata or bodies as XML. TExportWriter
 * appends to the answer body and applies a MissingKey or SetKey fault to the element it names.
 * Page picks the comments of one id range. Refusals are HTML error pages sent with status 200, and
 * a request without a live session gets the login page.
 */
#include "LjExport.h"

#include <algorithm>


namespace {

// The export writes its XML as bytes, as the server prints it: text stored
// in another code page or cut short reaches the client as it was stored.
QByteArray Escape(QByteArray Text)
{
    // The ampersand goes first, so the '&' of entities added by the later replacements is not
    // escaped again.
    Text.replace('&', "&amp;");
    Text.replace('<', "&lt;");
    Text.replace('>', "&gt;");
    Text.replace('\'', "&apos;");
    Text.replace('"', "&quot;");
    return Text;
}

QByteArray Num(qint64 N)
{
    return QByteArray::number(N);
}

class TExportWriter
{
public:
    TExportWriter(const TLjFault *Fault, QByteArray &Out) : m_fault(Fault), m_out(Out)
    {
        // The single-quoted lowercase declaration is the form LjToUtf16 rewrites when a UTF-16
        // fault is planned.
        m_out += "<?xml version=\"1.0\" encoding='utf-8'?>\n<livejournal>\n";
    }

    //! A text element, left out or changed when the fault asks for it.
    void Text(const QByteArray &Name, const QByteArray &Value)
    {
        // SetKey swaps only the value of an element that is written anyway; an element this code
        // never writes is not added.
        const QByteArray *value = &Value;
        if (m_fault && m_fault->Key == Name) {
            if (m_fault->Action == TLjFault::MissingKey)
                return;
            if (m_fault->Action == TLjFault::SetKey)
                value = &m_fault->Text;
        }
        Raw("<" + Name + ">" + Escape(*value) + "</" + Name + ">\n");
    }

    //! False when the fault leaves this element out.
    bool Wanted(const QByteArray &Name) const
    {
        // Used for whole blocks such as usermaps, which a SetKey fault therefore leaves unchanged.
        return !(m_fault && m_fault->Action == TLjFault::MissingKey && m_fault->Key == Name);
    }

    void Raw(const QByteArray &Bytes) { m_out += Bytes; }

    void End() { m_out += "</livejournal>\n"; }

private:
    const TLjFault *m_fault;
    QByteArray &m_out;
};

// The comments with ids in [StartId, StartId + Span).
QList<const TLjComment *> Page(const TLjJournal &Journal, qint64 StartId, qint64 Span)
{
    // The comments are kept in id order.
    QList<const TLjComment *> page;
    // lower_bound needs Comments sorted by id. StartId 100 and Span 50 give the existing ids from
    // 100 to 149, so gaps in the ids make the page shorter.
    auto it = std::lower_bound(Journal.Comments.begin(), Journal.Comments.end(), StartId,
                               [](const TLjComment &c, qint64 id) { return c.Id < id; });
    for (; it != Journal.Comments.end() && it->Id - StartId < Span; ++it)
        page.append(&*it);
    return page;
}

QByteArray LoginPage()
{
    return "<!DOCTYPE html>\n<html><head><title>Log in</title></head><body>"
           "<h1>Log in</h1><form method='post' action='/login.bml'>"
           "<input name='user'><input type='password' name='password'></form></body></html>";
}

}

QByteArray LjExportKind(const TLjRequest &Request)
{
    const QByteArray get = Request.QueryField("get");
    return get == "comment_meta" || get == "comment_body" ? get : QByteArray("export");
}

QByteArray LjErrorPage(const QByteArray &Item)
{
    // The site's default scheme: an h1 heading, then the list of errors.
    return "<!DOCTYPE html>\n<html><head><title>Error</title></head><body><div id='content'>"
           "<h1>Error</h1><ul class='errorlist'>\n<li>" + Item + "</li>\n</ul></div></body></html>";
}

TLjAnswer LjExportAnswer(TLjCall &Call)
{
    const TLjRequest &req = Call.Request;
    TLjAnswer answer;
    // The answer keeps status 200; the refusal is only in the HTML body.
    auto error = [&](const QByteArray &Item) {
        answer.ContentType = "text/html; charset=utf-8";
        answer.Body = LjErrorPage(Item);
        return answer;
    };
    // A planned refusal comes before the session check, so it answers even requests without a
    // cookie.
    if (Call.Faulted(TLjFault::Refuse))
        return error(Call.Fault->Text);
    const QString user = Call.Auth.SessionUser(req.Cookie("ljsession"));
    if (user.isEmpty()) {
        // No valid session: the site's login page, not an error list.
        answer.ContentType = "text/html; charset=utf-8";
        answer.Body = LoginPage();
        return answer;
    }
    // Without "authas" the user's own journal is exported; another journal needs the user among
    // its Readers.
    const QString journalName = req.QueryField("authas").isEmpty()
        ? user : QString::fromUtf8(req.QueryField("authas"));
    const TLjJournal *journal = Call.Scenario.FindJournal(journalName);
    if (!journal || (journalName != user && !journal->Readers.contains(user)))
        return error("You could not be authenticated as the specified user.");
    // Any Referer header is refused, whatever its value, and only after the access checks.
    if (req.HasHeader("Referer"))
        return error("This page can't be viewed except via POST.");
    const QByteArray kind = LjExportKind(req);
    if (kind == "export")
        return error("Invalid mode.");

    // A Stuck fault ignores startid, so every request returns the page that starts at id 0.
    const qint64 startId = Call.Faulted(TLjFault::Stuck) ? 0 : req.QueryField("startid").toLongLong();
    const TLjScenario &s = Call.Scenario;
    const bool meta = kind == "comment_meta";
    const qint64 span = meta ? s.MetaPageSize : s.BodyPageSize;
    const QList<const TLjComment *> page = Page(*journal, startId, span);
    // Only key faults reach the writer; refusals were answered above, and the other actions are
    // applied by the caller.
    const TLjFault *fault = Call.Faulted(TLjFault::MissingKey) || Call.Faulted(TLjFault::SetKey)
        ? Call.Fault : nullptr;
    answer.ContentType = "text/xml; charset=utf-8";
    TExportWriter out(fault, answer.Body);
    if (meta) {
        // For maxid 250 and span 100, startid 0 gives nextid 100; startid 200 gives no nextid
        // because 300 > 250.
        const qint64 maxId = journal->Comments.isEmpty() ? 0 : journal->Comments.last().Id;
        out.Text("maxid", Num(maxId));
        // The next page starts where this one's id range ends, gap or not.
        if (startId + span <= maxId)
            out.Text("nextid", Num(startId + span));
        out.Raw("<comments>\n");
        // Each poster id is listed once, in order of first appearance, for the usermaps block.
        QList<int> posters;
        for (const TLjComment *c : page) {
            const TLjUser *poster = c->Poster.isEmpty() ? nullptr : s.FindUser(c->Poster);
            QByteArray line = "<comment id='" + Num(c->Id) + "'";
            if (poster)
                line += " posterid='" + Num(poster->Id) + "'";
            if (!c->State.isEmpty() && c->State != "A")
                line += " state='" + c->State + "'";
            out.Raw(line + " />\n");
            if (poster && !posters.contains(poster->Id))
                posters.append(poster->Id);
        }
        out.Raw("</comments>\n");
        if (out.Wanted("usermaps")) {
            out.Raw("<usermaps>\n");
            for (int id : posters)
                out.Raw("<usermap id='" + Num(id) + "' user='" + Escape(s.FindUser(id)->Name.toUtf8()) + "' />\n");
            out.Raw("</usermaps>\n");
        }
    } else {
        // Property lines are written only when the request has props=1.
        const bool props = req.QueryField("props") == "1";
        out.Raw("<comments>\n");
        for (const TLjComment *c : page) {
            const TLjUser *poster = c->Poster.isEmpty() ? nullptr : s.FindUser(c->Poster);
            QByteArray head = "<comment id='" + Num(c->Id) + "' jitemid='" + Num(c->JItemId) + "'";
            if (poster)
                head += " posterid='" + Num(poster->Id) + "'";
            if (!c->State.isEmpty() && c->State != "A")
                head += " state='" + c->State + "'";
            if (c->ParentId != 0)
                head += " parentid='" + Num(c->ParentId) + "'";
            // A deleted comment keeps only its frame: no text, no date.
            if (c->State == "D") {
                out.Raw(head + " />\n");
                continue;
            }
            out.Raw(head + ">\n");
            // Stored raw bytes are sent in place of the UTF-8 text, so a client can get another
            // code page or a cut sequence.
            const QByteArray subject = c->RawSubject.isEmpty() ? c->Subject.toUtf8() : c->RawSubject;
            const QByteArray body = c->RawBody.isEmpty() ? c->Body.toUtf8() : c->RawBody;
            if (!subject.isEmpty())
                out.Text("subject", subject);
            if (!body.isEmpty())
                out.Text("body", body);
            // An empty subject or body is left out, but every comment that is not deleted gets a
            // UTC date with a trailing Z.
            out.Text("date", c->Date.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")).toLatin1());
            if (props) {
                for (const auto &prop : c->Props)
                    out.Raw("<property name='" + Escape(prop.first) + "'>" + Escape(prop.second) + "</property>\n");
            }
            out.Raw("</comment>\n");
        }
        out.Raw("</comments>\n");
    }
    out.End();
    return answer;
}

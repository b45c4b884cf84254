#include "LjExport.h"

#include <QXmlStreamWriter>

namespace {

class TExportWriter
{
public:
    TExportWriter(const TLjFault *Fault, QByteArray &Out)
        : m_fault(Fault), m_xml(&Out)
    {
        m_xml.writeStartDocument();
    }

    QXmlStreamWriter &Xml() { return m_xml; }

    //! A text element, left out or changed when the fault asks for it.
    void Text(const QString &Name, const QString &Value)
    {
        if (m_fault && m_fault->Key == Name.toUtf8()) {
            if (m_fault->Action == TLjFault::MissingKey)
                return;
            if (m_fault->Action == TLjFault::SetKey) {
                m_xml.writeTextElement(Name, QString::fromUtf8(m_fault->Text));
                return;
            }
        }
        m_xml.writeTextElement(Name, Value);
    }

    //! False when the fault leaves this element out.
    bool Wanted(const QString &Name) const
    {
        return !(m_fault && m_fault->Action == TLjFault::MissingKey && m_fault->Key == Name.toUtf8());
    }

private:
    const TLjFault *m_fault;
    QXmlStreamWriter m_xml;
};

QString Num(int N)
{
    return QString::number(N);
}

QList<const TLjComment *> Page(const TLjJournal &Journal, int StartId, int Size)
{
    QList<const TLjComment *> page;
    for (const auto &comment : Journal.Comments) {
        if (comment.Id >= StartId && page.size() < Size)
            page.append(&comment);
    }
    return page;
}

}

QByteArray LjExportKind(const TLjRequest &Request)
{
    const QByteArray get = Request.QueryField("get");
    return get == "comment_meta" || get == "comment_body" ? get : QByteArray("export");
}

QByteArray LjErrorPage(const QByteArray &Item)
{
    return "<html><head><title>Error</title></head><body><h2>Error</h2><ul><li>" + Item
        + "</li></ul></body></html>";
}

TLjAnswer LjExportAnswer(TLjCall &Call)
{
    const TLjRequest &req = Call.Request;
    TLjAnswer answer;
    auto error = [&](const QByteArray &Item) {
        answer.ContentType = "text/html; charset=utf-8";
        answer.Body = LjErrorPage(Item);
        return answer;
    };
    if (Call.Faulted(TLjFault::Refuse))
        return error(Call.Fault->Text);
    if (req.HasHeader("Referer"))
        return error("This page cannot be loaded from another site (Referer sent).");
    const QString user = Call.Auth.SessionUser(req.Cookie("ljsession"));
    if (user.isEmpty())
        return error("You must be logged in to export comments.");
    const QString journalName = req.QueryField("authas").isEmpty()
        ? user : QString::fromUtf8(req.QueryField("authas"));
    const TLjJournal *journal = Call.Scenario.FindJournal(journalName);
    if (!journal || (journalName != user && !journal->Readers.contains(user)))
        return error("You could not be authenticated as the specified user.");
    const QByteArray kind = LjExportKind(req);
    if (kind == "export")
        return error("Unknown export request.");

    const int startId = Call.Faulted(TLjFault::Stuck) ? 0 : req.QueryField("startid").toInt();
    const TLjScenario &s = Call.Scenario;
    const bool meta = kind == "comment_meta";
    const QList<const TLjComment *> page = Page(*journal, startId, meta ? s.MetaPageSize : s.BodyPageSize);
    const TLjFault *fault = Call.Faulted(TLjFault::MissingKey) || Call.Faulted(TLjFault::SetKey)
        ? Call.Fault : nullptr;
    answer.ContentType = "text/xml; charset=utf-8";
    TExportWriter out(fault, answer.Body);
    QXmlStreamWriter &w = out.Xml();
    w.writeStartElement(QStringLiteral("livejournal"));
    if (meta) {
        const int maxId = journal->Comments.isEmpty() ? 0 : journal->Comments.last().Id;
        out.Text(QStringLiteral("maxid"), Num(maxId));
        if (!page.isEmpty() && page.last()->Id < maxId)
            out.Text(QStringLiteral("nextid"), Num(page.last()->Id + 1));
        w.writeStartElement(QStringLiteral("comments"));
        QList<int> posters;
        for (const TLjComment *c : page) {
            const TLjUser *poster = c->Poster.isEmpty() ? nullptr : s.FindUser(c->Poster);
            w.writeEmptyElement(QStringLiteral("comment"));
            w.writeAttribute(QStringLiteral("id"), Num(c->Id));
            w.writeAttribute(QStringLiteral("posterid"), Num(poster ? poster->Id : 0));
            if (!c->State.isEmpty())
                w.writeAttribute(QStringLiteral("state"), QString::fromLatin1(c->State));
            if (poster && !posters.contains(poster->Id))
                posters.append(poster->Id);
        }
        w.writeEndElement();
        if (out.Wanted(QStringLiteral("usermaps"))) {
            w.writeStartElement(QStringLiteral("usermaps"));
            for (int id : posters) {
                w.writeEmptyElement(QStringLiteral("usermap"));
                w.writeAttribute(QStringLiteral("id"), Num(id));
                w.writeAttribute(QStringLiteral("user"), s.FindUser(id)->Name);
            }
            w.writeEndElement();
        }
    } else {
        const bool props = req.QueryField("props") == "1";
        w.writeStartElement(QStringLiteral("comments"));
        for (const TLjComment *c : page) {
            const TLjUser *poster = c->Poster.isEmpty() ? nullptr : s.FindUser(c->Poster);
            w.writeStartElement(QStringLiteral("comment"));
            w.writeAttribute(QStringLiteral("id"), Num(c->Id));
            w.writeAttribute(QStringLiteral("jitemid"), Num(c->JItemId));
            if (poster)
                w.writeAttribute(QStringLiteral("posterid"), Num(poster->Id));
            if (c->ParentId != 0)
                w.writeAttribute(QStringLiteral("parentid"), Num(c->ParentId));
            if (!c->State.isEmpty())
                w.writeAttribute(QStringLiteral("state"), QString::fromLatin1(c->State));
            // A deleted comment keeps only its frame.
            if (c->State != "D") {
                if (!c->Subject.isEmpty())
                    out.Text(QStringLiteral("subject"), c->Subject);
                out.Text(QStringLiteral("body"), c->Body);
            }
            out.Text(QStringLiteral("date"),
                     c->Date.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")));
            if (props) {
                for (const auto &prop : c->Props) {
                    w.writeStartElement(QStringLiteral("property"));
                    w.writeAttribute(QStringLiteral("name"), QString::fromUtf8(prop.first));
                    w.writeCharacters(QString::fromUtf8(prop.second));
                    w.writeEndElement();
                }
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return answer;
}

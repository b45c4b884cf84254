/*
 * Parses an XML-RPC call into its method name and a flat list of member name/value pairs, and
 * builds the answers to LJ.XMLRPC.getchallenge and LJ.XMLRPC.sessiongenerate. Every answer is a
 * methodResponse built by XmlAnswer. It holds either params with one struct or a fault struct, and
 * both are written by WriteStruct. LjXmlRpcAnswer checks for a Refuse fault first, then picks the
 * method. After that, a MissingKey or SetKey fault may drop or replace one member before the
 * struct is written. A challenge issued here and the later sessiongenerate check both go through
 * the same Call.Auth.
 */
#include "LjXmlRpc.h"

#include <QXmlStreamReader>
#include <functional>
#include <QXmlStreamWriter>

namespace {

// One struct member as it will be written: Type becomes the element name inside <value>, so a
// member reads as <value><string>..</string></value> or <value><int>..</int></value>.
struct TMember
{
    QByteArray Name;
    QByteArray Type;   // "string", "int"
    QByteArray Value;
};

// Gives success and fault answers one envelope: an XML declaration and a methodResponse element
// around whatever Body writes.
QByteArray XmlAnswer(const std::function<void(QXmlStreamWriter &)> &Body)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("methodResponse"));
    Body(w);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Writes <value><struct> with one <member> per entry. The two writeEndElement calls inside the
// loop close the member's <value> and <member>; the last two close <struct> and the outer <value>.
void WriteStruct(QXmlStreamWriter &W, const QList<TMember> &Members)
{
    W.writeStartElement(QStringLiteral("value"));
    W.writeStartElement(QStringLiteral("struct"));
    for (const auto &m : Members) {
        W.writeStartElement(QStringLiteral("member"));
        W.writeTextElement(QStringLiteral("name"), QString::fromUtf8(m.Name));
        W.writeStartElement(QStringLiteral("value"));
        W.writeTextElement(QString::fromLatin1(m.Type), QString::fromUtf8(m.Value));
        W.writeEndElement();
        W.writeEndElement();
    }
    W.writeEndElement();
    W.writeEndElement();
}

QByteArray Success(const QList<TMember> &Members)
{
    return XmlAnswer([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("params"));
        w.writeStartElement(QStringLiteral("param"));
        WriteStruct(w, Members);
        w.writeEndElement();
        w.writeEndElement();
    });
}

// The fault struct has faultCode as an int and faultString as a string; for example, Fault(101,
// error) gives faultCode 101 with the error text.
QByteArray Fault(int Code, const QByteArray &Text)
{
    return XmlAnswer([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("fault"));
        WriteStruct(w, {{"faultCode", "int", QByteArray::number(Code)}, {"faultString", "string", Text}});
        w.writeEndElement();
    });
}

}

// Walks the document start tag by start tag instead of following the XML-RPC nesting. Each <name>
// sets the current name, and the next <string>, <int>, <i4> or <boolean> appends a pair under it.
// Pairs are appended to what Members already holds, and Method is set only when a methodName
// element appears.
bool LjParseXmlRpc(const QByteArray &Body, QByteArray &Method, TLjPairs &Members)
{
    QByteArray body = Body;
    // A leading UTF-8 byte order mark is cut off before the reader sees the body.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QXmlStreamReader r(body);
    QByteArray name;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QStringView tag = r.name();
        if (tag == u"methodName") {
            Method = r.readElementText().toUtf8();
        } else if (tag == u"name") {
            name = r.readElementText().toUtf8();
        } else if (tag == u"string" || tag == u"int" || tag == u"i4" || tag == u"boolean") {
            Members.append({name, r.readElementText().toUtf8()});
        }
    }
    // A call without methodName still returns true here and leaves Method as the caller passed it.
    return !r.hasError();
}

TLjAnswer LjXmlRpcAnswer(TLjCall &Call, const QByteArray &Method)
{
    TLjAnswer answer;
    answer.ContentType = "text/xml; charset=utf-8";
    const TLjRequest &req = Call.Request;
    QList<TMember> members;
    // A Refuse fault replaces the whole answer with a fault built from its own Code and Text. This
    // happens before the method is looked at, so it applies to unknown methods as well.
    if (Call.Faulted(TLjFault::Refuse)) {
        answer.Body = Fault(Call.Fault->Code, Call.Fault->Text);
        return answer;
    }
    if (Method == "LJ.XMLRPC.getchallenge") {
        // Times come from the scenario clock, not the wall clock. With the clock at 1000 seconds,
        // server_time is 1000 and expire_time is 1060.
        const QDateTime now = Call.Scenario.Clock;
        members = {{"auth_scheme", "string", "c0"},
                   {"challenge", "string", Call.Auth.IssueChallenge(now)},
                   {"expire_time", "int", QByteArray::number(now.toSecsSinceEpoch() + 60)},
                   {"server_time", "int", QByteArray::number(now.toSecsSinceEpoch())}};
    } else if (Method == "LJ.XMLRPC.sessiongenerate") {
        // A plain or hashed password is refused with code 101 before any challenge check, so only
        // challenge sign-in can open a session.
        if (req.HasField("password") || req.HasField("hpassword")) {
            answer.Body = Fault(101, "Client error: Password sent in clear");
            return answer;
        }
        const QString user = QString::fromUtf8(req.Field("username"));
        // Check returns an empty text when the sign-in holds; any other text becomes the
        // faultString of fault 101.
        const QByteArray error = Call.Auth.Check(Call.Scenario, user, req.Field("auth_method"),
                                                 req.Field("auth_challenge"), req.Field("auth_response"));
        if (!error.isEmpty()) {
            answer.Body = Fault(101, error);
            return answer;
        }
        members = {{"ljsession", "string", Call.Auth.OpenSession(*Call.Scenario.FindUser(user))}};
    } else {
        // -32601 is answered for any other method name, and the name is echoed in the text.
        answer.Body = Fault(-32601, "Unknown method: " + Method);
        return answer;
    }
    // Key faults edit the finished member list. MissingKey removes the named member. SetKey
    // removes it and appends a string member with the fault's Text, so With("server_time", "-5")
    // moves server_time to the end of the struct as the string "-5".
    if (Call.Faulted(TLjFault::MissingKey)) {
        members.removeIf([&](const TMember &m) { return m.Name == Call.Fault->Key; });
    } else if (Call.Faulted(TLjFault::SetKey)) {
        members.removeIf([&](const TMember &m) { return m.Name == Call.Fault->Key; });
        members.append({Call.Fault->Key, "string", Call.Fault->Text});
    }
    answer.Body = Success(members);
    return answer;
}

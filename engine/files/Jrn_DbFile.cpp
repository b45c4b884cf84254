#include "Jrn_DbFile.h"

#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "ZoLocalization.h"
#include "ZoXml.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

const QString RootTag = QStringLiteral("JrnDB");
constexpr int DefaultPort = 80;

//! The attribute Name, trimmed as ZoTrim trims, empty when absent. Trimmed
//! before it is converted: the blanks and control characters ZoTrim takes
//! are single bytes in UTF-8.
QString TrimmedAttr(const TZoXmlSaxAttributes &Attrs, const char *Name)
{
    const char *b = Attrs.GetRawValue(Name);
    if (!b)
        return QString();
    const char *e = b + std::strlen(b);
    while (b < e && uchar(*b) <= ' ')
        ++b;
    while (e > b && uchar(e[-1]) <= ' ')
        --e;
    return QString::fromUtf8(b, e - b);
}

} // namespace

void TJrnDbFile::Write(const TLjdbEntryInfoArray &Entries, QIODevice &Stream)
{
    TZoXmlComposer xml(false);
    xml.BeginOutput(&Stream, true);
    xml.OpenTag("JrnDB");
    xml.OpenTag("Entries");
    for (const TLjdbEntryInfo &e : Entries) {
        QByteArray attrs;
        ZoXmlAttr(xml, attrs, "ID", e.ID);
        ZoXmlAttr(xml, attrs, "User", e.User);
        ZoXmlAttr(xml, attrs, "AuthUser", e.AuthUser);
        ZoXmlAttrInt(xml, attrs, "CommentsMode", e.CommentsMode);
        ZoXmlAttrBool(xml, attrs, "Community", e.Community);
        ZoXmlAttrInt(xml, attrs, "SyncType", e.SyncType);
        ZoXmlAttrInt(xml, attrs, "SyncEvery", e.SyncEvery);
        ZoXmlAttrDateTime(xml, attrs, "LastSync", e.LastSync);
        ZoXmlAttrInt(xml, attrs, "Compress", e.Compress ? 1 : 0);
        if (!e.StoredPasswordDigest.isEmpty()) {
            ZoXmlAttr(xml, attrs, "Passwd", e.StoredPasswordDigest);
        } else if (!e.PasswordDigest.isEmpty()) {
            const QString stored = JrnEncipherDigest(e.PasswordDigest, JrnEntryKey);
            // Saving without it would drop the password for good.
            if (stored.isEmpty())
                throw EJrnException(ZoLocStrFmt(QStringLiteral("CANT_PROTECT"), {e.User}));
            ZoXmlAttr(xml, attrs, "Passwd", stored);
        }
        xml.OpenTag("Entry", attrs);
        xml.AddElement("Path", ZoXmlEscapeW(e.Path));
        xml.AddElement("Description", ZoXmlEscapeW(e.Description));
        xml.AddElement("Description_LJ", ZoXmlEscapeW(e.Description_LJ));
        xml.AddElement("Server", ZoXmlEscapeW(e.Server));
        xml.AddElementInt("Port", e.Port);
        xml.CloseTag("Entry");
        xml.Flush();
    }
    xml.CloseTag("Entries");
    xml.CloseTag("JrnDB");
    xml.Flush();
}

// ---------------------------------------------------------------------------

class TJrnDbFile::THandler final : public TZoXmlSaxContentHandler
{
public:
    THandler(TLjdbEntryInfoArray &Entries, QString &BadEntry) : m_entries(Entries), m_badEntry(BadEntry) {}

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                      const QString &) override
    {
        if (Depth == 0) {
            if (LocalName != RootTag)
                throw EZoXmlException(EZoException::ResFmtText(7001, {RootTag, LocalName}));
            SetElementState(InRoot);
            return;
        }
        switch (ElementState()) {
        case InRoot:
            if (LocalName == QLatin1String("Entries"))
                SetElementState(InEntries);
            break;
        case InEntries:
            if (LocalName == QLatin1String("Entry")) {
                StartEntry(Attrs);
                SetElementState(InEntry);
            }
            break;
        case InEntry:
            StartField(LocalName);
            break;
        default:
            break; // inside a skipped element
        }
    }

    void Characters(const QString &Text) override
    {
        if (Depth > 0 && ElementState() >= FieldPath)
            m_text += Text;
    }

    void EndElement(const QString &, const QString &, const QString &) override
    {
        const int state = StartingState();
        if (state >= FieldPath)
            EndField(state);
        else if (state == InEntry)
            EndEntry();
    }

private:
    enum {
        InRoot = 1,
        InEntries,
        InEntry,
        FieldPath,
        FieldDescription,
        FieldDescriptionLJ,
        FieldServer,
        FieldPort,
    };

    void StartEntry(const TZoXmlSaxAttributes &Attrs)
    {
        m_entry = TLjdbEntryInfo::WithoutId();
        m_fault.clear();
        m_entry.User = TrimmedAttr(Attrs, "User");
        m_entry.AuthUser = TrimmedAttr(Attrs, "AuthUser");
        m_entry.CommentsMode = quint8(std::clamp(Attrs.GetInt(QStringLiteral("CommentsMode"), 2), 0, 255));
        m_entry.LastSync = Attrs.GetDateTime(QStringLiteral("LastSync"), 0);
        m_entry.Community = Attrs.GetBool(QStringLiteral("Community"), false);
        m_entry.StoredPasswordDigest = TrimmedAttr(Attrs, "Passwd");
        m_entry.Compress = Attrs.GetInt(QStringLiteral("Compress"), 1) != 0;
        m_entry.SyncType = quint8(std::clamp(Attrs.GetInt(QStringLiteral("SyncType"), jstNone), 0, int(jstMinutes)));
        m_entry.SyncEvery = std::max(Attrs.GetInt(QStringLiteral("SyncEvery"), 3), 1);
        const QString id = TrimmedAttr(Attrs, "ID");
        if (JrnIsGuidText(id))
            m_entry.ID = id;
        else
            m_fault = QStringLiteral("'%1' is not a valid GUID value").arg(id);
    }

    void StartField(const QString &Name)
    {
        static const struct
        {
            const char *Name;
            int State;
        } fields[] = {{"Path", FieldPath},
                      {"Description", FieldDescription},
                      {"Description_LJ", FieldDescriptionLJ},
                      {"Server", FieldServer},
                      {"Port", FieldPort}};
        for (const auto &f : fields) {
            if (Name == QLatin1String(f.Name)) {
                m_text.clear();
                SetElementState(f.State);
                return;
            }
        }
        if (m_fault.isEmpty())
            m_fault = QStringLiteral("Unknown element in the journal list: -Entry-") + Name;
    }

    void EndField(int State)
    {
        switch (State) {
        case FieldPath:
            m_entry.Path = ZoTrim(m_text);
            m_entry.FileSize = TLjdbEntryInfo::FileSizeUnread; // examined when shown
            break;
        case FieldDescription:
            m_entry.Description = ZoTrim(m_text);
            break;
        case FieldDescriptionLJ:
            m_entry.Description_LJ = ZoTrim(m_text);
            break;
        case FieldServer:
            m_entry.Server = ZoTrim(m_text);
            break;
        case FieldPort:
            m_entry.Port = std::clamp(ZoStrToIntDef(m_text, DefaultPort), 1, 65535);
            break;
        default:
            break;
        }
        m_text.clear();
    }

    void EndEntry()
    {
        if (m_fault.isEmpty())
            m_entries.push_back(m_entry);
        else if (m_badEntry.isEmpty())
            m_badEntry = m_fault;
    }

    TLjdbEntryInfoArray &m_entries;
    QString &m_badEntry;
    TLjdbEntryInfo m_entry = TLjdbEntryInfo::WithoutId();
    QString m_fault; // why the entry being read can't be taken
    QString m_text;
};

void TJrnDbFile::Read(QIODevice &Stream, TLjdbEntryInfoArray &Entries, QString &BadEntry)
{
    THandler handler(Entries, BadEntry);
    TZoXmlSaxReader().Parse(Stream, handler);
}

#include "Jrn_DbFile.h"

#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "ZoLocalization.h"
#include "ZoXml.h"
#include "ZoXmlPlain.h"

#include <QIODevice>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

const QString RootTag = QStringLiteral("JrnDB");
constexpr int DefaultPort = 80;
// A larger list goes to the parser as a stream instead of being held whole.
constexpr qint64 PlainReadLimit = 4 << 20;

constexpr char Bom[] = "\xEF\xBB\xBF";

//! UTF-8 to a string that keeps a byte-order mark at its start as the
//! character it is (QString::fromUtf8 drops it), as the parser gives texts.
QString FromUtf8KeepingBom(const char *Data, qsizetype Len)
{
    if (Len >= 3 && std::memcmp(Data, Bom, 3) == 0)
        return QChar(0xFEFF) + FromUtf8KeepingBom(Data + 3, Len - 3);
    return QString::fromUtf8(Data, Len);
}

//! An attribute's value as ZoTrim(QString::fromUtf8(Value)) makes it, empty
//! when absent, without converting the blanks: those ZoTrim takes are single
//! bytes in UTF-8. A byte-order mark at the very start is dropped, as
//! fromUtf8 drops it.
QString Trimmed(const char *Value)
{
    if (!Value)
        return QString();
    const char *e = Value + std::strlen(Value);
    if (e - Value >= 3 && std::memcmp(Value, Bom, 3) == 0)
        Value += 3;
    while (Value < e && uchar(*Value) <= ' ')
        ++Value;
    while (e > Value && uchar(e[-1]) <= ' ')
        --e;
    return FromUtf8KeepingBom(Value, e - Value);
}

// The attributes of "Entry" that are read, in the order of TAttrs.
const char *const EntryAttrNames[] = {"ID",       "User",     "AuthUser", "CommentsMode", "Community",
                                      "SyncType", "SyncEvery", "LastSync", "Compress",     "Passwd"};
constexpr std::size_t EntryAttrCount = std::size(EntryAttrNames);
using TAttrs = std::array<const char *, EntryAttrCount>; // null: absent

// The elements inside "Entry".
enum TField { FieldPath, FieldDescription, FieldDescriptionLJ, FieldServer, FieldPort, FieldUnknown };

bool Same(QByteArrayView Name, const char *Literal)
{
    const std::size_t n = std::strlen(Literal);
    return std::size_t(Name.size()) == n && std::memcmp(Name.data(), Literal, n) == 0;
}


TField FieldOf(QByteArrayView Name)
{
    static const struct
    {
        const char *Name;
        TField Field;
    } fields[] = {{"Path", FieldPath},
                  {"Description", FieldDescription},
                  {"Description_LJ", FieldDescriptionLJ},
                  {"Server", FieldServer},
                  {"Port", FieldPort}};
    for (const auto &f : fields) {
        if (Same(Name, f.Name))
            return f.Field;
    }
    return FieldUnknown;
}

//! Makes the entries from what a reader finds in the document: an "Entry"
//! element's attributes, the texts of its fields, its end. An entry that
//! can't be taken is left out; BadEntry gets the first reason.
class TEntryBuilder
{
public:
    TEntryBuilder(TLjdbEntryInfoArray &Entries, QString &BadEntry) : m_entries(Entries), m_badEntry(BadEntry) {}

    void StartEntry(const TAttrs &Attrs)
    {
        m_entry = TLjdbEntryInfo::WithoutId();
        m_fault.clear();
        m_entry.User = Trimmed(Attrs[1]);
        m_entry.AuthUser = Trimmed(Attrs[2]);
        m_entry.CommentsMode = quint8(std::clamp(TZoXmlSaxAttributes::RawInt(Attrs[3], 2), 0, 255));
        m_entry.LastSync = TZoXmlSaxAttributes::RawDateTime(Attrs[7], 0);
        m_entry.Community = TZoXmlSaxAttributes::RawBool(Attrs[4], false);
        m_entry.StoredPasswordDigest = Trimmed(Attrs[9]);
        m_entry.Compress = TZoXmlSaxAttributes::RawInt(Attrs[8], 1) != 0;
        m_entry.SyncType =
            quint8(std::clamp(TZoXmlSaxAttributes::RawInt(Attrs[5], jstNone), 0, int(jstMinutes)));
        m_entry.SyncEvery = std::max(TZoXmlSaxAttributes::RawInt(Attrs[6], 3), 1);
        const QString id = Trimmed(Attrs[0]);
        if (JrnIsGuidText(id))
            m_entry.ID = id;
        else
            m_fault = QStringLiteral("'%1' is not a valid GUID value").arg(id);
    }

    void UnknownField(const QString &Name)
    {
        if (m_fault.isEmpty())
            m_fault = QStringLiteral("Unknown element in the journal list: -Entry-") + Name;
    }

    void EndField(TField Field, const QString &Text)
    {
        switch (Field) {
        case FieldPath:
            m_entry.Path = ZoTrim(Text);
            m_entry.FileSize = TLjdbEntryInfo::FileSizeUnread; // examined when shown
            break;
        case FieldDescription:
            m_entry.Description = ZoTrim(Text);
            break;
        case FieldDescriptionLJ:
            m_entry.Description_LJ = ZoTrim(Text);
            break;
        case FieldServer:
            m_entry.Server = ZoTrim(Text);
            break;
        case FieldPort:
            m_entry.Port = std::clamp(ZoStrToIntDef(Text, DefaultPort), 1, 65535);
            break;
        case FieldUnknown:
            break;
        }
    }

    void EndEntry()
    {
        if (m_fault.isEmpty())
            m_entries.push_back(m_entry);
        else if (m_badEntry.isEmpty())
            m_badEntry = m_fault;
    }

private:
    TLjdbEntryInfoArray &m_entries;
    QString &m_badEntry;
    TLjdbEntryInfo m_entry = TLjdbEntryInfo::WithoutId();
    QString m_fault; // why the entry being read can't be taken
};

// ---------------------------------------------------------------------------

//! Reads a list in the form the program writes it, and nothing else: the
//! declaration, the root, "Entries", "Entry" elements with the attributes
//! and fields that are read, white space between the tags, predefined and
//! character references. Everything it takes is well-formed XML that the
//! parser would read the same way; anything else it declines (a comment, an
//! unknown element or attribute, a tab or line end in an attribute, a CR in
//! a text, a fault), and the parser reads the document instead.
class TPlainListReader : private TZoXmlPlainScanner
{
public:
    using TZoXmlPlainScanner::TZoXmlPlainScanner;

    //! False, with Builder's entries partly made, when the text is not in
    //! the plain form.
    bool Read(TEntryBuilder &Builder)
    {
        SkipProlog();
        if (!StartTag("JrnDB"))
            return false;
        SkipBlanks();
        if (!StartTag("Entries") || !Children("Entries", [&] { return ReadEntry(Builder); }))
            return false;
        SkipBlanks();
        if (!EndTag("JrnDB"))
            return false;
        SkipBlanks();
        return m_p == m_end;
    }

private:
    bool ReadEntry(TEntryBuilder &Builder)
    {
        // The values live in m_values until the entry is started.
        TAttrs attrs{};
        if (!StartTagWithAttributes("Entry", EntryAttrNames, EntryAttrCount, m_values.data(), attrs.data()))
            return false;
        Builder.StartEntry(attrs);
        for (;;) {
            SkipBlanks();
            if (EndTag("Entry"))
                break;
            if (!Take("<"))
                return false;
            const QByteArrayView name = Name();
            const TField field = FieldOf(name);
            SkipBlanks();
            if (field == FieldUnknown || !Take(">"))
                return false;
            if (!Value('<', false, m_text))
                return false;
            const char *close = m_p;
            if (!Take("</") || Name() != name) {
                m_p = close;
                return false;
            }
            SkipBlanks();
            if (!Take(">"))
                return false;
            Builder.EndField(field, FromUtf8KeepingBom(m_text.constData(), m_text.size()));
        }
        Builder.EndEntry();
        return true;
    }

    std::array<QByteArray, EntryAttrCount> m_values;
    QByteArray m_text;
};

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
    THandler(TLjdbEntryInfoArray &Entries, QString &BadEntry) : m_builder(Entries, BadEntry) {}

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
                TAttrs attrs;
                for (std::size_t i = 0; i < EntryAttrCount; ++i)
                    attrs[i] = Attrs.GetRawValue(EntryAttrNames[i]);
                m_builder.StartEntry(attrs);
                SetElementState(InEntry);
            }
            break;
        case InEntry: {
            const TField field = FieldOf(LocalName.toUtf8());
            if (field == FieldUnknown) {
                m_builder.UnknownField(LocalName);
            } else {
                m_text.clear();
                SetElementState(InField + int(field));
            }
            break;
        }
        default:
            break; // inside a skipped element
        }
    }

    void Characters(const QString &Text) override
    {
        if (Depth > 0 && ElementState() >= InField)
            m_text += Text;
    }

    void EndElement(const QString &, const QString &, const QString &) override
    {
        const int state = StartingState();
        if (state >= InField) {
            m_builder.EndField(TField(state - InField), m_text);
            m_text.clear();
        } else if (state == InEntry) {
            m_builder.EndEntry();
        }
    }

private:
    enum {
        InRoot = 1,
        InEntries,
        InEntry,
        InField, // InField + TField
    };

    TEntryBuilder m_builder;
    QString m_text;
};

void TJrnDbFile::Read(QIODevice &Stream, TLjdbEntryInfoArray &Entries, QString &BadEntry)
{
    // The list as the program writes it is read without the XML parser,
    // which costs more than all the rest of reading it; anything else goes
    // to the parser, which also reports the faults.
    ZoReadPlainOrParse(
        Stream, PlainReadLimit, [&](QByteArrayView Text) { return ReadPlain(Text, Entries, BadEntry); },
        [&](QIODevice &Device) { ReadParsed(Device, Entries, BadEntry); });
}

bool TJrnDbFile::ReadPlain(QByteArrayView Text, TLjdbEntryInfoArray &Entries, QString &BadEntry)
{
    TLjdbEntryInfoArray entries;
    QString bad;
    TEntryBuilder builder(entries, bad);
    if (!TPlainListReader(Text).Read(builder))
        return false;
    std::move(entries.begin(), entries.end(), std::back_inserter(Entries));
    if (BadEntry.isEmpty())
        BadEntry = bad;
    return true;
}

void TJrnDbFile::ReadParsed(QIODevice &Stream, TLjdbEntryInfoArray &Entries, QString &BadEntry)
{
    THandler handler(Entries, BadEntry);
    TZoXmlSaxReader().Parse(Stream, handler);
}

#pragma once
// Event-driven XML reading on expat: a reader drives a parse from a device or
// a byte string and calls three virtual methods of a handler, which keeps an
// element depth and one integer of state per open element.

#include "ZoClasses.h"
#include "ZoUtils.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class QIODevice;
class TZoXmlSaxContentHandler;

//! Failure to read an XML document (library messages 7005, 7001).
class EZoXmlException : public EZoException
{
public:
    using EZoException::EZoException;
};

//! A handler's own failure, reported with library message 7000 and the
//! handler's two error texts.
class EZoXmlException_User : public EZoXmlException
{
public:
    EZoXmlException_User(int Id, const QString &Details, QString UserError, QByteArray UserErrorA);

    QString UserError;
    QByteArray UserErrorA;
};

//! The version of the XML parser in use; always 3 (the parser is built in).
quint8 ZoXmlSaxParserVersion();

//! The attributes of the element being started; valid only while
//! StartElement runs (outside it every accessor gives its default).
class TZoXmlSaxAttributes final
{
public:
    //! The value of the attribute Name, or Default when it is absent.
    QString GetValue(const QString &Name, const QString &Default = QString()) const;
    //! Decimal with an optional sign and surrounding blanks; Default when
    //! absent or not a number.
    int GetInt(const QString &Name, int Default) const;
    //! As ZoXmlStrToBool; Default when absent.
    bool GetBool(const QString &Name, bool Default) const;
    //! A 23-character "yyyy/mm/dd hh:nn:ss.zzz" read by position (separators
    //! ignored); Default for "0", any other length or an invalid date.
    TDateTime GetDateTime(const QString &Name, TDateTime Default) const;
    //! The value of the attribute Name (ASCII) as the parser holds it, UTF-8
    //! and NUL-terminated, or null when absent: for readers of many
    //! attributes that would otherwise convert every name and value.
    const char *GetRawValue(const char *Name) const;

    //! The typed readings above of a UTF-8 value (null: absent), for readers
    //! that hold the values themselves.
    static int RawInt(const char *Value, int Default);
    static bool RawBool(const char *Value, bool Default);
    static TDateTime RawDateTime(const char *Value, TDateTime Default);

private:
    friend class TZoXmlSaxParse;
    const char *Find(const QString &Name) const;

    const char **m_atts = nullptr; // expat's name/value pairs. Not owned.
};

//! Base of the document handlers. A descendant overrides the three event
//! methods; inside StartElement the new element's slot is StartingState and
//! its parent's ElementState; inside Characters the innermost open element's
//! slot is ElementState; inside EndElement the closing element's slot is
//! StartingState and its parent's ElementState. To fail with its own text, a
//! handler sets UserError (and UserErrorA) and throws.
class TZoXmlSaxContentHandler : public TZoInterfacedObject
{
public:
    TZoXmlSaxContentHandler();
    ~TZoXmlSaxContentHandler() override;

    int Depth = 0; //!< number of elements currently open
    TZoXmlSaxAttributes Attributes;
    QString UserError;
    QByteArray UserErrorA;

    virtual void StartElement(const QString &NamespaceURI, const QString &LocalName,
                              const TZoXmlSaxAttributes &Attributes, const QString &QName);
    virtual void EndElement(const QString &NamespaceURI, const QString &LocalName, const QString &QName);
    //! Character data of the innermost open element; one element's text may
    //! come in several pieces.
    virtual void Characters(const QString &Text);

    //! Stores Value in the slot of the element being started (slot Depth).
    void SetElementState(int Value);
    //! Slot Depth (0 when never set).
    int StartingState() const;
    //! Slot Depth - 1; Depth must be at least 1.
    int ElementState() const;
    //! Slot Depth - 2; Depth must be at least 2.
    int ParentState() const;

private:
    int StateAt(int Slot) const;

    std::vector<int> m_states;
};

//! Parses documents one after the other; the handler's methods run during
//! the call on the calling thread. Throws EZoXmlException (7005, with the
//! parser's or the handler's text as details) or, when the handler set
//! UserError before failing, EZoXmlException_User (7000); a stop request
//! (and a handler's own EZoAbort) ends the parse with EZoAbort.
class TZoXmlSaxReader : public TZoInterfacedObject
{
public:
    //! Parses Stream from its current position to its end, in pieces that
    //! grow with an unfinished token so that the time stays linear.
    void Parse(QIODevice &Stream, TZoXmlSaxContentHandler &Handler);
    //! Parses Text as UTF-8 (a byte-order mark is put in front when
    //! missing), all of it in one call of the parser.
    void ParseString(const QByteArray &Text, TZoXmlSaxContentHandler &Handler);

    //! Asked between pieces of input and every few thousand events of the
    //! document; true ends the parse with EZoAbort. May be empty.
    std::function<bool()> StopRequested;
};

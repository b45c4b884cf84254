#pragma once
// The XML writer of the program and the XML text forms it shares with the
// reader (ZoXmlSax.h, included at the end, so that one include brings both).
//
// Output is UTF-8 bytes: TAB indentation and CR LF line ends unless compact,
// attribute values in single quotes, dates as "yyyy/mm/dd hh:nn:ss.zzz" with
// "0" for no date, Booleans as "1" and "0".

#include "ZoUtils.h"

#include <QByteArray>
#include <QString>

class QIODevice;

//! Composes an XML document into Buffer, optionally passing every finished
//! piece straight on to an output device. Methods never escape their Tag,
//! Text or Attrs: callers escape with ZoXmlEscapeW, wrap with ZoXmlCData and
//! build attribute strings with the ZoXmlAttr routines.
class TZoXmlComposer final
{
public:
    explicit TZoXmlComposer(bool Compact);

    QByteArray Buffer;           //!< composed text not yet written to Output
    int Depth = 0;               //!< number of open tags
    bool Compact;                //!< no indentation and no line ends
    QIODevice *Output = nullptr; // Not owned.
    bool Utf8 = true;            //!< the declaration names UTF-8 and carries a BOM
    qsizetype LastCloseLen = 0;  //!< bytes of the last closing tag, for UnCloseLast
    bool Standalone = true;      //!< the declaration says standalone="yes"

    //! Depth 0 and an empty buffer.
    void Reset();
    //! From now on every piece goes to Stream; with WithDeclaration the
    //! declaration is put in front of what the buffer holds.
    void BeginOutput(QIODevice *Stream, bool WithDeclaration);
    //! Writes the buffer to Output (when set) and empties it; throws
    //! EZoException with the device's reason on a failed or short write.
    void Flush();
    //! The XML declaration (with a BOM when Utf8), a line end unless compact,
    //! and the buffer; the buffer itself is not changed.
    QByteArray Declaration() const;

    void OpenTag(const QByteArray &Tag, const QByteArray &Attrs = QByteArray());
    void CloseTag(const QByteArray &Tag);
    void EmptyElement(const QByteArray &Tag, const QByteArray &Attrs = QByteArray());
    //! One whole element; Text and Attrs are written as they are.
    void AddElementRaw(const QByteArray &Tag, const QByteArray &Text, const QByteArray &Attrs = QByteArray());
    //! One whole element with Text UTF-8 encoded (not escaped).
    void AddElement(const QByteArray &Tag, const QString &Text, const QByteArray &Attrs = QByteArray());
    void AddElementInt(const QByteArray &Tag, qint64 Value);
    //! Takes the last closing tag back (from the buffer, or by moving Output
    //! back) so that more children can be added to that element.
    void UnCloseLast();

private:
    void AddLine(const QByteArray &Piece, int Indent);
    void CheckedSeek(qint64 Pos);
};

//! Escapes & < > ' for element text and drops characters that XML 1.0
//! forbids; CR becomes "&#13;" so that line ends come back unchanged.
QString ZoXmlEscapeW(const QString &Text);
//! ZoXmlEscapeW for UTF-8 bytes.
QByteArray ZoXmlEscape(const QByteArray &Text);
//! A CDATA section holding Text: control characters below 32 other than TAB,
//! LF and CR are written as the visible text "&#N;", other characters XML
//! forbids are dropped, and "]]>" is split across two sections.
QString ZoXmlCData(const QString &Text);

//! Appends Name='Value' (escaped, UTF-8) to S, after a blank unless S is
//! empty. TAB, CR and LF are written as references, so that attribute
//! normalisation doesn't turn them into blanks.
void ZoXmlAttr(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, const QString &Value);
void ZoXmlAttrInt(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, qint64 Value);
void ZoXmlAttrBool(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, bool Value);
//! The date in the form "yyyy/mm/dd hh:nn:ss.zzz", "0" for the zero date.
void ZoXmlAttrDateTime(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, TDateTime Value);

//! "1" or "0".
QByteArray ZoXmlBoolToStr(bool Value);
//! Value formatted with Pattern (letters as ZoFormatDateTime), "0" when Value is 0.
QByteArray ZoXmlFormatDateTime(const QString &Pattern, TDateTime Value);
//! "TRUE"/"FALSE" in any case, or the integers -1, 0, 1 (blanks around
//! them allowed); anything else gives Default.
bool ZoXmlStrToBool(const QString &S, bool Default);

#include "ZoXmlSax.h"

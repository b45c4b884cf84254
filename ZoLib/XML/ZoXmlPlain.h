#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <array>
#include <cstring>

//! The scanning steps of a reader that takes a document only in the plain
//! form the program writes it: tags, names, blanks, and values decoded as the
//! parser would decode them. A reader built on it declines anything else and
//! leaves the document to the parser; every step returns false (or leaves
//! the position) at what it does not take.
class TZoXmlPlainScanner
{
public:
    explicit TZoXmlPlainScanner(QByteArrayView Text) : m_p(Text.data()), m_end(Text.data() + Text.size()) {}

    bool AtEnd() const { return m_p == m_end; }

protected:
    // What a byte is to the plain reader, looked up once per byte.
    enum TByteClass : quint8 {
        bcBlank = 1,     // set apart tags and attributes
        bcName = 2,      // in a tag's or attribute's name
        bcPlainText = 4, // printable ASCII taken into a value as it stands (not & < >)
    };

    static constexpr std::array<quint8, 256> MakeByteClasses()
    {
        std::array<quint8, 256> classes{};
        for (int c = 0x20; c < 0x7F; ++c) {
            if (c != '&' && c != '<' && c != '>')
                classes[std::size_t(c)] |= bcPlainText;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                c == '.' || c == ':')
                classes[std::size_t(c)] |= bcName;
        }
        for (const char c : {' ', '\t', '\r', '\n'})
            classes[uchar(c)] |= bcBlank;
        return classes;
    }

    static const std::array<quint8, 256> ByteClasses;

    static bool IsByteOf(char C, TByteClass Class) { return (ByteClasses[uchar(C)] & Class) != 0; }

    static bool IsBlank(char C) { return IsByteOf(C, bcBlank); }
    static bool IsNameChar(char C) { return IsByteOf(C, bcName); }

    bool Take(const char *Literal)
    {
        const std::size_t n = std::strlen(Literal);
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, Literal, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    void SkipBlanks()
    {
        while (m_p < m_end && IsBlank(*m_p))
            ++m_p;
    }

    //! What our writer puts before the root: a byte-order mark and the XML
    //! declaration, each if there, and blanks.
    void SkipProlog()
    {
        Take("\xEF\xBB\xBF");
        if (!Take("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"))
            Take("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        SkipBlanks();
    }

    QByteArrayView Name()
    {
        const char *from = m_p;
        while (m_p < m_end && IsNameChar(*m_p))
            ++m_p;
        return QByteArrayView(from, m_p - from);
    }

    //! "<Tag>" (blanks before the ">" allowed).
    bool StartTag(const char *Tag)
    {
        if (!Take("<") || !Same(Name(), Tag))
            return false;
        SkipBlanks();
        return Take(">");
    }

    //! "</Tag>" (blanks before the ">" allowed).
    bool EndTag(const char *Tag)
    {
        const char *from = m_p;
        if (Take("</") && Same(Name(), Tag)) {
            SkipBlanks();
            if (Take(">"))
                return true;
        }
        m_p = from;
        return false;
    }

    //! "<Tag" and its attributes, up to and with the ">". Each attribute must
    //! be one of the Count Names, at most once (looked for first where the
    //! writer puts it: after the one before); its value is decoded into
    //! Values[k], and Attrs[k] points at it (NUL-terminated; null: absent).
    bool StartTagWithAttributes(const char *Tag, const char *const *Names, std::size_t Count, QByteArray *Values,
                                const char **Attrs);

    //! The children of an element, each read by ReadChild, up to and with
    //! "</Tag>"; false as soon as ReadChild is.
    template <class TReadChild> bool Children(const char *Tag, TReadChild ReadChild)
    {
        for (;;) {
            SkipBlanks();
            if (EndTag(Tag))
                return true;
            if (!ReadChild())
                return false;
        }
    }

    //! Decodes up to End (not taken) into Out: an attribute value (InAttr)
    //! or an element's text. False at anything the parser would change or
    //! refuse: a "<" in a value, an unknown reference, a control character,
    //! a tab or line end in a value, a CR or "]]>" in a text, bad UTF-8.
    bool Value(char End, bool InAttr, QByteArray &Out);

    //! A predefined entity or a character reference at m_p, appended to Out
    //! in UTF-8.
    bool Reference(QByteArray &Out);

    //! Takes one well-formed UTF-8 sequence of a character XML allows
    //! (not a surrogate, not U+FFFE or U+FFFF).
    bool Utf8Char();

    //! Text decoded from UTF-8 as the parser hands it over: a byte-order
    //! mark at its start is kept as the character it is.
    static QString TextOf(QByteArrayView Utf8);

    static bool Same(QByteArrayView Name, const char *Literal)
    {
        const std::size_t n = std::strlen(Literal);
        return std::size_t(Name.size()) == n && std::memcmp(Name.data(), Literal, n) == 0;
    }

    const char *m_p;
    const char *const m_end;
};

class QIODevice;

//! Reads the rest of Stream as one text when it is at most Limit bytes and
//! gives it to Plain; when Plain declines it (leaving nothing behind) or the
//! stream is bigger or sequential, Parse gets it instead: the stream from
//! where it was, or the bytes read when it can't seek back.
void ZoReadPlainOrParse(QIODevice &Stream, qint64 Limit, const std::function<bool(QByteArrayView)> &Plain,
                        const std::function<void(QIODevice &)> &Parse);

#pragma once
// Base classes of the library: the numbered-message exception, the interfaced
// object base, the locked object list, and the compact file stream.

#include <QString>
#include <QVariant>
#include <exception>

// ---------------------------------------------------------------------------
// Exceptions

//! Base exception of the library and the engine. Its message is normally a
//! numbered library message, optionally followed by a blank line and details.
class EZoException : public std::exception
{
public:
    explicit EZoException(QString Message);
    ~EZoException() override;

    //! Library message Id; when Details is not empty, CR LF CR LF + Details.
    static QString ResText(int Id, const QString &Details = QString());
    //! Library message Id formatted with Args; Details are appended verbatim
    //! (never used as a format, so a "%" in a path or parser text is safe).
    static QString ResFmtText(int Id, const QVariantList &Args, const QString &Details = QString());
    //! Msg formatted with Args, then CR LF CR LF and Details verbatim.
    static QString FmtText(const QString &Msg, const QVariantList &Args, const QString &Details);

    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

//! A silent stop: ends an operation without any message to the user or log.
class EZoAbort : public EZoException
{
public:
    EZoAbort() : EZoException(QStringLiteral("Operation aborted")) {}
};

//! The message of any exception, as text (UTF-8 what() for foreign ones).
QString ZoExceptionMessage(const std::exception &E);

//! Raises a new E made from library message Id formatted with Args, with the
//! message of Cause as details.
template <class E>
[[noreturn]] void ZoRaiseResFrom(const std::exception &Cause, int Id, const QVariantList &Args)
{
    throw E(EZoException::ResFmtText(Id, Args, ZoExceptionMessage(Cause)));
}

//! Raises a new E with Msg formatted with Args, a blank line and the message
//! of Cause.
template <class E>
[[noreturn]] void ZoRaiseFmtFrom(const std::exception &Cause, const QString &Msg, const QVariantList &Args)
{
    throw E(EZoException::FmtText(Msg, Args, ZoExceptionMessage(Cause)));
}

// ---------------------------------------------------------------------------
//! Base of objects handed to a parser as callback targets. No reference
//! counting: the owner frees the object.
class TZoInterfacedObject
{
public:
    TZoInterfacedObject() = default;
    virtual ~TZoInterfacedObject() = default;
    TZoInterfacedObject(const TZoInterfacedObject &) = delete;
    TZoInterfacedObject &operator=(const TZoInterfacedObject &) = delete;
};

// ---------------------------------------------------------------------------
// Locked object list



// ---------------------------------------------------------------------------
// Compact file stream



// ---------------------------------------------------------------------------
// Wide text files

#include <QStringList>

class QIODevice;

//! Lines of a text whose encoding is told by its byte-order mark: UTF-8 with
//! EF BB BF, UTF-16 with FF FE or FE FF, UTF-8 without a mark.
class TZoWideStringList : public QStringList
{
public:
    //! Replaces the lines with the decoded contents of the file; throws
    //! EZoException when the file cannot be read.
    void LoadFromFile(const QString &FileName);
    //! Replaces the lines with the decoded bytes from the current position of
    //! Stream to its end.
    void LoadFromStream(QIODevice &Stream);
    //! Replaces the lines with Text split at CR, LF and CR LF; a line end at
    //! the very end adds no empty line, and a NUL character ends the text.
    void SetText(const QString &Text);
    //! The text of raw file bytes, the byte-order mark removed.
    static QString DecodeText(const QByteArray &Bytes);
};




#include "ZoClasses.h"

#include "ZoRes.h"
#include "ZoUtils.h"

// ---------------------------------------------------------------------------
// Exceptions

namespace {
const QString DetailsSeparator = QStringLiteral("\r\n\r\n");

QString WithDetails(QString Text, const QString &Details)
{
    if (!Details.isEmpty())
        Text += DetailsSeparator + Details;
    return Text;
}
} // namespace

EZoException::EZoException(QString Message)
    : m_message(std::move(Message)), m_utf8(m_message.toUtf8())
{
}

EZoException::~EZoException() = default;

QString EZoException::ResText(int Id, const QString &Details)
{
    return WithDetails(ZoLibStr(Id), Details);
}

QString EZoException::ResFmtText(int Id, const QVariantList &Args, const QString &Details)
{
    return WithDetails(ZoFormat(ZoLibStr(Id), Args), Details);
}

QString EZoException::FmtText(const QString &Msg, const QVariantList &Args, const QString &Details)
{
    return ZoFormat(Msg, Args) + DetailsSeparator + Details;
}

QString ZoExceptionMessage(const std::exception &E)
{
    if (auto *zo = dynamic_cast<const EZoException *>(&E))
        return zo->Message();
    if (auto *a = dynamic_cast<const EZoAssertionFailed *>(&E))
        return a->Message();
    return QString::fromUtf8(E.what());
}

// ---------------------------------------------------------------------------
// Locked object list



// ---------------------------------------------------------------------------
// Compact file stream



// ---------------------------------------------------------------------------
// Wide text files

#include <QIODevice>

namespace {
// Bytes after a two-byte UTF-16 mark; an odd last byte is dropped.
QString DecodeUtf16(const QByteArray &Bytes, bool BigEndian)
{
    const qsizetype count = (Bytes.size() - 2) / 2;
    QString text(count, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(Bytes.constData()) + 2;
    for (qsizetype i = 0; i < count; ++i, p += 2)
        text[i] = QChar(BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]));
    return text;
}
} // namespace

QString TZoWideStringList::DecodeText(const QByteArray &Bytes)
{
    // Text without a mark is UTF-8: Linux has no "ANSI" code page, and
    // invalid bytes show as U+FFFD rather than failing.
    const qsizetype n = Bytes.size();
    if (n >= 3 && Bytes.startsWith("\xEF\xBB\xBF")) {
        const qsizetype zero = Bytes.indexOf('\0', 3);
        return QString::fromUtf8(Bytes.constData() + 3, (zero < 0 ? n : zero) - 3);
    }
    if (n >= 2 && Bytes.startsWith("\xFF\xFE"))
        return DecodeUtf16(Bytes, false);
    if (n >= 2 && Bytes.startsWith("\xFE\xFF"))
        return DecodeUtf16(Bytes, true);
    return QString::fromUtf8(Bytes);
}

void TZoWideStringList::LoadFromFile(const QString &FileName)
{
    SetText(DecodeText(ZoReadFileToString(FileName)));
}

void TZoWideStringList::LoadFromStream(QIODevice &Stream)
{
    SetText(DecodeText(Stream.readAll()));
}

void TZoWideStringList::SetText(const QString &Text)
{
    clear();
    const QChar *p = Text.constData();
    const QChar *const end = p + Text.size();
    while (p < end && p->unicode() != 0) {
        const QChar *start = p;
        while (p < end && p->unicode() != 0 && p->unicode() != '\r' && p->unicode() != '\n')
            ++p;
        append(QString(start, p - start));
        if (p < end && p->unicode() == '\r')
            ++p;
        if (p < end && p->unicode() == '\n')
            ++p;
    }
}




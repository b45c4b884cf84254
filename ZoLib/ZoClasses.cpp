/*
 * Provides the library's exception texts, a file stream that holds its payload either plain or
 * zlib-compressed behind a signature, decoding of text files into line lists, and a device that
 * reads its source ahead on a worker thread. EZoException keeps its message as a QString and
 * builds a UTF-8 copy once, and ZoExceptionMessage reads the text back from any exception.
 * TZoCompactFileStream is a QIODevice over a QFile: CreateRead picks the kind from the file's
 * first bytes, CreateWrite writes the signature for kind 1, and readData and writeData route to
 * the plain or zlib path. A write stream must end with Finish, which writes the zlib trailer,
 * flushes and raises the first recorded failure. TZoReadAheadDevice shares a ready queue and a
 * spare-buffer queue, under one mutex and condition variable, between its Fill thread and
 * readData.
 */
#include "ZoClasses.h"

#include "QloSaveFile.h"
#include "ZoRes.h"
#include "ZoUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

// ---------------------------------------------------------------------------
// Exceptions

namespace {
const QString DetailsSeparator = QStringLiteral("\r\n\r\n");

// With empty Details the text comes back unchanged, with no trailing separator.
QString WithDetails(QString Text, const QString &Details)
{
    if (!Details.isEmpty())
        Text += DetailsSeparator + Details;
    return Text;
}
} // namespace

// m_utf8 is initialised from m_message, so m_message must be declared before it in the class.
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

// Unlike ResText and ResFmtText, the separator is appended even when Details is empty.
QString EZoException::FmtText(const QString &Msg, const QVariantList &Args, const QString &Details)
{
    return ZoFormat(Msg, Args) + DetailsSeparator + Details;
}

// Rethrowing is the way to recover the exception's type: standard exceptions go on to the overload
// below, and anything else gets a fixed text.
QString ZoExceptionMessage(std::exception_ptr E)
{
    try {
        std::rethrow_exception(E);
    } catch (const std::exception &X) {
        return ZoExceptionMessage(X);
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

// The two library exception types carry a QString message; any other exception's what() is read as
// UTF-8.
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

namespace {
const QString ReadOnWriteStream = QStringLiteral("Cannot read write-only stream!");
const QString WriteOnReadStream = QStringLiteral("Cannot write read-only stream!");
const QString CopyOfWriteStream = QStringLiteral("Cannot copy write-only stream!");
const QString OpenFailed = QStringLiteral("Cannot open file \"%s\". %s");
const QString CreateFailed = QStringLiteral("Cannot create file \"%s\". %s");
const QString ReadFailed = QStringLiteral("Cannot read file \"%s\". %s");
const QString WriteFailed = QStringLiteral("Cannot write file \"%s\". %s");

// zlib's in or out buffer; large enough that the file sees few system calls.
constexpr qint64 ZipChunkSize = 65536;

// zlib counts in uInt; larger requests are cut into steps of this size.
constexpr qint64 ZipMaxStep = UINT_MAX;
} // namespace

// The signature literal includes its terminating NUL, which the file never contains.
static_assert(sizeof(TZoCompactFileStream::Signature) - 1 == TZoCompactFileStream::SignatureLength);

TZoCompactFileStream::TZoCompactFileStream(const QString &FileName, bool Reading, quint8 Kind)
    : m_file(FileName), m_reading(Reading), m_kind(Kind)
{
}

TZoCompactFileStream::~TZoCompactFileStream()
{
    Release();
}

// A file that begins with the signature is kind 1 and stays positioned just after it. Any other
// file, including one shorter than the signature, is rewound and read as plain.
std::unique_ptr<TZoCompactFileStream> TZoCompactFileStream::CreateRead(const QString &FileName)
{
    std::unique_ptr<TZoCompactFileStream> s(new TZoCompactFileStream(FileName, true, 0));
    if (!s->m_file.open(QIODevice::ReadOnly))
        throw EZoException(ZoFormat(OpenFailed, {FileName, s->m_file.errorString()}));
    if (s->m_file.size() >= SignatureLength) {
        const QByteArray head = s->m_file.read(SignatureLength);
        if (head == QByteArrayView(Signature, SignatureLength))
            s->m_kind = 1;
        else if (!s->m_file.seek(0))
            throw EZoException(ZoFormat(ReadFailed, {FileName, s->m_file.errorString()}));
    }
    // The device side is unbuffered, so every read reaches readData and m_payloadPos counts
    // exactly the bytes handed out.
    s->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return s;
}

// Kind must be 0 (plain) or 1 (compressed). A failure while writing the signature is only recorded
// by Fail here.
std::unique_ptr<TZoCompactFileStream> TZoCompactFileStream::CreateWrite(const QString &FileName, quint8 Kind)
{
    ZoAssertValue(Kind <= 1, QStringLiteral("TZoCompactFileStream.CreateWrite: bad kind"), Kind);
    std::unique_ptr<TZoCompactFileStream> s(new TZoCompactFileStream(FileName, false, Kind));
    if (!s->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZoException(ZoFormat(CreateFailed, {FileName, s->m_file.errorString()}));
    s->QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // An error here stays in the stream and is raised by Finish.
    if (Kind == 1)
        s->WriteFile(Signature, SignatureLength);
    return s;
}

// Turns QIODevice::read's -1 into an exception carrying the recorded reason.
qint64 TZoCompactFileStream::Read(char *Buffer, qint64 Count)
{
    if (!m_reading)
        throw EZoException(ReadOnWriteStream);
    const qint64 n = read(Buffer, Count);
    if (n < 0)
        throw EZoException(errorString());
    return n;
}

void TZoCompactFileStream::Write(const char *Buffer, qint64 Count)
{
    if (m_reading)
        throw EZoException(WriteOnReadStream);
    if (write(Buffer, Count) != Count)
        throw EZoException(errorString());
}

// Copies the rest of the payload in CopyBlockSize pieces. Any read failure comes out of Read as an
// exception.
void TZoCompactFileStream::CopyTo(QIODevice &Dest)
{
    if (!m_reading)
        throw EZoException(CopyOfWriteStream);
    QByteArray block(CopyBlockSize, Qt::Uninitialized);
    // Read fills the block unless the payload ends, so a short block is the last.
    for (;;) {
        const qint64 n = Read(block.data(), CopyBlockSize);
        if (n > 0 && Dest.write(block.constData(), n) != n) {
            const QString reason = Dest.errorString();
            throw EZoException(reason.isEmpty() ? QStringLiteral("Stream write error") : reason);
        }
        if (n < CopyBlockSize)
            break;
    }
}

// For a write stream, Finish ends the zlib stream, flushes, closes the file and checks the close.
// It then releases everything and throws the first recorded failure. A read stream never throws
// here. Once the stream is closed, a further call throws a stored write failure again and
// otherwise does nothing.
void TZoCompactFileStream::Finish()
{
    if (!isOpen()) {
        if (m_failed && !m_reading)
            throw EZoException(errorString());
        return;
    }
    if (!m_reading) {
        // A kind-1 stream that received no payload never created m_zip, so the file holds only the
        // signature, which ReadCompressed reads back as an empty payload.
        if (!m_failed && m_zip)
            WriteCompressed(nullptr, 0, Z_FINISH);
        if (!m_failed && !FlushFile())
            Fail(WriteFailed, m_file.errorString());
        if (!m_failed) {
            m_file.close();
            if (m_file.error() != QFileDevice::NoError)
                Fail(WriteFailed, m_file.errorString());
        }
    }
    Release();
    if (m_failed && !m_reading)
        throw EZoException(errorString());
}

// Compressed data can only be read forward, so kind 1 reports itself as sequential.
bool TZoCompactFileStream::isSequential() const
{
    return m_kind == 1;
}

void TZoCompactFileStream::close()
{
    Release();
}

// For kind 1 this is the position in the uncompressed payload, not in the file.
qint64 TZoCompactFileStream::pos() const
{
    return m_kind == 1 ? m_payloadPos : QIODevice::pos();
}

// Kind 0 gives the file size. Kind 1 goes through QIODevice::size, which for a sequential device
// gives only the bytes available.
qint64 TZoCompactFileStream::size() const
{
    return m_kind == 1 ? QIODevice::size() : m_file.size();
}

// Kind 0 seeks the file and then the QIODevice base, so both agree. Kind 1 moves forward only, by
// reading and discarding: from 100 to 40000 it reads 16384, 16384 and 7132 bytes. A seek to the
// current position succeeds, and a kind-1 write stream cannot move anywhere else.
bool TZoCompactFileStream::seek(qint64 Pos)
{
    if (m_kind == 0) {
        if (!m_file.seek(Pos)) {
            setErrorString(m_file.errorString());
            return false;
        }
        return QIODevice::seek(Pos);
    }
    if (!m_reading || Pos < m_payloadPos) {
        if (Pos == m_payloadPos)
            return true;
        setErrorString(QStringLiteral("A compressed stream can only move forward"));
        return false;
    }
    char skip[16384];
    while (m_payloadPos < Pos) {
        const qint64 n = read(skip, std::min<qint64>(sizeof skip, Pos - m_payloadPos));
        if (n < 0)
            return false;
        if (n == 0) {
            setErrorString(QStringLiteral("Seek beyond the end of a compressed stream"));
            return false;
        }
    }
    return true;
}

// For a compressed read, the end is reached when nothing is buffered and inflate has finished, a
// failure occurred, or no zlib stream was started and the file is exhausted (signature-only file).
bool TZoCompactFileStream::atEnd() const
{
    if (m_kind == 0 || !m_reading || !isOpen())
        return QIODevice::atEnd();
    return QIODevice::bytesAvailable() == 0 && (m_failed || m_ended || (!m_zip && m_file.atEnd()));
}

// After a failure, every read returns -1 with the first failure's text kept in errorString.
qint64 TZoCompactFileStream::readData(char *Data, qint64 MaxSize)
{
    if (!m_reading) {
        setErrorString(ReadOnWriteStream);
        return -1;
    }
    if (m_failed)
        return -1;
    return m_kind == 0 ? ReadPlain(Data, MaxSize) : ReadCompressed(Data, MaxSize);
}

qint64 TZoCompactFileStream::writeData(const char *Data, qint64 MaxSize)
{
    if (m_reading) {
        setErrorString(WriteOnReadStream);
        return -1;
    }
    if (m_failed)
        return -1;
    if (!(m_kind == 0 ? WriteFile(Data, MaxSize) : WriteCompressed(Data, MaxSize, Z_NO_FLUSH)))
        return -1;
    // The position counts uncompressed bytes written, not bytes in the file.
    m_payloadPos += MaxSize;
    return MaxSize;
}

// Loops until MaxSize is filled or the file ends, so a short result means end of file; CopyTo
// relies on this.
qint64 TZoCompactFileStream::ReadPlain(char *Data, qint64 MaxSize)
{
    qint64 done = 0;
    while (done < MaxSize) {
        const qint64 n = m_file.read(Data + done, MaxSize - done);
        if (n < 0) {
            Fail(ReadFailed, m_file.errorString());
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// The zlib stream is set up on the first read from the first input chunk. Each turn refills the
// input once it is used up. A file that ends before Z_STREAM_END is reported as damaged.
qint64 TZoCompactFileStream::ReadCompressed(char *Data, qint64 MaxSize)
{
    if (m_ended)
        return 0;
    z_stream_s *z = m_zip.get();
    if (!z) {
        m_buffer.resize(ZipChunkSize);
        const qint64 n = m_file.read(m_buffer.data(), ZipChunkSize);
        if (n < 0) {
            Fail(ReadFailed, m_file.errorString());
            return -1;
        }
        // Nothing after the signature: what a write stream leaves for an
        // empty payload.
        if (n == 0) {
            m_ended = true;
            return 0;
        }
        m_zip = std::make_unique<z_stream_s>();
        z = m_zip.get();
        z->next_in = reinterpret_cast<Bytef *>(m_buffer.data());
        z->avail_in = uInt(n);
        if (inflateInit(z) != Z_OK) {
            m_zip.reset();
            Fail(ReadFailed, QStringLiteral("Out of memory"));
            return -1;
        }
    }
    qint64 done = 0;
    while (done < MaxSize) {
        if (z->avail_in == 0) {
            const qint64 n = m_file.read(m_buffer.data(), ZipChunkSize);
            if (n < 0) {
                Fail(ReadFailed, m_file.errorString());
                return -1;
            }
            if (n == 0) {
                Fail(ReadFailed, QStringLiteral("The compressed data ends early."));
                return -1;
            }
            z->next_in = reinterpret_cast<Bytef *>(m_buffer.data());
            z->avail_in = uInt(n);
        }
        // avail_out is a uInt, so one inflate call fills at most ZipMaxStep bytes of a larger
        // request.
        const uInt room = uInt(std::min(MaxSize - done, ZipMaxStep));
        z->next_out = reinterpret_cast<Bytef *>(Data + done);
        z->avail_out = room;
        const int rc = inflate(z, Z_NO_FLUSH);
        // Output produced is the room offered minus what inflate left unused: offering 65536 with
        // 1000 left means 64536 bytes.
        done += room - z->avail_out;
        if (rc == Z_STREAM_END) {
            // Whatever follows the zlib stream is not payload.
            m_ended = true;
            break;
        }
        // Z_BUF_ERROR only asks for more input, which the next turn reads.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z->avail_in == 0)) {
            const QString why = z->msg ? QString::fromLatin1(z->msg) : QString::number(rc);
            Fail(ReadFailed, ZoFormat(QStringLiteral("The compressed data is damaged (%s)."), {why}));
            return -1;
        }
    }
    m_payloadPos += done;
    return done;
}

// Compresses at level 1 into the 64 KiB m_buffer, which is written to the file each time deflate
// fills it. Input is fed in steps of at most ZipMaxStep, and only the last step carries the
// caller's Flush. Finish calls this with no data and Z_FINISH.
bool TZoCompactFileStream::WriteCompressed(const char *Data, qint64 Size, int Flush)
{
    z_stream_s *z = m_zip.get();
    if (!z) {
        m_zip = std::make_unique<z_stream_s>();
        z = m_zip.get();
        if (deflateInit(z, 1) != Z_OK) {
            m_zip.reset();
            Fail(WriteFailed, QStringLiteral("Out of memory"));
            return false;
        }
        m_buffer.resize(ZipChunkSize);
    }
    z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data));
    qint64 left = Size;
    do {
        const qint64 step = std::min(left, ZipMaxStep);
        z->avail_in = uInt(step);
        left -= step;
        const int flush = left > 0 ? Z_NO_FLUSH : Flush;
        // Deflate until it leaves room in the buffer: then it has taken all
        // of the input (and, with Z_FINISH, written the trailer).
        do {
            z->next_out = reinterpret_cast<Bytef *>(m_buffer.data());
            z->avail_out = uInt(ZipChunkSize);
            const int rc = deflate(z, flush);
            if (rc == Z_STREAM_ERROR) {
                Fail(WriteFailed, QStringLiteral("Compression failed."));
                return false;
            }
            const qint64 have = ZipChunkSize - z->avail_out;
            if (have > 0 && !WriteFile(m_buffer.constData(), have))
                return false;
        } while (z->avail_out == 0);
    } while (left > 0);
    return true;
}

// Retries until every byte is written. A zero or negative write records the failure and returns
// false.
bool TZoCompactFileStream::WriteFile(const char *Data, qint64 Size)
{
    // A write cut short (the disk filled up under it) carries no reason;
    // writing the rest meets the failure itself and the system's error.
    for (qint64 done = 0; done < Size;) {
        const qint64 n = m_file.write(Data + done, Size - done);
        if (n <= 0) {
            Fail(WriteFailed, m_file.errorString());
            return false;
        }
        done += n;
    }
    return true;
}

bool TZoCompactFileStream::FlushFile()
{
    // As in WriteFile: a flush cut short is tried once more for the reason.
    return m_file.flush() || m_file.flush();
}

// The recorded text holds the file name and the reason, formatted by Format.
void TZoCompactFileStream::Fail(const QString &Format, const QString &Reason)
{
    // The first failure is the one worth reporting; later ones follow from it.
    if (m_failed)
        return;
    m_failed = true;
    setErrorString(ZoFormat(Format, {m_file.fileName(), Reason}));
}

// Ends zlib in the direction the stream was opened for and closes both the file and the device. A
// second call finds nothing left to release, so Finish and the destructor can both call it.
void TZoCompactFileStream::Release()
{
    if (m_zip) {
        if (m_reading)
            inflateEnd(m_zip.get());
        else
            deflateEnd(m_zip.get());
        m_zip.reset();
    }
    m_buffer = QByteArray();
    m_file.close();
    if (isOpen())
        QIODevice::close();
}

// The target is replaced only after Writer and Finish succeed. The stream is destroyed first so
// that its file is closed. On any exception the temporary file is discarded and the exception
// passes on.
void ZoSaveCompactFile(const QString &FileName, quint8 Kind, const std::function<void(TZoCompactFileStream &)> &Writer)
{
    const QString temp = ZoCreateSaveTemp(FileName);
    try {
        auto stream = TZoCompactFileStream::CreateWrite(temp, Kind);
        Writer(*stream);
        stream->Finish();
        stream.reset();
        ZoReplaceFile(temp, FileName);
    } catch (...) {
        QloDiscardSaveTemp(temp);
        throw;
    }
}

// ---------------------------------------------------------------------------
// Wide text files

#include <QIODevice>

namespace {
// Bytes after a two-byte UTF-16 mark; an odd last byte is dropped.
QString DecodeUtf16(const QByteArray &Bytes, bool BigEndian)
{
    // The caller guarantees at least the two mark bytes. With 7 bytes, (7 - 2) / 2 gives 2
    // characters and the last byte is dropped.
    const qsizetype count = (Bytes.size() - 2) / 2;
    QString text(count, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(Bytes.constData()) + 2;
    for (qsizetype i = 0; i < count; ++i, p += 2)
        text[i] = QChar(BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]));
    return text;
}
} // namespace

// A UTF-8 mark is skipped, UTF-16 marks pick the byte order, and bytes without a mark are read as
// UTF-8.
QString TZoWideStringList::DecodeText(const QByteArray &Bytes)
{
    // Text without a mark is UTF-8: Linux has no "ANSI" code page, and
    // invalid bytes show as U+FFFD rather than failing.
    const qsizetype n = Bytes.size();
    if (n >= 3 && Bytes.startsWith("\xEF\xBB\xBF")) {
        // Text after a UTF-8 mark stops at the first NUL: for "\xEF\xBB\xBFab\0c", zero is 5 and
        // the text is "ab".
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

// Lines end at CR, LF or CRLF, and a NUL ends the whole text. A final line break adds no empty
// line, while inner empty lines are kept: "a\r\n\nb" gives "a", "" and "b".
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




// ---------------------------------------------------------------------------
// TZoReadAheadDevice

TZoReadAheadDevice::TZoReadAheadDevice(QIODevice &Source, qint64 BlockSize, int Blocks)
    : m_source(Source), m_blockSize(BlockSize), m_blocks(size_t(std::max(Blocks, 1)))
{
    // The device is opened before the worker starts. The queue depth m_blocks is at least 1,
    // whatever Blocks says.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_thread = std::thread([this] { Fill(); });
}

// Fill sees m_stop only while waiting, so the join waits for any block read already in progress.
TZoReadAheadDevice::~TZoReadAheadDevice()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// Runs on the worker thread. It waits until fewer than m_blocks blocks are ready, reuses a buffer
// returned by readData when there is one, and fills a whole block outside the lock. A short block,
// a read error or an exception from the source ends the thread, with m_end set and any error text
// kept for readData.
void TZoReadAheadDevice::Fill()
{
    for (;;) {
        QByteArray block;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < m_blocks; });
            if (m_stop)
                return;
            if (!m_spare.empty()) {
                block = std::move(m_spare.front());
                m_spare.pop_front();
            }
        }
        QString error;
        qint64 filled = 0;
        try {
            block.resize(m_blockSize);
            // A source may hand out less than asked before its end.
            while (filled < m_blockSize) {
                const qint64 n = m_source.read(block.data() + filled, m_blockSize - filled);
                if (n < 0) {
                    error = m_source.errorString();
                    if (error.isEmpty())
                        error = QStringLiteral("Read error");
                    break;
                }
                if (n == 0)
                    break;
                filled += n;
            }
        } catch (const std::exception &E) {
            error = ZoExceptionMessage(E);
        }
        // A block shorter than m_blockSize marks the end, whether from end of input or from
        // failure. A failure with nothing read queues no block.
        const bool end = filled < m_blockSize;
        {
            const std::lock_guard lock(m_mutex);
            if (filled > 0) {
                block.truncate(filled);
                m_ready.push_back(std::move(block));
            }
            m_error = error;
            m_end = end;
        }
        m_changed.notify_all();
        if (end)
            return;
    }
}

// When the current block is used up, readData returns its buffer to m_spare and takes the next
// ready block. It returns early with partial data rather than wait. An error is reported only by a
// call that has copied nothing, so a failure after some bytes comes at the next read.
qint64 TZoReadAheadDevice::readData(char *Data, qint64 MaxSize)
{
    qint64 done = 0;
    while (done < MaxSize) {
        if (m_currentPos == m_current.size()) {
            std::unique_lock lock(m_mutex);
            if (!m_current.isEmpty())
                m_spare.push_back(std::exchange(m_current, QByteArray()));
            m_currentPos = 0;
            // This wakes Fill, which may be waiting for the room freed when a block was taken from
            // m_ready, and offers it the returned buffer.
            m_changed.notify_all();
            if (done > 0 && m_ready.empty())
                break; // hand out what there is rather than wait
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_end; });
            if (m_ready.empty()) {
                if (m_error.isEmpty())
                    break;
                if (done > 0)
                    break; // the failure comes at the next read
                setErrorString(m_error);
                return -1;
            }
            m_current = std::move(m_ready.front());
            m_ready.pop_front();
        }
        const qint64 n = std::min(MaxSize - done, qint64(m_current.size()) - m_currentPos);
        std::memcpy(Data + done, m_current.constData() + m_currentPos, size_t(n));
        m_currentPos += n;
        done += n;
    }
    return done;
}

#pragma once
// Base classes of the library: the numbered-message exception, the interfaced
// object base, the locked object list, and the compact file stream.

#include <QFile>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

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
//! The message of a caught exception of any type ("Unknown exception" for
//! one that is not a std::exception).
QString ZoExceptionMessage(std::exception_ptr E);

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

#include "ZoRWLock.h"
#include <memory>
#include <vector>

//! An owning list of objects shared by several threads, guarded by a lock for
//! many readers or one writer. The thread that writes may lock the list again
//! (for writing or reading). The items themselves are not locked. A list that
//! drops items at its front as it grows at its back takes a std::deque.
template <class T, class TContainer = std::vector<std::unique_ptr<T>>>
class TZoThreadObjectList
{
public:
    using TList = TContainer;

    //! The list under the exclusive lock, for the accessor's lifetime.
    class TWriteAccess
    {
    public:
        explicit TWriteAccess(TZoThreadObjectList &Owner) : m_locker(Owner.m_lock), m_list(Owner.m_list) {}
        TList &operator*() const { return m_list; }
        TList *operator->() const { return &m_list; }

    private:
        TZoWriteLocker m_locker;
        TList &m_list;
    };

    //! The list under the shared lock, for the accessor's lifetime.
    class TReadAccess
    {
    public:
        explicit TReadAccess(TZoThreadObjectList &Owner) : m_locker(Owner.m_lock), m_list(Owner.m_list) {}
        const TList &operator*() const { return m_list; }
        const TList *operator->() const { return &m_list; }

    private:
        TZoReadLocker m_locker;
        const TList &m_list;
    };

    TZoThreadObjectList() = default;
    virtual ~TZoThreadObjectList()
    {
        TZoWriteLocker locker(m_lock);
        m_list.clear();
    }
    TZoThreadObjectList(const TZoThreadObjectList &) = delete;
    TZoThreadObjectList &operator=(const TZoThreadObjectList &) = delete;

    //! Takes the exclusive lock and returns the list; pair with UnlockList.
    TList &LockList()
    {
        m_lock.BeginWrite();
        return m_list;
    }
    void UnlockList() { m_lock.EndWrite(); }
    //! Takes the shared lock and returns the list; pair with UnlockListRead.
    const TList &LockListRead()
    {
        m_lock.BeginRead();
        return m_list;
    }
    void UnlockListRead() { m_lock.EndRead(); }

    //! Exclusive access until the result goes out of scope.
    TWriteAccess Locked() { return TWriteAccess(*this); }
    //! Shared access until the result goes out of scope.
    TReadAccess LockedRead() { return TReadAccess(*this); }

    //! The number of items, read under the shared lock.
    int Count() const
    {
        TZoReadLocker locker(m_lock);
        return int(m_list.size());
    }
    //! Frees every item, under the exclusive lock.
    void Clear()
    {
        TZoWriteLocker locker(m_lock);
        m_list.clear();
    }

private:
    mutable TZoRWLock m_lock;
    TList m_list;
};



// ---------------------------------------------------------------------------
// Compact file stream
//
// A compact file is either plain or compressed:
//   plain:      the payload bytes from offset 0, no header;
//   compressed: the 38 ASCII bytes of TZoCompactFileStream::Signature (braces,
//               upper-case hexadecimal, no terminator), then one zlib stream
//               (RFC 1950) of the payload, written at level 1.
// A file is compressed exactly when it is at least 38 bytes long and starts
// with the signature byte for byte; every other file is plain. A compressed
// file of the signature alone holds an empty payload.

struct z_stream_s;

//! Reads or writes the payload of one compact file. Read streams learn the
//! kind from the file's first bytes; the compressed kind is sequential and
//! seeks only forward. Write streams must end with Finish(), which is where a
//! full disk or a failed write is reported; a stream destroyed without it
//! leaves an unfinished file behind.
class TZoCompactFileStream final : public QIODevice
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoCompactFileStream)

public:
    static constexpr char Signature[] = "{E4B4D2CE-95C4-4FFA-92E3-48F74CEA35E3}";
    static constexpr qint64 SignatureLength = 38;
    //! Block size of CopyTo.
    static constexpr qint64 CopyBlockSize = 61440;

    //! Opens FileName for reading and detects its kind; throws EZoException
    //! with the system's reason when the file can't be opened.
    static std::unique_ptr<TZoCompactFileStream> CreateRead(const QString &FileName);
    //! Creates or truncates FileName; Kind 0 is plain, 1 compressed (the
    //! signature is written at once). Throws EZoException when the file can't
    //! be created.
    static std::unique_ptr<TZoCompactFileStream> CreateWrite(const QString &FileName, quint8 Kind);
    ~TZoCompactFileStream() override;

    //! 0 plain, 1 compressed.
    quint8 Kind() const { return m_kind; }
    bool Reading() const { return m_reading; }
    QString FileName() const { return m_file.fileName(); }

    //! Reads up to Count payload bytes (fewer only at the end); throws
    //! EZoException on a write stream, damaged data or a read error.
    qint64 Read(char *Buffer, qint64 Count);
    //! Writes all Count bytes; throws EZoException on a read stream or when
    //! the file can't take them.
    void Write(const char *Buffer, qint64 Count);
    //! Copies the rest of the payload to Dest in 61440-byte blocks; throws
    //! EZoException on a write stream, damaged data or a failed write to Dest.
    void CopyTo(QIODevice &Dest);
    //! Completes the file (zlib trailer), flushes and closes it; throws
    //! EZoException with the reason of the first failure of this stream. A
    //! read stream is just closed.
    void Finish();

    bool isSequential() const override;
    //! Closes without completing a write stream (see Finish).
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    //! The compressed kind moves only forward (reading skips payload).
    bool seek(qint64 Pos) override;
    bool atEnd() const override;

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 MaxSize) override;

private:
    TZoCompactFileStream(const QString &FileName, bool Reading, quint8 Kind);
    qint64 ReadPlain(char *Data, qint64 MaxSize);
    qint64 ReadCompressed(char *Data, qint64 MaxSize);
    bool WriteCompressed(const char *Data, qint64 Size, int Flush);
    bool WriteFile(const char *Data, qint64 Size);
    // Records the first failure as Format (file name, Reason) in errorString().
    bool FlushFile();
    void Fail(const QString &Format, const QString &Reason);
    void Release();

    QFile m_file;
    bool m_reading;
    quint8 m_kind;
    std::unique_ptr<z_stream_s> m_zip; // made on the first payload byte
    QByteArray m_buffer;               // zlib input (reading) or output (writing)
    qint64 m_payloadPos = 0;           // payload bytes passed, compressed kind
    bool m_ended = false;              // end of the payload seen (reading)
    bool m_failed = false;             // sticky: the first error stays in errorString()
};

//! Saves FileName through a compact write stream on a temporary file of its
//! own (ZoCreateSaveTemp) filled by Writer; the finished file then replaces FileName atomically. On any
//! failure (Writer's exceptions included) the temporary file is removed,
//! FileName stays as it was, and the error is raised again.
void ZoSaveCompactFile(const QString &FileName, quint8 Kind, const std::function<void(TZoCompactFileStream &)> &Writer);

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




// ---------------------------------------------------------------------------
// Read-ahead

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

//! Reads a sequential source on a thread of its own, a few blocks ahead of
//! the reader: a compressed file is inflated while the reader works on what
//! came before. The source belongs to that thread until this device is
//! destroyed (which stops and joins it). A failed read of the source comes as
//! -1 with the source's errorString(), after the data read before it.
class TZoReadAheadDevice final : public QIODevice
{
public:
    explicit TZoReadAheadDevice(QIODevice &Source, qint64 BlockSize = 256 * 1024, int Blocks = 4);
    ~TZoReadAheadDevice() override;
    TZoReadAheadDevice(const TZoReadAheadDevice &) = delete;
    TZoReadAheadDevice &operator=(const TZoReadAheadDevice &) = delete;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void Fill();

    QIODevice &m_source;
    const qint64 m_blockSize;
    const size_t m_blocks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_ready; // filled blocks, oldest first
    std::deque<QByteArray> m_spare; // blocks to fill again
    bool m_end = false;             // the source has no more (or failed)
    bool m_stop = false;            // the reader is going away
    QString m_error;                // set when the source failed
    QByteArray m_current;           // the block being read; reader's thread only
    qint64 m_currentPos = 0;
    std::thread m_thread;
};

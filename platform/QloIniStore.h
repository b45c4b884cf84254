#pragma once
// The program's settings store: the stand-in for the program's registry key,
// viewed INI-style. One file, "Quillo.ini" in the settings folder, holds every
// key below the product key; a store object is opened on one key path and
// reads and writes sections below it ("Main", "Iface\Font", ...). A "\" or
// "/" in a key path or section nests it.
//
// File layout (UTF-8):
//   ; comment            lines starting with ";" or "#" are ignored
//   Name=Value           values of the product key itself come first
//   [Iface/Font]         a section by its full path, "/" between the parts
//   FontName=Sans Serif
// In names and values a backslash, CR and LF are written as "\\", "\r", "\n"
// (names also escape "=" and a leading "[", ";", "#"); a header is taken as it
// stands, "\" nesting like "/". Lines that fit none of
// the forms are skipped. Section and value names compare case-insensitively,
// as registry names do.
//
// Every store object on the same file shares one in-memory image, guarded by
// a mutex, so stores may be used from several threads at once. Changes go to
// disk on UpdateFile and when the last store object of the file goes away;
// the file is replaced atomically (a temporary file of its own, fsync, rename).

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

//! A failed write of a settings file; what() holds the file and the reason.
class QloIniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class QloIniSnapshot;

class QloIniStore final
{
public:
    //! The settings file of the program, in the user's settings folder; empty
    //! when the system gives no settings folder.
    static QString DefaultFileName();

    //! Opens the program's settings file on KeyPath below the product key
    //! ("" is the product key itself).
    explicit QloIniStore(const QString &KeyPath = QString());
    //! Opens the given file instead of the program's one.
    QloIniStore(const QString &KeyPath, const QString &FileName);
    //! Writes pending changes when this is the file's last store object; a
    //! failure there is only logged (use UpdateFile to learn about it).
    ~QloIniStore();
    QloIniStore(const QloIniStore &) = delete;
    QloIniStore &operator=(const QloIniStore &) = delete;

    const QString &FileName() const;
    const QString &KeyPath() const;

    //! The value, or Default when it is missing.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    //! Decimal text, or hexadecimal after "0x"; Default when missing or unreadable.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    //! Writes decimal text.
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    //! True when the value reads as an integer other than 0.
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    //! Writes "1" or "0".
    void WriteBool(const QString &Section, const QString &Ident, bool Value);

    bool ValueExists(const QString &Section, const QString &Ident) const;
    //! Deletes one value; the section stays.
    void DeleteKey(const QString &Section, const QString &Ident);
    //! Deletes the section with its values and every section nested in it.
    void EraseSection(const QString &Section);
    //! True when the section holds values or nested sections, or was written.
    bool SectionExists(const QString &Section) const;
    //! The value names of a section, in the order they were written.
    QStringList ReadSection(const QString &Section) const;
    //! The sections directly below the store's key path.
    QStringList ReadSections() const;

    //! Why the existing file could not be read when it was opened; empty
    //! when it was read or is absent. Writes are refused while it is set.
    QString LoadError() const;

    //! Writes pending changes now. Throws QloIniWriteError when the file
    //! cannot be written; the previous file then stays as it was.
    void UpdateFile();
    //! The file's pending changes as UpdateFile would write them, to be
    //! written later, maybe on another thread; empty when none are pending.
    QloIniSnapshot TakeSnapshot() const;

    //! Parses an integer value as ReadInteger does.
    static int ParseInteger(const QString &Text, int Default);

    struct Image; //!< the shared in-memory file (private to the unit)

private:
    QString FullPath(const QString &Section) const;

    QString m_keyPath;
    std::shared_ptr<Image> m_image;
};

//! A settings file's content taken at one moment, written apart from the
//! stores: the bytes are taken under the file's lock, the slow writing and
//! flushing happen without it, so stores on other threads are not held up.
//! Write it before the file's last store goes away; that store would
//! otherwise write the same changes itself.
class QloIniSnapshot final
{
public:
    //! True when nothing was pending: Write does nothing.
    bool Empty() const { return !m_image; }
    //! Writes the taken content as UpdateFile does; on any thread. Throws
    //! QloIniWriteError as UpdateFile. Changes made after the snapshot stay
    //! pending, and content newer than the snapshot already on disk is never
    //! replaced by it.
    void Write() const;

private:
    friend class QloIniStore;
    std::shared_ptr<QloIniStore::Image> m_image;
    QByteArray m_data;
    quint64 m_version = 0;
};

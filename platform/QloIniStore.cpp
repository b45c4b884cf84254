#include "QloIniStore.h"

#include "QloSaveFile.h"
#include "QloStandardDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcIniStore, "qlo.settings")

namespace {

struct Value
{
    QString Name;
    QString Text;
};

struct Section
{
    QString Path; //!< as first written, "/" between the parts
    std::vector<Value> Values;

    Value *Find(const QString &Name)
    {
        for (Value &v : Values)
            if (QString::compare(v.Name, Name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

// "a\\b//c/" -> "a/b/c": both separators nest, empty parts are dropped. A
// line break can't stand in a section header, so it reads as a blank.
QString NormalizePath(const QString &Path)
{
    QString p = Path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.replace(QLatin1Char('\r'), QLatin1Char(' '));
    p.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString FoldPath(const QString &Path)
{
    return Path.toCaseFolded();
}

QString EscapeText(const QString &S, bool IsName)
{
    QString r;
    r.reserve(S.size() + 8);
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c == QLatin1Char('\\'))
            r += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            r += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            r += QLatin1String("\\n");
        else if (IsName && (c == QLatin1Char('=') ||
                            (i == 0 && (c == QLatin1Char('[') || c == QLatin1Char(';') || c == QLatin1Char('#'))) ||
                            // The reader drops blanks around a name and a
                            // byte-order mark at a line's start.
                            ((i == 0 || i == S.size() - 1) && c.isSpace()) || (i == 0 && c == QChar(0xFEFF))))
            r += QLatin1Char('\\') + c;
        else
            r += c;
    }
    return r;
}

QString UnescapeText(QStringView S)
{
    QString r;
    r.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c != QLatin1Char('\\') || i + 1 == S.size()) {
            r += c;
            continue;
        }
        const QChar n = S[++i];
        if (n == QLatin1Char('r'))
            r += QLatin1Char('\r');
        else if (n == QLatin1Char('n'))
            r += QLatin1Char('\n');
        else
            r += n;
    }
    return r;
}

// Name without the blanks around it; a blank after a backslash is part of it.
QStringView TrimName(QStringView Name)
{
    qsizetype first = 0;
    while (first < Name.size() && Name[first].isSpace())
        ++first;
    qsizetype end = Name.size();
    while (end > first && Name[end - 1].isSpace()) {
        qsizetype slashes = 0;
        while (end - 2 - slashes >= first && Name[end - 2 - slashes] == QLatin1Char('\\'))
            ++slashes;
        if (slashes % 2 == 1)
            break;
        --end;
    }
    return Name.sliced(first, end - first);
}

// Index of the first "=" that no backslash escapes; -1 if none.
qsizetype FindSeparator(QStringView Line)
{
    for (qsizetype i = 0; i < Line.size(); ++i) {
        if (Line[i] == QLatin1Char('\\'))
            ++i;
        else if (Line[i] == QLatin1Char('='))
            return i;
    }
    return -1;
}

QString ErrnoText(int Code)
{
    return qt_error_string(Code);
}

} // namespace

// ---------------------------------------------------------------------------
// The shared image of one file.

struct QloIniStore::Image
{
    std::mutex Lock;
    QString FileName;
    std::map<QString, Section> Sections; //!< by folded path; "" is the product key
    bool Dirty = false;
    quint64 Version = 0;        //!< counts the changes; guarded by Lock, as the fields above
    quint64 WrittenVersion = 0; //!< the version the file holds; guarded by Lock
    QString LoadError; //!< why an existing file could not be read; writes are refused then
    int Users = 0;     //!< open store objects; guarded by the registry's lock
    // Held through each writing of the file, taken before Lock: writings
    // land in the order of their versions.
    std::mutex WriteLock;

    void Changed()
    {
        Dirty = true;
        ++Version;
    }

    Section &Ensure(const QString &Path)
    {
        Section &s = Sections[FoldPath(Path)];
        if (s.Path.isEmpty())
            s.Path = Path;
        return s;
    }

    Section *Find(const QString &Path)
    {
        const auto it = Sections.find(FoldPath(Path));
        return it == Sections.end() ? nullptr : &it->second;
    }

    void Load()
    {
        if (FileName.isEmpty())
            return;
        QloRemoveStaleSaveTemps(FileName);
        QFile file(FileName);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly)) {
            LoadError = file.errorString();
            qCWarning(lcIniStore, "Cannot read %s: %s", qPrintable(FileName), qPrintable(LoadError));
            return;
        }
        Parse(QString::fromUtf8(file.readAll()));
    }

    void Parse(const QString &Text)
    {
        Section *current = &Ensure(QString());
        const QStringList lines = Text.split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            const QString t = line.trimmed();
            if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
                continue;
            if (t.startsWith(QLatin1Char('['))) {
                // A garbled header drops the values under it rather than
                // filing them in the section above.
                current = nullptr;
                if (t.endsWith(QLatin1Char(']')))
                    current = &Ensure(NormalizePath(t.sliced(1, t.size() - 2)));
                continue;
            }
            const qsizetype sep = FindSeparator(line);
            if (current == nullptr || sep < 0)
                continue;
            const QString name = UnescapeText(TrimName(QStringView(line).left(sep)));
            if (name.isEmpty())
                continue;
            const QString value = UnescapeText(QStringView(line).sliced(sep + 1));
            if (Value *v = current->Find(name))
                v->Text = value;
            else
                current->Values.push_back({name, value});
        }
    }

    QByteArray Serialize() const
    {
        QString out;
        for (const auto &[key, section] : Sections) {
            if (!key.isEmpty())
                out += QLatin1Char('[') + section.Path + QLatin1String("]\n");
            else if (section.Values.empty())
                continue;
            for (const Value &v : section.Values)
                out += EscapeText(v.Name, true) + QLatin1Char('=') + EscapeText(v.Text, false) + QLatin1Char('\n');
            out += QLatin1Char('\n');
        }
        return out.toUtf8();
    }

    // Writes Data over the file: a temporary file of this save's own beside
    // it, flushed to disk, then renamed over the target, so a crash or
    // another process saving at the same moment leaves a whole file, never a
    // torn one. FileName and LoadError are fixed once the image is shared,
    // so this needs no lock; the caller holds WriteLock.
    void WriteData(const QByteArray &Data) const
    {
        if (FileName.isEmpty())
            throw QloIniWriteError("Cannot write the settings: the system gives no settings folder.");
        auto fail = [this](const QString &Reason) {
            throw QloIniWriteError(
                QStringLiteral("Cannot write the settings file \"%1\": %2").arg(FileName, Reason).toStdString());
        };
        if (!LoadError.isEmpty())
            fail(QStringLiteral("the existing file could not be read (%1)").arg(LoadError));
        if (!QDir().mkpath(QFileInfo(FileName).absolutePath()))
            fail(QStringLiteral("cannot create the folder"));
        // The file may hold enciphered credentials: readable by its owner only.
        if (const int error = QloSaveFileData(FileName, Data, 0600))
            fail(ErrnoText(error));
    }

    // Caller holds WriteLock and Lock.
    void Write()
    {
        WriteData(Serialize());
        Dirty = false;
        WrittenVersion = Version;
    }
};

namespace {

struct Registry
{
    std::mutex Lock;
    std::map<QString, std::shared_ptr<QloIniStore::Image>> Images;
};

Registry &TheRegistry()
{
    // Never destroyed: store objects may still go away during static teardown.
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

// ---------------------------------------------------------------------------

QString QloIniStore::DefaultFileName()
{
    const QString config = QloConfigLocation();
    if (config.isEmpty())
        return QString();
    return config + QLatin1String("/Tovra-Muranelo Software/Quillo.ini");
}

QloIniStore::QloIniStore(const QString &KeyPath) : QloIniStore(KeyPath, DefaultFileName()) {}

QloIniStore::QloIniStore(const QString &KeyPath, const QString &FileName) : m_keyPath(NormalizePath(KeyPath))
{
    const QString key = FileName.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    std::shared_ptr<Image> &slot = r.Images[key];
    if (!slot) {
        slot = std::make_shared<Image>();
        slot->FileName = key;
        slot->Load();
    }
    ++slot->Users;
    m_image = slot;
}

QloIniStore::~QloIniStore()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (--m_image->Users > 0)
        return;
    // The last store writes what is pending, after any writing under way.
    std::lock_guard<std::mutex> writeGuard(m_image->WriteLock);
    std::lock_guard<std::mutex> imageGuard(m_image->Lock);
    if (m_image->Dirty) {
        try {
            m_image->Write();
        } catch (const QloIniWriteError &e) {
            qCWarning(lcIniStore, "%s", e.what());
        }
    }
    // An image whose changes could not be written stays, so that they are
    // neither lost nor hidden from the next store on the file.
    if (!m_image->Dirty)
        r.Images.erase(m_image->FileName);
}

const QString &QloIniStore::FileName() const
{
    return m_image->FileName;
}

const QString &QloIniStore::KeyPath() const
{
    return m_keyPath;
}

QString QloIniStore::FullPath(const QString &Section) const
{
    return NormalizePath(m_keyPath + QLatin1Char('/') + Section);
}

QString QloIniStore::LoadError() const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    return m_image->LoadError;
}

QString QloIniStore::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    ::Section *s = m_image->Find(FullPath(Section));
    const Value *v = s ? s->Find(Ident) : nullptr;
    return v ? v->Text : Default;
}

void QloIniStore::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    ::Section &s = m_image->Ensure(FullPath(Section));
    if (::Value *v = s.Find(Ident)) {
        if (v->Text == Value)
            return;
        v->Text = Value;
    } else {
        s.Values.push_back({Ident, Value});
    }
    m_image->Changed();
}

int QloIniStore::ParseInteger(const QString &Text, int Default)
{
    // Blanks and control characters around the number are ignored.
    qsizetype b = 0, e = Text.size();
    while (b < e && Text[b].unicode() <= ' ')
        ++b;
    while (e > b && Text[e - 1].unicode() <= ' ')
        --e;
    const QStringView t = QStringView(Text).sliced(b, e - b);
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView digits = t.sliced(2);
        if (digits.isEmpty() || digits.size() > 8)
            return Default;
        uint v = 0;
        for (QChar c : digits) {
            const int d = QStringView(QStringLiteral("0123456789abcdef")).indexOf(c.toLower());
            if (d < 0)
                return Default;
            v = v * 16 + uint(d);
        }
        return int(v); // "0xFFFFFFFF" is -1, as a 32-bit registry value reads
    }
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    return ok ? v : Default;
}

int QloIniStore::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    const QString text = ReadString(Section, Ident, QString());
    return text.isEmpty() ? Default : ParseInteger(text, Default);
}

void QloIniStore::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool QloIniStore::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void QloIniStore::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool QloIniStore::ValueExists(const QString &Section, const QString &Ident) const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    ::Section *s = m_image->Find(FullPath(Section));
    return s && s->Find(Ident);
}

void QloIniStore::DeleteKey(const QString &Section, const QString &Ident)
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    ::Section *s = m_image->Find(FullPath(Section));
    if (!s)
        return;
    const auto it = std::find_if(s->Values.begin(), s->Values.end(), [&](const Value &v) {
        return QString::compare(v.Name, Ident, Qt::CaseInsensitive) == 0;
    });
    if (it != s->Values.end()) {
        s->Values.erase(it);
        m_image->Changed();
    }
}

void QloIniStore::EraseSection(const QString &Section)
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    const QString key = FoldPath(FullPath(Section));
    const QString prefix = key.isEmpty() ? QString() : key + QLatin1Char('/');
    auto &sections = m_image->Sections;
    for (auto it = sections.begin(); it != sections.end();) {
        if (it->first == key || it->first.startsWith(prefix)) {
            it = sections.erase(it);
            m_image->Changed();
        } else {
            ++it;
        }
    }
}

bool QloIniStore::SectionExists(const QString &Section) const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    const QString key = FoldPath(FullPath(Section));
    const QString prefix = key + QLatin1Char('/');
    for (const auto &[k, s] : m_image->Sections)
        if ((k == key && (!key.isEmpty() || !s.Values.empty())) || k.startsWith(prefix))
            return true;
    return false;
}

QStringList QloIniStore::ReadSection(const QString &Section) const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    QStringList names;
    if (const ::Section *s = m_image->Find(FullPath(Section)))
        for (const Value &v : s->Values)
            names += v.Name;
    return names;
}

QStringList QloIniStore::ReadSections() const
{
    std::lock_guard<std::mutex> guard(m_image->Lock);
    const QString key = FoldPath(m_keyPath);
    const QString prefix = key.isEmpty() ? QString() : key + QLatin1Char('/');
    const qsizetype depth = key.isEmpty() ? 0 : key.count(QLatin1Char('/')) + 1;
    QStringList names;
    for (const auto &[k, s] : m_image->Sections) {
        if (k.isEmpty() || !k.startsWith(prefix) || k.size() == prefix.size())
            continue;
        // The first part below the key path, as the section spells it.
        const QString child = s.Path.section(QLatin1Char('/'), depth, depth);
        if (!names.contains(child, Qt::CaseInsensitive))
            names += child;
    }
    return names;
}

void QloIniStore::UpdateFile()
{
    std::lock_guard<std::mutex> writeGuard(m_image->WriteLock);
    std::lock_guard<std::mutex> guard(m_image->Lock);
    if (m_image->Dirty)
        m_image->Write();
}

QloIniSnapshot QloIniStore::TakeSnapshot() const
{
    QloIniSnapshot snapshot;
    std::lock_guard<std::mutex> guard(m_image->Lock);
    if (m_image->Dirty) {
        snapshot.m_image = m_image;
        snapshot.m_data = m_image->Serialize();
        snapshot.m_version = m_image->Version;
    }
    return snapshot;
}

void QloIniSnapshot::Write() const
{
    if (!m_image)
        return;
    std::lock_guard<std::mutex> writeGuard(m_image->WriteLock);
    {
        std::lock_guard<std::mutex> guard(m_image->Lock);
        if (m_image->WrittenVersion >= m_version)
            return; // this content or a newer one is on disk already
    }
    m_image->WriteData(m_data);
    std::lock_guard<std::mutex> guard(m_image->Lock);
    m_image->WrittenVersion = m_version;
    if (m_image->Version == m_version)
        m_image->Dirty = false;
}

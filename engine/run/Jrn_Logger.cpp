#include "Jrn_Logger.h"

#include "Jrn_Global.h"

#include "ZoLocalization.h"
#include "ZoThread.h"
#include "ZoXml.h"
#include "ZoXmlPlain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <deque>

std::atomic<TJrn_Logger *> JrnLogger{nullptr};

namespace {

constexpr int MinCapacity = 10;
constexpr int MinKeepDays = 1;

const QString FatalAtCheck = QStringLiteral("Logger : fatal error at {C8B9F95B-237F-4455-B399-8727DC53A06E}:");
const QString FatalAtReopen = QStringLiteral("Logger : fatal error at {4D50C19C-6ECD-4769-8D4E-B80C4A7006D6}:");
const QString FatalAtWrite = QStringLiteral("Logger : fatal error at {CA50632F-9C52-46FD-B3EB-62EA61673448}:");

const QString LogMask = QStringLiteral("*.log");

// The number of "<n>.log", -1 when the name is not a number.
int LogFileNumber(const QString &FileName)
{
    return ZoStrToIntDef(QFileInfo(FileName).completeBaseName(), -1);
}

QString FailureText(const QString &Prefix, const std::exception &E)
{
    return Prefix + QLatin1Char(' ') + ZoExceptionMessage(E);
}

// Reads a log file, keeping only its last Keep records.
class TLogContentHandler final : public TZoXmlSaxContentHandler
{
public:
    explicit TLogContentHandler(int Keep) : m_keep(size_t(Keep)) {}

    std::deque<TJrn_Logger::TEntry> Kept;

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                      const QString &) override
    {
        if (Depth == 0) {
            if (LocalName != QLatin1String("Records"))
                throw EZoXmlException(EZoException::ResFmtText(7001, {QStringLiteral("Records"), LocalName}));
            return;
        }
        if (Depth != 1 || LocalName != QLatin1String("R"))
            return;
        SetElementState(InRecord);
        m_current = TJrn_Logger::TEntry();
        m_current.Number = Attrs.GetInt(QStringLiteral("ID"), 0);
        m_current.Time = Attrs.GetDateTime(QStringLiteral("D"), 0);
        m_current.Class = quint8(Attrs.GetInt(QStringLiteral("C"), 0));
        m_current.Status = quint8(Attrs.GetInt(QStringLiteral("S"), 0));
        m_current.Level = Attrs.GetInt(QStringLiteral("L"), 1);
        m_current.Journal = Attrs.GetValue(QStringLiteral("J"));
        m_current.Flags = Attrs.GetInt(QStringLiteral("F"), 0);
    }

    void Characters(const QString &Text) override
    {
        if (Depth > 0 && ElementState() == InRecord)
            m_current.Text += Text;
    }

    void EndElement(const QString &, const QString &, const QString &) override
    {
        if (StartingState() != InRecord)
            return;
        Kept.push_back(std::move(m_current));
        if (Kept.size() > m_keep)
            Kept.pop_front();
    }

private:
    static constexpr int InRecord = 1;
    const size_t m_keep;
    TJrn_Logger::TEntry m_current;
};

// A larger file goes to the parser as a stream instead of being held whole.
constexpr qint64 PlainReadLimit = 4 << 20;

//! Reads a log file in the form the filer writes and closes it, and nothing
//! else: the declaration, "Records", "R" elements with their attributes and
//! text, white space between the tags, predefined and character references.
//! What it takes the parser would read the same way; anything else (a file
//! cut short, a comment, an unknown element or attribute, a value the parser
//! would change) it declines, and the parser reads the file instead.
class TPlainLogReader : private TZoXmlPlainScanner
{
public:
    using TZoXmlPlainScanner::TZoXmlPlainScanner;

    //! False, with Kept partly filled, when the text is not in the plain form.
    bool Read(std::deque<TJrn_Logger::TEntry> &Kept, size_t Keep)
    {
        SkipProlog();
        const auto readRecord = [&] {
            TJrn_Logger::TEntry entry;
            if (!ReadRecord(entry))
                return false;
            Kept.push_back(std::move(entry));
            if (Kept.size() > Keep)
                Kept.pop_front();
            return true;
        };
        if (!StartTag("Records") || !Children("Records", readRecord))
            return false;
        SkipBlanks();
        return AtEnd();
    }

private:
    // The attributes of "R", in the order the filer writes them.
    enum { aID, aD, aC, aS, aL, aJ, aF, AttrCount };
    static constexpr const char *AttrNames[AttrCount] = {"ID", "D", "C", "S", "L", "J", "F"};

    bool ReadRecord(TJrn_Logger::TEntry &Entry)
    {
        std::array<const char *, AttrCount> attrs{}; // null: absent
        if (!StartTagWithAttributes("R", AttrNames, AttrCount, m_values.data(), attrs.data()))
            return false;
        if (!Value('<', false, m_text) || !Take("</") || !Same(Name(), "R"))
            return false;
        SkipBlanks();
        if (!Take(">"))
            return false;
        // As the parser's handler takes them.
        Entry.Number = TZoXmlSaxAttributes::RawInt(attrs[aID], 0);
        Entry.Time = TZoXmlSaxAttributes::RawDateTime(attrs[aD], 0);
        Entry.Class = quint8(TZoXmlSaxAttributes::RawInt(attrs[aC], 0));
        Entry.Status = quint8(TZoXmlSaxAttributes::RawInt(attrs[aS], 0));
        Entry.Level = TZoXmlSaxAttributes::RawInt(attrs[aL], 1);
        Entry.Journal = attrs[aJ] ? QString::fromUtf8(attrs[aJ]) : QString();
        Entry.Flags = TZoXmlSaxAttributes::RawInt(attrs[aF], 0);
        if (!m_text.isEmpty())
            Entry.Text = TextOf(m_text);
        return true;
    }

    std::array<QByteArray, AttrCount> m_values;
    QByteArray m_text;
};

} // namespace

// ---------------------------------------------------------------------------
// The writer thread. It polls: a check at the latest every CheckMs, a write
// when enough records wait, the day changed or the time-out passed, and a
// final write when stopped. Only it touches the file and the Written flags.

class TJrn_Logger::TFiler final : public TZoThread
{
public:
    explicit TFiler(TJrn_Logger &Logger) : Logger(Logger), m_timings(Logger.m_timings), m_clock(Logger.m_clock) {}
    ~TFiler() override
    {
        Terminate();
        WaitFor();
    }

    TJrn_Logger &Logger; // Not owned.
    int LastChange = 0;

protected:
    void Execute() override;

private:
    void DeleteOldFiles();
    bool WriteDue(bool TimedOut);
    void Write();
    void OpenNextFile(int Today);
    void WriteRecords();
    void CloseFile();
    void Trim();
    int PendingCount();
    // Adds a fatal record, once for the same text until a write succeeds, so
    // that a lasting failure doesn't flood the log.
    void Report(const QString &Text);
    // A failed write: reported, and the next try waits for the time-out.
    void Fail(const QString &Text);
    qint64 MsSince(TDateTime Time) const { return qint64((m_clock() - Time) * ZoMSecsPerDay); }

    const TTimings m_timings;
    const TClock m_clock;
    QFile m_file;
    std::unique_ptr<TZoXmlComposer> m_xml; // set while a file is open
    int m_written = 0;                     // records written in this run
    int m_currentDate = 0;
    TDateTime m_lastWrite = 0;
    int m_highestFile = 0;
    TDateTime m_failedAt = 0; // last failed write, 0 when the last one succeeded
    QString m_lastReport;
};

void TJrn_Logger::TFiler::Execute()
{
    DeleteOldFiles();
    m_lastWrite = m_clock();
    m_currentDate = ZoDateOf(m_lastWrite);
    while (!Terminated()) {
        const bool timedOut = MsSince(m_lastWrite) >= m_timings.TimeoutMs;
        if (timedOut)
            m_lastWrite = m_clock();
        const int change = Logger.m_changeCount;
        const bool requested = Logger.m_writeRequested.exchange(false);
        if (timedOut || change != LastChange || requested) {
            LastChange = change;
            const bool retryDue = m_failedAt == 0 || MsSince(m_failedAt) >= m_timings.TimeoutMs;
            if (retryDue && (WriteDue(timedOut) || (requested && PendingCount() > 0)))
                Write();
        }
        // One check per interval at most, however fast records come in.
        WaitWake(m_timings.CheckMs);
    }
    if (PendingCount() > 0)
        Write();
    CloseFile();
}

void TJrn_Logger::TFiler::DeleteOldFiles()
{
    try {
        const TDateTime limit = m_clock() - Logger.KeepDays();
        for (const TZoFoundFile &f : ZoFindFiles(Logger.Folder(), zfkFiles, LogMask)) {
            const QString path = QDir(Logger.Folder()).filePath(f.Name);
            if (ZoDateOf(ZoQDateTimeToDateTime(QFileInfo(path).lastModified())) < limit)
                QFile::remove(path);
        }
    } catch (const std::exception &) {
        // Old files stay until the next start.
    }
}

int TJrn_Logger::TFiler::PendingCount()
{
    // Records are written in list order, so the unwritten ones are the tail.
    const auto list = Logger.Records.LockedRead();
    int pending = 0;
    for (auto it = list->rbegin(); it != list->rend() && !(*it)->Written; ++it)
        ++pending;
    return pending;
}

bool TJrn_Logger::TFiler::WriteDue(bool TimedOut)
{
    try {
        const int pending = PendingCount();
        const bool newDay = ZoDateOf(m_clock()) != m_currentDate;
        return pending > m_timings.BatchSize || (newDay && pending + m_written > 0) || (pending > 0 && TimedOut);
    } catch (const std::exception &e) {
        Report(FailureText(FatalAtCheck, e));
        return false;
    }
}

void TJrn_Logger::TFiler::Write()
{
    m_lastWrite = m_clock();
    const int today = ZoDateOf(m_lastWrite);
    if (m_xml) {
        try {
            if (today != m_currentDate || m_written >= m_timings.FileLimit) {
                CloseFile();
                m_currentDate = today;
            } else {
                m_xml->UnCloseLast();
            }
        } catch (const std::exception &e) {
            // The document can't be reopened: go on in a new file.
            Report(FailureText(FatalAtReopen, e));
            CloseFile();
        }
    }
    if (!m_xml) {
        try {
            OpenNextFile(today);
        } catch (const std::exception &e) {
            CloseFile();
            Fail(ZoExceptionMessage(e));
            return;
        }
    }
    try {
        WriteRecords();
        m_failedAt = 0;
        m_lastReport.clear();
    } catch (const std::exception &e) {
        // The file may end in a partial record; the next write starts a new one.
        CloseFile();
        Fail(FailureText(FatalAtWrite, e));
    }
    try {
        Trim();
    } catch (const std::exception &) {
        // The list shrinks at the next write.
    }
}

void TJrn_Logger::TFiler::OpenNextFile(int Today)
{
    const QString folder = Logger.Folder();
    if (!QDir().mkpath(folder))
        throw EZoException(ZoLocStrFmt(QStringLiteral("LOGCANTDIR"), {folder}));
    for (const TZoFoundFile &f : ZoFindFiles(folder, zfkFiles, LogMask))
        m_highestFile = std::max(m_highestFile, LogFileNumber(f.Name));
    ++m_highestFile;
    const QString path = QDir(folder).filePath(QString::number(m_highestFile) + QStringLiteral(".log"));
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZoException(ZoLocStrFmt(QStringLiteral("LOGCANTOPEN"), {path, m_file.errorString()}));
    m_xml = std::make_unique<TZoXmlComposer>(false);
    m_xml->BeginOutput(&m_file, true);
    m_xml->OpenTag("Records");
    // A file opened after a failed one belongs to today, so the day check
    // doesn't start yet another file at the next pass.
    m_currentDate = Today;
}

void TJrn_Logger::TFiler::WriteRecords()
{
    {
        const auto list = Logger.Records.LockedRead();
        auto first = list->end();
        while (first != list->begin() && !(*(first - 1))->Written)
            --first;
        for (auto it = first; it != list->end(); ++it) {
            const TEntry &e = (*it)->Entry;
            QByteArray attrs;
            ZoXmlAttrInt(*m_xml, attrs, "ID", e.Number);
            ZoXmlAttrDateTime(*m_xml, attrs, "D", e.Time);
            ZoXmlAttrInt(*m_xml, attrs, "C", e.Class);
            ZoXmlAttrInt(*m_xml, attrs, "S", e.Status);
            ZoXmlAttrInt(*m_xml, attrs, "L", e.Level);
            ZoXmlAttr(*m_xml, attrs, "J", e.Journal);
            ZoXmlAttrInt(*m_xml, attrs, "F", e.Flags);
            m_xml->AddElement("R", ZoXmlEscapeW(e.Text), attrs);
            (*it)->Written = true;
            ++m_written;
        }
    }
    m_xml->CloseTag("Records");
    if (!m_file.flush())
        throw EZoException(m_file.errorString());
}

void TJrn_Logger::TFiler::CloseFile()
{
    m_xml.reset();
    m_file.close();
}

void TJrn_Logger::TFiler::Trim()
{
    const auto list = Logger.Records.Locked();
    const size_t capacity = size_t(Logger.Capacity());
    auto end = list->begin();
    while (list->end() - end > qsizetype(capacity) && (*end)->Written)
        ++end;
    list->erase(list->begin(), end);
}

void TJrn_Logger::TFiler::Report(const QString &Text)
{
    if (Text == m_lastReport)
        return;
    m_lastReport = Text;
    ZoDebugLog(Text);
    Logger.AddFatal(Text);
    LastChange = Logger.m_changeCount; // our own record is no reason for a check
}

void TJrn_Logger::TFiler::Fail(const QString &Text)
{
    m_failedAt = m_clock();
    Report(Text);
}

// ---------------------------------------------------------------------------

TJrn_Logger::TJrn_Logger(const QString &Folder, int Capacity)
    : m_folder(Folder), m_capacity(std::max(Capacity, MinCapacity))
{
}

TJrn_Logger::~TJrn_Logger()
{
    // The writer's destructor stops it; it writes what is pending first.
    Filer.reset();
}

void TJrn_Logger::RequestWrite()
{
    m_writeRequested.store(true);
    if (Filer)
        Filer->Wake();
}

void TJrn_Logger::SetTimings(const TTimings &Timings)
{
    ZoAssert(!Filer, QStringLiteral("TJrn_Logger.SetTimings: the writer is running"));
    m_timings = Timings;
}

void TJrn_Logger::SetClock(TClock Clock)
{
    ZoAssert(!Filer, QStringLiteral("TJrn_Logger.SetClock: the writer is running"));
    m_clock = std::move(Clock);
}

void TJrn_Logger::StartFiler()
{
    ZoAssert(!Filer, QStringLiteral("TJrn_Logger.StartFiler: the writer is running"));
    Filer = std::make_unique<TFiler>(*this);
    Filer->Start();
}

void TJrn_Logger::LoadLastSession()
{
    try {
        LoadNewestFiles();
    } catch (const std::exception &e) {
        AddFatal(ZoLocStrFmt(QStringLiteral("LOGCANTLOAD"), {ZoExceptionMessage(e)}));
    }
}

void TJrn_Logger::LoadNewestFiles()
{
    std::vector<std::pair<int, QString>> files;
    for (const TZoFoundFile &f : ZoFindFiles(m_folder, zfkFiles, LogMask))
        files.emplace_back(LogFileNumber(f.Name), QDir(m_folder).filePath(f.Name));
    std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

    // A damaged file (a crash in mid-append) is reported and skipped; the
    // older files still load.
    QStringList failures;
    int remaining = Capacity();
    for (const auto &[number, path] : files) {
        if (remaining <= 0)
            break;
        try {
            remaining -= LoadFile(path, remaining);
        } catch (const std::exception &e) {
            failures << path + QStringLiteral(": ") + ZoExceptionMessage(e);
        }
    }
    {
        const auto list = Records.Locked();
        int number = 0;
        for (const auto &item : *list)
            item->Entry.Number = ++number;
        m_nextNumber = number + 1;
        ++m_changeCount;
    }
    for (const QString &failure : failures)
        AddFatal(ZoLocStrFmt(QStringLiteral("LOGCANTLOAD"), {failure}));
}

int TJrn_Logger::LoadFile(const QString &FileName, int Remaining)
{
    TLogContentHandler handler(Remaining);
    std::exception_ptr failure;
    try {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZoException(file.errorString());
        // A file the filer closed is read without the parser; any other goes
        // to it, as a whole, from the start.
        ZoReadPlainOrParse(
            file, PlainReadLimit,
            [&](QByteArrayView Text) {
                if (TPlainLogReader(Text).Read(handler.Kept, size_t(std::max(Remaining, 0))))
                    return true;
                handler.Kept.clear();
                return false;
            },
            [&](QIODevice &Device) { TZoXmlSaxReader().Parse(Device, handler); });
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // The records read before a failure are kept.
    {
        const auto list = Records.Locked();
        std::vector<std::unique_ptr<TEntry1>> loaded;
        loaded.reserve(handler.Kept.size());
        for (TEntry &e : handler.Kept) {
            e.Flags |= FlagEarlierRun;
            loaded.push_back(std::make_unique<TEntry1>(TEntry1{std::move(e), true}));
        }
        list->insert(list->begin(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    }
    if (failure)
        std::rethrow_exception(failure);
    return int(handler.Kept.size());
}

void TJrn_Logger::Add(const TEntry &Entry)
{
    auto item = std::make_unique<TEntry1>(TEntry1{Entry, false});
    item->Entry.Text = ZoTrim(ZoJoinLines(Entry.Text));
    const auto list = Records.Locked();
    item->Entry.Number = m_nextNumber++;
    list->push_back(std::move(item));
    // While writes fail the oldest records go, written or not, so memory
    // stays bounded.
    const size_t limit = size_t(Capacity()) + size_t(std::max(m_timings.MaxPending, 0));
    if (list->size() > limit)
        list->erase(list->begin(), list->begin() + qsizetype(list->size() - limit));
    ++m_changeCount;
}

void TJrn_Logger::AddFromWorker(const TEntry &Entry)
{
    if (!JrnAppClosing.load())
        Add(Entry);
}

void TJrn_Logger::AddText(quint8 Status, int Level, int Flags, const QString &Text)
{
    if (!LevelPasses(Level))
        return;
    TEntry e;
    FillEntry(e, LOGCL_GEN, Text, Flags, QString(), Level, Status);
    Add(e);
}

void TJrn_Logger::AddFatal(const QString &Text)
{
    TEntry e;
    FillEntry(e, LOGCL_FATAL, Text, 0, QString(), 1, 1);
    Add(e);
}

void TJrn_Logger::FillEntry(TEntry &Entry, quint8 Class, const QString &Text, int Flags, const QString &Journal,
                            int Level, quint8 Status)
{
    Entry.Number = 0;
    Entry.Time = ZoNow();
    Entry.Class = Class;
    Entry.Text = Text;
    Entry.Flags = Flags;
    Entry.Journal = Journal;
    Entry.Level = Level;
    Entry.Status = Status;
}

void TJrn_Logger::GetRange(int &First, int &Last)
{
    const auto list = Records.LockedRead();
    if (list->empty()) {
        First = 0;
        Last = -1;
        return;
    }
    Last = list->back()->Entry.Number;
    const qsizetype first = std::max<qsizetype>(qsizetype(list->size()) - Capacity(), 0);
    First = (*list)[size_t(first)]->Entry.Number;
}

bool TJrn_Logger::GetEntry(int Number, TEntry &Entry)
{
    const auto list = Records.LockedRead();
    const auto it = std::lower_bound(list->begin(), list->end(), Number,
                                     [](const auto &item, int n) { return item->Entry.Number < n; });
    if (it != list->end() && (*it)->Entry.Number == Number) {
        Entry = (*it)->Entry;
        return true;
    }
    Entry = TEntry();
    return false;
}

QString TJrn_Logger::ClassName(int Class)
{
    switch (Class) {
    case LOGCL_GEN:
        return ZoLocStr(QStringLiteral("LOGCL_GEN"));
    case LOGCL_SYNC:
        return ZoLocStr(QStringLiteral("LOGCL_SYNC"));
    case LOGCL_FATAL:
        return ZoLocStr(QStringLiteral("LOGCL_FATAL"));
    case LOGCL_DB:
        return ZoLocStr(QStringLiteral("LOGCL_DB"));
    default:
        return ZoFormat(QStringLiteral("Class %d"), {Class});
    }
}

void TJrn_Logger::SetCapacity(int Value)
{
    m_capacity = std::max(Value, MinCapacity);
    ++m_changeCount;
}

void TJrn_Logger::SetLogLevel(int Value)
{
    m_logLevel = Value;
    ++m_changeCount;
}

void TJrn_Logger::SetKeepDays(int Value)
{
    m_keepDays = std::max(Value, MinKeepDays);
    ++m_changeCount;
}

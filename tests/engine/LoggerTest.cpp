/*
 * Tests the logger: its in-memory view of numbered entries, the background writer that batches
 * records into numbered XML files in a log folder, and the loading of earlier sessions' files back
 * into the view. Helpers read the R texts of a log file with the SAX parser, write log files of
 * made-up records, and collect every entry in the logger's range. Each test gets a fresh temporary
 * folder. Tests that start the writer either shorten its check interval with Fast or set its
 * clock. Because the writer runs on another thread, they wait for files with WaitUntil.
 */
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoXml.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The texts of the "R" elements of a log file; throws when it isn't well-formed.
QStringList ReadTexts(const QString &FileName)
{
    // Starts an empty text at each R element, and Characters fills it in.
    class THandler final : public TZoXmlSaxContentHandler
    {
    public:
        QStringList Texts;
        void StartElement(const QString &, const QString &Name, const TZoXmlSaxAttributes &, const QString &) override
        {
            if (Name == QLatin1String("R"))
                Texts << QString();
        }
        void Characters(const QString &Text) override
        {
            if (Depth == 2) // inside an "R"
                Texts.last() += Text;
        }
    } handler;
    QFile file(FileName);
    // A missing file throws the same exception type as a parse failure, so a caller waiting for a
    // file catches only EZoException.
    if (!file.open(QIODevice::ReadOnly))
        throw EZoException(file.errorString());
    TZoXmlSaxReader().Parse(file, handler);
    return handler.Texts;
}

// A log file of Count records with the texts Prefix + 0 .. Prefix + Count-1.
void WriteLogFile(const QString &FileName, int Count, const QString &Prefix)
{
    // Every record has the same date, class 1, status 0, journal bob and flags 1; only the ID and
    // the text differ. A count of 0 gives an empty Records root.
    QByteArray xml = "<?xml version='1.0' encoding='utf-8'?>\r\n<Records>\r\n";
    for (int i = 0; i < Count; ++i)
        xml += "<R ID='" + QByteArray::number(i + 1) + "' D='2024/05/01 12:00:00.000' C='1' S='0' J='bob' F='1'>" +
               (Prefix + QString::number(i)).toUtf8() + "</R>\r\n";
    xml += "</Records>\r\n";
    QFile file(FileName);
    // ASSERT_TRUE returns only from this helper, so a failed open ends the helper but not the
    // test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
}

std::vector<TJrn_Logger::TEntry> AllEntries(TJrn_Logger &Logger)
{
    std::vector<TJrn_Logger::TEntry> entries;
    // GetRange overwrites both values; an empty log gives 0 and -1, so the loop does nothing.
    // Numbers whose GetEntry fails are skipped.
    int first = 0, last = -1;
    Logger.GetRange(first, last);
    for (int n = first; n <= last; ++n) {
        TJrn_Logger::TEntry e;
        if (Logger.GetEntry(n, e))
            entries.push_back(e);
    }
    return entries;
}

TJrn_Logger::TEntry Record(int Level, const QString &Text)
{
    TJrn_Logger::TEntry e;
    // A record of class LOGCL_DB for journal alice at the given level; the remaining numeric
    // arguments are 0.
    TJrn_Logger::FillEntry(e, TJrn_Logger::LOGCL_DB, Text, 0, QStringLiteral("alice"), Level, 0);
    return e;
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Folder = m_dir.filePath(QStringLiteral("Logs"));
        QDir().mkpath(Folder);
    }
    QString LogFile(int N) const { return QDir(Folder).filePath(QString::number(N) + QStringLiteral(".log")); }

    // A 10 ms check interval, so writer tests need not wait for the program's own pacing.
    static TJrn_Logger::TTimings Fast()
    {
        TJrn_Logger::TTimings t;
        t.CheckMs = 10;
        return t;
    }

    QTemporaryDir m_dir;
    QString Folder;
};

} // namespace

TEST_F(LoggerTest, SettingsLevelsAndRecordText)
{
    // The test expects a capacity of 3 to be raised to 10, and zero keep days to be raised to 1.
    TJrn_Logger logger(Folder, 3);
    EXPECT_EQ(logger.Capacity(), 10);
    logger.SetKeepDays(0);
    EXPECT_EQ(logger.KeepDays(), 1);

    int first = 7, last = 7;
    logger.GetRange(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, -1);

    // Only the second and third calls become entries. The first is dropped, and the last is
    // ignored while JrnAppClosing is set.
    logger.AddText(0, 2, 0, QStringLiteral("too detailed"));
    // Example: "  a\r\n\r\nb\nc " is stored as "a b c", trimmed with each run of line breaks made
    // one space.
    logger.AddText(1, 1, 2, QStringLiteral("  a\r\n\r\nb\nc "));
    logger.Add(Record(3, QStringLiteral("engine record")));
    JrnAppClosing = true;
    logger.AddFromWorker(Record(1, QStringLiteral("after closing")));
    JrnAppClosing = false;

    const auto entries = AllEntries(logger);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Number, 1);
    EXPECT_EQ(entries[0].Text, QStringLiteral("a b c"));
    EXPECT_EQ(entries[0].Class, TJrn_Logger::LOGCL_GEN);
    EXPECT_EQ(entries[0].Status, 1);
    EXPECT_EQ(entries[1].Number, 2);
    EXPECT_EQ(entries[1].Level, 3);
    EXPECT_EQ(entries[1].Journal, QStringLiteral("alice"));

    // A failed GetEntry resets the entry it was given: the text is emptied and the level goes back
    // to 1.
    TJrn_Logger::TEntry absent;
    absent.Text = QStringLiteral("stale");
    EXPECT_FALSE(logger.GetEntry(99, absent));
    EXPECT_TRUE(absent.Text.isEmpty());
    EXPECT_EQ(absent.Level, 1);

    EXPECT_EQ(TJrn_Logger::ClassName(TJrn_Logger::LOGCL_SYNC), QStringLiteral("Synchronisation"));
    // A class number with no name gets a generic one.
    EXPECT_EQ(TJrn_Logger::ClassName(9), QStringLiteral("Class 9"));
}

TEST_F(LoggerTest, WriterBatchesIntoTheNextNumberedFileAndAppends)
{
    // With files 3 and 7 present, the writer's file is 8, the number after the highest, gaps and
    // all.
    WriteLogFile(LogFile(3), 1, QStringLiteral("three-"));
    WriteLogFile(LogFile(7), 1, QStringLiteral("seven-"));
    {
        TJrn_Logger logger(Folder, 500);
        logger.SetTimings(Fast());
        logger.StartFiler();
        for (int i = 0; i < 5; ++i)
            logger.AddText(0, 1, 0, QStringLiteral("r%1").arg(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(QFile::exists(LogFile(8))) << "a few records wait for the time-out";

        // Enough records that they go out at a check, without waiting for the time-out.
        for (int i = 5; i < 101; ++i)
            logger.AddText(0, 1, 0, QStringLiteral("r%1").arg(i));
        EXPECT_TRUE(WaitUntil([&] {
            try {
                return ReadTexts(LogFile(8)).size() == 101;
            } catch (const EZoException &) {
                return false; // not there yet
            }
        }));
        // The control character is dropped, and the XML special characters are escaped so the text
        // reads back unchanged.
        logger.AddText(0, 1, 0, QStringLiteral("bad \x01 char and <tag> & 'quote'"));
        logger.AddText(0, 1, 0, QStringLiteral("last"));
    } // the final write appends to the same file

    const QStringList texts = ReadTexts(LogFile(8));
    ASSERT_EQ(texts.size(), 103);
    EXPECT_EQ(texts[100], QStringLiteral("r100"));
    EXPECT_EQ(texts[101], QStringLiteral("bad  char and <tag> & 'quote'"));
    EXPECT_EQ(texts.last(), QStringLiteral("last"));

    // A new logger reads the files in number order, 1 record from 3.log, 1 from 7.log and 103 from
    // 8.log, and numbers the 105 entries from 1.
    TJrn_Logger next(Folder, 500);
    next.LoadLastSession();
    const auto entries = AllEntries(next);
    ASSERT_EQ(entries.size(), 105u);
    EXPECT_EQ(entries[0].Text, QStringLiteral("three-0"));
    EXPECT_EQ(entries[1].Text, QStringLiteral("seven-0"));
    EXPECT_EQ(entries[2].Text, QStringLiteral("r0"));
    EXPECT_EQ(entries.back().Number, 105);
    // Every loaded record has EntryFlag3 set, including those this run wrote.
    for (const auto &e : entries)
        EXPECT_TRUE(TJrn_Logger::EntryFlag3(e));
}

// Asked to, the writer writes a few records long before they are due; the
// final write appends the rest to the same file.
TEST_F(LoggerTest, ARequestedWriteGoesOutBeforeItIsDue)
{
    {
        TJrn_Logger logger(Folder, 500); // the program's pacing: a check every 10 seconds
        logger.StartFiler();
        for (int i = 0; i < 3; ++i)
            logger.AddText(0, 1, 0, QStringLiteral("r%1").arg(i));
        EXPECT_TRUE(WaitUntil([&] {
            logger.RequestWrite(); // again: a request meeting the writer awake waits for its next check
            try {
                return ReadTexts(LogFile(1)).size() == 3;
            } catch (const EZoException &) {
                return false; // not there yet
            }
        }));
        logger.AddText(0, 1, 0, QStringLiteral("last"));
    }
    // The later record was appended to 1.log by the final write, and no second file was started.
    EXPECT_EQ(ReadTexts(LogFile(1)), QStringList({"r0", "r1", "r2", "last"}));
    EXPECT_FALSE(QFile::exists(LogFile(2)));
}

TEST_F(LoggerTest, LastSessionKeepsTheNewestAndSkipsADamagedFile)
{
    WriteLogFile(LogFile(1), 80, QStringLiteral("one-"));
    WriteLogFile(LogFile(2), 50, QStringLiteral("two-"));
    QFile damaged(LogFile(3));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Well-formed XML but not a log of records; the test expects it to be reported as unreadable.
    damaged.write("<?xml version='1.0'?><Journal/>");
    damaged.close();

    // Capacity 100 against 130 records on disk, so not every record fits in the view.
    TJrn_Logger logger(Folder, 100);
    logger.LoadLastSession();
    const auto entries = AllEntries(logger);
    ASSERT_EQ(entries.size(), 100u) << "in view: the newest Capacity records";
    // The newest 100 records were loaded as numbers 1 to 100. The failure report, number 101, then
    // pushed number 1 (one-30) out of the range, so the range starts at one-31.
    EXPECT_EQ(entries[0].Text, QStringLiteral("one-31"));
    EXPECT_EQ(entries[48].Text, QStringLiteral("one-79"));
    EXPECT_EQ(entries[49].Text, QStringLiteral("two-0"));
    EXPECT_EQ(entries[98].Text, QStringLiteral("two-49"));
    EXPECT_EQ(entries[0].Journal, QStringLiteral("bob"));
    EXPECT_TRUE(TJrn_Logger::EntryIsCommunity(entries[0]));
    // The D attribute decodes to that date plus noon.
    EXPECT_EQ(entries[0].Time, ZoEncodeDate(2024, 5, 1) + ZoEncodeTime(12, 0, 0, 0));

    const TJrn_Logger::TEntry &fatal = entries.back();
    EXPECT_EQ(fatal.Number, 101);
    EXPECT_EQ(fatal.Class, TJrn_Logger::LOGCL_FATAL);
    EXPECT_EQ(fatal.Status, 1);
    EXPECT_TRUE(fatal.Text.startsWith(QStringLiteral("Cannot read the log of an earlier session:")));
    EXPECT_TRUE(fatal.Text.contains(QStringLiteral("3.log"))) << fatal.Text.toStdString();
    EXPECT_FALSE(TJrn_Logger::EntryFlag3(fatal));
    // The first of the 100 loaded records (one-30) left the view when the failure was added.
    TJrn_Logger::TEntry e;
    ASSERT_TRUE(logger.GetEntry(1, e));
    EXPECT_EQ(e.Text, QStringLiteral("one-30"));
}

TEST_F(LoggerTest, FileCutShortKeepsItsCompleteRecords)
{
    WriteLogFile(LogFile(1), 3, QStringLiteral("one-"));
    WriteLogFile(LogFile(2), 3, QStringLiteral("two-"));
    QFile file(LogFile(2));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray xml = file.readAll();
    // Cutting 20 bytes before "two-2" ends the file inside the third record's start tag, so two-0
    // and two-1 stay complete.
    ASSERT_TRUE(file.resize(xml.indexOf("two-2") - 20)); // a crash in mid-append
    file.close();

    TJrn_Logger logger(Folder, 100);
    logger.LoadLastSession();
    QStringList texts;
    for (const auto &e : AllEntries(logger))
        texts << e.Text;
    // Five complete records plus one report that names 2.log.
    ASSERT_EQ(texts.size(), 6);
    EXPECT_EQ(texts.mid(0, 5), (QStringList{QStringLiteral("one-0"), QStringLiteral("one-1"), QStringLiteral("one-2"),
                                            QStringLiteral("two-0"), QStringLiteral("two-1")}));
    EXPECT_TRUE(texts[5].contains(QStringLiteral("2.log")));
}

TEST_F(LoggerTest, UnwritableFolderReportsOnceWithoutSpinningOrGrowing)
{
    // A file where the folder's parent should be: no one can create the folder.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    // Opening for writing creates an empty file named blocker, and a folder cannot be made below a
    // file.
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString folder = blocker + QStringLiteral("/Logs");

    TJrn_Logger logger(folder, 10);
    TJrn_Logger::TTimings t = Fast();
    t.BatchSize = 5;
    // With capacity 10 and MaxPending 490, at most 500 unwritten records are kept, as the end of
    // the test checks.
    t.MaxPending = 490;
    logger.SetTimings(t);
    logger.StartFiler();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 10; ++i)
            logger.AddText(0, 1, 0, QStringLiteral("record"));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

    // std::clock counts the process's CPU time, the writer thread included, so a writer retrying
    // in a tight loop would exceed the limit.
    const std::clock_t cpuBefore = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpuMs = double(std::clock() - cpuBefore) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 100.0) << "the writer must sleep between attempts";

    int first = 0, last = 0;
    logger.GetRange(first, last);
    EXPECT_EQ(last, 201) << "200 records and one report";
    QStringList reports;
    for (int n = 1; n <= last; ++n) {
        TJrn_Logger::TEntry e;
        if (logger.GetEntry(n, e) && e.Class == TJrn_Logger::LOGCL_FATAL)
            reports << e.Text;
    }
    // However many attempts failed, the folder failure is reported once.
    EXPECT_EQ(reports, QStringList{QStringLiteral("Cannot create the log folder ") + folder});

    for (int i = 0; i < 1000; ++i)
        logger.AddText(0, 1, 0, QStringLiteral("more"));
    logger.GetRange(first, last);
    TJrn_Logger::TEntry e;
    // Numbers last-499 to last are still there, 500 in all: Capacity 10 plus MaxPending 490.
    EXPECT_TRUE(logger.GetEntry(last - 499, e));
    EXPECT_FALSE(logger.GetEntry(last - 500, e)) << "unwritten records are capped at Capacity + MaxPending";
}

TEST_F(LoggerTest, OldFilesGoAfterKeepDays)
{
    struct TFile
    {
        const char *Name;
        int AgeDays;
        bool Kept;
    };
    // 1.log at 40 days goes and 2.log at 29 stays. x.log at 31 goes too, so the name need not be a
    // number. notes.txt stays whatever its age.
    const TFile files[] = {{"1.log", 40, false}, {"2.log", 29, true}, {"x.log", 31, false}, {"notes.txt", 40, true}};
    for (const TFile &f : files) {
        const QString path = QDir(Folder).filePath(QString::fromLatin1(f.Name));
        WriteLogFile(path, 0, QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-f.AgeDays), QFileDevice::FileModificationTime));
    }
    QDir(Folder).mkdir(QStringLiteral("9.log")); // a folder is never deleted

    {
        TJrn_Logger logger(Folder, 10);
        logger.SetKeepDays(30);
        logger.StartFiler();
    } // nothing pending: no new file
    for (const TFile &f : files) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(QFile::exists(QDir(Folder).filePath(QString::fromLatin1(f.Name))), f.Kept);
    }
    EXPECT_TRUE(QDir(Folder).exists(QStringLiteral("9.log")));
    EXPECT_FALSE(QFile::exists(LogFile(10)));
}

TEST_F(LoggerTest, StopWhileTheWriterSleepsReturnsAtOnce)
{
    QElapsedTimer timer;
    {
        TJrn_Logger logger(Folder, 10); // the program's pacing: a 10-second sleep
        logger.StartFiler();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logger.AddText(0, 1, 0, QStringLiteral("APP_FINISHED"));
        // The timer covers only the destructor, which has to stop the sleeping writer and write
        // the pending record well inside its 10-second pacing.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(ReadTexts(LogFile(1)), QStringList{QStringLiteral("APP_FINISHED")});
}

// The writer follows its clock: a few records wait for the time-out, a change
// of day starts a new file, and once FileLimit records were written in the run
// every later write starts a new one (a rule of the log, kept on purpose).
TEST_F(LoggerTest, TimeOutDayChangeAndFileLimitFollowTheClock)
{
    // The clock starts two minutes before midnight, so the day change comes after the time-out
    // step.
    std::atomic<TDateTime> now{ZoEncodeDateTime({2024, 5, 1, 23, 58, 0, 0})};
    const auto advance = [&now](int Seconds) { now.store(ZoIncSecond(now.load(), Seconds)); };
    const auto texts = [this](int N) {
        try {
            return ReadTexts(LogFile(N)).size();
        } catch (const EZoException &) {
            return qsizetype(-1); // not there (yet)
        }
    };
    TJrn_Logger logger(Folder, 500);
    TJrn_Logger::TTimings t = Fast();
    t.TimeoutMs = 60000;
    t.BatchSize = 2;
    t.FileLimit = 6;
    logger.SetTimings(t);
    logger.SetClock([&now] { return now.load(); });
    logger.StartFiler();
    const auto add = [&logger](int Count) {
        for (int i = 0; i < Count; ++i)
            logger.AddText(0, 1, 0, QStringLiteral("r"));
    };

    add(2); // not more than a batch: waits for the time-out
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(texts(1), -1);
    // After 61 seconds the 60-second TimeoutMs has passed, so the two waiting records go to 1.log.
    advance(61);
    ASSERT_TRUE(WaitUntil([&] { return texts(1) == 2; }));

    advance(60); // 00:00:01 the next day
    add(1);
    ASSERT_TRUE(WaitUntil([&] { return texts(2) == 1; })) << "a new day, a new file";
    EXPECT_EQ(texts(1), 2);

    add(3); // a batch: appended to today's file
    ASSERT_TRUE(WaitUntil([&] { return texts(2) == 4; }));
    add(3); // 7 written in the run: beyond the limit every write starts a file
    // These three go to a new 3.log rather than to 2.log, and the next three go to 4.log.
    ASSERT_TRUE(WaitUntil([&] { return texts(3) == 3; }));
    add(3);
    ASSERT_TRUE(WaitUntil([&] { return texts(4) == 3; }));
    // Once a new file is started, earlier files are no longer appended to.
    EXPECT_EQ(texts(2), 4);
    EXPECT_EQ(texts(3), 3);
}

TEST_F(LoggerTest, ThePlainReaderReadsAsTheParserOrDeclines)
{
    {
        TJrn_Logger writer(Folder, 10);
        writer.SetTimings(Fast());
        writer.StartFiler();
        // The texts hold XML special characters, a leading byte order mark, non-ASCII letters, a
        // character outside the Basic Multilingual Plane and a CDATA end marker. Each one is also
        // used as the journal name.
        for (const char *text : {"plain", "a & b <c> 'd' \"e\"",
                                 "\xEF\xBB\xBF"
                                 "bom first",
                                 "Клуб 𝄞 ]]> end"}) {
            TJrn_Logger::TEntry e = Record(2, QString::fromUtf8(text));
            e.Journal = QString::fromUtf8(text);
            writer.Add(e);
        }
    }
    QFile written(LogFile(1));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray filed = written.readAll();
    written.close();
    ASSERT_TRUE(filed.contains("bom first")) << filed.toStdString();

    const QByteArray head =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<Records>\r\n";
    const QByteArray tail = "</Records>\r\n";
    const QByteArray attrs = "ID='1' D='2024/05/01 12:00:00.000' C='1' S='2' L='3' J='bob' F='1'";
    QByteArray many; // more than the view holds
    for (int i = 0; i < 12; ++i)
        many += "\t<R ID='" + QByteArray::number(i) + "'>r" + QByteArray::number(i) + "</R>\r\n";
    // The plain reader should read the cases above the "Left to the parser" comment and leave the
    // rest to the parser; either way the records must match what the parser gives.
    const QByteArray cases[] = {
        filed,
        head + tail,
        head + "<R " + attrs + ">a &amp; b &#x41;&#66; &lt;&gt;&apos;&quot;</R>" + tail,
        head + "<R " + attrs +
            ">\xEF\xBB\xBF"
            "text</R>" +
            tail,
        head +
            "<R J='\xEF\xBB\xBF"
            "bob' F='1' ID='9'>order</R><R ID='2'></R>" +
            tail,
        head + "<R ID=' 7 ' L='x' D='bad' C='300'>odd values</R>" + tail,
        head + many + tail,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Records ><R ID=\"1\" >x</R ></Records >",
        // Left to the parser.
        head + "<R X='1'>unknown attribute</R>" + tail,
        head + "<R ID='1' ID='2'>twice</R>" + tail,
        head + "<R J='a\tb'>tab in a value</R>" + tail,
        head + "<R>line\r\nend</R>" + tail,
        head + "<R>a<b>nested</b></R>" + tail,
        head + "<R/><Other>x</Other>" + tail,
        head + "<R>x<!-- c --></R>" + tail,
        head + "<R><![CDATA[x]]></R>" + tail,
    };
    // Rewrites 1.log, loads it into a fresh logger of capacity 10, and renders each entry as one
    // line holding all its fields.
    const auto load = [this](const QByteArray &Xml) {
        QFile file(LogFile(1));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Xml);
        file.close();
        TJrn_Logger logger(Folder, 10);
        logger.LoadLastSession();
        QStringList records;
        for (const TJrn_Logger::TEntry &e : AllEntries(logger))
            records << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                           .arg(e.Number)
                           .arg(e.Class == TJrn_Logger::LOGCL_FATAL ? 0 : e.Time, 0, 'g', 17) // a failure's is now
                           .arg(e.Class)
                           .arg(e.Status)
                           .arg(e.Level)
                           .arg(e.Journal, QString::number(e.Flags), e.Text);
        return records;
    };
    for (const QByteArray &xml : cases) {
        SCOPED_TRACE(xml.toStdString());
        // A comment after the root: the same records, read by the parser.
        EXPECT_EQ(load(xml), load(xml + "<!-- parser -->"));
    }
    // Twelve records against capacity 10: only the newest 10 are in view.
    EXPECT_EQ(load(head + many + tail).size(), 10);
}

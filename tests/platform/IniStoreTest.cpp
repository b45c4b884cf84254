/*
 * Tests an INI settings store. Values written through stores with different section prefixes on
 * one file are saved and read back. Integers and flags fall back to defaults on bad text, and the
 * reader skips comments and broken lines. Sections are listed, deleted and erased, and stores on
 * one file share their changes. Further tests cover concurrent writers, saves that replace the
 * file whole or fail and keep the old file, snapshots written on another thread, leftover
 * temporary files, damaged files surviving a save, and the default file location.
 */
#include "QloIniStore.h"
#include "TestSupport.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class IniStoreTest : public ::testing::Test
{
protected:
    // Each test gets its own file inside the fixture's temporary folder.
    QString FileName() const { return m_dir.path() + QStringLiteral("/Quillo.ini"); }

    QByteArray FileText() const
    {
        QFile f(FileName());
        // A missing or unreadable file reads as empty text.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void WriteFile(const QByteArray &Text) const
    {
        QFile f(FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }

    // The folder is created with the fixture and deleted with it, files included.
    QTemporaryDir m_dir;
};

TEST_F(IniStoreTest, ValuesRoundTripThroughTheFile)
{
    // Names and values mix line breaks, backslashes, INI syntax characters, blanks at either end
    // and non-ASCII text, and every one must survive a save and reread unchanged.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("Plain"), QStringLiteral("text")},
        {QStringLiteral("Empty"), QString()},
        {QStringLiteral("Equals"), QStringLiteral("a=b=c")},
        {QStringLiteral("Lines"), QStringLiteral("one\r\ntwo\nthree\r")},
        {QStringLiteral("Backslash"), QStringLiteral("C:\\dir\\n\\")},
        {QStringLiteral("Cyrillic"), QStringLiteral("Привет, мир")},
        {QStringLiteral("Blanks"), QStringLiteral("  both sides  ")},
        {QStringLiteral("LooksLikeSyntax"), QStringLiteral("[Main]")},
        {QStringLiteral("with=equals"), QStringLiteral("; not a comment")},
        {QStringLiteral("[bracket"), QStringLiteral("# nor this")},
        {QStringLiteral("Имя"), QStringLiteral("значение")},
        {QStringLiteral(" \tLeading blanks"), QStringLiteral("1")},
        {QStringLiteral("Trailing blanks \t"), QStringLiteral("2")},
        {QStringLiteral("Backslash blank\\ "), QStringLiteral("3")},
        {QStringLiteral("\uFEFFMarked"), QStringLiteral("4")},
    };
    {
        // An empty prefix addresses sections from the file root, while "ControlPositions" puts
        // every section of the second store under that parent.
        QloIniStore product(QString(), FileName());
        QloIniStore positions(QStringLiteral("ControlPositions"), FileName());
        for (const auto &[name, value] : values) {
            product.WriteString(QStringLiteral("Iface\\Font"), name, value);
            positions.WriteString(QStringLiteral("FormMain"), name, value);
        }
        // An empty section stands for the root, whose values are written before the first section
        // header.
        product.WriteString(QString(), QStringLiteral("TopLevel"), QStringLiteral("yes"));
        product.UpdateFile();
    }
    const QByteArray text = FileText();
    EXPECT_TRUE(text.startsWith("TopLevel=yes\n")) << text.constData();
    // A backslash in a section name is written as a slash in the header.
    EXPECT_TRUE(text.contains("\n[Iface/Font]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\n[ControlPositions/FormMain]\n")) << text.constData();
    // Carriage returns and line feeds inside values are escaped, so each value stays on one line.
    EXPECT_TRUE(text.contains("\nLines=one\\r\\ntwo\\nthree\\r\n")) << text.constData();

    QloIniStore product(QString(), FileName());
    QloIniStore font(QStringLiteral("Iface/Font"), FileName());
    for (const auto &[name, value] : values) {
        SCOPED_TRACE(name.toStdString());
        // The default "?" tells a missing value apart from an empty one. Each value must be found
        // through either separator and through either a prefix or a full section path.
        EXPECT_EQ(product.ReadString(QStringLiteral("Iface/Font"), name, QStringLiteral("?")), value);
        EXPECT_EQ(font.ReadString(QString(), name, QStringLiteral("?")), value);
        EXPECT_EQ(product.ReadString(QStringLiteral("ControlPositions\\FormMain"), name, QStringLiteral("?")), value);
    }
    EXPECT_EQ(product.ReadString(QString(), QStringLiteral("TopLevel"), QString()), QStringLiteral("yes"));
}

TEST_F(IniStoreTest, IntegersAndFlagsReadWithDefaults)
{
    // Padded, with blanks on both sides of 12, reads as 12; AllOnes reads as -1, the 32-bit
    // pattern of 0xFFFFFFFF.
    WriteFile("[Main]\n"
              "Dec=42\nNeg=-5\nPadded= 12 \nHex=0x1F\nHexUpper=0X1f\nAllOnes=0xFFFFFFFF\n"
              "Word=abc\nTrailing=12abc\nEmpty=\nBareHex=0x\nBadHex=0x1G\nTooBig=99999999999\n"
              "LongHex=0x123456789\nOne=1\nZero=0\nTwo=2\n");
    QloIniStore store(QString(), FileName());
    // Entries that are not a whole decimal or 0x/0X hex number fitting in 32 bits, such as 12abc,
    // 0x, 0x1G, 99999999999 or 0x123456789, yield the default 7.
    const struct
    {
        const char *name;
        int expected;
    } table[] = {
        {"Dec", 42},     {"Neg", -5},  {"Padded", 12}, {"Hex", 31},   {"HexUpper", 31}, {"AllOnes", -1}, {"Word", 7},
        {"Trailing", 7}, {"Empty", 7}, {"BareHex", 7}, {"BadHex", 7}, {"TooBig", 7},    {"LongHex", 7},  {"Missing", 7},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Main"), QLatin1String(row.name), 7), row.expected);
    }
    // A missing section gives the default just as a missing name does.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("NoSection"), QStringLiteral("Dec"), 7), 7);

    EXPECT_TRUE(store.ReadBool(QStringLiteral("Main"), QStringLiteral("One"), false));
    // Any nonzero integer reads as true, so "2" counts as set.
    EXPECT_TRUE(store.ReadBool(QStringLiteral("Main"), QStringLiteral("Two"), false));
    EXPECT_FALSE(store.ReadBool(QStringLiteral("Main"), QStringLiteral("Zero"), true));
    // Text that is not a number gives the default, here true.
    EXPECT_TRUE(store.ReadBool(QStringLiteral("Main"), QStringLiteral("Word"), true));
    EXPECT_FALSE(store.ReadBool(QStringLiteral("Main"), QStringLiteral("Missing"), false));

    store.WriteInteger(QStringLiteral("Main"), QStringLiteral("Dec"), -12);
    store.WriteBool(QStringLiteral("Main"), QStringLiteral("One"), false);
    store.WriteBool(QStringLiteral("Main"), QStringLiteral("Zero"), true);
    // Integers are stored as decimal text and flags as "1" or "0".
    EXPECT_EQ(store.ReadString(QStringLiteral("Main"), QStringLiteral("Dec"), QString()), QStringLiteral("-12"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Main"), QStringLiteral("One"), QString()), QStringLiteral("0"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Main"), QStringLiteral("Zero"), QString()), QStringLiteral("1"));
}

TEST_F(IniStoreTest, ReaderSkipsCommentsAndGarbage)
{
    // Root comes before any header, so it is a root value; the lines mix CRLF and LF endings.
    WriteFile("\xEF\xBB\xBFRoot=1\r\n"
              "; a comment=with equals\r\n"
              "# another=one\n"
              "garbage line without separator\n"
              "[Main]\n"
              "  Spaced Name  =value kept as is \n"
              "=no name\n"
              "[Broken\n"
              "Lost=1\n"
              "[iface\\splitters]\n"
              "Posts=5\n");
    QloIniStore store(QString(), FileName());
    EXPECT_EQ(store.ReadString(QString(), QStringLiteral("Root"), QString()), QStringLiteral("1"));
    // Only "Spaced Name" survives in Main: comment lines, the line without "=" and the line with
    // an empty name are skipped, and the name loses its surrounding blanks.
    EXPECT_EQ(store.ReadSection(QStringLiteral("Main")), QStringList{QStringLiteral("Spaced Name")});
    // Section and name lookups ignore case, and the value keeps its trailing blank.
    EXPECT_EQ(store.ReadString(QStringLiteral("main"), QStringLiteral("SPACED NAME"), QString()),
              QStringLiteral("value kept as is "));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("Main"), QStringLiteral("Lost")));
    // After the unclosed "[Broken" header, Lost belongs to no section that can be read.
    EXPECT_FALSE(store.ValueExists(QStringLiteral("Broken"), QStringLiteral("Lost")));
    // A header written with a backslash is found through either separator and in any case.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Iface\\Splitters"), QStringLiteral("posts"), 0), 5);
}

TEST_F(IniStoreTest, DeleteEraseAndListSections)
{
    QloIniStore product(QString(), FileName());
    QloIniStore positions(QStringLiteral("ControlPositions"), FileName());
    product.WriteString(QStringLiteral("Main"), QStringLiteral("Language"), QStringLiteral("1049"));
    product.WriteString(QStringLiteral("Iface"), QStringLiteral("B"), QStringLiteral("2"));
    product.WriteString(QStringLiteral("Iface"), QStringLiteral("A"), QStringLiteral("1"));
    product.WriteString(QStringLiteral("Iface\\Font"), QStringLiteral("FontSize"), QStringLiteral("9"));
    positions.WriteInteger(QStringLiteral("FormMain"), QStringLiteral("Left"), 10);
    positions.WriteInteger(QStringLiteral("FormDB"), QStringLiteral("Left"), 20);

    // Section lists come sorted and hold only direct children of the prefix, so "Iface\\Font"
    // appears only as "Iface".
    EXPECT_EQ(product.ReadSections(),
              (QStringList{QStringLiteral("ControlPositions"), QStringLiteral("Iface"), QStringLiteral("Main")}));
    EXPECT_EQ(positions.ReadSections(), (QStringList{QStringLiteral("FormDB"), QStringLiteral("FormMain")}));
    // Names within a section keep the order they were written in, B before A.
    EXPECT_EQ(product.ReadSection(QStringLiteral("Iface")), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_TRUE(product.SectionExists(QStringLiteral("ControlPositions")));
    // "Control" is only the start of a section name and does not count as a section.
    EXPECT_FALSE(product.SectionExists(QStringLiteral("Control")));

    product.DeleteKey(QStringLiteral("Main"), QStringLiteral("LANGUAGE"));
    EXPECT_FALSE(product.ValueExists(QStringLiteral("Main"), QStringLiteral("Language")));
    // Deleting the only name in Main, matched regardless of case, leaves the section itself in
    // place.
    EXPECT_TRUE(product.SectionExists(QStringLiteral("Main")));

    product.EraseSection(QStringLiteral("Iface"));
    EXPECT_FALSE(product.SectionExists(QStringLiteral("Iface")));
    // Erasing a section takes its subsections with it.
    EXPECT_FALSE(product.SectionExists(QStringLiteral("Iface\\Font")));
    positions.EraseSection(QStringLiteral("FormMain"));
    EXPECT_EQ(positions.ReadSections(), QStringList{QStringLiteral("FormDB")});
    product.UpdateFile();

    QloIniStore reread(QString(), FileName());
    // ControlPositions remains because FormDB is still under it.
    EXPECT_EQ(reread.ReadSections(), (QStringList{QStringLiteral("ControlPositions"), QStringLiteral("Main")}));
}

TEST_F(IniStoreTest, StoresOnOneFileShareChangesAndWriteOnLastClose)
{
    auto first = std::make_unique<QloIniStore>(QStringLiteral("Toolbars"), FileName());
    auto second = std::make_unique<QloIniStore>(QString(), FileName());
    first->WriteString(QStringLiteral("Main"), QStringLiteral("Visible"), QStringLiteral("1"));
    // A change made through one store is visible at once through another on the same file,
    // whichever separator or prefix path is used.
    EXPECT_EQ(second->ReadString(QStringLiteral("Toolbars\\Main"), QStringLiteral("Visible"), QString()),
              QStringLiteral("1"));
    second->WriteInteger(QStringLiteral("Toolbars/Main"), QStringLiteral("Left"), 3);
    EXPECT_EQ(first->ReadInteger(QStringLiteral("Main"), QStringLiteral("Left"), 0), 3);

    first.reset();
    // Closing one of two stores writes nothing; the file appears only when the last one closes,
    // with names in the order they were written.
    EXPECT_FALSE(QFile::exists(FileName())) << "written before the last store closed";
    second.reset();
    EXPECT_TRUE(FileText().contains("[Toolbars/Main]\nVisible=1\nLeft=3\n")) << FileText().constData();
}

TEST_F(IniStoreTest, ConcurrentWritersLoseNothing)
{
    // Eight threads each write 200 values into their own section, read another section as they go,
    // and save every 50 writes.
    constexpr int Threads = 8, Values = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t] {
            QloIniStore store(QStringLiteral("Threads"), FileName());
            const QString section = QStringLiteral("T%1").arg(t);
            for (int i = 0; i < Values; ++i) {
                store.WriteInteger(section, QStringLiteral("V%1").arg(i), t * 1000 + i);
                // The result is ignored; this read only interleaves with the other threads'
                // writes.
                store.ReadInteger(QStringLiteral("T0"), QStringLiteral("V0"), 0);
                if (i % 50 == 0)
                    store.UpdateFile();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();

    QloIniStore store(QStringLiteral("Threads"), FileName());
    // A reopened store must see all eight sections and every value, e.g. thread 3, value 7 as
    // 3007.
    EXPECT_EQ(store.ReadSections().size(), Threads);
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Values; ++i)
            ASSERT_EQ(store.ReadInteger(QStringLiteral("T%1").arg(t), QStringLiteral("V%1").arg(i), -1), t * 1000 + i);
}

TEST_F(IniStoreTest, FileIsReplacedWholeOrNotAtAll)
{
    {
        QloIniStore store(QString(), FileName());
        store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("old"));
        store.UpdateFile();
    }
    // A successful save leaves no temporary files behind.
    EXPECT_TRUE(TestSaveTemps(FileName()).isEmpty());
    // The saved file must not be readable by group or others.
    EXPECT_EQ(QFileInfo(FileName()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QByteArray oldText = FileText();

    // A folder in the way of the temporary file makes every write fail, even
    // for root, to whom a read-only folder is no obstacle.
    {
        const TTestSaveFault fault(TestTempBecomesFolder);
        QloIniStore store(QString(), FileName());
        store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("new"));
        try {
            store.UpdateFile();
            ADD_FAILURE() << "UpdateFile reported success";
        } catch (const QloIniWriteError &e) {
            // The error message names the file that could not be written.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(FileName())) << e.what();
        }
        EXPECT_EQ(FileText(), oldText);
    }
    // The change that could not be written on close is kept for a later try.
    for (const QString &temp : TestSaveTemps(FileName()))
        ASSERT_TRUE(QDir(temp).removeRecursively());
    {
        QloIniStore store(QString(), FileName());
        EXPECT_EQ(store.ReadString(QStringLiteral("Main"), QStringLiteral("Value"), QString()), QStringLiteral("new"));
        store.UpdateFile();
    }
    EXPECT_TRUE(FileText().contains("Value=new"));

    // Root ignores a read-only folder, so this part runs only for other users.
    if (::geteuid() != 0) {
        // Without write permission on the folder, the save must throw and leave the file as it
        // was.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QloIniStore store(QString(), FileName());
        store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("newer"));
        EXPECT_THROW(store.UpdateFile(), QloIniWriteError);
        // Write permission comes back before the file is read and before the temporary folder is
        // deleted.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(FileText().contains("Value=new\n"));
    }
}

// A snapshot is written on another thread while the store goes on: what it
// took lands, later changes stay pending, and an older snapshot never
// replaces newer content; a failed write keeps its changes pending.
TEST_F(IniStoreTest, SnapshotsWriteWhatTheyTookAndNeverAnOlderImage)
{
    QloIniStore store(QString(), FileName());
    // A store with no changes yields an empty snapshot.
    EXPECT_TRUE(store.TakeSnapshot().Empty());
    // Write runs on a separate thread that is joined at once, so the referenced snapshot outlives
    // the thread.
    auto writeOnWorker = [](const QloIniSnapshot &Snapshot) { std::thread([&] { Snapshot.Write(); }).join(); };

    store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("first"));
    const QloIniSnapshot first = store.TakeSnapshot();
    ASSERT_FALSE(first.Empty());
    store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("second"));
    writeOnWorker(first);
    EXPECT_TRUE(FileText().contains("Value=first\n"));
    // Only "first" was taken, so "second" is still pending and the next snapshot is not empty.
    EXPECT_FALSE(store.TakeSnapshot().Empty()) << "the later change was dropped";

    const QloIniSnapshot second = store.TakeSnapshot();
    store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("third"));
    store.UpdateFile();
    // Both snapshots are older than the save of "third", so writing them afterwards must leave the
    // file unchanged.
    for (const QloIniSnapshot *stale : {&first, &second})
        writeOnWorker(*stale);
    EXPECT_TRUE(FileText().contains("Value=third\n")) << FileText().constData();
    EXPECT_TRUE(store.TakeSnapshot().Empty());

    store.WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("fourth"));
    {
        const TTestSaveFault fault(TestTempBecomesFolder);
        // With the temporary path blocked, the snapshot's write throws and the file keeps "third".
        EXPECT_THROW(store.TakeSnapshot().Write(), QloIniWriteError);
    }
    EXPECT_TRUE(FileText().contains("Value=third\n"));
    for (const QString &temp : TestSaveTemps(FileName()))
        ASSERT_TRUE(QDir(temp).removeRecursively());
    // Once the blocking folders are gone, a fresh snapshot still carries "fourth".
    store.TakeSnapshot().Write();
    EXPECT_TRUE(FileText().contains("Value=fourth\n"));
    EXPECT_TRUE(store.TakeSnapshot().Empty());
}

TEST_F(IniStoreTest, OpeningTheFileClearsLeftoversOfKilledSaves)
{
    WriteFile("[Main]\nValue=kept\n");
    // The leftover sits beside the store's file, named after it with a temporary suffix.
    const QString leftover = FileName() + QStringLiteral(".tmp-5e1f");
    TestWriteFile(leftover, "[Main]\nValue=half");
    QloIniStore store(QString(), FileName());
    // The half-written leftover plays no part in reading and is deleted when the store opens the
    // file.
    EXPECT_EQ(store.ReadString(QStringLiteral("Main"), QStringLiteral("Value"), QString()), QStringLiteral("kept"));
    EXPECT_FALSE(QFile::exists(leftover));
}

// Every value of the store's file by "section|name", names in lower case.
QMap<QString, QString> ReadAllValues(const QString &FileName)
{
    QMap<QString, QString> values;
    QloIniStore root(QString(), FileName);
    // Sections are walked breadth first from the root, and each child is queued with its full
    // path. For example, the root lists Main, a store on "Main" lists Saved and queues
    // "Main/Saved", and that section's Key becomes "main/saved|key".
    QStringList sections = {QString()};
    // The list grows while it is walked, so an index compared with the current size is used
    // instead of iterators.
    for (qsizetype i = 0; i < sections.size(); ++i) {
        for (const QString &name : root.ReadSection(sections[i]))
            values.insert((sections[i] + QLatin1Char('|') + name).toLower(), root.ReadString(sections[i], name, {}));
        for (const QString &child : QloIniStore(sections[i], FileName).ReadSections())
            sections << (sections[i].isEmpty() ? child : sections[i] + QLatin1Char('/') + child);
    }
    return values;
}

// Damaged files that the fuzzer found: what the reader makes of them must
// survive the program's next save unchanged.
TEST_F(IniStoreTest, DamagedFilesKeepTheirValuesThroughASave)
{
    // QLO_TEST_DATA is a string macro naming the test data folder, and each .ini file in it is
    // checked on its own.
    const QDir data(QStringLiteral(QLO_TEST_DATA "/ini"));
    const QStringList files = data.entryList({QStringLiteral("*.ini")}, QDir::Files);
    // Without this check, an empty folder would let the loop pass without testing anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile::remove(FileName());
        ASSERT_TRUE(QFile::copy(data.filePath(file), FileName()));
        // Owner read and write are set, whatever permissions came with the copy, so the store can
        // replace it.
        QFile::setPermissions(FileName(), QFile::ReadOwner | QFile::WriteOwner);
        QMap<QString, QString> before = ReadAllValues(FileName());
        {
            // The store's prefix is Main, so its section Saved lands at Main/Saved.
            QloIniStore store(QStringLiteral("Main"), FileName());
            store.WriteString(QStringLiteral("Saved"), QStringLiteral("Key"), QStringLiteral("value"));
            store.UpdateFile();
        }
        before.insert(QStringLiteral("main/saved|key"), QStringLiteral("value"));
        // Every value read before must still be there after the save, with only the new one added.
        EXPECT_EQ(ReadAllValues(FileName()), before);
    }
}

TEST(IniStore, DefaultFileLivesInTheConfigFolder)
{
    // The default file sits in a fixed vendor folder beneath the folder named by XDG_CONFIG_HOME.
    const QString expected = QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME")) +
                             QStringLiteral("/Tovra-Muranelo Software/Quillo.ini");
    EXPECT_EQ(QloIniStore::DefaultFileName(), expected);
    {
        // A store given only a prefix uses the default file.
        QloIniStore store(QStringLiteral("Main"));
        EXPECT_EQ(store.FileName(), expected);
        store.WriteString(QString(), QStringLiteral("AppID"), QStringLiteral("x"));
    }
    // Closing the store after a change creates the default file.
    EXPECT_TRUE(QFile::exists(expected));
}

} // namespace

/*
 * Tests the list of journals, TJrnDb, and its XML file, TJrnDbFile. The cases cover a full round
 * trip, the writer's exact layout, clamping and defaults on read, and how much a damaged entry or
 * document loses. Saving is checked for replacing the file by rename, keeping it on failure,
 * writing a prepared snapshot on a worker thread and staying whole under concurrent saves. Further
 * cases cover window notices, edits that keep run-time state, duplicate journal paths, file sizes
 * read only when asked for, and enciphered password digests that depend on the application id set
 * in the fixture. A last case holds the plain reader to the XML parser's result.
 */
#include "EngineTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_Db.h"
#include "Jrn_DbFile.h"
#include "Jrn_Exceptions.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoLocalization.h"
#include "ZoXml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Turns UTF-8 literals into QString, so the Cyrillic and other non-ASCII texts in these tests keep
// their characters.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Guid1 and Guid2 appear again as ID literals in the XML texts below, so entries read from them
// can be compared with these strings.
const QString Guid1 = S("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
const QString Guid2 = S("{11111111-2222-4333-8444-555555555555}");

// Builds a minimal entry whose path and sign-in user come from User; for example "bob" gives
// /journals/bob.qlo. Every other field keeps TLjdbEntryInfo's defaults, which
// WritesTheDocumentLayout shows as written attributes.
TLjdbEntryInfo MakeInfo(const QString &User, const QString &Id)
{
    TLjdbEntryInfo info;
    info.ID = Id;
    info.User = User;
    info.AuthUser = User;
    info.Path = S("/journals/") + User + S(".qlo");
    info.Server = S("www.livejournal.com");
    return info;
}

// Reads an in-memory list with TJrnDbFile::Read, which may throw. BadEntry receives the text about
// entries that were left out.
TLjdbEntryInfoArray ReadList(const QByteArray &Xml, QString &BadEntry)
{
    QBuffer buffer;
    buffer.setData(Xml);
    buffer.open(QIODevice::ReadOnly);
    TLjdbEntryInfoArray infos;
    TJrnDbFile::Read(buffer, infos, BadEntry);
    return infos;
}

// Returns the file's inode number, or 0 if stat fails. It changes when a new file is renamed over
// the old one, unlike a rewrite in place.
ino_t Inode(const QString &Name)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(Name).constData(), &st) == 0 ? st.st_ino : 0;
}

class JournalList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A fixed application id for every test. The enciphered digests depend on it, and
        // ADigestThatCantBeDecipheredIsKeptAsStored changes it on purpose.
        JrnSetAppId(S("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}"));
        ZoLocStr(S("BADDBSAVE")); // the localizer is made before any thread
    }
    QString ListPath() const { return m_dir.filePath(S("qlo_database.xml")); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(JournalList, WritesAndReadsBack)
{
    TLjdbEntryInfo community = MakeInfo(S("club"), Guid1);
    community.Community = true;
    community.AuthUser = S("alice");
    community.PasswordDigest = JrnMd5String(S("secret"), false);
    community.Description = S("Клуб & <друзей>");
    // A control character from the server must not make the list unreadable.
    community.Description_LJ = S("title\x01 with 'quotes'");
    community.CommentsMode = 1;
    community.SyncType = jstHours;
    community.SyncEvery = 5;
    community.Compress = false;
    community.Port = 8080;
    // A last sync time with 250 milliseconds, to check that the written date keeps sub-second
    // precision.
    community.LastSync = ZoEncodeDate(2024, 5, 1) + ZoEncodeTime(12, 30, 15, 250);
    TLjdbEntryInfo plain = MakeInfo(S("bob"), Guid2);

    {
        TJrnDb db;
        db.AddEntry(community);
        db.AddEntry(plain);
        db.SaveToFile(ListPath(), true);
        EXPECT_FALSE(db.Modified());
    }
    const QByteArray bytes = TestReadFile(ListPath());
    EXPECT_EQ(bytes.count("Passwd="), 1) << "only the entry with a digest has one";
    EXPECT_TRUE(TestSaveTemps(ListPath()).isEmpty());

    TJrnDb db;
    db.LoadFromFile(ListPath());
    EXPECT_FALSE(db.Modified());
    TLjdbEntryInfoArray infos;
    db.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 2u);
    const TLjdbEntryInfo &a = infos[0];
    // RuntimeIds are assigned on load in list order, starting at 1.
    EXPECT_EQ(a.RuntimeId, 1);
    EXPECT_EQ(a.ID, Guid1);
    EXPECT_EQ(a.User, S("club"));
    EXPECT_EQ(a.AuthUser, S("alice"));
    EXPECT_TRUE(a.Community);
    // SignInDigest deciphers the stored digest under the current application id and gives back the
    // original MD5 text.
    EXPECT_EQ(a.SignInDigest(), community.PasswordDigest);
    EXPECT_EQ(a.Description, community.Description);
    // The control character is dropped on the way through the file and the rest of the text is
    // kept.
    EXPECT_EQ(a.Description_LJ, S("title with 'quotes'"));
    EXPECT_EQ(a.CommentsMode, 1);
    EXPECT_EQ(a.SyncType, jstHours);
    EXPECT_EQ(a.SyncEvery, 5);
    EXPECT_FALSE(a.Compress);
    EXPECT_EQ(a.Port, 8080);
    EXPECT_EQ(a.Path, community.Path);
    EXPECT_EQ(a.Server, community.Server);
    // The tolerance is one millisecond expressed in days, the unit in which ZoEncodeDate and
    // ZoEncodeTime add up.
    EXPECT_NEAR(a.LastSync, community.LastSync, 1.0 / ZoMSecsPerDay);
    const TLjdbEntryInfo &b = infos[1];
    EXPECT_EQ(b.RuntimeId, 2);
    EXPECT_EQ(b.ID, Guid2);
    // The plain entry keeps the defaults: no password, a LastSync of 0 and compression on.
    EXPECT_FALSE(b.HasPassword());
    EXPECT_EQ(b.LastSync, 0);
    EXPECT_TRUE(b.Compress);
}

TEST_F(JournalList, WritesTheDocumentLayout)
{
    TLjdbEntryInfoArray infos{MakeInfo(S("bob"), Guid2)};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TJrnDbFile::Write(infos, buffer);
    // The layout is CR LF line ends, one tab per level and single-quoted attributes in a fixed
    // order. MakeInfo's defaults show as CommentsMode 2, SyncEvery 3, Compress 1 and Port 80, and
    // there is no Passwd attribute when no digest is set.
    const QByteArray expected = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
                                "<JrnDB>\r\n"
                                "\t<Entries>\r\n"
                                "\t\t<Entry ID='{11111111-2222-4333-8444-555555555555}' User='bob' AuthUser='bob' "
                                "CommentsMode='2' Community='0' SyncType='0' SyncEvery='3' LastSync='0' "
                                "Compress='1'>\r\n"
                                "\t\t\t<Path>/journals/bob.qlo</Path>\r\n"
                                "\t\t\t<Description></Description>\r\n"
                                "\t\t\t<Description_LJ></Description_LJ>\r\n"
                                "\t\t\t<Server>www.livejournal.com</Server>\r\n"
                                "\t\t\t<Port>80</Port>\r\n"
                                "\t\t</Entry>\r\n"
                                "\t</Entries>\r\n"
                                "</JrnDB>\r\n";
    EXPECT_EQ(buffer.data(), expected);

    // The empty list keeps its "Entries" element and reads back empty.
    QBuffer empty;
    empty.open(QIODevice::WriteOnly);
    TJrnDbFile::Write({}, empty);
    // An empty list still writes its Entries element. Reading it back gives no entries and reports
    // nothing bad.
    EXPECT_TRUE(empty.data().contains("<Entries>"));
    QString bad;
    EXPECT_TRUE(ReadList(empty.data(), bad).empty());
    EXPECT_TRUE(bad.isEmpty());
}

TEST_F(JournalList, ClampsAndDefaultsValues)
{
    // An Entry outside Entries and an unknown element inside it are skipped silently. Blanks, tabs
    // and line feeds around ID, User and Path are trimmed. SyncType 7 reads as jstMinutes and -1
    // as jstNone, and SyncEvery 0 rises to 1. Compress 5 counts as on, a non-numeric port gives
    // 80, and 0 and 70000 clamp to 1 and 65535. The same ID three times, once in lower case, is
    // not rejected here.
    const QByteArray xml = "<JrnDB><Other><Entry ID='x'/></Other><Entries><Skip/>"
                           "<Entry ID=' {0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}\t' User='\n ann ' SyncType='7' "
                           "SyncEvery='0' Compress='5'><Port>abc</Port><Path>\t/j/ann.qlo \r\n</Path></Entry>"
                           "<Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' SyncType='-1'><Port>0</Port></Entry>"
                           "<Entry ID='{0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9}' Compress='0'><Port>70000</Port></Entry>"
                           "</Entries></JrnDB>";
    QString bad;
    const TLjdbEntryInfoArray infos = ReadList(xml, bad);
    EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].ID, Guid1);
    EXPECT_EQ(infos[0].User, S("ann"));
    EXPECT_EQ(infos[0].Path, S("/j/ann.qlo"));
    EXPECT_EQ(infos[0].SyncType, jstMinutes);
    EXPECT_EQ(infos[0].SyncEvery, 1);
    EXPECT_TRUE(infos[0].Compress);
    EXPECT_EQ(infos[0].Port, 80);
    EXPECT_EQ(infos[0].CommentsMode, 2);
    EXPECT_EQ(infos[0].AuthUser, QString());
    EXPECT_EQ(infos[1].SyncType, jstNone);
    EXPECT_EQ(infos[1].SyncEvery, 3);
    EXPECT_EQ(infos[1].Port, 1);
    EXPECT_FALSE(infos[2].Compress);
    EXPECT_EQ(infos[2].Port, 65535);
}

TEST_F(JournalList, AnUnreadableEntryLosesOnlyItself)
{
    // The entry with ID 'x' fails the ID check, and the entry with an unknown child element is
    // left out too. The entries around both still load.
    const QByteArray xml = "<JrnDB><Entries>"
                           "<Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='first'/>"
                           "<Entry ID='x' User='badid'/>"
                           "<Entry ID='{11111111-2222-4333-8444-555555555555}' User='badchild'><Colour/></Entry>"
                           "<Entry ID='{11111111-2222-4333-8444-555555555555}' User='last'/>"
                           "</Entries></JrnDB>";
    QString bad;
    const TLjdbEntryInfoArray infos = ReadList(xml, bad);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].User, S("first"));
    EXPECT_EQ(infos[1].User, S("last"));
    EXPECT_TRUE(bad.contains(S("'x'"))) << bad.toStdString();

    // Through the list: the good entries are in, the load reports the fault,
    // and the next save first keeps the damaged file aside.
    TestWriteFile(ListPath(), xml);
    TJrnDb db;
    // The load throws to report the fault, yet keeps the two good entries.
    EXPECT_THROW(db.LoadFromFile(ListPath()), EZoXmlException);
    EXPECT_EQ(db.Count(), 2);
    db.SaveToFile(ListPath(), true);
    EXPECT_EQ(TestReadFile(ListPath() + S(".bad")), xml);
    TJrnDb again;
    // The file written by that save reloads with both entries and without an error.
    again.LoadFromFile(ListPath());
    EXPECT_EQ(again.Count(), 2);
}

TEST_F(JournalList, BrokenDocumentsKeepTheEntriesBeforeTheFault)
{
    QString bad;
    try {
        // A root other than JrnDB gives the message of resource 7001, filled with the expected and
        // the found root names.
        ReadList("<Other/>", bad);
        ADD_FAILURE() << "no exception";
    } catch (const EZoXmlException &E) {
        EXPECT_TRUE(ZoExceptionMessage(E).contains(EZoException::ResFmtText(7001, {S("JrnDB"), S("Other")})));
    }

    // The second entry is cut off inside an attribute value.
    TestWriteFile(ListPath(), "<JrnDB><Entries><Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='kept'/>"
                              "<Entry ID='{11111111-2222-4333-8444-555555555555}' User='cut");
    TJrnDb db;
    EXPECT_THROW(db.LoadFromFile(ListPath()), EZoXmlException);
    TLjdbEntryInfoArray infos;
    db.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].User, S("kept"));
    // Keeping part of a damaged file does not mark the list as modified.
    EXPECT_FALSE(db.Modified());
}

// A damaged list the fuzzer found: a sync date before 1899 moved by a day on
// every save (a day count below zero with the time added, not taken away).
TEST_F(JournalList, DatesBefore1900SurviveSaves)
{
    // The file also ends in garbage: the entries before it are kept.
    QFile file(QStringLiteral(QLO_TEST_DATA "/fuzz/journal_list_old_date.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TLjdbEntryInfoArray read;
    QString bad;
    EXPECT_THROW(TJrnDbFile::Read(file, read, bad), EZoXmlException);
    ASSERT_EQ(read.size(), 2u);
    // ZoEncodeDateTime takes year, month, day, hour, minute, second and millisecond. Year 1012
    // lies before 1899, so the day count is negative.
    EXPECT_EQ(read[0].LastSync, ZoEncodeDateTime({1012, 5, 1, 12, 30, 15, 250}));
    QBuffer first;
    first.open(QIODevice::WriteOnly);
    // Write, read, write: the second write must equal the first byte for byte, so the date cannot
    // move between saves.
    TJrnDbFile::Write(read, first);
    const TLjdbEntryInfoArray again = ReadList(first.data(), bad);
    ASSERT_EQ(again.size(), read.size());
    EXPECT_EQ(again[0].LastSync, read[0].LastSync);
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    TJrnDbFile::Write(again, second);
    EXPECT_EQ(second.data(), first.data());
}

TEST_F(JournalList, ReplacesTheFileAtomicallyAndKeepsItOnFailure)
{
    TJrnDb db;
    TLjdbEntryInfo info = MakeInfo(S("ann"), Guid1);
    db.AddEntry(info);
    db.SaveToFile(ListPath(), true);
    const QByteArray old = TestReadFile(ListPath());
    const ino_t oldInode = Inode(ListPath());

    info = MakeInfo(S("bob"), Guid2);
    db.AddEntry(info);
    db.SaveToFile(ListPath(), true);
    // A save writes a new file and renames it over the old one, so the old inode is gone.
    EXPECT_NE(Inode(ListPath()), oldInode) << "a new file is renamed over the old one";
    EXPECT_TRUE(TestReadFile(ListPath()).contains("bob"));

    // The temporary file can't be made: the list on disk and Modified stay.
    TestWriteFile(ListPath(), old);
    info = MakeInfo(S("cyd"), S("{22222222-2222-4333-8444-555555555555}"));
    db.AddEntry(info);
    const TTestSaveFault fault(TestTempBecomesFolder);
    try {
        db.SaveToFile(ListPath(), true);
        ADD_FAILURE() << "no exception";
    } catch (const EJrnFileException &E) {
        // The message starts with the BADDBSAVE text followed by two carriage returns.
        EXPECT_TRUE(ZoExceptionMessage(E).startsWith(ZoLocStr(S("BADDBSAVE")) + S("\r\r")));
    }
    EXPECT_EQ(TestReadFile(ListPath()), old);
    EXPECT_TRUE(db.Modified());
}

// A save prepared on the window thread writes the records of its moment on
// a worker, whatever the window thread changes meanwhile.
TEST_F(JournalList, APreparedSaveWritesTheRecordsItTook)
{
    TJrnDb db;
    TLjdbEntryInfo info = MakeInfo(S("ann"), Guid1);
    db.AddEntry(info);
    // PrepareSave takes the records and clears Modified at once, on the calling thread. save.Write
    // does the file work later, here on another thread.
    TJrnDbListSave save = db.PrepareSave(ListPath(), true);
    EXPECT_FALSE(db.Modified());
    std::thread writer([&save] { save.Write(); });
    info = MakeInfo(S("bob"), Guid2);
    // An entry added while the writer may be running goes into the list but not into the prepared
    // save.
    db.AddEntry(info);
    writer.join();
    const QByteArray text = TestReadFile(ListPath());
    EXPECT_TRUE(text.contains("ann"));
    EXPECT_FALSE(text.contains("bob"));
    EXPECT_TRUE(db.Modified()) << "the later change is still to be saved";
}

TEST_F(JournalList, PostsChangesToRegisteredWindows)
{
    TJrnDb db;
    TNotifyRecorder window(&db);
    // Registering the same handle again must not double any notice in the expected sequence.
    db.RegisterWindow(window.Handle); // a second registration is ignored
    db.RegisterWindow(0);
    TNotifyRecorder unregistered;

    std::vector<qint32> ids;
    for (const char *user : {"a", "b", "c"}) {
        TLjdbEntryInfo info = MakeInfo(S(user), ZoCreateGuidString());
        db.AddEntry(info);
        ids.push_back(info.RuntimeId);
    }
    // Runtime ids are handed out in order, starting at 1.
    EXPECT_EQ(ids, (std::vector<qint32>{1, 2, 3}));
    db.RemoveEntry(2, false);
    TLjdbEntryInfo info = MakeInfo(S("d"), ZoCreateGuidString());
    db.AddEntry(info);
    EXPECT_EQ(info.RuntimeId, 4) << "ids of removed entries are not reused";
    // Removing an id the list doesn't hold still posts a removal notice for it.
    db.RemoveEntry(99, false);
    ASSERT_TRUE(db.GetEntryInfo(3, info));
    info.Description = S("edited");
    db.UpdateEntry(info);

    // Notices are posted events, so they reach the recorders only once the queue is run here.
    DeliverPostedEvents();
    using N = TNotifyRecorder::TNotice;
    const std::vector<N> expected{{JRNDB_ENTRY_ADDED, 1},    {JRNDB_ENTRY_ADDED, 2},   {JRNDB_ENTRY_ADDED, 3},
                                  {JRNDB_ENTRY_CHANGED, 2},  {JRNDB_ENTRY_REMOVED, 2}, {JRNDB_ENTRY_ADDED, 4},
                                  {JRNDB_ENTRY_REMOVED, 99}, {JRNDB_ENTRY_CHANGED, 3}};
    EXPECT_EQ(window.Notices(), expected) << "the removed entry's unload posts code 2 before code 3";
    EXPECT_TRUE(unregistered.Notices().empty());

    db.UnregisterWindow(window.Handle);
    db.RemoveEntry(1, false);
    DeliverPostedEvents();
    // After the window unregisters, removing entry 1 adds nothing to its notices.
    EXPECT_EQ(window.Notices().size(), expected.size());
}

TEST_F(JournalList, AnEditKeepsTheRunTimeState)
{
    TJrnDb db;
    TLjdbEntryInfo info = MakeInfo(S("ann"), Guid1);
    db.AddEntry(info);
    TLjdbEntry *entry = nullptr;
    ASSERT_TRUE(db.FindEntryById(Guid1, entry));
    const TLjdbEntryInfo edited = entry->Info(); // the dialog's copy, taken before the run started
    entry->ChangeInfo([](TLjdbEntryInfo &I) {
        I.SyncState = jssRunning;
        I.LastSync = 45000;
        I.StatusText = S("downloading");
    });
    TLjdbEntryInfo copy = edited;
    copy.Description = S("new");
    copy.SyncType = jstDays;
    // UpdateEntry applies the dialog's settings but keeps SyncState, LastSync and StatusText from
    // the live record, so the copy taken earlier doesn't undo the run's progress.
    db.UpdateEntry(copy);
    const TLjdbEntryInfo now = entry->Info();
    EXPECT_EQ(now.Description, S("new"));
    EXPECT_EQ(now.SyncType, jstDays);
    EXPECT_EQ(now.SyncState, jssRunning);
    EXPECT_EQ(now.LastSync, 45000);
    EXPECT_EQ(now.StatusText, S("downloading"));
    EXPECT_TRUE(db.Modified());
}

TEST_F(JournalList, WorkersChangeTheRecordWhileTheWindowCopiesIt)
{
    TJrnDb db;
    TLjdbEntryInfo info = MakeInfo(S("ann"), Guid1);
    db.AddEntry(info);
    TLjdbEntry *entry = nullptr;
    ASSERT_TRUE(db.FindEntry(info.RuntimeId, entry));
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread worker([&] {
        for (int i = 1; !stop.load(); ++i) {
            entry->ChangeInfo([&](TLjdbEntryInfo &I) { I.StatusText = QString::number(i); });
            ++changes;
        }
    });
    // Waits for the first change, so that the copies below overlap with the worker's writes and
    // the last one sees a number.
    while (changes.load() == 0)
        std::this_thread::yield();
    TLjdbEntryInfoArray infos;
    // 2000 copies of the whole list are taken while the worker keeps replacing StatusText. Each
    // copy must read the string whole.
    for (int i = 0; i < 2000; ++i)
        db.GetEntryInfos(infos);
    stop.store(true);
    worker.join();
    EXPECT_FALSE(infos[0].StatusText.isEmpty());
}

// Two instances sharing a home save the same list at the same moment: every
// save lands whole, and a reader never sees an empty, cut or mixed file.
TEST_F(JournalList, ConcurrentSavesOfOneListNeverMix)
{
    // The lists hold 1 and 40 entries, so any file the reader sees must hold exactly one of those
    // counts.
    TJrnDb small, large;
    TLjdbEntryInfo info = MakeInfo(S("ann"), Guid1);
    small.AddEntry(info);
    for (int i = 0; i < 40; ++i) {
        // i is padded to eight digits, so 7 gives {00000007-2222-4333-8444-555555555555}.
        info = MakeInfo(S("user%1").arg(i), S("{%1-2222-4333-8444-555555555555}").arg(i, 8, 10, QLatin1Char('0')));
        large.AddEntry(info);
    }
    // The first save ensures the reader finds a file from its first pass.
    small.SaveToFile(ListPath(), false);

    constexpr int Saves = 150;
    std::atomic<bool> done{false};
    std::atomic<int> failedSaves{0};
    auto saver = [&](TJrnDb &Db) {
        for (int i = 0; i < Saves; ++i) {
            try {
                Db.SaveToFile(ListPath(), false);
            } catch (const std::exception &) {
                ++failedSaves;
            }
        }
    };
    int reads = 0;
    std::vector<QString> faults;
    std::thread reader([&] {
        while (!done.load()) {
            QString bad;
            try {
                const size_t n = ReadList(TestReadFile(ListPath()), bad).size();
                // Any count other than 1 or 40 is a file from neither saver: cut short, empty or
                // mixed.
                if (n != 1 && n != 40)
                    faults.push_back(S("%1 entries").arg(n));
            } catch (const std::exception &E) {
                faults.push_back(ZoExceptionMessage(E));
            }
            ++reads;
        }
    });
    std::thread first(saver, std::ref(small));
    std::thread second(saver, std::ref(large));
    first.join();
    second.join();
    done.store(true);
    reader.join();

    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << reads << " reads, first: " << faults.front().toStdString();
    // Both savers finished without leaving a temporary file beside the list.
    EXPECT_TRUE(TestSaveTemps(ListPath()).isEmpty());
}

TEST_F(JournalList, TwoEntriesMayNotShareAJournalFile)
{
    TJrnDb db;
    TLjdbEntryInfo first = MakeInfo(S("ann"), Guid1);
    db.AddEntry(first);
    TLjdbEntryInfo second = MakeInfo(S("bob"), Guid2);
    // The path becomes /journals/ann.qlo/../ann.qlo, which resolves to /journals/ann.qlo, the
    // first entry's file.
    second.Path = first.Path + S("/../") + QFileInfo(first.Path).fileName(); // the same file, spelt otherwise
    const QString message = TestErrorMessage<EJrnException>([&] { db.AddEntry(second); });
    // The message names the new entry's path as it was given, and the entry is not added.
    EXPECT_EQ(message, ZoLocStrFmt(S("DUPPATH"), {second.Path}));
    EXPECT_EQ(db.Count(), 1);
    // A relative path is the file it names from the working folder.
    TLjdbEntryInfo relative = MakeInfo(S("cid"), Guid2);
    relative.Path = S("cid.qlo");
    db.AddEntry(relative);
    TLjdbEntryInfo absolute = MakeInfo(S("dan"), Guid2);
    absolute.Path = QDir::currentPath() + S("/./cid.qlo");
    // currentPath + "/./cid.qlo" resolves to the same file as the relative "cid.qlo".
    EXPECT_EQ(TestErrorMessage<EJrnException>([&] { db.AddEntry(absolute); }), ZoLocStrFmt(S("DUPPATH"), {absolute.Path}));
    db.RemoveEntry(relative.RuntimeId, false);
    EXPECT_EQ(db.Count(), 1);

    // A list file that names one file twice (however spelt) keeps the first
    // entry and reports the second; the entries after it still load, and the
    // damaged file is kept aside at the next save.
    const QByteArray xml = "<JrnDB><Entries>"
                           "<Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='ann'><Path>/j/a.qlo</Path></Entry>"
                           "<Entry ID='{11111111-2222-4333-8444-555555555555}' User='bob'><Path>/j/a.qlo</Path></Entry>"
                           "<Entry ID='{22222222-2222-4333-8444-555555555555}' User='cid'><Path>/j/x/../a.qlo</Path></Entry>"
                           "<Entry ID='{33333333-2222-4333-8444-555555555555}' User='dan'><Path>/j/d.qlo</Path></Entry>"
                           "</Entries></JrnDB>";
    TestWriteFile(ListPath(), xml);
    TJrnDb loaded;
    EXPECT_EQ(TestErrorMessage<EZoXmlException>([&] { loaded.LoadFromFile(ListPath()); }),
              ZoLocStrFmt(S("DUPPATH"), {S("/j/a.qlo")}));
    TLjdbEntryInfoArray infos;
    loaded.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].User, S("ann"));
    EXPECT_EQ(infos[1].User, S("dan"));
    loaded.SaveToFile(ListPath(), true);
    EXPECT_EQ(TestReadFile(ListPath() + S(".bad")), xml);
}

// The sizes of a list's files are left unread when it loads (the column
// showing them is hidden by default) and read when asked for; a journal
// added by hand has its size at once.
TEST_F(JournalList, FileSizesOfALoadedListAreReadWhenAsked)
{
    const QString present = m_dir.filePath(S("a.qlo"));
    TestWriteFile(present, QByteArray("12345"));
    const QString missing = m_dir.filePath(S("none.qlo"));
    // ann's path names a 5-byte file, bob's a file that doesn't exist, and cid's entry has no Path
    // element.
    TestWriteFile(ListPath(), QStringLiteral("<JrnDB><Entries>"
                                             "<Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='ann'><Path>%1</Path></Entry>"
                                             "<Entry ID='{11111111-2222-4333-8444-555555555555}' User='bob'><Path>%2</Path></Entry>"
                                             "<Entry ID='{22222222-2222-4333-8444-555555555555}' User='cid'></Entry>"
                                             "</Entries></JrnDB>")
                                  .arg(present, missing)
                                  .toUtf8());
    TJrnDb db;
    db.LoadFromFile(ListPath());
    TLjdbEntryInfoArray infos;
    db.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].ID, Guid1) << "the file's ID, not a fresh one";
    // FileSizeUnread stays until the size is asked for. FileSizeNow reads the current size, giving
    // 5 here and -1 for a missing file or an empty path.
    EXPECT_EQ(infos[0].FileSize, TLjdbEntryInfo::FileSizeUnread);
    EXPECT_EQ(infos[0].FileSizeNow(), 5);
    EXPECT_EQ(infos[1].FileSizeNow(), -1);
    EXPECT_EQ(infos[2].FileSizeNow(), -1) << "no path";
    // The size is stored in this copy of the record.
    infos[0].ReadFileSizeIfUnread();
    EXPECT_EQ(infos[0].FileSize, 5);

    TLjdbEntryInfo added = MakeInfo(S("dan"), Guid2);
    added.Path = m_dir.filePath(S("d.qlo"));
    TestWriteFile(added.Path, QByteArray("123"));
    db.AddEntry(added);
    ASSERT_TRUE(db.GetEntryInfo(added.RuntimeId, added));
    // AddEntry reads the size at once: the 3 bytes just written.
    EXPECT_EQ(added.FileSize, 3);
}

// A digest written under another installation id (a settings file that
// could not be read, a list copied from elsewhere) is kept as it was stored;
// and nothing is enciphered under a missing id.
TEST_F(JournalList, ADigestThatCantBeDecipheredIsKeptAsStored)
{
    const QString otherId = S("{00000000-1111-4222-8333-444444444444}");
    const QByteArray digest = JrnMd5String(S("secret"), false);
    // The digest is enciphered under another application id than the one set in the fixture.
    const QString foreign = JrnEncipherDigest(digest, JrnEntryKey, otherId);
    TestWriteFile(ListPath(), "<JrnDB><Entries><Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='ann' "
                              "Passwd='" + foreign.toLatin1() + "'><Path>/j/a.qlo</Path></Entry></Entries></JrnDB>");
    {
        TJrnDb db;
        db.LoadFromFile(ListPath());
        TLjdbEntryInfoArray infos;
        db.GetEntryInfos(infos);
        ASSERT_EQ(infos.size(), 1u);
        // Under the fixture's id it can't be deciphered, so SignInDigest is empty. The stored text
        // is still kept as it was.
        EXPECT_TRUE(infos[0].SignInDigest().isEmpty());
        db.UpdateEntry(infos[0]); // an edit of other settings keeps it too
        db.SaveToFile(ListPath(), true);
    }
    EXPECT_TRUE(TestReadFile(ListPath()).contains("Passwd='" + foreign.toLatin1() + "'"));
    // Switching to the id it was written under makes the same stored text decipher to the digest.
    JrnSetAppId(otherId);
    TJrnDb back;
    back.LoadFromFile(ListPath());
    TLjdbEntryInfoArray infos;
    back.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].SignInDigest(), digest);

    // An unchanged password is written back as stored, with no key; a new
    // one can't be enciphered under a missing id, and the list stays.
    JrnSetAppId(QString());
    back.SaveToFile(ListPath(), true);
    EXPECT_TRUE(TestReadFile(ListPath()).contains("Passwd='" + foreign.toLatin1() + "'"));
    const QByteArray before = TestReadFile(ListPath());
    // Clearing StoredPasswordDigest makes the new PasswordDigest the one to encipher at the next
    // save. With no id set, that save throws and the file keeps its earlier bytes.
    infos[0].StoredPasswordDigest.clear();
    infos[0].PasswordDigest = JrnMd5String(S("changed"), false);
    back.UpdateEntry(infos[0]);
    EXPECT_THROW(back.SaveToFile(ListPath(), true), EJrnFileException);
    EXPECT_EQ(TestReadFile(ListPath()), before);
}

// A start reads the list without deciphering a password; saves write each
// stored digest back as it was until its password changes.
TEST_F(JournalList, StoredDigestsSurviveSavesAndAChangedPasswordIsStored)
{
    const QByteArray oldDigest = JrnMd5String(S("old"), false);
    const QByteArray newDigest = JrnMd5String(S("new"), false);
    {
        TJrnDb db;
        for (const auto &[user, guid] : {std::pair{S("ann"), Guid1}, std::pair{S("bob"), Guid2}}) {
            TLjdbEntryInfo info = MakeInfo(user, guid);
            info.PasswordDigest = oldDigest;
            db.AddEntry(info);
        }
        db.SaveToFile(ListPath(), true);
    }
    const QByteArray first = TestReadFile(ListPath());
    // Enciphering the old digest with no id given must match the text the save wrote for both
    // entries under the fixture's id.
    const QString stored = JrnEncipherDigest(oldDigest, JrnEntryKey);
    EXPECT_EQ(first.count("Passwd='" + stored.toLatin1() + "'"), 2);

    TJrnDb db;
    db.LoadFromFile(ListPath());
    TLjdbEntryInfoArray infos;
    db.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_TRUE(infos[0].PasswordDigest.isEmpty()) << "deciphered only when a sign-in needs it";
    EXPECT_EQ(infos[0].StoredPasswordDigest, stored);
    EXPECT_EQ(infos[0].SignInDigest(), oldDigest);
    infos[1].Description = S("other settings only");
    // Editing other settings of bob leaves his stored digest as it was read.
    db.UpdateEntry(infos[1]);
    db.SaveToFile(ListPath(), true);
    EXPECT_EQ(TestReadFile(ListPath()).count("Passwd='" + stored.toLatin1() + "'"), 2);

    // Only ann's password changes, so only her digest is enciphered anew. Bob's still reads back
    // as the old one.
    infos[0].StoredPasswordDigest.clear();
    infos[0].PasswordDigest = newDigest;
    db.UpdateEntry(infos[0]);
    db.SaveToFile(ListPath(), true);
    TJrnDb back;
    back.LoadFromFile(ListPath());
    back.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].SignInDigest(), newDigest);
    EXPECT_EQ(infos[1].SignInDigest(), oldDigest);
}

namespace {

// Entries, Bad and Error together describe the whole outcome of one read, so two readers can be
// compared.
struct TListRead
{
    TLjdbEntryInfoArray Entries;
    QString Bad;
    QString Error; // the exception's message, empty when none
};

// Always reads through the XML parser. Any exception is caught and turned into its message, so
// failures compare as text.
TListRead ReadParsed(const QByteArray &Xml)
{
    TListRead r;
    QBuffer buffer;
    buffer.setData(Xml);
    buffer.open(QIODevice::ReadOnly);
    try {
        TJrnDbFile::ReadParsed(buffer, r.Entries, r.Bad);
    } catch (const std::exception &E) {
        r.Error = ZoExceptionMessage(E);
    }
    return r;
}

// Compares the stored fields. StoredPasswordDigest is compared instead of the deciphered digest,
// and RuntimeId is left out.
void ExpectSameEntries(const TLjdbEntryInfoArray &A, const TLjdbEntryInfoArray &B)
{
    ASSERT_EQ(A.size(), B.size());
    for (std::size_t i = 0; i < A.size(); ++i) {
        const TLjdbEntryInfo &a = A[i], &b = B[i];
        EXPECT_EQ(a.ID, b.ID);
        EXPECT_EQ(a.User, b.User);
        EXPECT_EQ(a.AuthUser, b.AuthUser);
        EXPECT_EQ(a.StoredPasswordDigest, b.StoredPasswordDigest);
        EXPECT_EQ(a.Community, b.Community);
        EXPECT_EQ(a.CommentsMode, b.CommentsMode);
        EXPECT_EQ(a.SyncType, b.SyncType);
        EXPECT_EQ(a.SyncEvery, b.SyncEvery);
        EXPECT_EQ(a.Compress, b.Compress);
        EXPECT_EQ(a.LastSync, b.LastSync);
        EXPECT_EQ(a.Path, b.Path);
        EXPECT_EQ(a.FileSize, b.FileSize);
        EXPECT_EQ(a.Description, b.Description);
        EXPECT_EQ(a.Description_LJ, b.Description_LJ);
        EXPECT_EQ(a.Server, b.Server);
        EXPECT_EQ(a.Port, b.Port);
    }
}

} // namespace

// The list as the program writes it is read without the XML parser; what
// that reader takes it must read as the parser does, and everything else it
// leaves to the parser.
TEST_F(JournalList, ThePlainReaderReadsAsTheParserOrDeclines)
{
    TLjdbEntryInfo full = MakeInfo(S("club"), Guid1);
    full.Community = true;
    full.PasswordDigest = JrnMd5String(S("secret"), false);
    full.Description = S("Клуб & <друзей> 'x' \"y\"\nline two\ttab\r𝄞");
    full.Description_LJ = S("title\x01 with ]]> in it");
    full.SyncType = jstDays;
    full.LastSync = ZoEncodeDate(2024, 5, 1) + ZoEncodeTime(12, 30, 15, 250);
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    // The writer's own output, including texts with entities, quotes, line ends, a character
    // outside the 16-bit range, a control character and ]]>, must be taken by the plain reader.
    TJrnDbFile::Write({full, MakeInfo(S("bob"), Guid2)}, written);

    const QByteArray head = "<JrnDB><Entries><Entry ID='{11111111-2222-4333-8444-555555555555}' ";
    const QByteArray tail = "</Entry></Entries></JrnDB>";
    // Plain tells whether ReadPlain must take the text itself (true) or decline and leave it to
    // the parser (false).
    const struct
    {
        QByteArray Xml;
        bool Plain;
    } cases[] = {
        {written.data(), true},
        {"<JrnDB><Entries></Entries></JrnDB>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><JrnDB >\n<Entries\t></Entries ></JrnDB>\r\n", true},
        {head + "User=\" &#x41;&#66;&amp;&apos;x&quot;>\" Compress='0'><Port> 8080 </Port><Path>a</Path><Path>b</Path>" +
             tail,
         true},
        {head + "User='a' ><Description>&#13;&#x10000;\xC3\xA9\xE2\x82\xAC</Description>" + tail, true},
        {"<JrnDB><Entries><Entry ID='bad' User='x'></Entry></Entries></JrnDB>", true}, // left out, reported
        {head + "Passwd='p' SyncType='1' User='a' Community='1'>" + tail, true}, // another order
        // A byte-order mark inside: kept in a text, and where fromUtf8 keeps it.
        {head + "User='\xEF\xBB\xBF" "a' AuthUser=' \xEF\xBB\xBF b'><Server>\xEF\xBB\xBF.x</Server>" + tail, true},
        {"<JrnDB><Entries><Entry/></Entries></JrnDB>", false},
        // Left to the parser: what it changes, refuses or skips.
        {head + "User='a\tb'>" + tail, false},        // a tab in a value becomes a blank
        {head + "User='a\nb'>" + tail, false},        // so does a line end
        {head + "User='a<b'>" + tail, false},         // not well-formed
        {head + "User='a&b;'>" + tail, false},        // an unknown entity
        {head + "User='&#0;'>" + tail, false},        // not a character
        {head + "User='&#xD800;'>" + tail, false},    // a surrogate
        {head + "User='&#x110000;'>" + tail, false},  // beyond Unicode
        {head + "User='a' User='b'>" + tail, false},  // twice
        {head + "User='a'Path='b'>" + tail, false},   // no blank between
        {head + "Colour='red'>" + tail, false},       // an attribute the list does not read
        {head + "User='\xC0\xAF'>" + tail, false},    // an overlong form
        {head + "User='\xED\xA0\x80'>" + tail, false}, // a surrogate in UTF-8
        {head + "User='\xEF\xBF\xBE'>" + tail, false}, // U+FFFE
        {head + "User='\x7F'>" + tail, false},
        {head + "><Path>a\rb</Path>" + tail, false},   // CR LF becomes LF
        {head + "><Path>a]]>b</Path>" + tail, false},  // not well-formed
        {head + "><Path>a<!-- c --></Path>" + tail, false},
        {head + "><Path>a<![CDATA[b]]></Path>" + tail, false},
        {head + "><Path/>" + tail, false},
        {head + "><Colour>red</Colour>" + tail, false}, // the entry is left out, reported
        {head + "><Path>a</Server>" + tail, false},
        {head + "><Path x='1'>a</Path>" + tail, false},
        {"<JrnDB><Other/><Entries></Entries></JrnDB>", false},
        {"<JrnDB><Entries></Entries></JrnDB><!-- end -->", false},
        {"<JrnDB><Entries></Entries></JrnDB><JrnDB/>", false},
        {"<JrnDB><Entries></Entries>", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><JrnDB><Entries></Entries></JrnDB>", false},
        {" <?xml version=\"1.0\"?><JrnDB><Entries></Entries></JrnDB>", false},
        {"<Other><Entries></Entries></Other>", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Xml.toStdString());
        const TListRead parsed = ReadParsed(k.Xml);
        TListRead plain;
        // Bad starts with "earlier" to check that ReadPlain never replaces a text already there,
        // even when it leaves an entry out. The second call, with Bad cleared, shows what it
        // reports.
        plain.Bad = S("earlier");
        const bool tookIt = TJrnDbFile::ReadPlain(k.Xml, plain.Entries, plain.Bad);
        EXPECT_EQ(tookIt, k.Plain);
        if (tookIt != k.Plain)
            continue;
        // When it declines, ReadPlain adds no entries and leaves Bad alone. Read must then give
        // what the parser gives: the same error, the same bad-entry text and the same entries.
        if (!k.Plain) {
            EXPECT_TRUE(plain.Entries.empty());
            EXPECT_EQ(plain.Bad, S("earlier"));
            // Read hands it to the parser.
            TListRead read;
            QBuffer buffer;
            buffer.setData(k.Xml);
            buffer.open(QIODevice::ReadOnly);
            try {
                TJrnDbFile::Read(buffer, read.Entries, read.Bad);
            } catch (const std::exception &E) {
                read.Error = ZoExceptionMessage(E);
            }
            EXPECT_EQ(read.Error, parsed.Error);
            EXPECT_EQ(read.Bad, parsed.Bad);
            ExpectSameEntries(read.Entries, parsed.Entries);
            continue;
        }
        // Everything the plain reader takes must also parse without error, and the plain reader's
        // entries and bad-entry text must equal the parser's.
        EXPECT_TRUE(parsed.Error.isEmpty()) << parsed.Error.toStdString();
        EXPECT_EQ(plain.Bad, S("earlier"));
        plain.Bad.clear();
        plain.Entries.clear();
        TJrnDbFile::ReadPlain(k.Xml, plain.Entries, plain.Bad);
        EXPECT_EQ(plain.Bad, parsed.Bad);
        ExpectSameEntries(plain.Entries, parsed.Entries);
    }

    // Byte-order marks as the list has always read them: a text keeps one; a
    // value loses one at its very start only (QString::fromUtf8 drops it).
    const TListRead bom =
        ReadParsed(head + "User='\xEF\xBB\xBF" "a' AuthUser=' \xEF\xBB\xBF b'><Server>\xEF\xBB\xBF.x</Server>" + tail);
    ASSERT_EQ(bom.Entries.size(), 1u);
    EXPECT_EQ(bom.Entries[0].User, S("a"));
    EXPECT_EQ(bom.Entries[0].AuthUser, QChar(0xFEFF) + S(" b"));
    EXPECT_EQ(bom.Entries[0].Server, QChar(0xFEFF) + S(".x"));
}

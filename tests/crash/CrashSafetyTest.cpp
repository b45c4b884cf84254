// The three files the engine rewrites (a journal, its marks, the journal
// list) must survive a process killed at any moment of a save, a full disk
// and a read-only data folder: each is always the old or the new version,
// and a failed save says so.
//
// The process that is killed is a copy of this program running
// CrashChild.SavesUntilKilled (re-executed rather than forked, which the
// thread sanitizer does not allow in a process with threads).
#include "Jrn_AppId.h"
#include "Jrn_Db.h"
#include "Jrn_Journal.h"
#include "Jrn_UserData.h"
#include "TestPrinters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// In this program only, which starts and kills child processes around its
// loads, ThreadSanitizer loses track of the read-ahead device's lock (it
// calls the live mutex "already destroyed") and reports the two threads'
// queue accesses that the lock orders. The device's locking is checked
// without this in test_engine, whose compressed loads use it too.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:TZoReadAheadDevice\n";
}
#endif

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

QByteArray ReadFile(const QString &Name)
{
    QFile file(Name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ---------------------------------------------------------------------------
// What is saved: two versions of one kind of file, each big enough that a
// save takes some milliseconds.

class TSubject
{
public:
    virtual ~TSubject() = default;
    //! Writes version 0 or 1 to File the way the program does.
    virtual void Save(int Version, const QString &File) = 0;
    //! Marks the version changed since its last save.
    virtual void Touch(int Version) = 0;
    virtual bool Modified(int Version) const = 0;
    //! Reads File into a fresh object and writes that to Copy.
    virtual void Resave(const QString &File, const QString &Copy) = 0;
};

class TJournalSubject final : public TSubject
{
public:
    TJournalSubject()
    {
        for (int v = 0; v < 2; ++v) {
            m_journals[v] = std::make_unique<TJrnJournal>(S("crash"), false);
            TJrnJournal &j = *m_journals[v];
            j.SetDescription(S("Version %1").arg(v));
            std::mt19937 random(7); // text that compresses little, as real posts
            for (int i = 1; i <= 600 + v * 20; ++i) {
                auto post = std::make_unique<TJrnPost>(&j);
                post->Setditemid(i * 256);
                post->SetSubject(S("Post %1 of version %2").arg(i).arg(v));
                QString body = S("Body %1\r\n тест <&> ").arg(i);
                for (int k = 0; k < 60; ++k)
                    body += QString::number(random(), 36) + QLatin1Char(' ');
                post->SetEvent(body);
                j.Posts().Add(std::move(post));
            }
        }
    }
    void Save(int Version, const QString &File) override { m_journals[Version]->SaveToFile(File, true); }
    void Touch(int Version) override { m_journals[Version]->SetModified(true); }
    bool Modified(int Version) const override { return m_journals[Version]->Modified(); }
    void Resave(const QString &File, const QString &Copy) override
    {
        TJrnJournal j(S("crash"), false);
        j.LoadFromFile(File);
        j.SaveToFile(Copy, true);
    }

private:
    std::unique_ptr<TJrnJournal> m_journals[2];
};

class TMarksSubject final : public TSubject
{
public:
    TMarksSubject()
    {
        // Every other id: the range text is as long as it gets.
        for (int v = 0; v < 2; ++v)
            for (int id = 1 + v; id < 60000; id += 2) {
                m_marks[v].SetRead(id, true);
                if (id % 6 == 1)
                    m_marks[v].SetFavorite(id, true);
            }
    }
    void Save(int Version, const QString &File) override { m_marks[Version].SaveToFile(File, false); }
    void Touch(int Version) override { m_marks[Version].SetModified(true); }
    bool Modified(int Version) const override { return m_marks[Version].Modified(); }
    void Resave(const QString &File, const QString &Copy) override
    {
        TJrnUserData marks;
        marks.LoadFromFile(File);
        marks.SaveToFile(Copy, false);
    }

private:
    TJrnUserData m_marks[2];
};

class TListSubject final : public TSubject
{
public:
    TListSubject()
    {
        JrnSetAppId(S("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}"));
        for (int v = 0; v < 2; ++v)
            for (int i = 0; i < 800 + v * 20; ++i) {
                TLjdbEntryInfo info;
                info.ID = S("{%1-2222-4333-8444-555555555555}").arg(i, 8, 16, QLatin1Char('0')).toUpper();
                info.User = S("user%1").arg(i);
                info.AuthUser = info.User;
                info.Path = S("/data/journals/user%1.qlo").arg(i);
                info.Description = S("Journal %1 of version %2, ").arg(i).arg(v) + QString(200, QLatin1Char('d'));
                info.Server = S("www.livejournal.com");
                m_lists[v].AddEntry(info);
            }
    }
    void Save(int Version, const QString &File) override { m_lists[Version].SaveToFile(File, true); }
    void Touch(int Version) override { m_lists[Version].SetModified(true); }
    bool Modified(int Version) const override { return m_lists[Version].Modified(); }
    void Resave(const QString &File, const QString &Copy) override
    {
        TJrnDb list;
        list.LoadFromFile(File);
        list.SaveToFile(Copy, true);
    }

private:
    TJrnDb m_lists[2];
};

std::unique_ptr<TSubject> MakeSubject(const QString &Kind)
{
    if (Kind == S("journal"))
        return std::make_unique<TJournalSubject>();
    if (Kind == S("marks"))
        return std::make_unique<TMarksSubject>();
    if (Kind == S("list"))
        return std::make_unique<TListSubject>();
    return nullptr;
}

const char *const Kinds[] = {"journal", "marks", "list"};

// ---------------------------------------------------------------------------
// The child: saves the two versions in turn until it is killed.

constexpr char KindVar[] = "QLO_TEST_CRASH_KIND";
constexpr char FileVar[] = "QLO_TEST_CRASH_FILE";
constexpr char FirstVar[] = "QLO_TEST_CRASH_FIRST"; // the version not in the file
constexpr char ReadyLine[] = "QLO-READY";

TEST(CrashChild, SavesUntilKilled)
{
    if (!qEnvironmentVariableIsSet(KindVar))
        GTEST_SKIP() << "helper for the crash tests";
    const std::unique_ptr<TSubject> subject = MakeSubject(qEnvironmentVariable(KindVar));
    ASSERT_TRUE(subject);
    const QString file = qEnvironmentVariable(FileVar);
    // A first save of each version beside the target: it warms the process
    // up and tells the parent how long a save takes.
    const QString warmUp = file + S(".warm");
    subject->Save(0, warmUp);
    QElapsedTimer timer;
    timer.start();
    subject->Save(1, warmUp);
    const qint64 saveUs = timer.nsecsElapsed() / 1000;
    QFile::remove(warmUp);
    std::printf("%s %lld\n", ReadyLine, saveUs);
    std::fflush(stdout);
    // Bounded, in case the parent is gone.
    const QDeadlineTimer deadline(60000);
    for (int v = qEnvironmentVariableIntValue(FirstVar); !deadline.hasExpired(); v ^= 1)
        subject->Save(v, file);
}

class TSaverProcess
{
public:
    TSaverProcess(const char *Kind, const QString &File, int First)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(KindVar), QLatin1String(Kind));
        env.insert(QLatin1String(FileVar), File);
        env.insert(QLatin1String(FirstVar), QString::number(First));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {S("--gtest_filter=CrashChild.SavesUntilKilled")});
    }
    ~TSaverProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    //! Waits until the child has built its data and starts saving; the
    //! duration of one of its saves in microseconds, -1 when it didn't start.
    qint64 WaitReady()
    {
        const QDeadlineTimer deadline(60000);
        for (;;) {
            const qsizetype at = m_output.indexOf(ReadyLine);
            if (at >= 0 && m_output.indexOf('\n', at) > at)
                return m_output.mid(at + qsizetype(sizeof ReadyLine)).trimmed().toLongLong();
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return -1;
            m_output += m_process.readAllStandardOutput();
        }
    }

    //! SIGKILL, as the system does; true when the child was still saving.
    bool Kill()
    {
        const bool running = m_process.state() == QProcess::Running;
        if (running)
            ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
        return running && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

class CrashSafety : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_subject = MakeSubject(QLatin1String(GetParam()));
        ASSERT_TRUE(m_subject);
        m_file = m_dir.filePath(S("data/target.xml"));
        QDir().mkpath(QFileInfo(m_file).absolutePath());
    }

    // The bytes of each version as this process writes them.
    void WriteVersions()
    {
        for (int v = 0; v < 2; ++v) {
            const QString name = m_dir.filePath(S("version%1").arg(v));
            m_subject->Save(v, name);
            m_versions[v] = ReadFile(name);
        }
        ASSERT_NE(m_versions[0], m_versions[1]);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TSubject> m_subject;
    QString m_file;
    QByteArray m_versions[2];
};

TEST_P(CrashSafety, KilledSaveLeavesTheOldOrTheNewFile)
{
    WriteVersions();
    m_subject->Save(0, m_file);
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    constexpr int Kills = 40;
    int killedSaving = 0;
    int interrupted = 0; // killed while the temporary file existed
    int endedNew = 0;    // the file left was version 1
    qint64 saveUs = 0;
    const auto tempExists = [this] { return !TestSaveTemps(m_file).isEmpty(); };
    const auto removeTemps = [this] {
        for (const QString &temp : TestSaveTemps(m_file))
            QFile::remove(temp);
    };
    // On a loaded machine fewer kills land inside a write: go on killing (up
    // to three times as often) until a quarter of the planned ones have.
    int kills = 0;
    for (int i = 0; i < Kills || (interrupted < Kills / 4 && i < 3 * Kills); ++i, ++kills) {
        SCOPED_TRACE(testing::Message() << "kill " << i);
        // Every other kill aims at the writing of the temporary file: it
        // waits for the file to appear (a leftover one is removed first).
        const bool aimed = i % 2 == 1;
        if (aimed)
            removeTemps();
        {
            // The child starts with the version that is not in the file and
            // is killed within its first three saves.
            TSaverProcess child(GetParam(), m_file, ReadFile(m_file) == m_versions[0] ? 1 : 0);
            saveUs = child.WaitReady();
            ASSERT_GE(saveUs, 0);
            const qint64 span = std::max<qint64>(saveUs, 500);
            std::uniform_int_distribution<qint64> delay(0, aimed ? span / 4 : span * 3);
            if (aimed) {
                const QDeadlineTimer deadline(30000);
                while (!tempExists() && !deadline.hasExpired())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            killedSaving += child.Kill();
        }
        const QByteArray now = ReadFile(m_file);
        ASSERT_TRUE(now == m_versions[0] || now == m_versions[1])
            << "torn or missing: " << now.size() << " bytes, versions have " << m_versions[0].size() << " and "
            << m_versions[1].size();
        interrupted += tempExists();
        endedNew += now == m_versions[1];
    }
    EXPECT_EQ(killedSaving, kills) << "a child ended before it was killed";
    // Many kills land in the middle of writing the temporary file; that is
    // what the test is about.
    EXPECT_GE(interrupted, Kills / 4);
    std::printf("%s: %d kills, %d during a write of the temporary file, %d left version 1; a save took %lld us\n",
                GetParam(), kills, interrupted, endedNew, qint64(saveUs));

    // The file reads back as one of the versions; loading it clears the
    // temporary files the killed saves left, and the next save adds none.
    if (TestSaveTemps(m_file).isEmpty()) // the last kill came after its rename
        TestWriteFile(m_file + S(".tmp-1"), m_versions[1].left(m_versions[1].size() / 2));
    const QString copy = m_dir.filePath(S("copy"));
    m_subject->Resave(m_file, copy);
    const QByteArray reread = ReadFile(copy);
    EXPECT_TRUE(reread == m_versions[0] || reread == m_versions[1]);
    EXPECT_EQ(TestSaveTemps(m_file), QStringList());
    m_subject->Save(1, m_file);
    EXPECT_EQ(ReadFile(m_file), m_versions[1]);
    EXPECT_EQ(TestSaveTemps(m_file), QStringList());
}

// ---------------------------------------------------------------------------
// Failing saves.

// Takes away, for this thread, the root's right to ignore file permissions,
// so that a read-only folder is read-only in a root sandbox too.
class TNoPermissionOverride
{
public:
    TNoPermissionOverride()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~TNoPermissionOverride()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    TNoPermissionOverride(const TNoPermissionOverride &) = delete;
    TNoPermissionOverride &operator=(const TNoPermissionOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

bool CanCreate(const QString &Dir)
{
    QFile probe(Dir + S("/probe"));
    const bool created = probe.open(QIODevice::WriteOnly);
    if (created)
        probe.remove();
    return created;
}

TEST_P(CrashSafety, FailedSaveKeepsTheOldFileAndSaysSo)
{
    WriteVersions();
    const QString folder = QFileInfo(m_file).absolutePath();
    // Each way sets the fault up and leaves its undoing to the returned guard.
    struct TFault
    {
        const char *Name;
        bool LeavesNoTemp; // false where the fault is the temporary name itself
        std::function<std::shared_ptr<void>()> Arrange;
    };
    const TFault faults[] = {
        {"full disk", true,
         [&]() -> std::shared_ptr<void> {
             if (!QFileInfo(S("/dev/full")).isWritable())
                 return nullptr;
             return std::make_shared<TTestSaveFault>(TestTempBecomesFullDisk);
         }},
        {"file size limit", true, [&]() -> std::shared_ptr<void> { return std::make_shared<TFileSizeLimit>(16384); }},
        {"read-only folder", true,
         [&]() -> std::shared_ptr<void> {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
             auto guard = std::shared_ptr<TNoPermissionOverride>(new TNoPermissionOverride, [folder](auto *p) {
                 delete p;
                 QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             });
             return CanCreate(folder) ? nullptr : guard;
         }},
        {"temporary file replaced by a folder", false,
         [&]() -> std::shared_ptr<void> {
             auto fault = std::make_shared<TTestSaveFault>(TestTempBecomesFolder);
             return std::shared_ptr<void>(fault.get(), [this, fault](void *) mutable {
                 fault.reset();
                 for (const QString &temp : TestSaveTemps(m_file))
                     QDir(temp).removeRecursively();
             });
         }},
    };
    m_subject->Save(0, m_file);
    for (const TFault &fault : faults) {
        SCOPED_TRACE(fault.Name);
        m_subject->Touch(1);
        const std::shared_ptr<void> guard = fault.Arrange();
        if (!guard) {
            std::printf("%s: \"%s\" can't be arranged here\n", GetParam(), fault.Name);
            continue;
        }
        EXPECT_THROW(m_subject->Save(1, m_file), EZoException);
        EXPECT_EQ(ReadFile(m_file), m_versions[0]);
        EXPECT_TRUE(m_subject->Modified(1)) << "the changes must be saved again";
        if (fault.LeavesNoTemp) {
            EXPECT_TRUE(TestSaveTemps(m_file).isEmpty());
        }
    }
    m_subject->Save(1, m_file);
    EXPECT_EQ(ReadFile(m_file), m_versions[1]);
    EXPECT_FALSE(m_subject->Modified(1));
}

INSTANTIATE_TEST_SUITE_P(Files, CrashSafety, ::testing::ValuesIn(Kinds));

// The journal writes its marks when it is told to flush: a failure is
// raised and keeps them modified for the next flush.
TEST(CrashSafetyMarks, FailedFlushKeepsTheMarksForTheNextOne)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(S("j.qlo"));
    const QString marks = name + S(".usr");
    TJrnJournal journal(S("j"), false);
    journal.SaveToFile(name, false);
    journal.UserData().SetRead(1, true);
    journal.FlushUserData();
    const QByteArray old = ReadFile(marks);

    journal.UserData().SetRead(2, true);
    {
        const TFileSizeLimit limit(16);
        EXPECT_THROW(journal.FlushUserData(), EZoException);
    }
    EXPECT_EQ(ReadFile(marks), old);
    EXPECT_TRUE(journal.UserData().Modified());
    EXPECT_TRUE(TestSaveTemps(marks).isEmpty());

    journal.FlushUserData();
    EXPECT_FALSE(journal.UserData().Modified());
    TJrnUserData reread;
    reread.LoadFromFile(marks);
    EXPECT_EQ(reread.ReadPosts().ToString(), S("1-2"));
}

} // namespace

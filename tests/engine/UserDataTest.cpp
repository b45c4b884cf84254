/*
 * Tests TJrnUserData, which keeps the sets of read and favorite post ids. The setters report a
 * change, and set the modified flag, only when a set really changes. Saving writes an exact XML
 * form, with ids collapsed into ranges, and clears the flag. Loading adds to the existing sets,
 * treats a missing file as empty, and on bad content throws EZoException while leaving the marks
 * unchanged.
 */
#include "Jrn_UserData.h"
#include "TestSupport.h"
#include "TestPrinters.h"
#include "ZoUtils.h"
#include "ZoXmlSax.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(JrnUserData, MarksChangeOnlyWhenTheSetChanges)
{
    TJrnUserData marks;
    // SetRead returns whether the set changed, and a change sets Modified.
    EXPECT_TRUE(marks.SetRead(5, true));
    EXPECT_TRUE(marks.Modified());
    marks.SetModified(false);
    // Marking an id again, or clearing a favorite that was never set, returns false and leaves
    // Modified false.
    EXPECT_FALSE(marks.SetRead(5, true));
    EXPECT_FALSE(marks.SetFavorite(9, false));
    EXPECT_FALSE(marks.Modified());
    EXPECT_TRUE(marks.IsRead(5));
    EXPECT_TRUE(marks.SetRead(5, false));
    EXPECT_FALSE(marks.IsRead(5));
}

TEST(JrnUserData, FileHasTheDocumentedFormAndReadsBack)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("j.qlo.usr"));
    TJrnUserData marks;
    for (int id : {1, 2, 3, 7})
        marks.SetRead(id, true);
    marks.SetFavorite(2, true);
    marks.SaveToFile(name, false);
    EXPECT_FALSE(marks.Modified());
    // The expected bytes are a UTF-8 byte order mark, CRLF line ends and tab indents. Ids are
    // written as ranges: 1, 2, 3, 7 become "1-3,7".
    EXPECT_EQ(ZoReadFileToString(name),
              QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
                         "<JournalSettings>\r\n\t<ReadPosts>1-3,7</ReadPosts>\r\n\t<Favorites>2</Favorites>\r\n"
                         "</JournalSettings>\r\n"));
    EXPECT_TRUE(TestSaveTemps(name).isEmpty());

    // Loading adds to what the sets hold.
    TJrnUserData other;
    other.SetRead(100, true);
    other.LoadFromFile(name);
    // Merging: 100 held before plus "1-3,7" from the file give "1-3,7,100". Loading also leaves
    // Modified false.
    EXPECT_EQ(other.ReadPosts().ToString(), QStringLiteral("1-3,7,100"));
    EXPECT_EQ(other.Favorites().ToString(), QStringLiteral("2"));
    EXPECT_FALSE(other.Modified());

    // A missing file means no marks.
    other.LoadFromFile(dir.filePath(QStringLiteral("missing.usr")));
    EXPECT_TRUE(other.ReadPosts().IsEmpty());
}

TEST(JrnUserData, BadFilesFailAndKeepTheMarks)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bad.usr"));
    struct Case {
        const char *xml;
        const char *message;
    };
    const Case cases[] = {
        {"<Other/>", "root tag <JournalSettings> expected, <Other> received"},
        {"<JournalSettings><ReadPosts>1-2,9-3</ReadPosts></JournalSettings>", "9-3: bad range"},
        {"<JournalSettings><ReadPosts>1-2", "Error at line 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        TestWriteFile(name, c.xml);
        TJrnUserData marks;
        marks.SetRead(42, true);
        try {
            marks.LoadFromFile(name);
            ADD_FAILURE() << "no error";
        } catch (const EZoException &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.message))) << e.Message().toStdString();
        }
        // The 42 set before each failed load must still be the only read mark.
        EXPECT_EQ(marks.ReadPosts().ToString(), QStringLiteral("42"));
    }
    // An empty Favorites element and unknown children are fine.
    TestWriteFile(name, "<JournalSettings><Favorites/><Other>x</Other><ReadPosts>4</ReadPosts></JournalSettings>");
    TJrnUserData marks;
    marks.LoadFromFile(name);
    EXPECT_TRUE(marks.Favorites().IsEmpty());
    EXPECT_EQ(marks.ReadPosts().ToString(), QStringLiteral("4"));
}

} // namespace

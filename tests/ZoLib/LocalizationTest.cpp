#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoLocalization.h"
#include "ZoRes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// File names of the two tables used here; the localizer itself reports 1033 as English and 1049 as
// Russian.
const QString English = QStringLiteral("1033");
const QString Russian = QStringLiteral("1049");

// Captures failed-load reports for the life of the object.
class ReportSpy
{
public:
    // ZoSetLocErrorReport returns the handler it replaces, which the destructor puts back so later
    // reports go where they went before. The handler captures this, so the spy must stay where it
    // was built.
    ReportSpy()
    {
        m_previous = ZoSetLocErrorReport([this](const QString &Caption, const QString &Message) {
            Captions.append(Caption);
            Messages.append(Message);
        });
    }
    ~ReportSpy() { ZoSetLocErrorReport(std::move(m_previous)); }
    QStringList Captions, Messages;

private:
    TZoLocErrorReport m_previous;
};

class Localization : public ::testing::Test
{
protected:
    // A language file as the program ships them: UTF-8 mark, CR LF.
    void Write(const QString &Name, const QStringList &Lines)
    {
        // Lines are joined by CR LF with none after the last, so the parser must also take a final
        // line with no end; writing a name again replaces the old file.
        QFile f(m_dir.filePath(Name + QStringLiteral(".lang")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF");
        f.write(Lines.join(QStringLiteral("\r\n")).toUtf8());
    }
    std::unique_ptr<TZoLocalizer> Make(bool Strict = false)
    {
        // Strict is passed for both switches; Create reads the English table at once and throws
        // when it is missing.
        return TZoLocalizer::Create(Strict, Strict, m_dir.path());
    }
    QTemporaryDir m_dir;
};

QString Marker(const QString &Key)
{
    // The text a lookup returns when nothing is found; callers pass whichever key the lookup is
    // expected to name.
    return QStringLiteral("???? ") + Key + QStringLiteral(" ????");
}
} // namespace

// Parsing rules the cases show: a "#" in the first column starts a comment, but " #k" is trimmed
// into a key; a line without "=" is a key with empty text; only the first "=" splits; text is
// trimmed and \n becomes CR LF; "^name" refers to another key, and a missing target yields that
// target's marker with FoundDefault false. Blank and tab-only lines are skipped. FoundCurrent
// stays false because no second language is loaded.
TEST_F(Localization, ParsesTableLines)
{
    Write(English,
          {QStringLiteral("# heading"), QStringLiteral("A = x\\ny "), QStringLiteral("K"), QStringLiteral("R=^K2"),
           QStringLiteral("K2 = second = part"), QStringLiteral("M=^Missing"), QStringLiteral(" #k"),
           QStringLiteral("#c=ignored"), QStringLiteral("MixedCase=mixed"), QStringLiteral("\t"), QString()});
    const auto loc = Make();
    struct Case
    {
        QString Key, Text;
        bool Found;
    };
    const Case cases[] = {
        {QStringLiteral("A"), QStringLiteral("x\r\ny"), true},
        {QStringLiteral("K"), QString(), true},
        {QStringLiteral("R"), QStringLiteral("second = part"), true},
        {QStringLiteral("M"), Marker(QStringLiteral("Missing")), false},
        {QStringLiteral("#k"), QString(), true},
        {QStringLiteral("#c"), Marker(QStringLiteral("#c")), false},
        {QStringLiteral("mixedCASE"), QStringLiteral("mixed"), true},
        {QStringLiteral("nothing"), Marker(QStringLiteral("nothing")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Key.toStdString());
        const TZoLocText t = loc->GetText(c.Key);
        EXPECT_EQ(t.Text, c.Text);
        EXPECT_EQ(t.FoundDefault, c.Found);
        EXPECT_FALSE(t.FoundCurrent);
    }
}

// Keys that are prefixes of others, followed by characters that sort below
// "=", must still be found.
TEST_F(Localization, FindsKeysThatPrefixOtherKeys)
{
    // Key and expected text are recomputed from each line by splitting at the first "=" and
    // trimming, so "KEY 3 = three" gives the key "KEY 3"; strict mode also shows that none of
    // these keys counts as a duplicate of another.
    const QStringList lines = {QStringLiteral("KEY2=two"),        QStringLiteral("KEY 3 = three"),
                               QStringLiteral("KEY-1=minus one"), QStringLiteral("KEY.X=dot"),
                               QStringLiteral("KEY=plain"),       QStringLiteral("SP_P_UPDFET2=b"),
                               QStringLiteral("SP_P_UPDFET=a")};
    Write(English, lines);
    const auto loc = Make(true);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq).trimmed();
        SCOPED_TRACE(key.toStdString());
        const TZoLocText t = loc->GetText(key);
        EXPECT_TRUE(t.FoundDefault);
        EXPECT_EQ(t.Text, line.mid(eq + 1).trimmed());
    }
}

// Keys with the characters between the upper- and lower-case letters, and
// keys beyond ASCII, are found in any letter case.
TEST_F(Localization, FindsKeysWithPunctuationAndLettersBeyondAscii)
{
    // The second pass adds non-ASCII keys. Each key is looked up as written, in lower case and in
    // upper case, and every form must give the same text.
    const QStringList ascii = {QStringLiteral("AB=1"), QStringLiteral("A_B=2"), QStringLiteral("a[=3"),
                               QStringLiteral("A`=4"),  QStringLiteral("Ab2=5"), QStringLiteral("z=6"),
                               QStringLiteral("A^=7"),  QStringLiteral("AB_=8"), QStringLiteral("@=9")};
    // Each pass rewrites the English file and creates a new localizer, since the table is read at
    // creation.
    for (const QStringList &lines : {ascii, ascii + QStringList{QStringLiteral("ÄRGER=10"), QStringLiteral("ärz=11")}}) {
        Write(English, lines);
        const auto loc = Make(true);
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            for (const QString &key : {line.left(eq), line.left(eq).toLower(), line.left(eq).toUpper()}) {
                SCOPED_TRACE(key.toStdString());
                EXPECT_EQ(loc->GetText(key).Text, line.mid(eq + 1));
            }
        }
        // "ÄRZ" is the upper case of "ärz", so it is found only in the pass that writes that line.
        EXPECT_EQ(loc->GetText(QStringLiteral("ÄRZ")).Text, lines.size() > ascii.size() ? QStringLiteral("11") : Marker(QStringLiteral("ÄRZ")));
        EXPECT_TRUE(loc->GetText(QStringLiteral("A")).Missing()) << "a prefix of keys is not a key";
    }
}

TEST_F(Localization, ReferenceCycleEndsWithMarker)
{
    // "A" and "B" refer to each other and "S" refers to itself in another letter case; each of
    // them ends in the marker.
    QStringList lines = {QStringLiteral("A=^B"), QStringLiteral("B=^A"), QStringLiteral("S=^s")};
    // A chain of ten references is well within reach.
    for (int i = 0; i < 10; ++i)
        lines.append(QStringLiteral("C%1=^C%2").arg(i).arg(i + 1));
    lines.append(QStringLiteral("C10=end"));
    Write(English, lines);
    const auto loc = Make();
    for (const QString &key : {QStringLiteral("A"), QStringLiteral("S")}) {
        const TZoLocText t = loc->GetText(key);
        // The marker names the requested key, unlike a reference to an absent key, which names the
        // target.
        EXPECT_EQ(t.Text, Marker(key));
        EXPECT_TRUE(t.Missing());
    }
    EXPECT_EQ(loc->GetText(QStringLiteral("C0")).Text, QStringLiteral("end"));
}

TEST_F(Localization, StrictModeRaisesOnExactDuplicates)
{
    // "A =2" trims to "A", an exact duplicate of the first line, so strict creation throws with
    // this message.
    Write(English, {QStringLiteral("A=1"), QStringLiteral("B=x"), QStringLiteral("A =2")});
    try {
        Make(true);
        FAIL() << "no exception";
    } catch (const EZoException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Localization: duplicated language resource A"));
    }
    // Without the switch the first line of a key wins.
    EXPECT_EQ(Make(false)->GetText(QStringLiteral("a")).Text, QStringLiteral("1"));

    // Keys that differ only in letter case are not exact duplicates, so strict mode accepts them.
    Write(English, {QStringLiteral("a=1"), QStringLiteral("A=2")});
    EXPECT_NO_THROW(Make(true));
}

TEST_F(Localization, MissingEnglishFileRaises)
{
    // The fixture folder is empty, so the English table cannot be read.
    EXPECT_THROW(Make(), EZoException);
}

TEST_F(Localization, CurrentTableFallsBackToEnglish)
{
    // Russian has only X, so Y must come from English with FoundDefault set and FoundCurrent
    // clear.
    Write(English, {QStringLiteral("X=en"), QStringLiteral("Y=en-y"), QStringLiteral("R=^X")});
    Write(Russian, {QStringLiteral("X=ru")});
    const auto loc = Make();
    EXPECT_EQ(loc->LCID(), 1033);
    loc->SetLanguage(1049);
    EXPECT_EQ(loc->LCID(), 1049);

    const TZoLocText x = loc->GetText(QStringLiteral("x"));
    EXPECT_EQ(x.Text, QStringLiteral("ru"));
    EXPECT_TRUE(x.FoundCurrent);
    EXPECT_FALSE(x.FoundDefault);
    const TZoLocText y = loc->GetText(QStringLiteral("Y"));
    EXPECT_EQ(y.Text, QStringLiteral("en-y"));
    EXPECT_FALSE(y.FoundCurrent);
    EXPECT_TRUE(y.FoundDefault);
    // An English reference resolves through the current table.
    EXPECT_EQ(loc->GetText(QStringLiteral("R")).Text, QStringLiteral("ru"));
    // Z is in neither table.
    EXPECT_TRUE(loc->GetText(QStringLiteral("Z")).Missing());

    // Switching back to 1033 makes English the current table again.
    loc->SetLanguage(1033);
    EXPECT_EQ(loc->GetText(QStringLiteral("X")).Text, QStringLiteral("en"));
}

TEST_F(Localization, FailedLoadIsReportedAndLeavesEnglish)
{
    // Both failures come after a good English load: a duplicate in strict mode and a missing
    // German file. Each sends one report with caption "Error", naming the language and the reason
    // and ending "Will use default language.", and LCID falls back to 1033.
    Write(English, {QStringLiteral("X=en")});
    Write(Russian, {QStringLiteral("X=ru"), QStringLiteral("X=again")});
    const auto loc = Make(true);
    ReportSpy spy;

    loc->SetLanguage(1049); // duplicate key in strict mode
    loc->SetLanguage(1031); // no file
    ASSERT_EQ(spy.Messages.size(), 2);
    EXPECT_EQ(spy.Captions, (QStringList{QStringLiteral("Error"), QStringLiteral("Error")}));
    EXPECT_EQ(spy.Messages[0], QStringLiteral("Could not load language Russian (Russia): Localization: duplicated "
                                              "language resource X\r\n\r\nWill use default language."));
    EXPECT_TRUE(spy.Messages[1].startsWith(QStringLiteral("Could not load language German (Germany): ")));
    EXPECT_TRUE(spy.Messages[1].endsWith(QStringLiteral("\r\n\r\nWill use default language.")));
    EXPECT_EQ(loc->LCID(), 1033);
    EXPECT_EQ(loc->GetText(QStringLiteral("X")).Text, QStringLiteral("en"));

    // A failure after a good load drops the good table too.
    Write(Russian, {QStringLiteral("X=ru")});
    // Russian now loads, then 1058 has no file in this folder; that failed load must drop Russian
    // too.
    loc->SetLanguage(1049);
    loc->SetLanguage(1058);
    EXPECT_EQ(loc->LCID(), 1033);
    EXPECT_EQ(loc->GetText(QStringLiteral("X")).Text, QStringLiteral("en"));
}

TEST_F(Localization, ScanListsOnlyKnownLanguageIds)
{
    // Of these names only 1033 and 1049 are listed; the others are skipped, as is 1058.txt, which
    // lacks the .lang extension.
    for (const char *name : {"0", "9999", "abc", "4242", "-1", "1033", "1049"})
        Write(QString::fromLatin1(name), {QStringLiteral("X=x")});
    QFile(m_dir.filePath(QStringLiteral("1058.txt"))).open(QIODevice::WriteOnly);
    const auto loc = Make();
    loc->ScanLanguages();
    QList<std::pair<QString, int>> found;
    for (const TZoLanguage &l : loc->Languages())
        found.append({l.Name, l.LCID});
    EXPECT_EQ(found,
              (QList<std::pair<QString, int>>{{QStringLiteral("English"), 1033}, {QStringLiteral("Russian"), 1049}}));
}

TEST_F(Localization, SelectLanguageFallsBackToSystemThenEnglish)
{
    Write(English, {QStringLiteral("X=en")});
    Write(Russian, {QStringLiteral("X=ru")});
    Write(QStringLiteral("1058"), {QStringLiteral("X=uk")});
    struct Case
    {
        int Requested, System, Chosen;
        const char *Text;
    };
    // Order tried: the requested language's file, then the system default's file, then English; a
    // request of 0 ends at the system default. None of these fallbacks sends a report.
    const Case cases[] = {
        {1049, 1058, 1049, "ru"}, // the requested file
        {1031, 1058, 1058, "uk"}, // no German file: the system's language
        {1031, 1036, 1033, "en"}, // neither: English
        {0, 1049, 1049, "ru"},
    };
    const auto loc = Make();
    ReportSpy spy;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Requested);
        loc->SetSystemDefaultLcid(c.System);
        loc->SelectLanguage(c.Requested);
        EXPECT_EQ(loc->LCID(), c.Chosen);
        EXPECT_EQ(loc->GetText(QStringLiteral("X")).Text, QLatin1String(c.Text));
    }
    EXPECT_TRUE(spy.Messages.isEmpty());
}

TEST_F(Localization, LocalizesActions)
{
    Write(English, {QStringLiteral("ACEXIT=E&xit"), QStringLiteral("ACEXIT_HINT=Leave the program"),
                    QStringLiteral("ACOPEN=Open")});
    struct Action
    {
        QString Caption = QStringLiteral("old"), Hint = QStringLiteral("old hint");
    };
    // LocalizeAction upper-cases the action name into a key: the caption comes from that key and
    // the hint from key plus "_HINT". A missing hint leaves the hint as it was; a missing caption
    // sets the marker, or throws in strict mode.
    const auto localize = [](const TZoLocalizer &Loc, const QString &Name, Action &A) {
        Loc.LocalizeAction(
            Name, [&A](const QString &S) { A.Caption = S; }, [&A](const QString &S) { A.Hint = S; });
    };
    const auto loc = Make();
    Action exit, open, gone;
    localize(*loc, QStringLiteral("acExit"), exit);
    localize(*loc, QStringLiteral("acOpen"), open);
    localize(*loc, QStringLiteral("acGone"), gone);
    EXPECT_EQ(exit.Caption, QStringLiteral("E&xit"));
    EXPECT_EQ(exit.Hint, QStringLiteral("Leave the program"));
    EXPECT_EQ(open.Caption, QStringLiteral("Open"));
    EXPECT_EQ(open.Hint, QStringLiteral("old hint"));
    EXPECT_EQ(gone.Caption, Marker(QStringLiteral("ACGONE")));

    const auto strict = Make(true);
    try {
        localize(*strict, QStringLiteral("acGone"), gone);
        FAIL() << "no exception";
    } catch (const EZoException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Localization: action resource ACGONE not found"));
    }
    // Strict mode does not demand the hint: acOpen has none and no exception follows.
    EXPECT_NO_THROW(localize(*strict, QStringLiteral("acOpen"), open));
}

TEST(LocalizationSwitch, StrictCheckInAnyLetterCase)
{
    const QString prog = QStringLiteral("quillo");
    // Only arguments after the first count, since the first is the program; the switch matches in
    // any letter case but only as a whole argument.
    const std::pair<QStringList, bool> cases[] = {
        {{prog}, false},
        {{prog, QStringLiteral("/strictlocalizationcheck")}, true},
        {{prog, QStringLiteral("x"), QStringLiteral("/StrictLocalizationCHECK")}, true},
        {{QStringLiteral("/strictlocalizationcheck")}, false}, // the program itself
        {{prog, QStringLiteral("/strictlocalizationcheck2")}, false},
    };
    for (const auto &[args, strict] : cases)
        EXPECT_EQ(ZoStrictLocalizationSwitch(args), strict) << args.join(QLatin1Char(' ')).toStdString();
}

// Worker threads look texts up while the main thread changes the language.
TEST_F(Localization, LookupsDuringLanguageChange)
{
    Write(English, {QStringLiteral("X=en")});
    Write(Russian, {QStringLiteral("X=ru")});
    const auto loc = Make();
    std::atomic<bool> stop = false, wrong = false;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const TZoLocText t = loc->GetText(QStringLiteral("X"));
                // A lookup that pairs one table's flag with the other table's text marks the run
                // as wrong.
                if (t.Text != QLatin1String(t.FoundCurrent ? "ru" : "en"))
                    wrong = true;
            }
        });
    // Fifty alternating switches, starting with 1049 and ending on 1033, while the readers keep
    // looking up.
    for (int i = 0; i < 50; ++i)
        loc->SetLanguage(i % 2 ? 1033 : 1049);
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_FALSE(wrong);
}

TEST(ShippedLanguages, EnglishTableIsSound)
{
    // Loads the shipped language folder, found relative to the test data folder, with both strict
    // switches on, so a duplicate key there fails this test.
    const auto loc =
        TZoLocalizer::Create(true, true, QDir::cleanPath(QStringLiteral(QLO_TEST_DATA "/../../../Languages")));
    EXPECT_TRUE(loc->GetText(QStringLiteral("NOXML")).FoundDefault);
    // The program's own localizer reads the copy beside the test program.
    EXPECT_TRUE(ZoGetLocalizer().GetText(QStringLiteral("noxml")).FoundDefault);
    // The global localizer does not raise on duplicate keys.
    EXPECT_FALSE(ZoGetLocalizer().RaiseOnDuplicate());
    // An unknown key gives the marker through ZoLocStr as well.
    EXPECT_EQ(ZoLocStr(QStringLiteral("NO_SUCH_KEY")), Marker(QStringLiteral("NO_SUCH_KEY")));
}

// ---------------------------------------------------------------------------

TEST(LibraryMessages, English)
{
    // Library messages are looked up by number; ZoLibStrFmt fills its arguments into the message,
    // and an unknown number gives the marker with the number as its key.
    EXPECT_EQ(ZoLibStr(7005), QStringLiteral("Cannot load XML document. Error at line %d, column %d."));
    EXPECT_EQ(ZoLibStrFmt(12008, {2, 5}), QStringLiteral("Step 2 of 5"));
    EXPECT_EQ(ZoLibStr(12002), QStringLiteral("OK"));
    EXPECT_EQ(ZoLibStr(12013), QStringLiteral("Error"));
    EXPECT_EQ(ZoLibStr(7004), QStringLiteral("Malformed XML document: tag <%s> expected, <%s> received."));
    EXPECT_EQ(ZoLibStr(99), QStringLiteral("???? 99 ????"));
}

TEST(LibraryMessages, Russian)
{
    // Changes the global library localizer, so the test switches back to English at the end;
    // otherwise later tests reading English library texts would get Russian.
    TZoLocalizer &lib = ZoLibLocalizer();
    lib.SelectResourceLanguage(1049);
    EXPECT_EQ(ZoLibStr(7005), QStringLiteral(u"Ошибка загрузки документа XML (строка %d, колонка %d документа)."));
    EXPECT_EQ(ZoLibStrFmt(12008, {2, 5}), QStringLiteral(u"Шаг 2 из 5"));
    EXPECT_EQ(ZoLibStr(12006), QStringLiteral(u"По&втор"));
    EXPECT_EQ(ZoLibStr(12002), QStringLiteral("OK")); // English only
    lib.SelectResourceLanguage(1033);
    EXPECT_EQ(ZoLibStr(12006), QStringLiteral("&Retry"));
}

TEST(LibraryMessages, ResourceLanguageFallback)
{
    // The resource name is the prefix followed by the language id, as the report for ZOLIBSR_1031
    // shows. Selecting an id with no resource (4242) falls back to the system default when that
    // has one (1049), else to English.
    const auto loc = TZoLocalizer::CreateFromResource(true, QStringLiteral("ZOLIBSR_"), false);
    loc->SetSystemDefaultLcid(1049);
    loc->SelectResourceLanguage(4242);
    EXPECT_EQ(loc->LCID(), 1049);
    loc->SetSystemDefaultLcid(1031);
    loc->SelectResourceLanguage(4242);
    EXPECT_EQ(loc->LCID(), 1033);

    ReportSpy spy;
    // Loading 1049 sends no report; the failing 1031 reports once and leaves English, dropping
    // Russian as well.
    loc->SetResourceLanguage(1049);
    loc->SetResourceLanguage(1031);
    EXPECT_EQ(loc->LCID(), 1033);
    EXPECT_EQ(loc->GetText(QStringLiteral("12006")).Text, QStringLiteral("&Retry"));
    ASSERT_EQ(spy.Messages.size(), 1);
    EXPECT_EQ(spy.Messages[0], QStringLiteral("Could not load language German (Germany) from resource: Resource "
                                              "ZOLIBSR_1031 not found\r\n\r\nWill use default language."));
}

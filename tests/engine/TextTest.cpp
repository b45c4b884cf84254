#include "Jrn_Global.h"
#include "Jrn_Text.h"
#include "TestPrinters.h"
#include "ZoLocalization.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

namespace {
// QString::fromUtf16 reads up to the terminating zero. This lets table rows hold non-Latin
// characters and surrogate pairs as char16_t literals.
QString Str(const char16_t *Text)
{
    return QString::fromUtf16(Text);
}

// One row of the plain-text table: the HTML input, the MaxLen passed to JrnHtmlToPlainText and the
// exact expected result.
struct PlainCase
{
    const char16_t *Html;
    int MaxLen;
    const char16_t *Plain;
};

// The pictures of the expanded tags come from this styles folder.
class JrnLjTags : public ::testing::Test
{
protected:
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>(QStringLiteral("/st"))};

    static QString Users(const QString &Name, bool Community = false)
    {
        const QString pic =
            Community ? QStringLiteral("file:///st/community.gif") : QStringLiteral("file:///st/user.gif");
        return QStringLiteral("<a href=\"qlo://ui/%1\"><img src=\"%2\" align=absMiddle border=0></a>"
                              "<b><a href=\"qlo://up/%1\">%1</a></b>")
            .arg(Name, pic);
    }
    static QString Cut(const QString &Text)
    {
        return QStringLiteral("<b>( <a href=\"qlo://cut/\">%1</a> )</b>").arg(Text);
    }
};

// Output no larger than a small multiple of the input. How the time grows
// with such input is measured in bench_engine (BM_ExpandLjTagsCrafted).
void ExpectBounded(const QString &Input, bool Cut)
{
    const QString html = JrnExpandLjTags(Input, Cut);
    // For a 100-character input the limit is 16 * 100 + 1024 = 2624 characters. On failure the
    // message shows only the first 80 input characters.
    EXPECT_LE(html.size(), 16 * Input.size() + 1024) << Input.left(80).toStdString();
    // MaxLen 0 means no limit and no "...", so this checks that the conversion itself never makes
    // the text longer.
    const QString plain = JrnHtmlToPlainText(Input, 0);
    EXPECT_LE(plain.size(), Input.size());
}

// The plain-text rules written directly as the regular expressions they
// describe, rescanning the whole text for each numeric entity.
QString ReferencePlainText(const QString &Html, int MaxLen)
{
    static const QString blank = QStringLiteral("[ \\t\\n\\r\\f]");
    static const QRegularExpression tag(QStringLiteral("<[^>]*>") + blank + QStringLiteral("*"));
    static const QRegularExpression run(blank + QStringLiteral("{2,}"));
    // Runs are collapsed before line breaks, so "\r\n" is already a single space. A lone "\n" is
    // then replaced here, while a lone "\t" or "\f" survives: "c\nd" gives "c d" but "b\tc" stays.
    static const QRegularExpression lineBreak(blank + QStringLiteral("*[\\r\\n]+") + blank + QStringLiteral("*"));
    // Three or four digits, with the semicolon optional. "&#39;" has too few digits and stays, and
    // "&#12345;" takes "1234", leaving "5;" behind as text.
    static const QRegularExpression numeric(QStringLiteral("&#([0-9]{3,4});?"));
    static const QRegularExpression named(QStringLiteral("&([A-Za-z0-9_]+);"));
    // The cut to MaxLen * 4 characters comes before every rule. With MaxLen 5 only 20 characters
    // are read, which is why the table's row of leading blanks followed by "xy" keeps just "x".
    QString s = Html.left(MaxLen * 4);
    s.replace(tag, QStringLiteral(" "));
    s.replace(run, QStringLiteral(" "));
    s.replace(lineBreak, QStringLiteral(" "));
    // Each replacement is followed by a new search from the start. A decoded "&" can therefore
    // join the text after it: "&#038;#065;" becomes "&#065;" and then "A".
    for (QRegularExpressionMatch m = numeric.match(s); m.hasMatch(); m = numeric.match(s)) {
        const int code = m.captured(1).toInt();
        // Codes 132 and 148 become a straight double quote and 151 a hyphen. Any other code
        // becomes the single UTF-16 unit of that number.
        const QChar c = code == 132 || code == 148 ? QChar(u'"') : code == 151 ? QChar(u'-') : QChar(char16_t(code));
        s.replace(m.capturedStart(), m.capturedLength(), c);
    }
    QString out;
    qsizetype last = 0;
    // Named entities are replaced in one left-to-right pass over the already decoded text. Output
    // is never rescanned, so "&amp;lt;" gives "&lt;".
    for (auto it = named.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        // Only amp and lt are mapped, and any other name keeps just its letters ("&foo;" gives
        // "foo"). The random test's alphabet holds only the letters of these two names.
        out += name == QStringLiteral("amp")  ? QStringLiteral("&")
               : name == QStringLiteral("lt") ? QStringLiteral("<")
                                              : name;
        last = m.capturedEnd();
    }
    out += s.mid(last);
    // Trimming removes every character at or below the space, control characters included.
    while (!out.isEmpty() && out.front().unicode() <= u' ')
        out.remove(0, 1);
    while (!out.isEmpty() && out.back().unicode() <= u' ')
        out.chop(1);
    // Truncation counts UTF-16 units: 11 characters with MaxLen 10 give the first 10 plus "...".
    // The random alphabet has no surrogates, so only the table checks that a pair is never split.
    return out.size() > MaxLen ? out.left(MaxLen) + QStringLiteral("...") : out;
}
} // namespace

TEST(JrnText, PlainTextTable)
{
    // Rows are grouped by rule. The comments on rows give the reason for results that look
    // surprising.
    const PlainCase cases[] = {
        // numeric entities
        {u"a&#8212;b", 50, u"a\u2014b"},
        {u"it&#39;s", 50, u"it&#39;s"}, // two digits are not matched
        {u"a&#151;b &#132;q&#148;", 50, u"a-b \"q\""},
        {u"&#0065;&#065", 50, u"AA"},
        {u"&#12345;", 50, u"\u04D25;"}, // four digits at most
        {u"&#038;#065;", 50, u"A"},     // a decoded "&" starts the next entity
        {u"&#038;#038;#038;#066;", 50, u"B"},
        {u"x&#0038;&#035;097;", 50, u"xa"},
        // named entities
        {u"a&nbsp;b", 50, u"a b"},
        {u"co&shy;op", 50, u"coop"},
        {u"&AMP; &foo; &amp;lt;", 50, u"AMP foo &lt;"},
        {u"&lt;b&gt; &laquo;&hellip;&raquo; &#38;", 50, u"<b> \u00AB\u2026\u00BB &#38;"},
        {u"&; & x", 50, u"&; & x"},
        // tags and blanks
        {u"<p>Hello</p>\r\n<p>World</p>", 50, u"Hello World"},
        {u"a  \t b\tc\nd\r\ne\ff", 50, u"a b\tc d e\ff"},
        {u"  <br/> \u0001x\u0002 ", 50, u"x"},
        {u"a < b <c", 50, u"a < b <c"},
        {u"a<b\nc>d", 50, u"a d"},
        {u"&#060;i&#062;", 50, u"<i>"}, // decoded after the tags are gone
        // lengths
        {u"abcdefghij", 10, u"abcdefghij"},
        {u"abcdefghijk", 10, u"abcdefghij..."},
        {u"                   xy", 5, u"x"}, // only the first MaxLen * 4 characters
        {u"ab\U0001F600c", 3, u"ab..."},     // a surrogate pair is not split
    };
    // Each row is checked separately and prints its input on failure, so one bad row does not hide
    // the others.
    for (const PlainCase &c : cases)
        EXPECT_EQ(JrnHtmlToPlainText(Str(c.Html), c.MaxLen), Str(c.Plain)) << QString::fromUtf16(c.Html).toStdString();
}

TEST(JrnText, PlainTextMatchesTheRegularExpressions)
{
    // Short random texts made of the characters that the rules react to,
    // "amp" and "lt" standing for the named entities.
    const char16_t alphabet[] = u"<> \t\r\n&&&##0123568;;almpt";
    // The fixed seed makes the same 20000 inputs every run, so a failure repeats exactly.
    std::mt19937 random(20261212);
    // The upper bound is size - 2 because std::size counts the literal's terminating zero.
    std::uniform_int_distribution<int> pick(0, int(std::size(alphabet)) - 2);
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < 20000; ++i) {
        QString html;
        for (int n = length(random); n > 0; --n)
            html += QChar(alphabet[pick(random)]);
        // Even rounds use MaxLen 7, which exercises the 28-character read limit and the "..."
        // ending. Odd rounds use 1000, which is beyond any 40-character input.
        const int maxLen = i % 2 ? 1000 : 7;
        // ASSERT stops at the first mismatch and prints the input that caused it.
        ASSERT_EQ(JrnHtmlToPlainText(html, maxLen), ReferencePlainText(html, maxLen)) << html.toStdString();
    }
}

TEST(JrnText, PlainPreviewLengths)
{
    const QString body(600, u'a');
    // 600 characters with MaxLen 500 give exactly 500 characters plus "...".
    EXPECT_EQ(JrnHtmlToPlainText(body, 500), QString(500, u'a') + QStringLiteral("..."));
    // No limit (the search reads whole texts).
    EXPECT_EQ(JrnHtmlToPlainText(body, 0), body);
    // At 0 even 100000 characters come back whole, so the MaxLen * 4 read limit does not apply
    // when there is no limit.
    EXPECT_EQ(JrnHtmlToPlainText(QString(100000, u'b'), 0).size(), 100000);
    // The largest int also returns the text whole, even though MaxLen * 4 no longer fits in an
    // int.
    EXPECT_EQ(JrnHtmlToPlainText(body, std::numeric_limits<int>::max()), body);
}

TEST_F(JrnLjTags, CutTable)
{
    // The default cut text is read through localization, so the expectations follow whatever
    // language table is loaded.
    const QString def = ZoLocStr(QStringLiteral("LJCUT_DEF"));
    // Tag names are matched case-insensitively with blanks allowed anywhere, even in "<
    // /Lj-Cut\t>". Inside the text value, quotes and "<" are escaped, but an existing "&amp;"
    // stays as written.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a<lj-cut>hidden</lj-cut>b"), QStringLiteral("a") + Cut(def) + QStringLiteral("b")},
        {QStringLiteral("<lj-cut text=\"More\">x\ny</lj-cut>"), Cut(QStringLiteral("More"))},
        {QStringLiteral("<LJ-CUT  text = 'It\"s' >x< /Lj-Cut\t>z"), Cut(QStringLiteral("It&quot;s")) + "z"},
        {QStringLiteral("<lj-cut text=\"A\" id=\"B\">x</lj-cut>"), Cut(QStringLiteral("A"))},
        {QStringLiteral("<lj-cut TEXT=\"A\">x</lj-cut>"), Cut(def)}, // attribute names are case-sensitive
        {QStringLiteral("<lj-cut text=\"\">x</lj-cut>"), Cut(def)},
        {QStringLiteral("<lj-cut text=\"a&amp;b\">x</lj-cut>"), Cut(QStringLiteral("a&amp;b"))},
        // a cut inside a cut ends at the first closing tag
        {QStringLiteral("<lj-cut>a<lj-cut>b</lj-cut>c</lj-cut>d"), Cut(def) + QStringLiteral("c</lj-cut>d")},
        {QStringLiteral("1<lj-cut>a</lj-cut>2<lj-cut text='t'>b</lj-cut>3"),
         QStringLiteral("1") + Cut(def) + QStringLiteral("2") + Cut(QStringLiteral("t")) + QStringLiteral("3")},
        // unclosed tags stay
        {QStringLiteral("<lj-cut>never closed"), QStringLiteral("<lj-cut>never closed")},
        {QStringLiteral("<lj-cut text='x' never closed</lj-cut>"),
         QStringLiteral("<lj-cut text='x' never closed</lj-cut>")},
        // a cut text cannot open a tag of its own
        {QStringLiteral("<lj-cut text=\"<lj user='x'\">h</lj-cut>"), Cut(QStringLiteral("&lt;lj user='x'"))},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(JrnExpandLjTags(in, true), out) << in.toStdString();

    // With Cut false the cut tag stays verbatim, but its line feed still becomes <br>.
    EXPECT_EQ(JrnExpandLjTags(QStringLiteral("a<lj-cut>x</lj-cut>\nb"), false),
              QStringLiteral("a<lj-cut>x</lj-cut><br>b"));
}

TEST_F(JrnLjTags, UserTable)
{
    // Extra attributes after user, and a self-closing slash, are ignored. A name with characters
    // other than letters, digits, '-' and '_', or of 16 characters, is shown escaped in bold with
    // no link. Only "\n" becomes <br>, so "\r\n" keeps its "\r".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("hi <lj user=\"bob\">!"), QStringLiteral("hi ") + Users("bob") + QStringLiteral("!")},
        {QStringLiteral("<lj comm=\"club\">"), Users("club", true)},
        {QStringLiteral("<LJ  user='bob' />"), Users("bob")},
        {QStringLiteral("<lj user=\"bob\" site=\"livejournal.com\">"), Users("bob")},
        {QStringLiteral("<lj user=\"a\"><lj user=\"b\">"), Users("a") + Users("b")},
        {QStringLiteral("<lj user=\"Some-one_2\">"), Users("Some-one_2")},
        // a name the server would not allow is text, never a link
        {QStringLiteral("<lj user=\"a<b&c\">"), QStringLiteral("<b>a&lt;b&amp;c</b>")},
        {QStringLiteral("<lj user=\"it's\">"), QStringLiteral("<b>it&#39;s</b>")},
        {QStringLiteral("<lj user=\"evil.example/x#\">"), QStringLiteral("<b>evil.example/x#</b>")},
        {QStringLiteral("<lj comm=\"sixteen_letters_\">"), QStringLiteral("<b>sixteen_letters_</b>")},
        // an lj tag of another kind stops the expansion there
        {QStringLiteral("<lj user=\"a\"><lj site=\"x\"><lj user=\"b\">"),
         Users("a") + QStringLiteral("<lj site=\"x\"><lj user=\"b\">")},
        {QStringLiteral("<lj USER=\"a\"><lj user=\"b\">"), QStringLiteral("<lj USER=\"a\"><lj user=\"b\">")},
        {QStringLiteral("<lj user=\"\"><lj user=\"b\">"), QStringLiteral("<lj user=\"\"><lj user=\"b\">")},
        {QStringLiteral("<lj  ><lj user=\"b\">"), QStringLiteral("<lj  ><lj user=\"b\">")},
        // not lj tags: passed over
        {QStringLiteral("<lj ><ljx user=\"a\"><lj-cut><lj user=\"b\">"),
         QStringLiteral("<lj ><ljx user=\"a\"><lj-cut>") + Users("b")},
        {QStringLiteral("<lj user=\"b\""), QStringLiteral("<lj user=\"b\"")},
        // line feeds, in every text
        {QStringLiteral("a\r\nb\n"), QStringLiteral("a\r<br>b<br>")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(JrnExpandLjTags(in, false), out) << in.toStdString();
}

TEST_F(JrnLjTags, OrdinaryTextMatchesTheRegularExpressions)
{
    // On well-formed tags the one-pass expansion gives what the rescanning
    // expressions give.
    const QRegularExpression::PatternOptions dotAll = QRegularExpression::DotMatchesEverythingOption;
    // The lazy ".*?" ends a cut at its first closing tag, which matches the nesting rule in
    // CutTable.
    const QRegularExpression cutTag(QStringLiteral("<\\s*lj-cut\\s*([^>]*)\\s*>.*?<\\s*/lj-cut\\s*>"),
                                    dotAll | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression cutAttr(QStringLiteral("text\\s*=\\s*['\"](.+)\\s*['\"]"), dotAll);
    const QRegularExpression ljTag(QStringLiteral("<\\s*lj\\s+([^>]+)\\s*>"),
                                   dotAll | QRegularExpression::CaseInsensitiveOption);
    // Captures the first attribute name and its quoted value. The greedy value is enough because
    // every lj token below has exactly one attribute.
    const QRegularExpression ljAttr(QStringLiteral("(\\w+)\\s*=\\s*['\"](.+)\\s*['\"]"), dotAll);
    const auto reference = [&](QString S, bool DoCut) {
        // Each replacement is followed by a new search. On these tokens that cannot loop, because
        // a cut's expansion contains no lj-cut tag.
        for (auto m = cutTag.match(S); DoCut && m.hasMatch(); m = cutTag.match(S)) {
            const auto a = cutAttr.match(m.captured(1));
            S.replace(m.capturedStart(), m.capturedLength(),
                      Cut(a.hasMatch() ? a.captured(1) : ZoLocStr(QStringLiteral("LJCUT_DEF"))));
        }
        // The loop stops at the first lj tag whose attribute is neither user nor comm, just as the
        // expansion stops at an lj tag of another kind.
        for (auto m = ljTag.match(S); m.hasMatch(); m = ljTag.match(S)) {
            const auto a = ljAttr.match(m.captured(1));
            if (!a.hasMatch() || (a.captured(1) != QStringLiteral("user") && a.captured(1) != QStringLiteral("comm")))
                break;
            S.replace(m.capturedStart(), m.capturedLength(),
                      Users(a.captured(2), a.captured(1) == QStringLiteral("comm")));
        }
        // Line feeds are replaced last, so the "\r\n" token gives "\r<br>" in both versions.
        return S.replace(u'\n', QStringLiteral("<br>"));
    };
    // The tokens include mixed case, blanks inside tags, a line feed between "lj" and "user", and
    // "<lj site>", which halts user expansion.
    const char *tokens[] = {"<lj user=\"bob\">",
                            "<LJ comm='club' >",
                            "<lj-cut>",
                            "</lj-cut>",
                            "< /LJ-CUT >",
                            "<lj-cut text=\"More\">",
                            "x",
                            "\r\n",
                            "<b>",
                            "<lj site=\"y\">",
                            "< lj\nuser='z'>"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        // Texts hold i % 12 tokens, from 0 to 11.
        for (int n = i % 12; n > 0; --n)
            text += QString::fromLatin1(tokens[pick(random)]);
        // Cut expansion is on in two rounds out of three.
        ASSERT_EQ(JrnExpandLjTags(text, i % 3 != 0), reference(text, i % 3 != 0)) << text.toStdString();
    }
}

TEST_F(JrnLjTags, CraftedInputStaysBounded)
{
    // Names that nest further tags: the expansion never reads its own output.
    QString nested = QStringLiteral("a");
    // Each round wraps the previous text as the name of a new user tag. The quotes nest, so a name
    // holds further tags.
    for (int i = 0; i < 8; ++i)
        nested = QStringLiteral("<lj user=\"") + nested + QStringLiteral("\"b\">");
    // The nested input stays short. The bound in ExpectBounded is then 16 * 120 + 1024 = 2944
    // characters at most, which any re-reading of output would exceed.
    ASSERT_LE(nested.size(), 120);
    ExpectBounded(nested, true);
    // Cut texts that themselves contain cut and user tags.
    ExpectBounded(QStringLiteral("<lj-cut text=\"<lj-cut text='<lj user=\"x\">'>\">") + nested +
                      QStringLiteral("</lj-cut></lj-cut>"),
                  true);

    // Each input stresses one pattern: thousands of tags, quote-heavy names, unclosed cuts, one
    // long unterminated tag, repeated "a=\"" attributes, runs of "<", entities that decode into
    // further entities, ampersands followed by letters, and 100000 line feeds (400000 characters
    // of <br>, still under the bound).
    const QString inputs[] = {
        QStringLiteral("<lj user=\"x\">").repeated(5000),
        QStringLiteral("<lj user=\"'''''\">").repeated(3000),
        QStringLiteral("<lj-cut>").repeated(20000),
        QStringLiteral("<lj-cut><lj-cut text='x'>y</lj-cut>\n").repeated(5000),
        QStringLiteral("<lj-cut ") + QString(100000, u'x'),
        QStringLiteral("<lj user=") + QStringLiteral("a=\"").repeated(30000) + QStringLiteral(">"),
        QStringLiteral("<lj ") + QString(100000, u'w') + QStringLiteral(">"),
        QStringLiteral("<<<<").repeated(30000),
        QStringLiteral("&#038;#").repeated(30000) + QStringLiteral("065;"),
        QStringLiteral("&#0038;").repeated(30000),
        QStringLiteral("&").repeated(50000) + QString(50000, u'a'),
        QString(100000, u'\n'),
    };
    for (const QString &input : inputs)
        ExpectBounded(input, true);
}

TEST(JrnText, InternalLinksRoundTrip)
{
    const struct
    {
        QString Command, Argument;
    } links[] = {{"cm", "3106"}, {"cut", ""}, {"up", "bob"}, {"ui", "a/b"}};
    for (const auto &l : links) {
        const QString html = JrnInternalLinkHtml(l.Command, QStringLiteral("T"), l.Argument);
        // "<a href=\"" is 9 characters and "\">T</a>" is 7, so the mid call below keeps exactly
        // the URL.
        ASSERT_TRUE(html.startsWith(QStringLiteral("<a href=\"")) && html.endsWith(QStringLiteral("\">T</a>")));
        const TJrnInternalUrl link = JrnParseInternalUrl(html.mid(9, html.size() - 9 - 7));
        EXPECT_TRUE(link.IsInternal);
        EXPECT_EQ(link.Command, l.Command);
        EXPECT_EQ(link.Argument, l.Argument);
    }

    const struct
    {
        const char *Url;
        bool Internal;
        const char *Command, *Argument;
    } parsed[] = {
        {"qlo://cut", true, "cut", ""},
        {"QLO://up/bob", true, "up", "bob"},
        {"qlo://up/b%20b", true, "up", "b%20b"}, // not decoded
        {"http://x/", false, "", ""},
        {"http://x/?go=qlo://cut/", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto &p : parsed) {
        const TJrnInternalUrl link = JrnParseInternalUrl(QString::fromLatin1(p.Url));
        EXPECT_EQ(link.Url, QString::fromLatin1(p.Url));
        EXPECT_EQ(link.IsInternal, p.Internal) << p.Url;
        EXPECT_EQ(link.Command, QString::fromLatin1(p.Command)) << p.Url;
        EXPECT_EQ(link.Argument, QString::fromLatin1(p.Argument)) << p.Url;
    }
}

TEST(JrnText, ServerPageAddresses)
{
    const TJrnInternalUrl bob = JrnParseInternalUrl(QStringLiteral("qlo://up/bob"));
    const struct
    {
        const char *Host;
        bool Secure;
        const char *UserInfo, *Journal;
    } cases[] = {
        {JrnDefaultServerHost, false, "http://www.livejournal.com/userinfo.bml?user=bob",
         "http://bob.livejournal.com/"},
        {"WWW.LiveJournal.com", true, "https://WWW.LiveJournal.com/userinfo.bml?user=bob",
         "https://bob.livejournal.com/"},
        {"lj.example:8080", false, "http://lj.example:8080/userinfo.bml?user=bob", "http://lj.example:8080/users/bob"},
        {"lj.example:443", true, "https://lj.example/userinfo.bml?user=bob", "https://lj.example/users/bob"},
        {"lj.example:443", false, "http://lj.example:443/userinfo.bml?user=bob", "http://lj.example:443/users/bob"},
        {"www.livejournal.com:443", true, "https://www.livejournal.com/userinfo.bml?user=bob",
         "https://bob.livejournal.com/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JrnUserInfoUrl(bob, QString::fromLatin1(c.Host), c.Secure), QString::fromLatin1(c.UserInfo));
        EXPECT_EQ(JrnJournalUrl(bob, QString::fromLatin1(c.Host), c.Secure), QString::fromLatin1(c.Journal));
    }
    // A crafted name in a link never becomes an address of another site.
    for (const char *crafted : {"evil.example/x", "a@evil.example", "x?y", "", "b%2Fb", "sixteen_letters_"}) {
        // Names containing '/', '@', '?' or a percent escape, an empty name, or one of 16
        // characters yield empty strings for both addresses.
        const TJrnInternalUrl link = JrnParseInternalUrl(QStringLiteral("qlo://up/") + QString::fromLatin1(crafted));
        EXPECT_EQ(JrnUserInfoUrl(link, QString::fromLatin1(JrnDefaultServerHost)), QString()) << crafted;
        EXPECT_EQ(JrnJournalUrl(link, QString::fromLatin1(JrnDefaultServerHost)), QString()) << crafted;
    }
}

TEST(JrnText, OnlyWebAddressesAreLinks)
{
    // Only http or https, in any case, with a host after "//" count as web addresses. A leading
    // blank or control character, another scheme, or "http:/x" is refused.
    const std::pair<const char *, bool> cases[] = {
        {"http://x.example/a", true},   {"HTTPS://x.example/", true}, {"https://[::1]/", true},
        {"javascript:alert(1)", false}, {" http://x.example/", false}, {"\x01javascript:x", false},
        {"data:text/html,x", false},    {"http:/x", false},           {"file:///etc/passwd", false},
        {"", false},                    {"http://", false},           {"vbscript:x", false},
    };
    for (const auto &[url, web] : cases)
        EXPECT_EQ(JrnIsWebAddress(QString::fromLatin1(url)), web) << url;
}

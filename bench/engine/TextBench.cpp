// Plain previews and lj-tag expansion of a typical post, against the same
// rules written as regular expressions that rescan the text.
#include "Jrn_Global.h"
#include "Jrn_Text.h"

#include <QRegularExpression>
#include <benchmark/benchmark.h>

namespace {
// About 20 KB of post HTML: paragraphs, links, entities and lj tags.
QString SamplePost()
{
    const QString para =
        QStringLiteral("<p>Yesterday &mdash; at last &laquo;the&nbsp;trip&raquo; &#8212; we went to "
                       "<a href=\"http://example.org/x?a=1&amp;b=2\">the lake</a> with <lj user=\"friend_1\"> and "
                       "<lj comm=\"hikers\">.&nbsp;It&#039;s   cold,\r\n<i>very</i> cold&hellip;</p>\r\n");
    QString post = para.repeated(80);
    // Because 80 is even, half the length falls exactly between paragraphs 40 and 41; the cut then
    // runs to the end of the post.
    post.insert(post.size() / 2, QStringLiteral("<lj-cut text=\"More photos\">"));
    return post + QStringLiteral("</lj-cut>");
}

// Runs five separate passes over the whole string: tags become a space and take any trailing
// whitespace with them; whitespace runs and line breaks shrink to one space; numeric entities of 3
// or 4 digits are decoded; named entities are replaced by their bare name, so "&mdash;" becomes
// "mdash".
QString RegexPlainText(const QString &Html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>[ \\t\\n\\r\\f]*"));
    static const QRegularExpression run(QStringLiteral("[ \\t\\n\\r\\f]{2,}"));
    static const QRegularExpression lineBreak(QStringLiteral("[ \\t\\n\\r\\f]*[\\r\\n]+[ \\t\\n\\r\\f]*"));
    static const QRegularExpression numeric(QStringLiteral("&#([0-9]{3,4});?"));
    static const QRegularExpression named(QStringLiteral("&([A-Za-z0-9_]+);"));
    QString s = Html;
    s.replace(tag, QStringLiteral(" ")).replace(run, QStringLiteral(" ")).replace(lineBreak, QStringLiteral(" "));
    // Each decoded entity restarts matching from the start of the string; for example, "&#8212;"
    // becomes U+2014.
    for (QRegularExpressionMatch m = numeric.match(s); m.hasMatch(); m = numeric.match(s))
        s.replace(m.capturedStart(), m.capturedLength(), QChar(char16_t(m.captured(1).toInt())));
    QString out;
    qsizetype last = 0;
    // Copies the text between matches plus each captured name into a new string, rather than
    // replacing in place.
    for (auto it = named.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += s.mid(last, m.capturedStart() - last) + m.captured(1);
        last = m.capturedEnd();
    }
    return out + s.mid(last);
}

void BM_PlainText(benchmark::State &State)
{
    const QString post = SamplePost();
    for (auto _ : State)
        benchmark::DoNotOptimize(JrnHtmlToPlainText(post, 0));
    // A QString stores two bytes per character, so this reports throughput in UTF-16 bytes.
    State.SetBytesProcessed(State.iterations() * post.size() * 2);
}
BENCHMARK(BM_PlainText);

void BM_PlainTextRegex(benchmark::State &State)
{
    const QString post = SamplePost();
    for (auto _ : State)
        benchmark::DoNotOptimize(RegexPlainText(post));
    State.SetBytesProcessed(State.iterations() * post.size() * 2);
}
BENCHMARK(BM_PlainTextRegex);

void BM_ExpandLjTags(benchmark::State &State)
{
    // The holder lives across the timed loop, so only the expansion itself is timed.
    const TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QStringLiteral("/usr/share/quillo/Styles")));
    const QString post = SamplePost();
    for (auto _ : State)
        benchmark::DoNotOptimize(JrnExpandLjTags(post, true));
    State.SetBytesProcessed(State.iterations() * post.size() * 2);
}
BENCHMARK(BM_ExpandLjTags);

// Crafted runs of unfinished or nested tags, at n and 2n repetitions: the
// time per byte stays flat when the expansion and the plain text are linear.
void BM_ExpandLjTagsCrafted(benchmark::State &State)
{
    const TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QStringLiteral("/usr/share/quillo/Styles")));
    const int n = int(State.range(0));
    // n user tags, n unclosed cuts, one cut tag left open over 10n characters, n entity-like
    // fragments and 4n bare '<' characters; doubling n should double the time if the work is
    // linear.
    const QString input = QStringLiteral("<lj user=\"x\">").repeated(n) + QStringLiteral("<lj-cut>").repeated(n) +
                          QStringLiteral("<lj-cut ") + QString(n * 10, u'x') + QStringLiteral("&#038;#").repeated(n) +
                          QStringLiteral("<<<<").repeated(n);
    for (auto _ : State) {
        benchmark::DoNotOptimize(JrnExpandLjTags(input, true));
        benchmark::DoNotOptimize(JrnHtmlToPlainText(input, 0));
    }
    State.SetBytesProcessed(State.iterations() * input.size() * 2);
}
BENCHMARK(BM_ExpandLjTagsCrafted)->Arg(10000)->Arg(20000);
} // namespace

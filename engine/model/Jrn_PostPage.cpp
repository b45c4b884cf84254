/*
 * Builds the HTML page of one post for the post view. JrnComposePostHtml takes the journal's
 * shared content lock and hands the post to a TPostPageWriter. The writer fills a TZoHtmlComposer
 * in a fixed order: the head with the style sheet, then the header table, subject and body, then
 * the comment threads. Plain-text fields go through Escape, while the server's HTML is added as it
 * is. Threads are written from a snapshot of the comment tree, depth first, with each comment in a
 * table indented by its level.
 */
#include "Jrn_PostPage.h"

#include "Jrn_Dates.h"
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_Text.h"
#include "ZoHtml.h"
#include "ZoLocalization.h"

#include <QDate>
#include <QTime>
#include <iterator>
#include <vector>

namespace {

//! Plain text as HTML text or as a double-quoted attribute value.
QString Escape(const QString &Text)
{
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced as well, and the text also
    // holds inside a single-quoted attribute. For example, O'Neil becomes O&#39;Neil.
    return Text.toHtmlEscaped().replace(u'\'', QLatin1String("&#39;"));
}

QString LocStr(const char *Key)
{
    return ZoLocStr(QLatin1String(Key));
}

//! The long time format of Locale without its time zone.
QString LongTimeFormatWithoutZone(const QLocale &Locale)
{
    const QString format = Locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // The letter t is the time-zone field. Text between single quotes is literal, so a quoted t is
    // kept; a doubled quote toggles twice and leaves the state unchanged. Spaces written before a
    // dropped t are chopped, so "HH:mm:ss t" gives "HH:mm:ss".
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

//! Writes one page; the caller holds the journal's content lock.
class TPostPageWriter final
{
public:
    TPostPageWriter(const TJrnPost &Post, const QLocale &Locale)
        : m_post(Post), m_locale(Locale), m_timeFormat(LongTimeFormatWithoutZone(Locale)),
          m_userImage(JrnCompat->StyleFileUrl(JrnCompat->UserImagePath())),
          m_dotImage(JrnCompat->StyleFileUrl(JrnCompat->DotImagePath())),
          m_linkText(LocStr("LINK"))
    {
        // Indentation is turned off when the program setting to write files without spaces is on.
        m_html.SetIndent(!JrnSaveXmlWithoutSpaces.load());
    }

    // The head and body tags are always written. CommentsOnly drops only the header, subject and
    // body, so a comments-only page still loads the style sheet.
    QString Compose(bool Cut, bool WithComments, bool CommentsOnly)
    {
        m_html.BeginHead();
        m_html.StyleSheet(JrnCompat->StyleFileUrl(JrnCompat->StyleSheetPath()));
        m_html.EndHead();
        m_html.BeginBody();
        if (!CommentsOnly) {
            WriteHeader();
            const QString subject = m_post.Subject();
            if (!subject.isEmpty())
                m_html.Div(QStringLiteral("post_title"), subject);
            m_html.Div(QStringLiteral("post_hdr_hr"), QStringLiteral("<hr>"));
            // Cut is passed to JrnExpandLjTags, which expands the body's lj tags and, when Cut is
            // set, hides the lj-cut parts.
            m_html.Div(QStringLiteral("post_body"), JrnExpandLjTags(m_post.GetEvent(), Cut));
        }
        if (WithComments) {
            // The snapshot stays whole while the page is written, whatever
            // arrives meanwhile.
            const std::shared_ptr<const TJrnCommentTree> tree = m_post.CommentTree();
            // The rule and the threads appear only when the root has at least one answer, so a
            // post without comments ends at its body with no trailing rule.
            if (tree->Root().Count() > 0) {
                m_html.Div(QStringLiteral("post_tail_hr"), QStringLiteral("<hr>"));
                WriteThreads(tree->Root());
            }
        }
        m_html.EndBody();
        return m_html.Html();
    }

private:
    QString DateText(TDateTime Date) const
    {
        // A post or comment with no date gets empty text rather than a decoded placeholder date.
        if (JrnIsNoDate(Date))
            return {};
        const TZoDateTimeParts d = ZoDecodeDateTime(Date);
        // The date is written in the locale's short format, followed by the time in the zone-less
        // long format. With a time format of "HH:mm:ss", the time 14:05:09 appears after the date
        // and a space.
        return m_locale.toString(QDate(d.Year, d.Month, d.Day), QLocale::ShortFormat) + u' ' +
               m_locale.toString(QTime(d.Hour, d.Minute, d.Second, d.MSec), m_timeFormat);
    }

    //! The picture and name links of a user on a line of their own, or the
    //! anonymous text in bold.
    void WriteUserLinks(const QString &Name)
    {
        if (Name.isEmpty()) {
            m_html.Add(QStringLiteral("<b>") + LocStr("ANONYMOUS") + QStringLiteral("</b>"), true);
            return;
        }
        const QString name = Escape(Name);
        // A name that JrnIsUserName rejects is shown in bold with no links. A real user gets a
        // picture link ("ui") and a name link ("up"), both given the escaped name.
        if (!JrnIsUserName(Name)) {
            m_html.Add(QStringLiteral("<b>") + name + QStringLiteral("</b>"), true);
            return;
        }
        m_html.Add(
            JrnInternalLinkHtml(
                QStringLiteral("ui"),
                QStringLiteral("<img src=\"") + m_userImage + QStringLiteral("\" align=absMiddle border=0>"), name) +
                QStringLiteral("<b>") + JrnInternalLinkHtml(QStringLiteral("up"), name, name) + QStringLiteral("</b>"),
            true);
    }

    void WriteHeader()
    {
        m_html.BeginTable(QStringLiteral("class=\"post_hdr\""));
        m_html.BeginRow(QStringLiteral("valign=top"));
        m_html.BeginCell(QStringLiteral("rowspan=2 valign=top"));
        m_html.EndCell();
        m_html.BeginCell(QStringLiteral("rowspan=2 width=\"5px\""));
        m_html.EndCell();
        m_html.BeginCell();
        m_html.BeginTable();
        m_html.BeginRow(QStringLiteral("valign=top"));
        m_html.BeginCell();
        const QString author = m_post.GetAuthor();
        // The "(" opened here is closed by the ")</font>" added at the end of the header line.
        // WriteUserLinks adds the user links in between, on a line of their own.
        m_html.Add(QStringLiteral("<font class=\"post_hdr_0\">") + Escape(author) + QStringLiteral(" ("), true);
        WriteUserLinks(author);
        const QString wrote = ZoLocStrFmt(QStringLiteral("LJWROTE"), {DateText(m_post.EventTime())});
        // Imported posts have no address; a link to nowhere would open a
        // blank page. Only a web address becomes a link: "javascript:" and
        // the like stay text.
        const QString url = m_post.Url();
        QString address;
        if (JrnIsWebAddress(url))
            address = QStringLiteral("<a href=\"") + Escape(url) + QStringLiteral("\">") + m_linkText +
                      QStringLiteral("</a>");
        else if (!url.isEmpty())
            address = Escape(url);
        // The date is bracketed only to set it apart from the address that
        // follows; without one, brackets would close twice in a row.
        const QString tail = address.isEmpty() ? QStringLiteral(" ") + wrote
                                               : QStringLiteral(" (") + wrote + QStringLiteral(" ) ") + address;
        m_html.Add(tail + QStringLiteral(")</font>"), true);
        m_html.EndCell();
        m_html.EndRow();
        m_html.EndTable();
        m_html.EndCell();
        m_html.EndRow();

        m_html.BeginRow(QStringLiteral("valign=bottom"));
        m_html.BeginCell();
        m_html.BeginTable();
        // The security row is shown only for posts that are not public. Its text is added as
        // GetSecurityText(true) returns it, without Escape.
        if (!m_post.IsPublic())
            WritePropertyRow("VIS_SECURITY", m_post.GetSecurityText(true));
        WritePropertyRow("TAGS", Escape(m_post.GetTagsText()));
        WritePropertyRow("CURRMOOD", Escape(m_post.GetMood()));
        WritePropertyRow("CURRMUSIC", Escape(m_post.Music()));
        WritePropertyRow("CURRLOCA", Escape(m_post.Location()));
        m_html.EndTable();
        m_html.EndCell();
        m_html.EndRow();
        m_html.EndTable();
    }

    void WritePropertyRow(const char *Key, const QString &Value)
    {
        // A property with an empty value writes no row at all, so a post without mood, music or
        // location shows none of those lines.
        if (Value.isEmpty())
            return;
        m_html.BeginRow(QStringLiteral("valign=top"));
        m_html.BeginCell();
        m_html.Font(QStringLiteral("post_hdr_p1_name"), LocStr(Key) + u':');
        m_html.EndCell();
        m_html.BeginCell();
        m_html.Font(QStringLiteral("post_hdr_p1_value"), Value);
        m_html.EndCell();
        m_html.EndRow();
    }

    //! Every comment below Root in reply order, depth first. An explicit
    //! stack instead of recursion, so a thread of any depth fits.
    void WriteThreads(const TJrnCommentNode &Root)
    {
        struct TPending
        {
            const TJrnCommentNode *Node;
            qint64 Level;
        };
        std::vector<TPending> pending;
        const auto pushAnswers = [&pending](const TJrnCommentNode &Node, qint64 Level) {
            // Answers are pushed last to first so that the first answer is popped first. For
            // answers A, B and C, A comes off first; its own answers are then pushed above B, so
            // A's whole subtree is written before B.
            for (int i = Node.Count(); i-- > 0;)
                pending.push_back({&Node.Items(i), Level});
        };
        pushAnswers(Root, 0);
        while (!pending.empty()) {
            const TPending next = pending.back();
            pending.pop_back();
            // A node without a comment writes nothing, but its answers are still pushed one level
            // deeper.
            if (const TJrnComment *comment = next.Node->Comment())
                WriteComment(*comment, next.Level);
            pushAnswers(*next.Node, next.Level + 1);
        }
    }

    void WriteComment(const TJrnComment &Comment, qint64 Level)
    {
        static const char *const headerClass[] = {"comment_hdr", "comment_hdr_screened", "comment_hdr_deleted",
                                                  "comment_hdr_frozen"};
        // The normal state has no label, so no state text follows the link.
        static const char *const stateKey[] = {nullptr, "COMMENTSCRN", "COMMENTDEL", "COMMENTFROZ"};
        // A state the server may add later shows as a normal comment.
        const quint8 state = Comment.State() < std::size(headerClass) ? Comment.State() : 0;

        m_html.BeginTable(QStringLiteral("class=\"comment\""));
        m_html.BeginRow();
        m_html.BeginCell(QStringLiteral("rowspan=2"));
        // The indent is a dot image Level*25 pixels wide: a top-level comment gets 0 pixels and a
        // third-level reply gets 75.
        m_html.Image(m_dotImage, true, QStringLiteral("width=\"%1\" height=\"1\"").arg(Level * 25));
        m_html.EndCell();
        m_html.BeginCell(QStringLiteral("class=\"") + QLatin1String(headerClass[state]) +
                         QStringLiteral("\" width=\"100%\""));
        const QString subject = Comment.Subject();
        if (!subject.isEmpty())
            m_html.Div(QStringLiteral("comment_title"), subject);
        WriteUserLinks(Comment.Poster());
        m_html.LineBreak();

        QString line = QStringLiteral("<font class=\"comment_hdr_ln2\">");
        const TDateTime date = Comment.Date();
        if (!JrnIsNoDate(date))
            line += DateText(date) + u' ';
        const QString ip = Comment.PosterIP();
        if (!ip.isEmpty())
            line += ZoLocStrFmt(QStringLiteral("IPFROM"), {Escape(ip)}) + u' ';
        line += u'(' +
                JrnInternalLinkHtml(QStringLiteral("cm"), m_linkText,
                                    QString::number(m_post.CommentDisplayId(Comment.Id()))) +
                QStringLiteral(") ");
        if (stateKey[state])
            line += LocStr(stateKey[state]);
        m_html.Add(line + QStringLiteral("</font>"), true);
        m_html.EndCell();
        m_html.EndRow();

        m_html.BeginRow();
        m_html.BeginCell();
        m_html.Div(QStringLiteral("comment_body"), Comment.ComposeBodyHtml());
        m_html.EndCell();
        m_html.EndRow();
        m_html.EndTable();
    }

    // Collects the whole page; Compose returns its Html() once the body is closed.
    TZoHtmlComposer m_html;
    // These references are not owned. The writer lives only inside JrnComposePostHtml, under the
    // lock, while Post and Locale outlive it.
    const TJrnPost &m_post;
    const QLocale &m_locale;
    const QString m_timeFormat;
    const QString m_userImage; // addresses as the page refers to them
    const QString m_dotImage;
    const QString m_linkText;
};

} // namespace

QString JrnComposePostHtml(const TJrnPost &Post, bool Cut, bool WithComments, bool CommentsOnly, const QLocale &Locale)
{
    // The constructor reads the style and image paths through JrnCompat, so it must be set before
    // any page is composed.
    ZoAssert(JrnCompat != nullptr, QStringLiteral("JrnComposePostHtml needs the program's paths"));
    // The lock is taken before the writer exists and is held until the finished string returns.
    // The header fields and the comment snapshot therefore come from one consistent state.
    const TJrnContentReader lock(Post.Journal());
    return TPostPageWriter(Post, Locale).Compose(Cut, WithComments, CommentsOnly);
}

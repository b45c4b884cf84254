// The HTML builder: exact fixed pieces, indentation and line ends.
#include "TestPrinters.h"
#include "ZoHtml.h"

#include <gtest/gtest.h>

namespace {
// Builds one body holding one div; Html() returns the buffer wrapped in html tags, with no line
// end after the closing tag even when indenting.
QString BodyWithDiv(bool Indent)
{
    TZoHtmlComposer html;
    html.SetIndent(Indent);
    html.BeginBody();
    html.Div(QStringLiteral("c"), QStringLiteral("x"));
    html.EndBody();
    return html.Html();
}
} // namespace

TEST(Html, PageWithAndWithoutIndent)
{
    // Without indent every piece runs together on one line.
    EXPECT_EQ(BodyWithDiv(false), QStringLiteral("<html><body><div class=\"c\">x</div></body></html>"));
    EXPECT_EQ(BodyWithDiv(true), QStringLiteral("<html>\r\n"
                                                "<body>\r\n"
                                                "  <div class=\"c\">x</div>\r\n"
                                                "</body>\r\n"
                                                "</html>"));
}

// With indent each open element adds two spaces and each indented piece ends in CR LF. Image with
// true, Font and Add with true sit on their own indented lines; Image with false, Link and the
// bold pieces run inline with no indent, and LineBreak ends that run with CR LF. BeginTable drops
// the trailing spaces of its attribute text but keeps the leading one, and a tab-only attribute
// gives a bare <td>.
TEST(Html, EveryOperationIndented)
{
    TZoHtmlComposer html;
    html.SetIndent(true);
    html.BeginHead();
    html.StyleSheet(QStringLiteral("s.css"));
    html.EndHead();
    html.BeginBody();
    html.BeginDiv(QStringLiteral("post"));
    html.BeginTable(QStringLiteral(" width=\"100%\"  "));
    html.BeginRow();
    html.BeginCell(QStringLiteral("\t"));
    html.Image(QStringLiteral("u.png"), true);
    html.Image(QStringLiteral("a.gif"), false, QStringLiteral("alt=\"a\""));
    html.Link(QStringLiteral("qlo://p/1"), QStringLiteral("Next"), false);
    html.BeginBold();
    html.Add(QStringLiteral("bold"), false);
    html.EndBold();
    html.LineBreak();
    html.Font(QStringLiteral("f"), QStringLiteral("t"));
    html.Add(QStringLiteral("line"), true);
    html.EndCell();
    html.EndRow();
    html.EndTable();
    html.EndDiv();
    html.Add(QStringLiteral("tail"), false);
    html.EndBody();
    // Every Begin call has its End, so the level is back at zero.
    EXPECT_EQ(html.Level(), 0);
    EXPECT_EQ(html.Buffer(),
              QStringLiteral("<head>\r\n"
                             "  <link rel=\"stylesheet\" TYPE=\"text/css\" HREF=\"s.css\">\r\n"
                             "</head>\r\n"
                             "<body>\r\n"
                             "  <div class=\"post\">\r\n"
                             "    <table  width=\"100%\">\r\n"
                             "      <tr>\r\n"
                             "        <td>\r\n"
                             "          <img src=\"u.png\">\r\n"
                             "<img src=\"a.gif\" alt=\"a\"><a href=\"qlo://p/1\">Next</a><b>bold</b><br>\r\n"
                             "          <font class=\"f\">t</font>\r\n"
                             "          line\r\n"
                             "        </td>\r\n"
                             "      </tr>\r\n"
                             "    </table>\r\n"
                             "  </div>\r\n"
                             "tail\r\n"
                             "</body>\r\n"));
}

TEST(Html, PiecesWithoutIndent)
{
    TZoHtmlComposer html;
    // An empty attribute text gives a bare tag; without indent LineBreak still adds a line end,
    // while Image with true adds none.
    html.BeginTable(QString());
    html.LineBreak();
    html.Image(QStringLiteral("i.png"), true, QString());
    html.EndTable();
    EXPECT_EQ(html.Buffer(), QStringLiteral("<table><br>\r\n<img src=\"i.png\"></table>"));
    EXPECT_EQ(html.Level(), 0);
    EXPECT_EQ(html.Html(), html.Html()); // the buffer is left as it was
}

// Extra closes drive Level negative (-2) without an error, and later pieces are then written with
// no indentation rather than a negative one.
TEST(Html, UnbalancedCloseIndentsNothing)
{
    TZoHtmlComposer html;
    html.SetIndent(true);
    html.EndDiv();
    html.EndDiv();
    html.Div(QStringLiteral("c"), QString());
    EXPECT_EQ(html.Level(), -2);
    EXPECT_EQ(html.Buffer(), QStringLiteral("</div>\r\n</div>\r\n<div class=\"c\"></div>\r\n"));
}

#include "ZoHtml.h"

#include <algorithm>

// Every operation appends its pieces straight to the buffer, so a page of
// many thousand comments builds in linear time.

namespace {
constexpr QStringView CrLf = u"\r\n";
} // namespace

void TZoHtmlComposer::BeginLine(bool OwnLine)
{
    if (m_indent && OwnLine)
        m_buffer.resize(m_buffer.size() + std::max(m_level, 0) * 2, QLatin1Char(' '));
}

void TZoHtmlComposer::EndLine(bool OwnLine)
{
    if (m_indent && OwnLine)
        m_buffer += CrLf;
}

void TZoHtmlComposer::Line(QStringView Text, bool OwnLine)
{
    BeginLine(OwnLine);
    m_buffer += Text;
    EndLine(OwnLine);
}

void TZoHtmlComposer::BlockOpen(QStringView Text)
{
    Line(Text, true);
    ++m_level;
}

void TZoHtmlComposer::BlockClose(QStringView Text)
{
    --m_level;
    Line(Text, true);
}

void TZoHtmlComposer::TrimEnd(qsizetype From)
{
    qsizetype end = m_buffer.size();
    while (end > From && m_buffer[end - 1].unicode() <= ' ')
        --end;
    m_buffer.truncate(end);
}

void TZoHtmlComposer::BlockOpenAttrs(QStringView Tag, const QString &Attrs)
{
    BeginLine(true);
    const qsizetype start = m_buffer.size();
    m_buffer += Tag;
    m_buffer += QLatin1Char(' ');
    m_buffer += Attrs;
    TrimEnd(start);
    m_buffer += QLatin1Char('>');
    EndLine(true);
    ++m_level;
}

void TZoHtmlComposer::Add(const QString &Text, bool OwnLine)
{
    Line(Text, OwnLine);
}

void TZoHtmlComposer::BeginHead()
{
    BlockOpen(u"<head>");
}

void TZoHtmlComposer::EndHead()
{
    BlockClose(u"</head>");
}

void TZoHtmlComposer::BeginBody()
{
    BlockOpen(u"<body>");
}

void TZoHtmlComposer::EndBody()
{
    if (m_indent && !m_buffer.isEmpty() && m_buffer.back().unicode() >= ' ')
        m_buffer += CrLf;
    BlockClose(u"</body>");
}

void TZoHtmlComposer::StyleSheet(const QString &Href)
{
    BeginLine(true);
    m_buffer += u"<link rel=\"stylesheet\" TYPE=\"text/css\" HREF=\"";
    m_buffer += Href;
    m_buffer += u"\">";
    EndLine(true);
}

void TZoHtmlComposer::BeginDiv(const QString &Class)
{
    BeginLine(true);
    m_buffer += u"<div class=\"";
    m_buffer += Class;
    m_buffer += u"\">";
    EndLine(true);
    ++m_level;
}

void TZoHtmlComposer::EndDiv()
{
    BlockClose(u"</div>");
}

void TZoHtmlComposer::Div(const QString &Class, const QString &Text)
{
    BeginLine(true);
    m_buffer += u"<div class=\"";
    m_buffer += Class;
    m_buffer += u"\">";
    m_buffer += Text;
    m_buffer += u"</div>";
    EndLine(true);
}

void TZoHtmlComposer::Font(const QString &Class, const QString &Text)
{
    BeginLine(true);
    m_buffer += u"<font class=\"";
    m_buffer += Class;
    m_buffer += u"\">";
    m_buffer += Text;
    m_buffer += u"</font>";
    EndLine(true);
}

void TZoHtmlComposer::BeginTable(const QString &Attrs)
{
    BlockOpenAttrs(u"<table", Attrs);
}

void TZoHtmlComposer::BeginRow(const QString &Attrs)
{
    BlockOpenAttrs(u"<tr", Attrs);
}

void TZoHtmlComposer::BeginCell(const QString &Attrs)
{
    BlockOpenAttrs(u"<td", Attrs);
}

void TZoHtmlComposer::EndTable()
{
    BlockClose(u"</table>");
}

void TZoHtmlComposer::EndRow()
{
    BlockClose(u"</tr>");
}

void TZoHtmlComposer::EndCell()
{
    BlockClose(u"</td>");
}

void TZoHtmlComposer::Image(const QString &Src, bool OwnLine, const QString &Attrs)
{
    BeginLine(OwnLine);
    m_buffer += u"<img src=\"";
    const qsizetype start = m_buffer.size();
    m_buffer += Src;
    m_buffer += u"\" ";
    m_buffer += Attrs;
    TrimEnd(start);
    m_buffer += QLatin1Char('>');
    EndLine(OwnLine);
}

void TZoHtmlComposer::Link(const QString &Href, const QString &Text, bool OwnLine)
{
    BeginLine(OwnLine);
    m_buffer += u"<a href=\"";
    m_buffer += Href;
    m_buffer += u"\">";
    m_buffer += Text;
    m_buffer += u"</a>";
    EndLine(OwnLine);
}

void TZoHtmlComposer::BeginBold()
{
    m_buffer += u"<b>";
}

void TZoHtmlComposer::EndBold()
{
    m_buffer += u"</b>";
}

void TZoHtmlComposer::LineBreak()
{
    m_buffer += u"<br>\r\n";
}

QString TZoHtmlComposer::Html() const
{
    QString s;
    s.reserve(m_buffer.size() + 16);
    s += u"<html>";
    if (m_indent)
        s += CrLf;
    s += m_buffer;
    s += u"</html>";
    return s;
}

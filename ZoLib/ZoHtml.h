#pragma once
// Builds an HTML page tag by tag, optionally indented by two blanks per level
// of block tags. It writes what it is given: the caller escapes text and
// attribute values; tags are not checked for balance.

#include <QString>

class TZoHtmlComposer final
{
public:
    TZoHtmlComposer() = default;

    //! When on, block tags go on lines of their own, indented by Level * 2
    //! blanks and ended by CR LF. Set before composing.
    bool Indent() const { return m_indent; }
    void SetIndent(bool Value) { m_indent = Value; }
    //! The nesting level of block tags; negative after unbalanced closes.
    int Level() const { return m_level; }
    //! The page body composed so far.
    const QString &Buffer() const { return m_buffer; }

    //! Text as it stands, on its own line when OwnLine (and Indent).
    void Add(const QString &Text, bool OwnLine);
    void BeginHead();
    void EndHead();
    void BeginBody();
    //! Closes the body; with Indent, starts a new line first if needed.
    void EndBody();
    void StyleSheet(const QString &Href);
    void BeginDiv(const QString &Class);
    void EndDiv();
    void Div(const QString &Class, const QString &Text);
    void Font(const QString &Class, const QString &Text);
    //! "<table Attrs>"; an empty Attrs gives "<table>".
    void BeginTable(const QString &Attrs = QString());
    void BeginRow(const QString &Attrs = QString());
    void BeginCell(const QString &Attrs = QString());
    void EndTable();
    void EndRow();
    void EndCell();
    //! '<img src="Src" Attrs>'; without Attrs it ends '">'.
    void Image(const QString &Src, bool OwnLine, const QString &Attrs = QString());
    void Link(const QString &Href, const QString &Text, bool OwnLine);
    void BeginBold();
    void EndBold();
    //! "<br>" and CR LF, also when Indent is off.
    void LineBreak();

    //! The whole page: "<html>", the buffer and "</html>"; may be called again.
    QString Html() const;

private:
    //! Appends Pieces, indented and ended by CR LF when OwnLine and Indent.
    template <class Pieces> void Write(const Pieces &P, bool OwnLine);
    void BlockOpen(QStringView Text);
    void BlockClose(QStringView Text);
    //! Tag + " " + Attrs + ">", without the blank when Attrs is blank.
    void BlockOpenAttrs(QStringView Tag, const QString &Attrs);
    QStringView Blanks();

    QString m_buffer;
    QString m_blanks; // indentation, grown as levels deepen
    bool m_indent = false;
    int m_level = 0;
};

/*
 * Shows a post's comments as a tree of drawn cells and sizes each row to fit its cell.
 * JrnLayoutCommentCell does both jobs: with a painter it draws the cell, and with a null painter
 * it only returns the height. The pane keeps the post's comment tree as a snapshot and makes its
 * top-level nodes from it. InitNode then fills each node as it is first made, reading the
 * comment's texts from the journal under its content lock. Each node keeps its own Mode and Full
 * flag, copied from the pane. SetMode, SetAllFull, ToggleFocused and the two Alt actions change
 * these flags and have the rows measured again.
 */
#include "UPostComments.h"

#include "Jrn_Columns.h"
#include "Jrn_Dates.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_Objects.h"
#include "ZoHeaderPopupMenu.h"
#include "ZoLocalization.h"
#include "ZoPanel.h"
#include "ZoTB2K.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <algorithm>

namespace {

// Side of the user icon; the poster and date start two pixels to the right of it.
constexpr int ImageSize = 16;
const QColor DateColor(128, 128, 128);
const QColor SubjectColor(0, 0, 255);
const QColor RuleColor(192, 192, 192);

//! The locale's short date and long time, without a zone (the dates are naive).
QString DateTimeText(TDateTime Date)
{
    // A zero date gives no text, so the date line of Mode 0 stays blank.
    if (Date == 0)
        return QString();
    const QDateTime dt = ZoDateTimeToQDateTime(Date);
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::LongFormat);
    // In Qt's time formats 't' is the zone, so every 't' is dropped; trimmed() then removes the
    // space it leaves behind.
    time.remove(QLatin1Char('t'));
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), time.trimmed());
}

//! Text cut at the end of a word with an ellipsis where it does not fit
//! Width; within a word only when the first word alone is too wide.
QString ElideAtWord(const QFontMetrics &Metrics, const QString &Text, int Width)
{
    if (Metrics.horizontalAdvance(Text) <= Width)
        return Text;
    const QString ellipsis(QChar(0x2026));
    qsizetype cut = Text.size();
    // Walks the spaces from the end toward the front, so the longest cut that fits wins. For "one
    // two three", "one two…" is tried before "one…". A space at index 0, or none at all, ends the
    // loop, and Qt then elides within the word.
    while ((cut = Text.lastIndexOf(QLatin1Char(' '), cut - 1)) > 0) {
        const QString candidate = Text.left(cut).trimmed() + ellipsis;
        if (Metrics.horizontalAdvance(candidate) <= Width)
            return candidate;
    }
    return Metrics.elidedText(Text, Qt::ElideRight, Width);
}

} // namespace

TJrnCommentCellLayout JrnLayoutCommentCell(QPainter *Painter, const QRect &Rect, const QFont &Font,
                                           const TJrnCommentCell &Cell, int Mode, bool Full, int TextMargin)
{
    TJrnCommentCellLayout layout;
    QFont bold = Font;
    bold.setBold(true);
    QFont small = Font;
    // One point smaller than Font, at least 1; a font sized in pixels reports no point size, so 9
    // stands in for the base.
    small.setPointSizeF(std::max(1.0, (Font.pointSizeF() > 0 ? Font.pointSizeF() : 9) - 1));
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics smallMetrics(small);
    const int left = Rect.left() + ImageSize + 2;
    // From the text's left edge to the rect's right edge inclusive; never negative.
    const int width = std::max(0, Rect.right() + 1 - left);
    if (Painter)
        JrnIcon(jiUser16).paint(Painter, QRect(Rect.left(), Rect.top() + 1, ImageSize, ImageSize));

    layout.LineHeight = boldMetrics.height();
    const QString name = ElideAtWord(boldMetrics, Cell.Poster, width);
    // Takes the wider of the name and, in Mode 0, the date, so that the subject starts past both.
    int headerWidth = boldMetrics.horizontalAdvance(name);
    if (Painter) {
        Painter->setFont(bold);
        Painter->drawText(QRect(left, Rect.top(), width, layout.LineHeight), Qt::AlignLeft | Qt::AlignTop, name);
    }
    if (Mode == 0) {
        layout.HeaderLines = 2;
        const QString date = ElideAtWord(smallMetrics, Cell.Date, width);
        headerWidth = std::max(headerWidth, smallMetrics.horizontalAdvance(date));
        if (Painter) {
            Painter->save();
            Painter->setFont(small);
            Painter->setPen(DateColor);
            Painter->drawText(QRect(left, Rect.top() + layout.LineHeight, width, layout.LineHeight),
                              Qt::AlignLeft | Qt::AlignTop, date);
            Painter->restore();
        }
    }
    // For example, with the rect at 0, left = 18, a name 60 wide and a margin of 3, the subject
    // starts at 18 + 60 + 9 = 87.
    const int subjectLeft = left + headerWidth + 3 * TextMargin;
    // Drawn only when painting: the subject sits on the header's first line and never adds to the
    // height.
    if (!Cell.Subject.isEmpty() && subjectLeft < Rect.right() && Painter) {
        const int subjectWidth = Rect.right() + 1 - subjectLeft;
        Painter->save();
        Painter->setFont(bold);
        Painter->setPen(SubjectColor);
        Painter->drawText(QRect(subjectLeft, Rect.top(), subjectWidth, layout.LineHeight), Qt::AlignLeft | Qt::AlignTop,
                          ElideAtWord(boldMetrics, Cell.Subject, subjectWidth));
        Painter->restore();
    }
    // Two header lines in Mode 0, otherwise the default of one.
    int y = Rect.top() + layout.LineHeight * layout.HeaderLines;
    if (Full) {
        if (Painter) {
            Painter->save();
            Painter->setPen(RuleColor);
            Painter->drawLine(Rect.left(), y, Rect.right(), y);
            Painter->restore();
        }
        // The grey rule takes one pixel.
        y += 1;
        const QFontMetrics metrics(Font);
        // A very tall rect keeps boundingRect from clipping the wrapped text. The preview starts
        // at Rect.left(), so it also runs under the icon.
        const QRect textRect(Rect.left(), y, std::max(1, Rect.width()), 1 << 20);
        const QRect used =
            metrics.boundingRect(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Cell.Preview);
        if (Painter) {
            Painter->setFont(Font);
            Painter->drawText(QRect(textRect.topLeft(), QSize(textRect.width(), used.height())),
                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Cell.Preview);
        }
        // An empty preview adds nothing, whatever height boundingRect reports for it.
        y += Cell.Preview.isEmpty() ? 0 : used.height();
    }
    // For example, Mode 0 with LineHeight 16, Full, and three preview lines of 14 gives 32 + 1 +
    // 42 = 75.
    layout.Height = y - Rect.top();
    return layout;
}

TCommentAction::TCommentAction(const QString &Name, const QKeySequence &Shortcut, QWidget *Tree) : QAction(Tree)
{
    setObjectName(Name);
    setShortcut(Shortcut);
    setShortcutContext(Qt::WidgetShortcut);
    // Only an action added to the tree answers a WidgetShortcut while the tree has the focus.
    Tree->addAction(this);
}

//! What a node of the tree holds.
struct TJrnCommentsPane::TNodeData
{
    const TJrnCommentNode *Comment = nullptr; // Not owned: a node of m_snapshot.
    // Mode and Full are copied from the pane when the node is made, and then change per row.
    int Mode = 1;
    bool Full = true;
    // The comment's Id, left at 0 when the journal has no such comment.
    qint32 Id = 0;
    TJrnCommentCell Cell;
};

TJrnCommentsPane::TJrnCommentsPane(QWidget *Parent) : QWidget(Parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("spComments"));
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);
    auto *treeHost = new QWidget(m_splitter);
    m_tree = JrnCreateTree(treeHost, true, false, false, false);
    m_tree->setObjectName(QStringLiteral("CommentsTree"));
    m_panel = new TZoPanel(m_splitter);
    m_panel->setObjectName(QStringLiteral("panCommentView"));
    m_splitter->setStretchFactor(0, 1);

    m_tree->SetListStyle();
    m_tree->ApplyFont(font(), 1 | 2);
    // Rows differ in height; each one is sized through OnMeasureItem (Measure).
    m_tree->setUniformRowHeights(false);
    JrnColumns().CreateColumns(m_tree,
                               {colComments, colDate | ZoVTColumnHidden, colAuthor | ZoVTColumnHidden,
                                colTitle | ZoVTColumnHidden, colText | ZoVTColumnHidden, colId | ZoVTColumnHidden},
                               true);
    // The comments fill the pane's width, so their text wraps within sight.
    m_tree->header()->setSectionResizeMode(m_tree->FindColumnByTag(colComments, 0), QHeaderView::Stretch);
    m_headerMenu = new TJrn_HdrPopupMenu(m_tree);
    m_headerMenu->OnChange = [] {};

    TZoVTEvents &events = m_tree->Events();
    events.OnInitNode = [this](TZoVTNode *Node) { InitNode(Node); };
    // Children come from the snapshot node, so deeper nodes are made only when their parent is
    // expanded.
    events.OnInitChildren = [](TZoVTNode *Node) {
        const TNodeData *data = Node->GetData<TNodeData>();
        return data && data->Comment ? data->Comment->Count() : 0;
    };
    events.OnGetText = [this](TZoVTNode *Node, int Column, int, QString &Text) { GetText(Node, Column, Text); };
    events.OnMeasureItem = [this](TZoVTNode *Node, int Width, int &Height) { Measure(Node, Width, Height); };
    m_tree->Ex_OnCustomDrawTextArea = [this](QPainter *Painter, TZoVTNode *Node, int Column, const QRect &Rect,
                                             bool &DrawText) { Draw(Painter, Node, Column, Rect, DrawText); };
    // A new column width changes where the text wraps, so every node made so far is measured
    // again.
    connect(m_tree->header(), &QHeaderView::sectionResized, this,
            [this] { m_tree->Model()->ForEachMade([this](TZoVTNode *Node) { m_tree->RemeasureNode(Node); }); });

    ACCMDVIEWFULL = new TCommentAction(QStringLiteral("ACCMDVIEWFULL"), QKeySequence(Qt::ALT | Qt::Key_Down), m_tree);
    ACCMDVIEWSHORT = new TCommentAction(QStringLiteral("ACCMDVIEWSHORT"), QKeySequence(Qt::ALT | Qt::Key_Up), m_tree);
    // UpdateActions runs first, so the enabled state matches the current focus. Alt+Down then only
    // opens a closed row, and Alt+Up only closes an open one, even though both call the same
    // toggle.
    connect(ACCMDVIEWFULL, &QAction::triggered, this, [this] {
        UpdateActions();
        if (ACCMDVIEWFULL->isEnabled())
            ToggleFocused();
    });
    connect(ACCMDVIEWSHORT, &QAction::triggered, this, [this] {
        UpdateActions();
        if (ACCMDVIEWSHORT->isEnabled())
            ToggleFocused();
    });
    events.OnFocusChanged = [this](TZoVTNode *, int) { UpdateActions(); };

    m_popup = new TZoTBPopupMenu(m_tree);
    // The popup is built again each time it opens; the view submenu appears only once the frame
    // has set acCMDVIEW.
    m_popup->OnPopup = [this] {
        m_popup->Clear();
        UpdateActions();
        if (acCMDVIEW) {
            TZoTBSubmenuItem *view = m_popup->AddSubmenu(acCMDVIEW);
            for (QAction *item : CmdViewItems)
                view->AddAction(item);
        }
        m_popup->AddAction(ACCMDVIEWSHORT);
        m_popup->AddAction(ACCMDVIEWFULL);
    };
    UpdateActions();
}

TJrnCommentsPane::~TJrnCommentsPane() = default;

void TJrnCommentsPane::Fill(const TJrnPost &Post, std::function<TJrnJournal *()> JournalOf, int Mode, bool FullView)
{
    m_tree->BeginUpdate();
    // Cleared before the snapshot is replaced, because the nodes point into the old snapshot.
    m_tree->Clear();
    m_snapshot = Post.CommentTree();
    m_journalOf = std::move(JournalOf);
    m_mode = Mode;
    m_fullView = FullView;
    // Only the top-level count is set here; InitNode fills each node as it is made.
    m_tree->SetRootNodeCount(m_snapshot->Root().Count());
    m_tree->EndUpdate();
    UpdateActions();
}

void TJrnCommentsPane::Clear()
{
    // Cleared before the snapshot goes, for the same reason as in Fill.
    m_tree->Clear();
    m_snapshot.reset();
    m_journalOf = {};
    UpdateActions();
}

int TJrnCommentsPane::TopCount() const
{
    return m_tree->RootNodeCount();
}

void TJrnCommentsPane::InitNode(TZoVTNode *Node)
{
    TNodeData data;
    data.Mode = m_mode;
    data.Full = m_fullView;
    const TJrnCommentNode *parent = nullptr;
    // A top-level node, whose parent is null or the model's root, takes its comment from the
    // snapshot's root; a deeper node takes it from its parent's comment.
    if (Node->Parent && Node->Parent != m_tree->Model()->Root()) {
        if (const TNodeData *p = Node->Parent->GetData<TNodeData>())
            parent = p->Comment;
    } else if (m_snapshot) {
        parent = &m_snapshot->Root();
    }
    // An index past the parent's count leaves Comment null, and the row then shows an empty cell
    // with no children.
    if (parent && Node->Index < parent->Count())
        data.Comment = &parent->Items(Node->Index);
    TJrnJournal *journal = m_journalOf ? m_journalOf() : nullptr;
    // Without a journal the texts stay empty, but Comment is still set, so the replies remain
    // reachable.
    if (data.Comment && journal) {
        // Read under the lock, so a comment cannot be freed between the
        // look-up and the reads.
        const TJrnContentReader lock(journal);
        if (const TJrnComment *c = journal->Comments().FindByIntID(data.Comment->CommentIntID())) {
            data.Id = c->Id();
            data.Cell.Poster = c->Poster();
            data.Cell.Subject = c->Subject();
            data.Cell.Date = DateTimeText(c->Date());
            data.Cell.Preview = c->GetPreview();
        }
    }
    // Read before Node->Data takes data by move.
    const bool children = data.Comment && data.Comment->Count() > 0;
    Node->Data = std::move(data);
    m_tree->Model()->SetHasChildren(Node, children);
    m_tree->SetMultiline(Node, true);
}

void TJrnCommentsPane::GetText(TZoVTNode *Node, int Column, QString &Text)
{
    const TNodeData *data = Node->GetData<TNodeData>();
    // Every node passes through InitNode before its text is asked for, so it always has data here.
    ZoAssert(data != nullptr, QStringLiteral("Comment node without data {0C8A5E31-6B2F-4D97-A1E4-37F92B6D8C50}"));
    switch (m_tree->ColumnTag(Column)) {
    case colId:
        Text = QString::number(data->Id);
        break;
    case colTitle:
        Text = data->Cell.Subject;
        break;
    case colText:
        Text = data->Cell.Preview;
        break;
    case colDate:
        Text = data->Cell.Date;
        break;
    case colIntId:
        Text = QString::number(data->Comment ? data->Comment->CommentIntID() : 0);
        break;
    case colAuthor:
        Text = data->Cell.Poster;
        break;
    case colComments:
        // Draw paints this column itself.
        Text.clear();
        break;
    default:
        ZoAssertBadValue(QStringLiteral("Comment column {5B0D7E42-9C1A-4F63-8E27-D4A61C0B3F95}"),
                         QString::number(m_tree->ColumnTag(Column)));
    }
}

int TJrnCommentsPane::Depth(TZoVTNode *Node) const
{
    int depth = 0;
    // Counts ancestors below the model's root, so a top-level node has depth 0.
    for (TZoVTNode *n = Node->Parent; n && n != m_tree->Model()->Root(); n = n->Parent)
        ++depth;
    return depth;
}

void TJrnCommentsPane::Measure(TZoVTNode *Node, int Width, int &Height)
{
    const TNodeData *data = Node->GetData<TNodeData>();
    if (!data)
        return;
    const int margin = m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    const int column = m_tree->FindColumnByTag(colComments, 0);
    // When the comments column is hidden, the tree's whole width is used.
    const int columnWidth = m_tree->header()->isSectionHidden(column) ? Width : m_tree->columnWidth(column);
    const int cellWidth =
        std::max(1, std::min(Width, columnWidth) - m_tree->indentation() * (Depth(Node) + 1) + 1 - 2 * margin);
    // Measuring pass: with no painter only the height counts, so the rect's height of 1 is never
    // used.
    const TJrnCommentCellLayout layout = JrnLayoutCommentCell(nullptr, QRect(0, 0, cellWidth, 1), m_tree->font(),
                                                              data->Cell, data->Mode, data->Full, margin);
    // Two pixels more than the layout, one of them covering the one-pixel downward shift Draw
    // gives the cell.
    Height = layout.Height + 2;
}

void TJrnCommentsPane::Draw(QPainter *Painter, TZoVTNode *Node, int Column, const QRect &Rect, bool &DrawText)
{
    if (m_tree->ColumnTag(Column) != colComments)
        return;
    // The tree must not draw its own text over the cell.
    DrawText = false;
    const TNodeData *data = Node->GetData<TNodeData>();
    if (!data)
        return;
    const int margin = m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    QRect cell = Rect;
    cell.setTop(Rect.top() + 1);
    JrnLayoutCommentCell(Painter, cell, m_tree->font(), data->Cell, data->Mode, data->Full, margin);
}

TJrnCommentsPane::TRowState TJrnCommentsPane::RowState(TZoVTNode *Node) const
{
    const TNodeData *data = Node ? Node->GetData<TNodeData>() : nullptr;
    // A missing node, or one without data, reports the same defaults as TNodeData.
    return data ? TRowState{data->Mode, data->Full} : TRowState{};
}

TJrnCommentCell TJrnCommentsPane::RowCell(TZoVTNode *Node) const
{
    const TNodeData *data = Node ? Node->GetData<TNodeData>() : nullptr;
    return data ? data->Cell : TJrnCommentCell{};
}

void TJrnCommentsPane::SetMode(int Mode)
{
    m_mode = Mode;
    // Only nodes made so far are changed; nodes made later take m_mode in InitNode.
    m_tree->Model()->ForEachMade([this, Mode](TZoVTNode *Node) {
        if (TNodeData *data = Node->GetData<TNodeData>()) {
            data->Mode = Mode;
            m_tree->RemeasureNode(Node);
        }
    });
    m_tree->viewport()->update();
}

void TJrnCommentsPane::SetAllFull(bool Full)
{
    m_fullView = Full;
    m_tree->Model()->ForEachMade([this, Full](TZoVTNode *Node) {
        if (TNodeData *data = Node->GetData<TNodeData>()) {
            data->Full = Full;
            m_tree->RemeasureNode(Node);
        }
    });
    m_tree->viewport()->update();
    // The focused row's Full flag may have changed, so the enabled state of the two actions
    // follows.
    UpdateActions();
}

void TJrnCommentsPane::ToggleFocused()
{
    TZoVTNode *node = m_tree->FocusedNode();
    TNodeData *data = node ? node->GetData<TNodeData>() : nullptr;
    if (!data)
        return;
    data->Full = !data->Full;
    m_tree->RemeasureNode(node);
    m_tree->viewport()->update();
    UpdateActions();
}

void TJrnCommentsPane::UpdateActions()
{
    TZoVTNode *node = m_tree->FocusedNode();
    const TNodeData *data = node ? node->GetData<TNodeData>() : nullptr;
    // With no focused row, or a row without data, both actions are disabled.
    ACCMDVIEWFULL->setEnabled(data && !data->Full);
    ACCMDVIEWSHORT->setEnabled(data && data->Full);
}

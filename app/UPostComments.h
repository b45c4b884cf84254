#pragma once
// The comments pane of the post view: the comments of the shown post as a
// tree that follows their replies, each comment one drawn cell (poster, in
// the two-line mode the date below it, the subject beside them and, when the
// comment is opened, its text under a line).
//
// The pane keeps the post's reply tree as it was at the last render (an
// immutable snapshot, so comments arriving meanwhile never pull nodes from
// under it) and reads each comment's texts by its run-time number when its
// row is first shown.

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QSplitter;
class TJrnCommentNode;
class TJrnCommentTree;
class TJrnJournal;
class TJrnPost;
class TZoHdrPopupMenu_VT;
class TZoPanel;
class TZoTBPopupMenu;
class TZoVirtualTree;
struct TZoVTNode;

//! What a row of the pane shows of its comment.
struct TJrnCommentCell
{
    QString Poster;
    QString Subject;
    QString Date; //!< default date-time text
    QString Preview;
};

//! The heights and places of one comment's cell, from one routine for
//! painting and measuring.
struct TJrnCommentCellLayout
{
    int HeaderLines = 1;
    int LineHeight = 0;
    int Height = 0; //!< from the cell's top to the end of the last part
};

//! Lays out (and with a painter, draws) one comment in Rect: the user
//! picture, the poster in bold, in Mode 0 the date in grey below, a non-empty
//! subject in bold blue beside them, and with Full a silver line and the
//! preview wrapped below.
TJrnCommentCellLayout JrnLayoutCommentCell(QPainter *Painter, const QRect &Rect, const QFont &Font,
                                           const TJrnCommentCell &Cell, int Mode, bool Full, int TextMargin);

//! An action of the comments tree that only its keyboard shortcut limits to
//! the tree: the shortcut works only while the tree has the focus.
class TCommentAction final : public QAction
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCommentAction)

public:
    TCommentAction(const QString &Name, const QKeySequence &Shortcut, QWidget *Tree);
};

class TJrnCommentsPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnCommentsPane)

public:
    //! Column ids of the tree, from the program's column table.
    enum : int { colComments = 14, colDate = 5, colAuthor = 12, colTitle = 2, colText = 3, colId = 1, colIntId = 10 };

    explicit TJrnCommentsPane(QWidget *Parent = nullptr);
    ~TJrnCommentsPane() override;

    //! Shows the comments of Post with the display Mode (0 two-line headers,
    //! 1 one-line) and the default full view for new rows. JournalOf answers
    //! the post's journal, or null once it is gone (rows then stay empty).
    void Fill(const TJrnPost &Post, std::function<TJrnJournal *()> JournalOf, int Mode, bool FullView);
    //! Empties the tree and forgets the snapshot.
    void Clear();
    //! Every row takes Mode and is measured again.
    void SetMode(int Mode);
    //! Every row opened (Full) or closed.
    void SetAllFull(bool Full);
    //! Opens or closes the focused row.
    void ToggleFocused();

    //! The number of top-level rows.
    int TopCount() const;
    TZoVirtualTree *Tree() const { return m_tree; }
    QSplitter *PaneSplitter() const { return m_splitter; }
    TZoPanel *RightPanel() const { return m_panel; }
    TZoHdrPopupMenu_VT *HeaderMenu() const { return m_headerMenu; }
    TZoTBPopupMenu *Popup() const { return m_popup; }
    //! Alt+Down and Alt+Up, live only while the tree has the focus.
    TCommentAction *ACCMDVIEWFULL;
    TCommentAction *ACCMDVIEWSHORT;
    //! The frame's submenu entry of the comment view, added to the popup.
    QAction *acCMDVIEW = nullptr;
    //! The items of that submenu.
    std::vector<QAction *> CmdViewItems;

    //! A row's state, for the tests and the frame.
    struct TRowState
    {
        int Mode = 1;
        bool Full = true;
    };
    TRowState RowState(TZoVTNode *Node) const;
    //! The texts of a row's comment.
    TJrnCommentCell RowCell(TZoVTNode *Node) const;

private:
    struct TNodeData;
    void InitNode(TZoVTNode *Node);
    void GetText(TZoVTNode *Node, int Column, QString &Text);
    void Measure(TZoVTNode *Node, int Width, int &Height);
    void Draw(QPainter *Painter, TZoVTNode *Node, int Column, const QRect &Rect, bool &DrawText);
    void UpdateActions();
    int Depth(TZoVTNode *Node) const;

    TZoVirtualTree *m_tree;           // Owned through the QObject tree.
    QSplitter *m_splitter;            // Owned through the QObject tree.
    TZoPanel *m_panel;                // Owned through the QObject tree.
    TZoHdrPopupMenu_VT *m_headerMenu; // Owned by the tree.
    TZoTBPopupMenu *m_popup;          // Owned by the tree.
    std::shared_ptr<const TJrnCommentTree> m_snapshot;
    //! The journal of the rows; null once it is gone.
    std::function<TJrnJournal *()> m_journalOf;
    int m_mode = 1;
    bool m_fullView = true;
};

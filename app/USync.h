#pragma once
// The journals page: every registered journal with its schedule, state, last
// and next synchronisation and last error; the actions that register, edit,
// delete, synchronise and stop journals; and the program log below the list.
//
// The list is a model over copies of the entries' records, taken once per
// journal list notification; between notifications the page only repaints,
// so countdowns and times follow the clock without locking the list.

#include "Jrn_EntryInfo.h"
#include "UBaseFrame.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>
#include <array>
#include <functional>

class QAction;
class QSplitter;
class QTreeView;
class TJrnLogFrame;
class TZoTBPopupMenu;
class TZoTBToolbar;
class TFormDbEntry;

//! The page's clock (tests put in a fixed one).
using TJrnSyncClock = std::function<TDateTime()>;

//! The rows of the journals page: one record copy per registered journal.
class TJrnSyncModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnSyncModel)

public:
    //! The page's columns in their designed order; the ids of the column table.
    enum TColumn { colJournal, colServer, colStatus, colLastErr, colNext, colLast, colOpts, colPath, colSize, ColumnCount };
    static int ColumnId(int Column);
    //! Hidden until the user shows them.
    static bool HiddenByDefault(int Column);

    explicit TJrnSyncModel(QObject *Parent = nullptr);

    void SetClock(TJrnSyncClock Clock) { m_clock = std::move(Clock); }
    TDateTime Now() const { return m_clock(); }

    //! Takes new rows in the given order; the sort order is applied again.
    void Rebuild(TLjdbEntryInfoArray Infos);
    //! Replaces the row of Info.RuntimeId; false when there is none.
    bool UpdateRow(const TLjdbEntryInfo &Info);
    //! The row of RuntimeId, -1 when none.
    int RowOf(qint32 RuntimeId) const;
    const TLjdbEntryInfo &Info(int Row) const { return m_rows[std::size_t(Row)]; }

    //! The cell text of a record at Now.
    QString CellText(const TLjdbEntryInfo &Info, int Column) const;
    //! <0, 0, >0: A before, equal to or after B by Column; ties go by the
    //! user name, then the ID.
    int Compare(const TLjdbEntryInfo &A, const TLjdbEntryInfo &B, int Column) const;
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    void multiData(const QModelIndex &Index, QModelRoleDataSpan Roles) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    //! The row of a valid cell, its file's size read when the cell shows it.
    const TLjdbEntryInfo &RowForCell(const QModelIndex &Index) const;
    //! The roles other than the text's.
    QVariant CellData(const TLjdbEntryInfo &Info, int Column, int Role) const;
    void SortRows();
    void Reindex();
    int StateImage(const TLjdbEntryInfo &Info) const;

    // Mutable for the file sizes, read when a row's size is first shown.
    mutable std::vector<TLjdbEntryInfo> m_rows;
    QHash<qint32, int> m_rowOf; // RuntimeId -> row
    std::array<QVariant, ColumnCount> m_alignments; // by column, from the column table
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    TJrnSyncClock m_clock;
};

class TFrameSync final : public TBaseFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrameSync)

public:
    explicit TFrameSync(QWidget *Parent = nullptr);
    //! Stores the list's column layout.
    ~TFrameSync() override;

    QString GetTitle() const override;
    int GetImageIndex() const override;
    void Localize() override;
    void ActiveChanged() override;

    //! Shows or hides the console as LogPanel says.
    void UpdateConsoleVisible();
    //! A journal list notification: code 2 refreshes that one row, any other
    //! code rebuilds the list.
    void WMJournalEvent(int Code, int RuntimeId);
    void RebuildList();
    //! The record of the focused row; false without one.
    bool FocusedInfo(TLjdbEntryInfo &Info) const;
    void SetFocusedRow(qint32 RuntimeId);
    //! Enabled states of the actions for the focused row.
    void UpdateActions();
    //! Fills the context menu as it is before opening.
    void BuildPopup();
    //! Fills the header's menu: one checked item per column, then the item
    //! that brings back the designed columns.
    void BuildHeaderPopup();
    //! The designed columns: order, widths, the hidden ones hidden.
    void RestoreDefaultColumns();

    void acNewJExecute();
    void acEditJExecute();
    void acDeleteJExecute();
    void acSyncNowExecute();
    void acSyncStopExecute();
    void acOpenJExecute();
    //! One tick of the page's timer: repaints the list.
    void Timer1Timer();

    //! Opens the journal of an entry (its journal page); none: nothing opens.
    static std::function<void(const TLjdbEntryInfo &Info)> OpenJournal;
    //! Runs the journal dialog and returns its result; exec() unless tests
    //! answer it in its place.
    std::function<int(TFormDbEntry &Dialog)> ExecDialog;

    QAction *Action(const QString &Name) const;
    TJrnSyncModel *Model() const { return m_model; }
    QTreeView *Tree() const { return m_tree; }
    TJrnLogFrame *LogFrame() const { return m_logFrame; }
    QSplitter *Splitter1() const { return m_splitter; }
    TZoTBPopupMenu *Popup() const { return m_popup; }
    TZoTBPopupMenu *HeaderPopup() const { return m_headerPopup; }
    TZoTBToolbar *Toolbar() const { return m_toolbar; }
    QTimer *Timer1() { return &m_timer; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    QAction *NewAction(const char *Name, int Image, void (TFrameSync::*Execute)());
    void ApplyConsoleHeight();

    TJrnSyncModel *m_model;
    QSplitter *m_splitter;
    QWidget *m_panTree;
    QTreeView *m_tree;
    TJrnLogFrame *m_logFrame;
    TZoTBToolbar *m_toolbar;
    TZoTBPopupMenu *m_popup;
    TZoTBPopupMenu *m_headerPopup;
    QTimer m_timer;
    bool m_applyingConsole = false;
};

//! Makes the journals page the main window's first page.
void JrnRegisterJournalsPage();

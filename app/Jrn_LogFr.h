#pragma once
// The program log's viewer: the records the log keeps in memory, newest
// first, one row each, tinted by the record's status. The page only reads the
// log; it polls the log's change counter once a second and does nothing while
// the counter stands still.

#include "Jrn_Logger.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <deque>
#include <vector>

class QAction;
class QTableView;
class TZoTBPopupMenu;

//! The rows of the log page: copies of the records in view, newest first.
class TJrnLogModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnLogModel)

public:
    //! The page's columns, by the column table's ids.
    enum TColumn { colDate, colClass, colLevel, colJournal, colMessage, ColumnCount };
    static int ColumnId(int Column);

    explicit TJrnLogModel(QObject *Parent = nullptr);

    //! Brings the rows to the log's records in view: drops the rows that left
    //! the view, adds the new records on top. False (and nothing done) when
    //! the log did not change since the last call.
    bool Refresh(TJrn_Logger &Logger);
    //! How many rows the last Refresh moved down in place (a full log that
    //! dropped as many records as it gained); 0 when it inserted or removed.
    int LastShift() const { return m_lastShift; }
    //! The record shown in Row.
    const TJrn_Logger::TEntry &Entry(int Row) const { return m_rows[std::size_t(Row)].Entry; }
    int Number(int Row) const { return m_rows[std::size_t(Row)].Number; }
    //! A row's tint by its record's status, class and flags; invalid: none.
    static QColor Tint(const TJrn_Logger::TEntry &Entry);
    //! The DATE cell: the time alone for a record of today, else date and time.
    static QString DateText(TDateTime Time, bool Full);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    void multiData(const QModelIndex &Index, QModelRoleDataSpan Roles) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    struct TRow
    {
        int Number;              // the record's number, also when it is gone
        TJrn_Logger::TEntry Entry; // Number 0: the record was gone
    };
    QString CellText(const TRow &Row, int Column) const;
    QVariant CellData(const TRow &Row, int Column, int Role) const;
    void Rotate(TJrn_Logger &Logger, int FromNumber, int LastNumber);

    std::array<QVariant, ColumnCount> m_alignments; // by column, from the column table
    std::deque<TRow> m_rows; // descending Number: new rows in front, old ones leave at the back
    int m_lastChange = 0;
    int m_lastShift = 0;
};

class TJrnLogFrame final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnLogFrame)

public:
    explicit TJrnLogFrame(QWidget *Parent = nullptr);
    //! Writes the column layout.
    ~TJrnLogFrame() override;

    //! Attaches the log (not owned), starts the timer and shows the records now.
    void Start(TJrn_Logger *Logger);
    //! The timer's refresh; false when there was nothing to do.
    bool Timer1Timer();
    //! Copies the selected rows to the clipboard (nothing without a selection).
    void acCopyExecute();

    //! The list: a table view, whose rows are laid out without visiting each
    //! one, so adding a record costs the same at any length of the log.
    QTableView *Tree() const { return m_tree; }
    TJrnLogModel *Model() const { return m_model; }
    QAction *acCopy() const { return m_acCopy; }
    QTimer *Timer1() { return &m_timer; }

protected:
    void changeEvent(QEvent *Event) override;

private:
    void Localize();

    TJrn_Logger *m_logger = nullptr; // Not owned.
    TJrnLogModel *m_model;
    QTableView *m_tree;
    QAction *m_acCopy;
    TZoTBPopupMenu *m_popup;
    QTimer m_timer;
};

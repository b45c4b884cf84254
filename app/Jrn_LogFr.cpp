/*
 * Shows the program log in a table with the newest record on top. TJrnLogModel keeps copies of the
 * records in a deque, in descending number order, and TJrnLogFrame polls the log once a second
 * through Timer1Timer, which calls Refresh. Refresh either removes the rows that left the log's
 * range and inserts the new records at row 0, or, when as many leave as arrive, rotates the rows
 * in place and reports the shift through LastShift so the frame can move the selection. Start must
 * attach the log before the first refresh; the header layout is read in the constructor and
 * written in the destructor.
 */
#include "Jrn_LogFr.h"

#include "Jrn_Columns.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "QloIniStore.h"
#include "ZoItemDelegate.h"
#include "ZoLocalization.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUiUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Settings section under which the header's saved state is stored, base64-encoded, under the key
// Header.
const QString LayoutSection = QStringLiteral("LogTree");

// The locale's long time without the zone, which only clutters a log.
QString LongTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Every 't' goes, and the space it leaves is trimmed: a format "HH:mm:ss t" becomes
    // "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// One line per record: every row has the font's height, at least 17 pixels.
int RowHeight(const QWidget &Widget)
{
    // Four pixels of padding over the font's height: a 13-pixel font gives 17, a 20-pixel font
    // gives 24.
    return qMax(17, Widget.fontMetrics().height() + 4);
}

} // namespace

int TJrnLogModel::ColumnId(int Column)
{
    // Model column c maps to ids[c] in the column table; any column outside 0..ColumnCount-1 gives
    // -1.
    static const int ids[ColumnCount] = {5, 17, 19, 15, 16};
    return Column >= 0 && Column < ColumnCount ? ids[Column] : -1;
}

TJrnLogModel::TJrnLogModel(QObject *Parent)
    : QAbstractTableModel(Parent)
{
    // Each column's alignment is read once here, so answering TextAlignmentRole costs one array
    // lookup per cell.
    for (int c = 0; c < ColumnCount; ++c)
        m_alignments[std::size_t(c)] = QVariant(JrnColumnQtAlignment(JrnColumn(ColumnId(c))));
}

bool TJrnLogModel::Refresh(TJrn_Logger &Logger)
{
    const int change = Logger.ChangeCount();
    if (change == m_lastChange)
        return false;
    // Reset first, so LastShift reports only this call: every path except the rotation leaves it
    // 0.
    m_lastShift = 0;
    int first = 0, last = -1;
    Logger.GetRange(first, last);
    // An empty range (last below first) empties the model with one reset; a model that is already
    // empty emits nothing.
    if (last < first) {
        if (!m_rows.empty()) {
            beginResetModel();
            m_rows.clear();
            endResetModel();
        }
        m_lastChange = change;
        return true;
    }
    // Rows below the view's first record leave from the bottom.
    const auto gone =
        std::partition_point(m_rows.begin(), m_rows.end(), [first](const TRow &r) { return r.Number >= first; });
    // The first number not yet shown: one above the newest row, or first itself when there are no
    // rows or the newest row has also left the range.
    const int fromNumber = std::max(first, m_rows.empty() ? first : m_rows.front().Number + 1);
    const int leaving = int(m_rows.end() - gone), arriving = std::max(0, last - fromNumber + 1);
    // Example: rows 10 down to 1, log range now 4..13: rows 3, 2 and 1 leave, fromNumber is 11,
    // and 13-11+1 = 3 arrive, so Rotate runs. When every row leaves, the ordinary removal and
    // insertion below run instead.
    if (leaving > 0 && leaving == arriving && leaving < int(m_rows.size())) {
        Rotate(Logger, fromNumber, last);
        m_lastChange = change;
        return true;
    }
    // The rows that left are removed from the bottom in one step, before the insertion, so the
    // removal uses the row numbers the view already has.
    if (gone != m_rows.end()) {
        const int from = int(gone - m_rows.begin());
        beginRemoveRows(QModelIndex(), from, int(m_rows.size()) - 1);
        m_rows.erase(gone, m_rows.end());
        endRemoveRows();
    }
    // Records above the highest row shown arrive on top, newest first.
    if (fromNumber <= last) {
        // The new rows fill 0..last-fromNumber; pushing each to the front in ascending order
        // leaves the newest, last, at row 0.
        beginInsertRows(QModelIndex(), 0, last - fromNumber);
        for (int n = fromNumber; n <= last; ++n) {
            TRow row{n, {}};
            // An entry with Number 0 marks a record that was gone; CellText shows it as not found.
            Logger.GetEntry(n, row.Entry);
            m_rows.push_front(std::move(row));
        }
        endInsertRows();
    }
    m_lastChange = change;
    return true;
}

void TJrnLogModel::Rotate(TJrn_Logger &Logger, int FromNumber, int LastNumber)
{
    // A full log drops as many records as it gains. Moving every row down in
    // place keeps the row count, so the view relays nothing out: removing and
    // inserting rows would have its row header renumber each row it keeps.
    const int shift = LastNumber - FromNumber + 1, count = int(m_rows.size());
    // Each new number drops the oldest row from the back and adds its record at the front, so the
    // deque's size never changes.
    for (int n = FromNumber; n <= LastNumber; ++n) {
        m_rows.pop_back();
        TRow row{n, {}};
        Logger.GetEntry(n, row.Entry);
        m_rows.push_front(std::move(row));
    }
    // Selections, the current row and the like follow their records; those of
    // the records gone point nowhere.
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &index : before)
            after.append(index.row() + shift < count ? createIndex(index.row() + shift, index.column()) : QModelIndex());
        changePersistentIndexList(before, after);
    }
    // Set only here; Timer1Timer reads it to move the selection spans that this shift cut into.
    m_lastShift = shift;
    // Every row now holds another record, so the whole table is reported changed.
    Q_EMIT dataChanged(index(0, 0), index(count - 1, ColumnCount - 1));
}

QColor TJrnLogModel::Tint(const TJrn_Logger::TEntry &Entry)
{
    // Statuses 1 and 2 are tinted whatever the flag and class. Statuses 0 and 3 get light grey
    // when EntryFlag3 holds, otherwise a green only for sync-class records, with a different green
    // for status 3. Every other case returns an invalid color, which means no tint.
    const bool greyed = TJrn_Logger::EntryFlag3(Entry);
    switch (Entry.Status) {
    case 1: return QColor(0xFF, 0x7F, 0x7F);
    case 2: return QColor(0xFF, 0xCD, 0x82);
    case 0:
    case 3:
        if (greyed)
            return QColor(0xF0, 0xF0, 0xF0);
        if (Entry.Class == TJrn_Logger::LOGCL_SYNC)
            return Entry.Status == 0 ? QColor(0x82, 0xFF, 0x8A) : QColor(0x97, 0xCC, 0x7A);
        break;
    default: break;
    }
    return QColor();
}

QString TJrnLogModel::DateText(TDateTime Time, bool Full)
{
    const QDateTime dt = ZoDateTimeToQDateTime(Time);
    const QLocale locale;
    // Date and time both follow the current locale; Full asks for the date even for a record of
    // today, as the tooltip does.
    const QString time = locale.toString(dt.time(), LongTimeFormat());
    if (!Full && dt.date() == QDate::currentDate())
        return time;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

int TJrnLogModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TJrnLogModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QString TJrnLogModel::CellText(const TRow &Row, int Column) const
{
    const TJrn_Logger::TEntry &e = Row.Entry;
    // A record the log no longer had shows the same not-found text in every column, with the row's
    // own number.
    if (e.Number == 0)
        return QStringLiteral("Record %1 not found").arg(Row.Number);
    switch (Column) {
    case colDate: return DateText(e.Time, false);
    case colClass: return TJrn_Logger::ClassName(e.Class);
    case colLevel: return QString::number(e.Level);
    case colJournal: return e.Journal;
    case colMessage: return e.Text;
    default: break;
    }
    return QString();
}

QVariant TJrnLogModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return QVariant();
    return CellData(m_rows[std::size_t(Index.row())], Index.column(), Role);
}

void TJrnLogModel::multiData(const QModelIndex &Index, QModelRoleDataSpan Roles) const
{
    // An index outside the rows clears each requested role, matching the empty values that data
    // returns for it.
    if (!Index.isValid() || Index.row() >= rowCount()) {
        for (QModelRoleData &r : Roles)
            r.clearData();
        return;
    }
    // A painted cell asks for its roles together: the row is found once.
    const TRow &row = m_rows[std::size_t(Index.row())];
    for (QModelRoleData &r : Roles)
        r.setData(CellData(row, Index.column(), r.role()));
}

QVariant TJrnLogModel::CellData(const TRow &Row, int Column, int Role) const
{
    switch (Role) {
    case Qt::DisplayRole: return CellText(Row, Column);
    case Qt::ToolTipRole:
        // The date tooltip always carries the full date, even where the cell shows only the time;
        // other cells repeat their text, which may be elided in the cell.
        if (Column == colDate && Row.Entry.Number != 0)
            return DateText(Row.Entry.Time, true);
        return CellText(Row, Column);
    case Qt::DecorationRole:
        // Only the journal column carries an icon, and only when the record names a journal: the
        // community or the user picture, by the record's kind.
        if (Column == colJournal && !Row.Entry.Journal.isEmpty())
            return JrnIcon(TJrn_Logger::EntryIsCommunity(Row.Entry) ? jiCommunity16 : jiUser16);
        return QVariant();
    case Qt::BackgroundRole: {
        const QColor tint = Tint(Row.Entry);
        return tint.isValid() ? QVariant(tint) : QVariant();
    }
    case Qt::ForegroundRole:
        // The tints are light: dark text stays readable on them in any scheme.
        return Tint(Row.Entry).isValid() ? QVariant(QColor(Qt::black)) : QVariant();
    // Column comes from a valid index, so it lies within m_alignments.
    case Qt::TextAlignmentRole: return m_alignments[std::size_t(Column)];
    default: break;
    }
    return QVariant();
}

QVariant TJrnLogModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Only horizontal sections have captions; the vertical header is hidden.
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount)
        return QVariant();
    return JrnColumnHeaderData(JrnColumn(ColumnId(Section)), Role);
}

TJrnLogFrame::TJrnLogFrame(QWidget *Parent)
    : QWidget(Parent)
    , m_model(new TJrnLogModel(this))
    , m_tree(new QTableView(this))
    , m_acCopy(new QAction(this))
    , m_popup(nullptr)
{
    setObjectName(QStringLiteral("TJrnLogFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree->setObjectName(QStringLiteral("Tree"));
    // The library's header view replaces the default one before the model is set, so it lays out
    // the model's columns from the start.
    auto *columns = new TZoHeaderView(Qt::Horizontal, m_tree); // set up as the table's own
    columns->setSectionsClickable(true);
    columns->setHighlightSections(true);
    m_tree->setHorizontalHeader(columns);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new TZoItemDelegate(m_tree));
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->setShowGrid(false);
    m_tree->setWordWrap(false);
    m_tree->setCornerButtonEnabled(false);
    QHeaderView *rows = m_tree->verticalHeader();
    rows->hide();
    // Fixed rows of one default height let the view place rows without measuring each one;
    // changeEvent keeps that height in step with the font.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(RowHeight(*this));
    layout->addWidget(m_tree);

    QHeaderView *header = m_tree->horizontalHeader();
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsMovable(true);
    // Default widths and hidden columns are set first, so a stored layout restored below overrides
    // them, and an empty or missing one leaves them as they are.
    for (int c = 0; c < TJrnLogModel::ColumnCount; ++c)
        header->resizeSection(c, JrnColumn(TJrnLogModel::ColumnId(c)).Width);
    header->setSectionHidden(TJrnLogModel::colClass, true);
    header->setSectionHidden(TJrnLogModel::colLevel, true);
    QloIniStore settings;
    const QByteArray state =
        QByteArray::fromBase64(settings.ReadString(LayoutSection, QStringLiteral("Header"), QString()).toLatin1());
    if (!state.isEmpty())
        header->restoreState(state);

    m_acCopy->setObjectName(QStringLiteral("acCopy"));
    m_acCopy->setIcon(JrnIcon(jiCopy));
    m_acCopy->setShortcut(QKeySequence::Copy);
    // The copy shortcut works only while focus is inside this frame, so other pages keep their own
    // copy key.
    m_acCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_acCopy);
    connect(m_acCopy, &QAction::triggered, this, [this] { ZoUiGuard([this] { acCopyExecute(); }); });

    m_popup = new TZoTBPopupMenu(m_tree);
    // The popup's items are rebuilt each time it opens, with the copy action alone.
    m_popup->OnPopup = [this] {
        m_popup->Clear();
        m_popup->AddAction(m_acCopy);
    };

    // The timer is started only by Start, so nothing polls before a log is attached.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { ZoUiGuard([this] { Timer1Timer(); }); });
    Localize();
    JrnPrepareControls(this, font());
}

TJrnLogFrame::~TJrnLogFrame()
{
    try {
        // Destructors are noexcept by default, so an exception that escaped here would end the
        // program.
        QloIniStore settings;
        settings.WriteString(LayoutSection, QStringLiteral("Header"),
                             QString::fromLatin1(m_tree->horizontalHeader()->saveState().toBase64()));
    } catch (...) {
        // A layout that can't be stored is not worth failing a close for.
    }
}

void TJrnLogFrame::Localize()
{
    // The localizer finds the texts by the action's object name, acCopy, and sets caption and
    // tooltip through the two callbacks.
    ZoGetLocalizer().LocalizeAction(
        m_acCopy->objectName(), [this](const QString &t) { m_acCopy->setText(t); },
        [this](const QString &t) { m_acCopy->setToolTip(t); });
}

void TJrnLogFrame::Start(TJrn_Logger *Logger)
{
    // Start must run before the timer's first tick, because Timer1Timer asserts that a log is
    // attached.
    m_logger = Logger;
    m_timer.start();
    Timer1Timer();
}

bool TJrnLogFrame::Timer1Timer()
{
    ZoAssert(m_logger != nullptr, QStringLiteral("TJrnLogFrame: no log attached"));
    // The selection's spans, kept as rows before the refresh: a span the
    // bottom cuts into loses its cut part, not the whole span.
    struct TSpan
    {
        int Top, Bottom, Left, Right;
    };
    QItemSelectionModel *selection = m_tree->selectionModel();
    // Captured before Refresh: after a rotation, a range whose bottom pointed at a dropped record
    // has an invalid persistent corner and would leave the selection whole.
    QList<TSpan> spans;
    for (const QItemSelectionRange &span : selection->selection())
        spans.append({span.top(), span.bottom(), span.left(), span.right()});
    // No change in the log leaves the selection and the scroll position as they are.
    if (!m_model->Refresh(*m_logger))
        return false;
    if (const int shift = m_model->LastShift(); shift > 0) {
        const int count = m_model->rowCount();
        bool cut = false;
        QItemSelection moved;
        for (const TSpan &span : spans) {
            const int top = span.Top + shift, bottom = span.Bottom + shift;
            // Example: 10 rows, shift 3: a span on rows 5..8 becomes 8..11, which is cut to 8..9,
            // and spans that lie wholly past the end are dropped. When no span was cut, the moved
            // persistent indexes already carry the selection, so it is left alone.
            cut = cut || bottom >= count;
            if (top < count)
                moved.select(m_model->index(top, span.Left), m_model->index(std::min(bottom, count - 1), span.Right));
        }
        if (cut)
            selection->select(moved, QItemSelectionModel::ClearAndSelect);
    }
    // The newest record, on top, comes into view.
    m_tree->verticalScrollBar()->setValue(0);
    return true;
}

void TJrnLogFrame::acCopyExecute()
{
    // selectedRows lists rows in selection order, so they are sorted into the order shown.
    QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    const QHeaderView *header = m_tree->horizontalHeader();
    QList<int> columns;
    // Columns go in the order the user arranged them, with hidden ones left out.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!header->isSectionHidden(c))
            columns.append(c);
    }
    QString plain, csv, html = QStringLiteral("<table>");
    auto addRow = [&](const QStringList &cells, bool heading) {
        plain += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        QStringList quoted;
        // Each cell is a copy, so doubling its quotes leaves untouched the list that the HTML part
        // reads: a"b is written as "a""b".
        for (QString cell : cells)
            quoted.append(QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'));
        csv += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        html += QStringLiteral("<tr>");
        for (const QString &cell : cells)
            html += (heading ? QStringLiteral("<th>") : QStringLiteral("<td>")) + cell.toHtmlEscaped()
                    + (heading ? QStringLiteral("</th>") : QStringLiteral("</td>"));
        html += QStringLiteral("</tr>");
    };
    QStringList captions;
    for (int c : columns)
        captions.append(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    addRow(captions, true);
    for (const QModelIndex &row : rows) {
        QStringList cells;
        for (int c : columns)
            cells.append(m_model->index(row.row(), c).data().toString());
        addRow(cells, false);
    }
    html += QStringLiteral("</table>");
    auto *mime = new QMimeData;
    mime->setText(plain);
    mime->setData(QStringLiteral("text/csv"), csv.toUtf8());
    mime->setHtml(html);
    // The clipboard takes ownership of the mime data.
    QApplication::clipboard()->setMimeData(mime);
}

void TJrnLogFrame::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        JrnPrepareControls(this, font());
        // The row height is fixed, so a new font needs it recomputed here.
        m_tree->verticalHeader()->setDefaultSectionSize(RowHeight(*this));
    }
}

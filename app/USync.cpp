/*
 * Provides the synchronisation page: a table of every journal with its sync state, schedule, last
 * error and file, plus a log console below it. TJrnSyncModel keeps a sorted copy of the journal
 * list and an index from RuntimeId to row. TFrameSync fills the model from JrnDb on activation and
 * on bridge notifications, and repaints every second while active so the time-based texts advance.
 * It also runs the journal actions (open, new, edit, delete, sync, stop) against JrnDb and saves
 * any change to the journal list file right away.
 */
#include "USync.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Bridge.h"
#include "Jrn_Columns.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_LogFr.h"
#include "Jrn_Logger.h"
#include "Jrn_TaskDialog.h"
#include "QloIniStore.h"
#include "UDbEntry.h"
#include "UMain.h"
#include "ZoItemDelegate.h"
#include "ZoLocalization.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUiUtils.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The ini section holding the header layout; the constructor reads it and the destructor writes
// it.
const QString LayoutSection = QStringLiteral("SyncTree");

QString Key(const char *Name)
{
    return ZoLocStr(QLatin1String(Name));
}

QString DateTimeText(TDateTime Time)
{
    return QLocale::system().toString(ZoDateTimeToQDateTime(Time), QLocale::ShortFormat);
}

// Compares texts ignoring the case of ASCII letters only.
int CompareAsciiNoCase(const QString &A, const QString &B)
{
    // Compares up to the shorter length, then puts the shorter text first. For example, "ab" sorts
    // before "ABC": the first two characters match, and 2 < 3.
    const int n = int(std::min(A.size(), B.size()));
    for (int i = 0; i < n; ++i) {
        char16_t a = A[i].unicode(), b = B[i].unicode();
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// The journal list file follows an edit at once (the main window's own save
// waits for its timer).
void SaveDbListIfModified()
{
    // Saves only when the list has changed and both the database and its paths object exist.
    if (JrnDb && JrnCompat && JrnDb->Modified())
        JrnDb->SaveToFile(JrnCompat->DatabaseListPath(), true);
}

template <class T> int Cmp(const T &A, const T &B)
{
    // Needs only operator<, so the same template serves dates and sizes.
    return A < B ? -1 : (B < A ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------

int TJrnSyncModel::ColumnId(int Column)
{
    // Maps each model column to its JrnColumn id; any column outside 0..ColumnCount-1 gives -1.
    static const int ids[ColumnCount] = {15, 38, 23, 27, 22, 21, 20, 25, 26};
    return Column >= 0 && Column < ColumnCount ? ids[Column] : -1;
}

bool TJrnSyncModel::HiddenByDefault(int Column)
{
    // The server, path and size columns start hidden, and RestoreDefaultColumns applies this.
    return Column == colServer || Column == colPath || Column == colSize;
}

TJrnSyncModel::TJrnSyncModel(QObject *Parent)
    : QAbstractTableModel(Parent)
    , m_clock([] { return ZoNow(); })
{
    // Alignments are computed once here, because data() asks for them for every cell.
    for (int c = 0; c < ColumnCount; ++c)
        m_alignments[std::size_t(c)] = QVariant(JrnColumnQtAlignment(JrnColumn(ColumnId(c))));
}

void TJrnSyncModel::Rebuild(TLjdbEntryInfoArray Infos)
{
    // Sorting and reindexing happen inside the reset, so no view sees rows and m_rowOf out of
    // step.
    beginResetModel();
    m_rows = std::move(Infos);
    SortRows();
    Reindex();
    endResetModel();
}

bool TJrnSyncModel::UpdateRow(const TLjdbEntryInfo &Info)
{
    // Only a row already in the table is replaced; an unknown id returns false. The row keeps its
    // place even if the new values would move it in the current sort.
    const int row = RowOf(Info.RuntimeId);
    if (row < 0)
        return false;
    m_rows[std::size_t(row)] = Info;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

int TJrnSyncModel::RowOf(qint32 RuntimeId) const
{
    return m_rowOf.value(RuntimeId, -1);
}

void TJrnSyncModel::Reindex()
{
    // Rebuilt after every sort and rebuild, so RowOf is a hash lookup. A repeated RuntimeId maps
    // to its last row.
    m_rowOf.clear();
    m_rowOf.reserve(qsizetype(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows[i].RuntimeId, int(i));
}

QString TJrnSyncModel::CellText(const TLjdbEntryInfo &Info, int Column) const
{
    switch (Column) {
    case colJournal: return Info.User;
    case colServer: return Info.Server;
    case colStatus:
        switch (Info.SyncState) {
        // A scheduled journal shows the wait text only while automatic sync is on.
        case jssScheduled: return JrnSyncAuto ? Key("SYNC_WAIT") : QString();
        case jssRunning: return Info.StatusText.isEmpty() ? Key("SYNC_RUN") : Info.StatusText;
        case jssWaitRetry: {
            // Whole seconds left; never below 0 once the time has come.
            const double left = std::max(0.0, (Info.RetryAt - Now()) * 86400.0);
            return QStringLiteral("(%1) ").arg(qint64(std::floor(left + 1e-6))) + Key("SYNC_WAITRETRY");
        }
        case jssFinished: return Key("SYNC_STOPPING");
        default: return QString();
        }
    case colLastErr: return Info.LastError;
    case colNext:
        if (Info.SyncState == jssScheduled) {
            // With automatic sync off, a scheduled journal shows NOSYNCAUTO instead of a time.
            if (!JrnSyncAuto)
                return Key("NOSYNCAUTO");
            const TDateTime next = Info.NextSyncTime(Now());
            // A next time of 0 shows nothing.
            return next != 0 ? DateTimeText(next) : QString();
        }
        if (Info.SyncState == jssWaitRetry) {
            const TDateTime next = Info.NextSyncTime(Now());
            return next != 0 ? DateTimeText(next) : QString();
        }
        return QString();
    case colLast: return Info.LastSync != 0 ? DateTimeText(Info.LastSync) : Key("SYNC_NEVER");
    case colOpts: {
        if (Info.SyncType == jstNone)
            return Key("SYNCNONE_2");
        // Any sync type other than days or hours is shown as minutes.
        const char *unit = Info.SyncType == jstDays ? "SYNCDAYS" : Info.SyncType == jstHours ? "SYNCHOURS" : "SYNCMINS";
        return ZoLocStrFmt(QStringLiteral("SYNCEVERY_2"), {Info.SyncEvery, Key(unit)});
    }
    case colPath: return Info.Path;
    case colSize: {
        const qint64 size = Info.FileSizeNow();
        // A negative size shows as "-".
        return size < 0 ? QStringLiteral("-") : QLocale().toString(size);
    }
    default: break;
    }
    return QString();
}

int TJrnSyncModel::StateImage(const TLjdbEntryInfo &Info) const
{
    switch (Info.SyncState) {
    // Running and waiting for a retry share the sync image. Scheduled shows the wait image only
    // with automatic sync on.
    case jssScheduled: return JrnSyncAuto ? jiWait : -1;
    case jssRunning:
    case jssWaitRetry: return jiSync;
    case jssFinished: return jiStop;
    default: return -1;
    }
}

int TJrnSyncModel::Compare(const TLjdbEntryInfo &A, const TLjdbEntryInfo &B, int Column) const
{
    int r = 0;
    switch (Column) {
    // Size, last and next compare as values. The text columns compare what they show, ignoring
    // ASCII case.
    case colSize: r = Cmp(A.FileSizeNow(), B.FileSizeNow()); break;
    case colLast: r = Cmp(A.LastSync, B.LastSync); break;
    case colNext: r = Cmp(A.NextSyncTime(Now()), B.NextSyncTime(Now())); break;
    // The journal column leaves r at 0, so the user tie-break below does the sorting.
    case colJournal: break;
    case colOpts:
    case colStatus:
    case colPath:
    case colLastErr:
    case colServer: r = CompareAsciiNoCase(CellText(A, Column), CellText(B, Column)); break;
    default: ZoAssertValue(false, QStringLiteral("TJrnSyncModel.Compare: no such column"), Column);
    }
    // Ties fall to the user name, then to ID, so the order is total and the same on every sort.
    // For example, two journals never synced are ordered by user.
    if (r == 0)
        r = CompareAsciiNoCase(A.User, B.User);
    if (r == 0)
        r = A.ID.compare(B.ID);
    return r;
}

void TJrnSyncModel::SortRows()
{
    // Until a column is chosen, rows keep the order they arrived in.
    if (m_sortColumn < 0)
        return;
    // Every row's size is read before sorting, so each comparison sees a size.
    if (m_sortColumn == colSize)
        for (TLjdbEntryInfo &info : m_rows)
            info.ReadFileSizeIfUnread();
    // stable_sort keeps equal rows in their earlier order. Descending order flips the test to r >
    // 0.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const TLjdbEntryInfo &A, const TLjdbEntryInfo &B) {
        const int r = Compare(A, B, m_sortColumn);
        return m_sortOrder == Qt::AscendingOrder ? r < 0 : r > 0;
    });
}

void TJrnSyncModel::sort(int Column, Qt::SortOrder Order)
{
    // Columns outside the table, such as -1, are ignored and the order stays as it is.
    if (Column < 0 || Column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the current row, are saved by RuntimeId before the sort and
    // remapped to their rows' new positions afterwards. This keeps the focused journal focused.
    const QModelIndexList before = persistentIndexList();
    std::vector<qint32> ids;
    for (const QModelIndex &i : before)
        ids.push_back(m_rows[std::size_t(i.row())].RuntimeId);
    m_sortColumn = Column;
    m_sortOrder = Order;
    SortRows();
    Reindex();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(RowOf(ids[std::size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TJrnSyncModel::rowCount(const QModelIndex &Parent) const
{
    // The model is a flat table: no index has children.
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TJrnSyncModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TJrnSyncModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return QVariant();
    // Through RowForCell, the file size is read only when the size column is asked for.
    const TLjdbEntryInfo &info = RowForCell(Index);
    if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
        return CellText(info, Index.column());
    return CellData(info, Index.column(), Role);
}

void TJrnSyncModel::multiData(const QModelIndex &Index, QModelRoleDataSpan Roles) const
{
    if (!Index.isValid() || Index.row() >= rowCount()) {
        for (QModelRoleData &r : Roles)
            r.clearData();
        return;
    }
    // A painted cell asks for its roles together: the row is found once, and
    // a text asked for twice (shown and as a tip) is made once.
    const TLjdbEntryInfo &info = RowForCell(Index);
    std::optional<QString> text;
    for (QModelRoleData &r : Roles) {
        if (r.role() == Qt::DisplayRole || r.role() == Qt::ToolTipRole) {
            if (!text)
                text = CellText(info, Index.column());
            r.setData(*text);
        } else {
            r.setData(CellData(info, Index.column(), r.role()));
        }
    }
}

const TLjdbEntryInfo &TJrnSyncModel::RowForCell(const QModelIndex &Index) const
{
    // Only a size cell makes its row read the file size, and only once.
    TLjdbEntryInfo &info = m_rows[std::size_t(Index.row())];
    if (Index.column() == colSize)
        info.ReadFileSizeIfUnread();
    return info;
}

QVariant TJrnSyncModel::CellData(const TLjdbEntryInfo &Info, int Column, int Role) const
{
    switch (Role) {
    case Qt::DecorationRole:
        if (Column == colJournal)
            return JrnIcon(Info.KindImageIndex());
        if (Column == colStatus)
            return JrnIcon(StateImage(Info));
        return QVariant();
    case Qt::ForegroundRole:
        if (Column == colLastErr && !Info.LastError.isEmpty())
            return QColor(Qt::red);
        return QVariant();
    // The alignment comes from the table built in the constructor.
    case Qt::TextAlignmentRole: return m_alignments[std::size_t(Column)];
    default: break;
    }
    return QVariant();
}

QVariant TJrnSyncModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount)
        return QVariant();
    return JrnColumnHeaderData(JrnColumn(ColumnId(Section)), Role);
}

// ---------------------------------------------------------------------------

std::function<void(const TLjdbEntryInfo &Info)> TFrameSync::OpenJournal;

TFrameSync::TFrameSync(QWidget *Parent)
    : TBaseFrame(Parent)
    , m_model(new TJrnSyncModel(this))
    , m_splitter(new QSplitter(Qt::Vertical, this))
    , m_panTree(new QWidget)
    , m_tree(new QTreeView)
    , m_logFrame(new TJrnLogFrame)
{
    // Runs the journal dialog modally by default; it is kept in ExecDialog so it can be replaced.
    ExecDialog = [](TFormDbEntry &Dialog) { return Dialog.exec(); };
    setObjectName(QStringLiteral("TFrameSync"));
    // The console follows the program log from the start.
    if (TJrn_Logger *logger = JrnLogger.load())
        m_logFrame->Start(logger);
    m_logFrame->setObjectName(QStringLiteral("LogFrame"));

    auto *dock = CreateDock();
    m_toolbar = new TZoTBToolbar(dock);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    dock->layout()->addWidget(m_toolbar);

    m_panTree->setObjectName(QStringLiteral("panTree"));
    auto *treeBox = new QVBoxLayout(m_panTree);
    treeBox->setContentsMargins(8, 8, 0, 0);
    treeBox->addWidget(m_tree);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_panTree);
    m_splitter->addWidget(m_logFrame);
    m_splitter->setStretchFactor(0, 1);
    layout()->addWidget(m_splitter);

    m_tree->setObjectName(QStringLiteral("SyncTree"));
    auto *treeHeader = new TZoHeaderView(Qt::Horizontal, m_tree); // set up as the tree's own
    treeHeader->setSectionsMovable(true);
    treeHeader->setStretchLastSection(true);
    treeHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tree->setHeader(treeHeader);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new TZoItemDelegate(m_tree));
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = m_tree->header();
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    // The journal list's order until the user sorts.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_tree->setSortingEnabled(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The defaults are applied first; a stored header state then overrides them. An empty stored
    // value keeps the defaults.
    RestoreDefaultColumns();
    QloIniStore settings;
    const QByteArray state =
        QByteArray::fromBase64(settings.ReadString(LayoutSection, QStringLiteral("Header"), QString()).toLatin1());
    if (!state.isEmpty())
        header->restoreState(state);
    m_headerPopup = new TZoTBPopupMenu(header);
    m_headerPopup->setObjectName(QStringLiteral("HeaderPopup"));
    // The header menu is built each time it opens, so its check marks follow the columns currently
    // hidden.
    m_headerPopup->OnPopup = [this] { BuildHeaderPopup(); };
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint &Pos) { m_headerPopup->Popup(header->mapToGlobal(Pos)); });

    NewAction("acOpenJ", -1, &TFrameSync::acOpenJExecute);
    // Ctrl+S syncs now and Ctrl+P stops; both are limited to this page by NewAction.
    NewAction("acSyncNow", jiSyncJ, &TFrameSync::acSyncNowExecute)->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    NewAction("acSyncStop", jiStop, &TFrameSync::acSyncStopExecute)->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    NewAction("acNewJ", jiNewJ, &TFrameSync::acNewJExecute);
    NewAction("acEditJ", jiEditJ, &TFrameSync::acEditJExecute);
    NewAction("acDeleteJ", jiDeleteJ, &TFrameSync::acDeleteJExecute);
    QAction *console = NewAction("acConsole", jiLog, nullptr);
    console->setCheckable(true);
    connect(console, &QAction::triggered, this, [this] {
        // JrnLogPanel is shared by the whole program. The page shows or hides its console, and the
        // main window updates its own menu item.
        JrnLogPanel = !JrnLogPanel;
        UpdateConsoleVisible();
        if (FormMain)
            FormMain->UpdateActions(); // its own console item follows
    });

    m_toolbar->AddAction(Action(QStringLiteral("acOpenJ")));
    ZoTBSetItemDefault(m_toolbar, Action(QStringLiteral("acOpenJ")), true);
    m_toolbar->AddSeparator();
    for (const char *name : {"acSyncNow", "acSyncStop"})
        m_toolbar->AddAction(Action(QLatin1String(name)));
    m_toolbar->AddSeparator();
    for (const char *name : {"acNewJ", "acEditJ", "acDeleteJ"})
        m_toolbar->AddAction(Action(QLatin1String(name)));

    m_popup = new TZoTBPopupMenu(m_tree);
    m_popup->setObjectName(QStringLiteral("Popup"));
    m_popup->OnPopup = [this] { BuildPopup(); };
    connect(m_tree, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint &Pos) { m_popup->Popup(m_tree->viewport()->mapToGlobal(Pos)); });
    connect(m_tree, &QTreeView::doubleClicked, this, [this] { ZoUiGuard([this] { acOpenJExecute(); }); });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // m_applyingConsole keeps the sizes set by ApplyConsoleHeight from being stored as the
        // user's choice. Only drags made while the frame has a height are recorded.
        if (!m_applyingConsole && height() > 0)
            JrnSplitterLog.StoreFrom(m_logFrame->height(), m_splitter->height());
    });

    // The timer runs only while the page is active; ActiveChanged starts and stops it.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { ZoUiGuard([this] { Timer1Timer(); }); });

    SetRegistered(true);
    if (TJrnBridge *bridge = Bridge())
        connect(bridge, &TJrnBridge::notified, this,
                [this](int Code, int Id) { ZoUiGuard([&] { WMJournalEvent(Code, Id); }); });
    if (FormMain)
        connect(FormMain, &TFormMain::logPanelChanged, this, [this] { UpdateConsoleVisible(); });
    UpdateConsoleVisible();
    Localize();
    JrnPrepareControls(this, font());
    UpdateActions();
}

TFrameSync::~TFrameSync()
{
    // Saves the header layout as Base64 text in the section the constructor reads. Any failure is
    // swallowed, so the destructor never throws.
    try {
        QloIniStore settings;
        settings.WriteString(LayoutSection, QStringLiteral("Header"),
                             QString::fromLatin1(m_tree->header()->saveState().toBase64()));
    } catch (...) {
        // A layout that can't be stored is not worth failing a close for.
    }
}

QAction *TFrameSync::NewAction(const char *Name, int Image, void (TFrameSync::*Execute)())
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(Name));
    if (Image >= 0)
        action->setIcon(JrnIcon(Image));
    // The page's shortcuts never compete with another page's.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    if (Execute)
        connect(action, &QAction::triggered, this, [this, Execute] { ZoUiGuard([this, Execute] { (this->*Execute)(); }); });
    return action;
}

QAction *TFrameSync::Action(const QString &Name) const
{
    // Searches only direct children, which are the actions NewAction created with this as parent.
    return findChild<QAction *>(Name, Qt::FindDirectChildrenOnly);
}

QString TFrameSync::GetTitle() const
{
    return ZoLocStr(QStringLiteral("SYNC"));
}

int TFrameSync::GetImageIndex() const
{
    return jiSync;
}

void TFrameSync::Localize()
{
    JrnLocalizeActions(this);
}

void TFrameSync::ActiveChanged()
{
    // Each activation rebuilds the list from JrnDb and restarts the per-second repaint;
    // deactivation stops it.
    if (Active()) {
        RebuildList();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    UpdateActions();
}

void TFrameSync::UpdateConsoleVisible()
{
    m_logFrame->setVisible(JrnLogPanel);
    Action(QStringLiteral("acConsole"))->setChecked(JrnLogPanel);
    if (JrnLogPanel)
        ApplyConsoleHeight();
}

void TFrameSync::ApplyConsoleHeight()
{
    // Waits for a laid-out frame: without a height there is nothing to divide, and resizeEvent
    // calls this again later.
    if (!JrnLogPanel || height() <= 0)
        return;
    m_applyingConsole = true;
    const int total = m_splitter->height();
    // SizeFor derives the console height from what StoreFrom recorded. A result of 0 or less
    // leaves the splitter as it is.
    const int console = JrnSplitterLog.SizeFor(total);
    if (console > 0)
        m_splitter->setSizes({total - console, console});
    m_applyingConsole = false;
}

void TFrameSync::resizeEvent(QResizeEvent *Event)
{
    TBaseFrame::resizeEvent(Event);
    ApplyConsoleHeight();
}

void TFrameSync::RestoreDefaultColumns()
{
    QHeaderView *header = m_tree->header();
    for (int c = 0; c < TJrnSyncModel::ColumnCount; ++c) {
        // Moves each logical column back to its own visual place, in order. After the loop the
        // visual order equals the model order.
        const int visual = header->visualIndex(c);
        if (visual != c)
            header->moveSection(visual, c);
        header->resizeSection(c, JrnColumn(TJrnSyncModel::ColumnId(c)).Width);
        header->setSectionHidden(c, TJrnSyncModel::HiddenByDefault(c));
    }
}

void TFrameSync::BuildHeaderPopup()
{
    m_headerPopup->Clear();
    QHeaderView *header = m_tree->header();
    // Items follow the visual order, so the menu lists the columns as they appear.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        QAction *item = m_headerPopup->AddItem(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                                               [header, c] { header->setSectionHidden(c, !header->isSectionHidden(c)); });
        item->setCheckable(true);
        item->setChecked(!header->isSectionHidden(c));
    }
    m_headerPopup->AddSeparator();
    m_headerPopup->AddItem(ZoLocStr(QStringLiteral("RESTORE_DEF")), [this] { RestoreDefaultColumns(); });
}

void TFrameSync::WMJournalEvent(int Code, int RuntimeId)
{
    // A changed entry updates only its own row, and only when that row is shown and JrnDb can read
    // the entry. Any other code rebuilds the whole list.
    if (Code == JRNDB_ENTRY_CHANGED) {
        TLjdbEntryInfo info;
        if (m_model->RowOf(RuntimeId) >= 0 && JrnDb && JrnDb->GetEntryInfo(RuntimeId, info))
            m_model->UpdateRow(info);
    } else {
        RebuildList();
    }
    UpdateActions();
}

void TFrameSync::RebuildList()
{
    TLjdbEntryInfo focused;
    // The focused journal is remembered by RuntimeId, because its row can move after the rebuild
    // and sort.
    const bool hadFocus = FocusedInfo(focused);
    TLjdbEntryInfoArray infos;
    if (JrnDb)
        JrnDb->GetEntryInfos(infos);
    m_model->Rebuild(std::move(infos));
    // If that journal is gone, no row matches and nothing becomes current.
    if (hadFocus)
        SetFocusedRow(focused.RuntimeId);
    UpdateActions();
}

bool TFrameSync::FocusedInfo(TLjdbEntryInfo &Info) const
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid() || current.row() >= m_model->rowCount())
        return false;
    Info = m_model->Info(current.row());
    return true;
}

void TFrameSync::SetFocusedRow(qint32 RuntimeId)
{
    const int row = m_model->RowOf(RuntimeId);
    if (row >= 0)
        m_tree->setCurrentIndex(m_model->index(row, 0));
}

void TFrameSync::UpdateActions()
{
    TLjdbEntryInfo info;
    const bool focused = FocusedInfo(info);
    // Edit, delete and sync need an idle journal, and stop needs a running one. Sync and stop also
    // need the page to be active.
    const bool idle = focused && info.IsSyncIdle();
    const bool running = focused && info.IsSyncRunning();
    Action(QStringLiteral("acOpenJ"))->setEnabled(focused);
    Action(QStringLiteral("acEditJ"))->setEnabled(idle);
    Action(QStringLiteral("acDeleteJ"))->setEnabled(idle);
    Action(QStringLiteral("acSyncNow"))->setEnabled(Active() && idle);
    Action(QStringLiteral("acSyncStop"))->setEnabled(Active() && running);
}

void TFrameSync::BuildPopup()
{
    UpdateActions();
    m_popup->Clear();
    TLjdbEntryInfo info;
    if (FocusedInfo(info)) {
        QAction *open = m_popup->AddAction(Action(QStringLiteral("acOpenJ")));
        ZoTBSetItemDefault(m_popup, open, true);
        m_popup->AddSeparator();
        // Sync and stop are offered one at a time, chosen by the journal's state; a journal that
        // is neither idle nor running gets neither.
        if (info.IsSyncRunning())
            m_popup->AddAction(Action(QStringLiteral("acSyncStop")));
        else if (info.IsSyncIdle())
            m_popup->AddAction(Action(QStringLiteral("acSyncNow")));
        m_popup->AddSeparator();
        for (const char *name : {"acNewJ", "acEditJ", "acDeleteJ"})
            m_popup->AddAction(Action(QLatin1String(name)));
    } else {
        m_popup->AddAction(Action(QStringLiteral("acNewJ")));
    }
}

void TFrameSync::Timer1Timer()
{
    // Repaints so the time-based texts, such as retry seconds and the next sync, advance without
    // any model change.
    m_tree->viewport()->update();
    UpdateActions();
}

void TFrameSync::acOpenJExecute()
{
    TLjdbEntryInfo info;
    if (FocusedInfo(info) && OpenJournal)
        OpenJournal(info);
}

void TFrameSync::acNewJExecute()
{
    TFormDbEntry dialog(this);
    dialog.PrepareNew();
    // A cancelled dialog, or no database, adds nothing.
    if (ExecDialog(dialog) != QDialog::Accepted || !JrnDb)
        return;
    TLjdbEntryInfo info = dialog.Info();
    JrnDb->AddEntry(info);
    // The list is saved and rebuilt before focusing, so the new journal's row exists when it is
    // made current.
    SaveDbListIfModified();
    RebuildList();
    SetFocusedRow(info.RuntimeId);
    // Only a journal without a schedule is asked whether to sync now; a scheduled one waits for
    // its time.
    if (info.SyncType != jstNone)
        return;
    TJrnTaskDialogCall call;
    call.Content = ZoLocStr(QStringLiteral("SYNCNOW"));
    call.Icon = tdiQuestion;
    call.Buttons = ZoTaskButtons({tdbYes, tdbNo});
    call.DefaultButton = tdbYes;
    if (JrnShowTaskDialog(call, this) == tdbYes)
        JrnDb->RequestSync(info.RuntimeId, true);
}

void TFrameSync::acEditJExecute()
{
    TLjdbEntryInfo info;
    // Reads fresh info from JrnDb, because the model's copy can be older than the entry.
    if (!FocusedInfo(info) || !info.IsSyncIdle() || !JrnDb || !JrnDb->GetEntryInfo(info.RuntimeId, info))
        return;
    TFormDbEntry dialog(this);
    dialog.PrepareEdit(info);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // The scheduler went on while the dialog was open: the entry may have
    // run, failed or even gone. Only the settings the dialog edits are
    // applied; the run's state (last sync, error, next time) stays the
    // entry's own.
    TLjdbEntryInfo current;
    if (!JrnDb->GetEntryInfo(info.RuntimeId, current))
        return;
    current.AssignSettings(dialog.Info());
    JrnDb->UpdateEntry(current);
    SaveDbListIfModified();
    // Other pages belonging to this journal's ID refresh their tab titles.
    if (FormMain) {
        // A journal page of this journal shows the new title.
        for (int i = 0; i < FormMain->TabCount(); ++i)
            if (TBaseFrame *page = FormMain->GetTabFrame(i); page && page != this && page->IsKey(current.ID))
                FormMain->UpdateTabCaption(i);
    }
}

void TFrameSync::acDeleteJExecute()
{
    TLjdbEntryInfo info;
    if (!FocusedInfo(info) || !info.IsSyncIdle() || !JrnDb)
        return;
    TZoTaskDialogVerification verify;
    // The check box for the journal file is offered only when that file exists, and it starts
    // checked.
    const bool fileExists = QFileInfo(info.Path).isFile();
    if (fileExists) {
        verify.Text = ZoLocStr(QStringLiteral("DELUSER_3"));
        verify.Checked = true;
    }
    const int answer = ZoShowTaskDialog(QString(), ZoLocStrFmt(QStringLiteral("DELUSER_1"), {info.User}), QString(),
                                        tdiWarning, ZoTaskButtons({tdbYes, tdbNo}), tdbNo, QString(), this,
                                        fileExists ? &verify : nullptr);
    if (answer != tdbYes)
        return;
    TLjdbEntry *entry = nullptr;
    if (!JrnDb->FindEntry(info.RuntimeId, entry))
        return; // gone while the question was open
    // A run may have started while the question was open: it ends first.
    entry->StopSyncThread();
    // Tabs are walked from the end, so closing one does not shift the indexes still to visit.
    if (FormMain)
        for (int i = FormMain->TabCount() - 1; i >= 0; --i)
            if (TBaseFrame *page = FormMain->GetTabFrame(i); page && page != this && page->IsKey(info.ID))
                FormMain->CloseFrame(i);
    // The entry is unloaded, then removed. Its file is deleted only if it existed and the box
    // stayed checked.
    JrnDb->UnloadEntry(info.RuntimeId, true);
    JrnDb->RemoveEntry(info.RuntimeId, fileExists && verify.Checked);
    SaveDbListIfModified();
}

void TFrameSync::acSyncNowExecute()
{
    TLjdbEntryInfo info;
    if (!Active() || !FocusedInfo(info) || !info.IsSyncIdle() || !JrnDb)
        return;
    TLjdbEntry *entry = nullptr;
    if (JrnDb->FindEntry(info.RuntimeId, entry)) {
        // A journal that failed to load shows the load-failed message and is not synced.
        if (TJrnJournal *journal = entry->Journal(); journal && journal->LoadState() == jlsLoadFailed) {
            JrnShowJournalLoadFailed(this);
            return;
        }
    }
    // true starts a run; acSyncStopExecute passes false to stop one.
    JrnDb->RequestSync(info.RuntimeId, true);
}

void TFrameSync::acSyncStopExecute()
{
    TLjdbEntryInfo info;
    if (!Active() || !FocusedInfo(info) || !JrnDb)
        return;
    // Only a running sync is asked to stop.
    if (info.IsSyncRunning())
        JrnDb->RequestSync(info.RuntimeId, false);
}

void JrnRegisterJournalsPage()
{
    // Registers the page type with a factory that makes a new page each time it is called.
    JrnRegisterSyncPage(&TFrameSync::staticMetaObject, [] { return std::make_unique<TFrameSync>(); });
}

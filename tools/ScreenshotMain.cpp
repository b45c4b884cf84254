// Makes the README's picture: the real program, started as usual, against
// the fake LiveJournal server with the sample journal; the driver registers
// and synchronises the journal through the journals page, opens it, shows
// the commented post and saves the window as a PNG.
//
//   qlo_screenshot <picture.png>   (under a virtual X server; see screenshot.sh)
#include "Jrn_AppGlobal.h"
#include "Jrn_CatFr.h"
#include "Jrn_Db.h"
#include "LjSampleJournal.h"
#include "LjServer.h"
#include "Quillo.h"
#include "UBrowser.h"
#include "UDbEntry.h"
#include "UMain.h"
#include "UPost.h"
#include "UPosts.h"
#include "USync.h"
#include "ZoDialogs.h"
#include "ZoIE.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdio>

namespace {

// Two minutes, for each wait on the server, the synchronisation or the view.
constexpr int TimeoutMs = 120000;

// Runs events in 50 ms slices with a 10 ms sleep between polls. It returns false on timeout, which
// is checked only between polls.
bool SpinUntil(const std::function<bool()> &Done, int Ms = TimeoutMs)
{
    QDeadlineTimer deadline(Ms);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Runs events for a fixed time, whatever happens.
void Settle(int Ms)
{
    QDeadlineTimer deadline(Ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Returns exit code 1, so callers can return Fail(...) directly.
int Fail(const char *What)
{
    std::fprintf(stderr, "qlo_screenshot: %s\n", What);
    return 1;
}

// The first tab whose frame is a TFrameSync, or null if there is none.
TFrameSync *JournalsPage(TFormMain &Window)
{
    for (int i = 0; i < Window.TabCount(); ++i)
        if (auto *page = qobject_cast<TFrameSync *>(Window.GetTabFrame(i)))
            return page;
    return nullptr;
}

int Drive(TFormMain &Window, const QString &Picture)
{
    TLjServer server;
    // The fake server's scenario gets the sample journal under user ann before it starts.
    server.Edit([](TLjScenario &s) { TLjSampleJournal::Add(s, QStringLiteral("ann")); });
    server.Start();
    // Every question the program asks (synchronise now?) is answered yes.
    ZoSetTaskDialogResponder([](TZoDialog_CustomTaskForm &Form) {
        QPushButton *yes = Form.Button(tdbYes);
        (yes ? yes : Form.Button(tdbOK))->click();
    });

    Window.resize(1180, 740);
    Window.move(0, 0);
    Window.show();
    // The panel is toggled only when no journals page exists, since toggling an open one would
    // close it.
    if (!JournalsPage(Window))
        Window.ToggleSyncPanel();
    TFrameSync *journals = JournalsPage(Window);
    if (!journals)
        return Fail("no journals page");
    // The journal file goes under XDG_DATA_HOME/journals; if the variable is unset, QDir of an
    // empty path is the current directory.
    const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("journals"));
    QDir().mkpath(folder);
    // Instead of waiting for a user, the entry dialog is filled in and OK is pressed, and its
    // result is returned to the journals page.
    journals->ExecDialog = [&](TFormDbEntry &D) {
        D.show();
        D.edName->setText(QStringLiteral("ann"));
        D.edPath->setText(QDir(folder).filePath(QStringLiteral("ann.qlo")));
        D.edPasswd->setText(QLatin1String(TLjSampleJournal::Password));
        // setText does not emit textEdited, which is only for user edits, so the signal is emitted
        // by hand to make the dialog act as if the password were typed.
        Q_EMIT D.edPasswd->textEdited(D.edPasswd->text());
        D.edServer->setText(QStringLiteral("127.0.0.1"));
        D.edPort->setText(QString::number(server.Port()));
        D.btnOkClick();
        return D.result();
    };
    journals->acNewJExecute();
    TLjdbEntryInfoArray infos;
    JrnDb->GetEntryInfos(infos);
    if (infos.empty())
        return Fail("the journal was not registered");
    // The last entry is taken as the one just registered.
    const qint32 id = infos.back().RuntimeId;
    // The row is looked up again on each poll. Done means synchronised at least once, with a state
    // no later than jssScheduled.
    const bool synced = SpinUntil([&] {
        const int row = journals->Model()->RowOf(id);
        const TLjdbEntryInfo info = journals->Model()->Info(row);
        return info.LastSync != 0 && info.SyncState <= jssScheduled;
    });
    if (!synced)
        return Fail("the synchronisation did not end");

    journals->SetFocusedRow(id);
    journals->Action(QStringLiteral("acOpenJ"))->trigger();
    auto *page = qobject_cast<TJrnCatFr *>(Window.GetActiveFrame());
    if (!page)
        return Fail("the journal did not open");
    TJrnCatFr::TNodeData posts;
    posts.Kind = TJrnCatFr::nkPosts;
    TJrnCatFr::TNodeData year;
    year.Kind = TJrnCatFr::nkYear;
    year.Value = 2023;
    // Waits for the 2023 year node, then expands Posts and the year and focuses the year so the
    // post list fills.
    if (!SpinUntil([&] { return page->FindNode(TJrnCatFr::NodeKey(year)) != nullptr; }))
        return Fail("the journal's posts did not come");
    page->Tree()->SetExpanded(page->FindNode(TJrnCatFr::NodeKey(posts)), true);
    page->Tree()->SetExpanded(page->FindNode(TJrnCatFr::NodeKey(year)), true);
    page->Tree()->SetFocusedNode(page->FindNode(TJrnCatFr::NodeKey(year)));
    TZoVirtualTree *list = page->FramePosts()->Tree();
    // Focuses the row whose ItemId is the sample's commented post.
    for (auto &node : list->Model()->Root()->Children)
        if (const TJrnPostRow *row = page->FramePosts()->RowOf(node.get());
            row && row->ItemId == TLjSampleJournal::CommentedItemId)
            list->SetFocusedNode(node.get());
    auto view = [&]() -> TFramePost * {
        IJrnPostView *v = page->FramePosts()->PostView();
        return v ? qobject_cast<TFramePost *>(v->Widget()) : nullptr;
    };
    // The post view must exist, hold a post, and have a browser that is not busy.
    if (!SpinUntil([&] { return view() && view()->CurrentPost() && !view()->PostBrowser()->Browser()->Busy(); }))
        return Fail("the post did not show");
    Settle(2500); // the page paints, the comments pane fills
    // Grabs only the window, not the whole screen.
    const QPixmap shot = Window.screen()->grabWindow(Window.winId());
    if (shot.isNull() || !shot.save(Picture))
        return Fail("the picture could not be saved");
    Window.Shutdown(false);
    server.Stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Fail("usage: qlo_screenshot <picture.png>");
    const QString picture = QString::fromLocal8Bit(argv[1]);
    // Only argv[0] is passed on, so the program never sees the picture path as one of its own
    // arguments.
    char *args[] = {argv[0], nullptr};
    int count = 1;
    return QuilloMain(count, args, [&](TFormMain &Window) { return Drive(Window, picture); });
}

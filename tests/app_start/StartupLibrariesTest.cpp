// What the program maps before its first paint, in a test program that links
// only the program itself: no fake servers, so no Qt Network of its own.
#include "AppTestSupport.h"
#include "Quillo.h"
#include "QloInstanceLoader.h"
#include "UMain.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

//! Whether the single-instance socket's code, or Qt Network under it, is
//! mapped into this process.
bool NetworkMapped()
{
    return TestLibraryMapped("libQt6Network") || TestLibraryMapped(QloInstanceModuleFile);
}

//! Notes what is mapped when a widget of Window first paints.
class TFirstPaintProbe final : public QObject
{
public:
    explicit TFirstPaintProbe(QWidget &Window) : m_window(Window) { qApp->installEventFilter(this); }
    ~TFirstPaintProbe() override { qApp->removeEventFilter(this); }

    bool Painted = false;
    bool MappedAtPaint = true;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (!Painted && Event->type() == QEvent::Paint && Watched->isWidgetType()
            && static_cast<QWidget *>(Watched)->window() == &m_window) {
            Painted = true;
            MappedAtPaint = NetworkMapped();
        }
        return false;
    }

private:
    QWidget &m_window;
};

// The running copy listens for a second one only once its window has painted:
// Qt Network, with Kerberos and libproxy under it, is opened then and not
// before.
TEST(StartupLibraries, StartUpToThePaintedWindowMapsNoNetwork)
{
    ASSERT_FALSE(NetworkMapped()) << "the test program links it";
    TestCleanProgramFiles();
    TDialogResponder dialogs;
    TQuilloEnv env;
    bool painted = false, mappedOnceUp = true, listening = false;
    std::unique_ptr<TFirstPaintProbe> probe;
    env.RunLoop = [&](TFormMain &Window) {
        probe = std::make_unique<TFirstPaintProbe>(Window);
        QObject::connect(&Window, &TFormMain::firstPainted, &Window, [&] {
            painted = true;
            mappedOnceUp = NetworkMapped();
        });
        Window.show();
        EXPECT_TRUE(SpinUntil([&] { return painted; }));
        listening = SpinUntil([] { return QloInstanceModuleLoaded() && TestLibraryMapped("libQt6Network"); });
        return 0;
    };
    EXPECT_EQ(JrnRunProgram(env), 0);
    EXPECT_TRUE(dialogs.Calls.empty());
    ASSERT_TRUE(probe && probe->Painted);
    EXPECT_FALSE(probe->MappedAtPaint);
    EXPECT_FALSE(mappedOnceUp);
    EXPECT_TRUE(listening) << "listening opens the socket's module";
    TestCleanProgramFiles();
}

} // namespace

// Window placements, pane ratios and the tray behaviour of the form base.
#include "QloIniStore.h"
#include "TestSupport.h"
#include "ZoClasses.h"
#include "ZoForms.h"
#include "ZoFormPos.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Each test keeps its placement keys in its own section of the ControlPositions store, named after
// the running test, so tests cannot read each other's saved windows.
class FormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZoFormPos_Path = QStringLiteral("\\ControlPositions");
        // Erasing the section first means a placement left by an earlier run cannot stand in for a
        // first start.
        QloIniStore(QStringLiteral("ControlPositions")).EraseSection(Section());
    }
    void TearDown() override
    {
        // The tray override is reset so that a tray set up by one test does not leak into the
        // next.
        ZoSetTrayAvailability({});
        ZoFormPos_Path.clear();
    }
    static QString Section()
    {
        return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    static QloIniStore Store() { return QloIniStore(QStringLiteral("ControlPositions")); }
    // Writes the same keys that StoredRect reads back. The tests use State 0 for a normal window,
    // 1 for minimised and 2 for maximised.
    static void StorePlacement(int State, const QRect &R)
    {
        QloIniStore ini = Store();
        ini.WriteInteger(Section(), QStringLiteral("State"), State);
        ini.WriteInteger(Section(), QStringLiteral("Left"), R.left());
        ini.WriteInteger(Section(), QStringLiteral("Top"), R.top());
        ini.WriteInteger(Section(), QStringLiteral("Width"), R.width());
        ini.WriteInteger(Section(), QStringLiteral("Height"), R.height());
    }
    static QRect StoredRect()
    {
        const QloIniStore ini = Store();
        // A missing key reads as -1. A section with nothing saved therefore shows as QRect(-1, -1,
        // -1, -1) and never matches a real placement.
        return QRect(ini.ReadInteger(Section(), QStringLiteral("Left"), -1),
                     ini.ReadInteger(Section(), QStringLiteral("Top"), -1),
                     ini.ReadInteger(Section(), QStringLiteral("Width"), -1),
                     ini.ReadInteger(Section(), QStringLiteral("Height"), -1));
    }
};

// Records the factors it is given instead of rescaling anything, so a test can count the calls and
// check their ratios.
class RescaleForm final : public TZoForm
{
public:
    void Rescale(double X, double Y) override { Calls.push_back({X, Y}); }
    std::vector<std::pair<double, double>> Calls;
};

} // namespace

TEST_F(FormsTest, SizePercentReadsClampsAndApplies)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, 100, a negative value and NaN are all out of range. GetPercent answers 50 for each of
    // them and also writes 50 back into Percent.
    for (double stored : {0.0, 100.0, -3.0, nan}) {
        TZoSizePercent p{stored};
        EXPECT_EQ(p.GetPercent(), 50.0) << stored;
        EXPECT_EQ(p.Percent, 50.0) << "written back";
    }
    struct StoreCase { int Size, Total; double Percent; };
    // StoreFrom keeps the result in 1..99. 0/500 gives 1, 500/500 gives 99, and a zero total gives
    // 99; only 75/500 lands inside the range, at 15.
    for (const StoreCase &c : {StoreCase{0, 500, 1}, {500, 500, 99}, {250, 0, 99}, {75, 500, 15}}) {
        TZoSizePercent p;
        p.StoreFrom(c.Size, c.Total);
        EXPECT_DOUBLE_EQ(p.Percent, c.Percent) << c.Size << "/" << c.Total;
    }
    TZoSizePercent p{15};
    QWidget w;
    w.resize(400, 300);
    // Horizontal: 15 percent of 1000 gives a width of 150.
    p.ApplyTo(&w, false, 1000);
    EXPECT_EQ(w.width(), 150);
    p.ApplyTo(&w, true, 1); // the upper bound Total - 1 wins over the lower bound 1
    EXPECT_EQ(w.height(), 0);
    w.resize(400, 300);
    p.ApplyTo(&w, true, 0); // no size yet: never a negative one
    // A negative total is ignored in the same way as a zero one, so the widget keeps 400x300.
    p.ApplyTo(&w, false, -5);
    EXPECT_EQ(w.size(), QSize(400, 300));

    QloIniStore ini = Store();
    p.Save(ini, Section(), QStringLiteral("Posts"));
    // Save stores the percent times 100000 as text, so 15 becomes "1500000". Load divides it back
    // down to 15.
    EXPECT_EQ(ini.ReadString(Section(), QStringLiteral("Posts"), QString()), QStringLiteral("1500000"));
    TZoSizePercent loaded;
    loaded.Load(ini, Section(), QStringLiteral("Posts"), 30);
    EXPECT_DOUBLE_EQ(loaded.Percent, 15.0);
    // With no key present, Load takes the default it is given, 30 here.
    loaded.Load(ini, Section(), QStringLiteral("Missing"), 30);
    EXPECT_DOUBLE_EQ(loaded.Percent, 30.0);
}

TEST_F(FormsTest, SizePercentDrivesASplitter)
{
    QSplitter split;
    split.addWidget(new QLabel);
    split.addWidget(new QLabel);
    split.resize(1000, 200);
    split.setSizes({500, 500});
    TZoSizePercent p{25};
    // The total is taken from the panes' current sizes rather than the widget's 1000 width.
    // ApplyTo is expected to split that sum, giving a quarter of it to the first pane.
    const int total = split.sizes().at(0) + split.sizes().at(1);
    p.ApplyTo(&split);
    EXPECT_EQ(split.sizes().at(0), total / 4);
    split.setSizes({600, 400});
    p.StoreFrom(&split);
    // 600 of 1000 is 60 percent. The tolerance of 1 allows the splitter to settle on sizes
    // slightly different from the ones requested.
    EXPECT_NEAR(p.Percent, 60.0, 1.0);
}

TEST_F(FormsTest, PlacementNeedsThePath)
{
    ZoFormPos_Path.clear();
    QWidget form;
    // Placing a window with no path set throws EZoException, and the test compares its exact
    // message.
    EXPECT_EQ(TestErrorMessage<EZoException>([&] { TZoFormPos_FormPlacement(&form, Section(), 1); }),
              QStringLiteral("ZoFormPos_FormPlacement: You must define ZoFormPos_Path global variable first!"));
}

TEST_F(FormsTest, FirstStartIsCentredAndAPlacementRoundTrips)
{
    // Centring is measured within the primary screen's available area. For example, a 1920x1040
    // area at the origin puts a 300x200 window at (810, 420).
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TZoForm form;
        form.resize(300, 200);
        // The placement object is created with new, given the form, and never deleted by the test.
        new TZoFormPos_FormPlacement(&form, Section(), zfpCenterWhenNew);
        form.show();
        EXPECT_EQ(form.geometry(), QRect((work.width() - 300) / 2 + work.left(), (work.height() - 200) / 2 + work.top(), 300, 200));
        form.setGeometry(40, 50, 320, 240);
    } // saved when the window goes away
    EXPECT_EQ(StoredRect(), QRect(40, 50, 320, 240));
    EXPECT_EQ(Store().ReadInteger(Section(), QStringLiteral("State"), -1), 0);

    TZoForm again;
    // The same section now holds a saved placement, so the second window opens at (40, 50, 320,
    // 240) instead of being centred.
    new TZoFormPos_FormPlacement(&again, Section(), zfpCenterWhenNew);
    again.show();
    EXPECT_EQ(again.geometry(), QRect(40, 50, 320, 240));
}

TEST_F(FormsTest, AWindowNeverShownKeepsTheStoredPlacement)
{
    StorePlacement(0, QRect(10, 20, 330, 220));
    {
        TZoForm form;
        // The window is destroyed without ever being shown. The stored rectangle stays unchanged,
        // which shows that nothing is saved over it in that case.
        new TZoFormPos_FormPlacement(&form, Section(), 0);
    }
    EXPECT_EQ(StoredRect(), QRect(10, 20, 330, 220));
}

TEST_F(FormsTest, PlacementOffEveryScreenFallsBackToTheDefault)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Left is put 5000 pixels past the work area's right edge. The placement code treats this as
    // unusable and centres the window as on a first start.
    StorePlacement(0, QRect(work.right() + 5000, 40, 300, 200));
    TZoForm form;
    new TZoFormPos_FormPlacement(&form, Section(), zfpCenterWhenNew);
    form.show();
    EXPECT_EQ(form.geometry(), QRect((work.width() - 300) / 2 + work.left(), (work.height() - 200) / 2 + work.top(), 300, 200));
}

TEST_F(FormsTest, DialogKeepsItsSizeAndMinimisedOpensNormalWithoutTheOption)
{
    StorePlacement(1, QRect(30, 40, 600, 500));
    QDialog dialog;
    dialog.resize(250, 150);
    new TZoFormPos_FormPlacement(&dialog, Section(), zfpCenterWhenNew);
    dialog.show();
    DeliverPostedEvents();
    // The dialog takes the stored position but keeps its own 250x150 size. Without
    // zfpRestoreMinimized, the stored state 1 does not open it minimised.
    EXPECT_EQ(dialog.geometry(), QRect(30, 40, 250, 150));
    EXPECT_FALSE(dialog.isMinimized());
}

TEST_F(FormsTest, MaximisedWindowSavesItsNormalRectangle)
{
    StorePlacement(2, QRect(30, 40, 320, 240));
    {
        TZoForm form;
        new TZoFormPos_FormPlacement(&form, Section(), zfpCenterWhenNew | zfpRestoreMinimized);
        form.show();
        EXPECT_TRUE(form.isMaximized());
        DeliverPostedEvents();
    }
    EXPECT_EQ(Store().ReadInteger(Section(), QStringLiteral("State"), -1), 2);
    // On destruction the maximised window saves state 2 together with its normal rectangle, not
    // its maximised size.
    EXPECT_EQ(StoredRect(), QRect(30, 40, 320, 240));
}

TEST_F(FormsTest, AStoredMinimisedStateIsRestoredOnlyWithTheOption)
{
    ZoSetTrayAvailability([] { return true; });
    // The int cast gives both elements the same type, so the initializer list can deduce a single
    // type.
    for (int options : {int(zfpCenterWhenNew), zfpCenterWhenNew | zfpRestoreMinimized}) {
        StorePlacement(1, QRect(30, 40, 320, 240));
        TZoForm form;
        form.SetHideOnMinimize(true);
        new TZoFormPos_FormPlacement(&form, Section(), options);
        form.show();
        DeliverPostedEvents();
        const bool restore = options & zfpRestoreMinimized;
        // Only with the option does the window reopen minimised, and then HideOnMinimize plus the
        // tray hide it.
        EXPECT_EQ(form.isMinimized(), restore) << options;
        EXPECT_EQ(form.isVisible(), !restore) << "hidden to the tray";
    }
}

TEST_F(FormsTest, CloseMinimisesToTheTrayOnlyWhereThereIsOne)
{
    for (bool tray : {true, false}) {
        ZoSetTrayAvailability([tray] { return tray; });
        TZoForm form;
        form.SetMainWindowStyle(true);
        form.SetCloseMinimizes(true);
        form.show();
        // close() is refused and minimises the window instead. RestoreFromTray brings it back to
        // normal, and only CloseForReal actually closes it.
        EXPECT_FALSE(form.close()) << "tray " << tray;
        EXPECT_TRUE(form.isMinimized());
        EXPECT_EQ(form.isVisible(), !tray) << "hidden only when a tray can bring it back";
        form.RestoreFromTray();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
        form.CloseForReal();
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(form.Closing());
    }
}

TEST_F(FormsTest, MinimiseHidesWithHideOnMinimizeAndATray)
{
    for (bool tray : {true, false}) {
        ZoSetTrayAvailability([tray] { return tray; });
        TZoForm form;
        form.SetHideOnMinimize(true);
        form.show();
        // The window is hidden only when HideOnMinimize is set and the tray callback reports a
        // tray.
        form.showMinimized(); // as the window manager's minimise button does
        DeliverPostedEvents();
        EXPECT_EQ(form.isVisible(), !tray) << "tray " << tray;
    }
}

TEST_F(FormsTest, RescaleRunsAfterMaximiseAndRestore)
{
    RescaleForm form;
    form.resize(400, 300);
    form.show();
    DeliverPostedEvents();
    form.showMaximized();
    DeliverPostedEvents();
    const QSize big = form.size();
    // Nothing is recorded on the first show. Each size change passes new size over old: for
    // example, 400 to 1600 gives 4.0, and restoring gives 0.25.
    ASSERT_EQ(form.Calls.size(), 1u);
    EXPECT_DOUBLE_EQ(form.Calls[0].first, big.width() / 400.0);
    EXPECT_DOUBLE_EQ(form.Calls[0].second, big.height() / 300.0);
    form.showNormal();
    DeliverPostedEvents();
    ASSERT_EQ(form.Calls.size(), 2u);
    EXPECT_DOUBLE_EQ(form.Calls[1].first, 400.0 / big.width());
}

TEST_F(FormsTest, FormAroundAFrameTakesItsPlace)
{
    QWidget host;
    host.setGeometry(100, 120, 400, 300);
    auto *frame = new QLabel(&host);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(10, 20, 200, 150);
    host.show();
    // The global position is read before the form takes the frame, because reparenting moves the
    // frame away from the host.
    const QPoint at = frame->mapToGlobal(QPoint(0, 0));
    TZoForm form(nullptr, true, frame);
    EXPECT_EQ(form.HostedFrame(), frame);
    EXPECT_EQ(form.centralWidget(), frame);
    // The frame's object name is cleared after it is moved into the form.
    EXPECT_TRUE(frame->objectName().isEmpty());
    EXPECT_EQ(form.geometry(), QRect(at, QSize(200, 150)));
    EXPECT_TRUE(form.OwnTaskbarButton());
}

// The printer settings screen: paired devices, choosing and forgetting a
// printer, paper width, automatic printing, the test receipt and a network
// printer connected for the run.
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/main/norix_app.h"
#include "app/screens/selling/printer_settings_screen.h"
#include "app/services/app_theme.h"
#include "app/services/preferences.h"
#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/printer_service.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "platform/printer_link.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/capture_printer.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Five line feeds, then the printer's cut command. V is no hex digit, so the escape stops at \x1d
// and the constant is eight bytes. A capture that ends with it holds the whole job, not just its
// first packets.
const QByteArray kCut("\n\n\n\n\n\x1dV0");

// Each test runs the real screen inside a real navigator and window, with only the platform
// underneath faked. A test sets up the fake link or the preferences first, calls open(), presses
// widgets found by key, then waits for a widget, a stored value or a message bar, because the
// screen answers asynchronously.
class PrinterSettingsTest : public testing::AppFixture {
  protected:
    // The fakes go in before the base set-up, so whatever that starts meets them. Both printer
    // services keep state outside the fixture and are reset here and again in TearDown, so no
    // saved printer or connection passes from one test to the next.
    void SetUp() override {
        fakes::installFakePlatform();
        AppFixture::SetUp();
        BluetoothPrinter::resetForTests();
        PrinterService::resetForTests();
        window = std::make_unique<QMainWindow>();
        window->resize(800, 900);
        navigator = new Navigator();
        navigator->setRoutes(NorixApp::routeTable());
        // The window takes ownership of the navigator here, so the fixture keeps only a raw
        // pointer and must not delete it.
        window->setCentralWidget(navigator);
        Navigator::setCurrent(navigator);
        // Two printers are paired but only AA:01 is reachable: choosing AA:01 succeeds, choosing
        // BB:02 fails. Tests rely on this difference.
        link().paired = {{QStringLiteral("AA:01"), QStringLiteral("MTP-II")},
                         {QStringLiteral("BB:02"), QStringLiteral("Kitchen")}};
        link().reachable = {QStringLiteral("AA:01")};
    }
    void TearDown() override {
        // Destroying the window destroys the navigator with it. The current navigator is cleared
        // straight after, so the static pointer does not outlive the object.
        window.reset();
        Navigator::setCurrent(nullptr);
        PrinterService::resetForTests();
        BluetoothPrinter::resetForTests();
        AppFixture::TearDown();
    }
    fakes::FakePrinterLink& link() { return fakes::fake<fakes::FakePrinterLink>(); }
    // Must be called before w(), click() or text(), which search inside the screen set here. The
    // 50 ms wait runs the event loop so work queued on opening can start; tests still wait for the
    // particular widget they need.
    PrinterSettingsScreen* open() {
        screen = new PrinterSettingsScreen();
        navigator->push(screen);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(50);
        return screen;
    }
    // Gives null when the key is absent, so the result doubles as a "is it shown" test. Waiting
    // code calls it afresh on each poll instead of keeping the pointer, since a refresh can
    // replace the rows.
    template <class T = QWidget>
    T* w(const QString& key) {
        return findByKey<T>(key, screen);
    }
    // Looks for QAbstractButton so that one helper serves both the push buttons and the refresh
    // tool button.
    void click(const QString& key) {
        QTest::mouseClick(requireByKey<QAbstractButton>(key, screen), Qt::LeftButton);
    }
    QString text(const QString& key) { return requireByKey<QLabel>(key, screen)->text(); }
    // Null both when the window has no host yet and when no bar is showing; callers that
    // dereference it wait for a bar first.
    MessageBar* bar() {
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    // Compares the whole text, so an earlier bar with other words does not end the wait. Gives up
    // after five seconds and returns false.
    bool waitForBar(const QString& t) {
        return QTest::qWaitFor([&] { return bar() && bar()->text() == t; }, 5000);
    }
    std::unique_ptr<QMainWindow> window;
    Navigator* navigator = nullptr;
    PrinterSettingsScreen* screen = nullptr;
};

TEST_F(PrinterSettingsTest, BluetoothOffShowsTheNoteUntilRefreshAfterSwitchingOn) {
    link().bluetoothOn = false;
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-bt-off")); }, 2000));
    // The fake still lists its paired printers, so a row here would mean the screen ignored that
    // Bluetooth is off.
    EXPECT_FALSE(w(QStringLiteral("printer-AA:01")));
    EXPECT_EQ(text(QStringLiteral("printer-saved-name")), QStringLiteral("No printer chosen"));
    // Changing the fake alone does not tell the screen anything; the press on refresh is what
    // makes it ask again.
    link().bluetoothOn = true;
    click(QStringLiteral("printer-refresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-AA:01")); }, 2000));
    EXPECT_TRUE(w(QStringLiteral("printer-BB:02")));
    EXPECT_FALSE(w(QStringLiteral("printer-bt-off")));
}

// A computer with no Bluetooth link to printers (the stand-in every desktop
// build registers) says so: nothing there could be switched on.
TEST_F(PrinterSettingsTest, WithoutABluetoothLinkBluetoothReadsAsNotAvailable) {
    // Replaces the fake link put in by SetUp. It has to happen before open(), so that the screen
    // meets the unavailable link from the start.
    platform::Registry::set<platform::PrinterLink>(
        std::make_shared<platform::UnavailablePrinterLink>());
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-bt-unavailable")); }, 2000));
    EXPECT_EQ(text(QStringLiteral("printer-bt-unavailable")),
              QStringLiteral("Bluetooth printing is not available on this computer. Use a "
                             "network printer below."));
    // Three states must stay apart: not available, switched off, and on with nothing paired. Just
    // the first may show here.
    EXPECT_FALSE(w(QStringLiteral("printer-bt-off")));
    EXPECT_FALSE(w(QStringLiteral("printer-none-paired")));
    // The network printer stays at hand.
    EXPECT_TRUE(w(QStringLiteral("net-printer-ip")));
    EXPECT_TRUE(w(QStringLiteral("net-connect")));
}

// In the shop's theme the chosen paper width is filled, the other not; a
// press moves the fill.
TEST_F(PrinterSettingsTest, ThePaperWidthShowsWhichIsChosen) {
    // Palette and style sheet belong to the whole application, so the old ones are kept and put
    // back at the end; otherwise later tests would run in the shop's theme.
    const QPalette oldPalette = qApp->palette();
    const QString oldSheet = qApp->styleSheet();
    const ThemeData look = norixTheme(false);
    qApp->setPalette(look.palette);
    qApp->setStyleSheet(look.styleSheet);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-AA:01")); }, 2000));
    // Draws the button and reads one pixel 6 from the left at half height, for a 40 high button
    // (6, 20). That spot lies inside the edge but left of the centred label, so it shows the
    // background and not a letter.
    auto fill = [&](const char* key) {
        auto* b = requireByKey<QPushButton>(QString::fromLatin1(key), screen);
        return b->grab().toImage().pixelColor(6, b->height() / 2);
    };
    // No width has been stored yet, so this also fixes 80 as the starting choice.
    EXPECT_EQ(fill("paper-80"), AppTheme::primary());
    EXPECT_NE(fill("paper-58"), AppTheme::primary());
    click(QStringLiteral("paper-58"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QPushButton>(QStringLiteral("paper-58"), screen)->isChecked(); },
        2000));
    // The checked state changes before the new look is necessarily drawn; a short turn of the
    // event loop lets the style catch up before pixels are read.
    QTest::qWait(20);
    EXPECT_EQ(fill("paper-58"), AppTheme::primary());
    EXPECT_NE(fill("paper-80"), AppTheme::primary());
    qApp->setStyleSheet(oldSheet);
    qApp->setPalette(oldPalette);
}

TEST_F(PrinterSettingsTest, NoPairedDevicesShowsThePairingNote) {
    // Emptied before open(), since the list is read when the screen comes up.
    link().paired.clear();
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-none-paired")); }, 2000));
}

TEST_F(PrinterSettingsTest, ChoosingAPrinterThatIsOffSavesNothing) {
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-BB:02")); }, 2000));
    // BB:02 is paired but missing from the reachable list, so the attempt to connect fails.
    click(QStringLiteral("printer-BB:02"));
    ASSERT_TRUE(
        waitForBar(QStringLiteral("Could not connect. Switch the printer on and keep it close.")));
    EXPECT_TRUE(bar()->isError());
    // The service is asked as well as the label: a failed attempt must leave no address behind, or
    // later receipts would go to a printer that never answered.
    EXPECT_FALSE(awaitTask(BluetoothPrinter::saved()).mac);
    EXPECT_EQ(text(QStringLiteral("printer-saved-name")), QStringLiteral("No printer chosen"));
}

TEST_F(PrinterSettingsTest, ChoosingThenForgettingKeepsThePaperWidth) {
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-AA:01")); }, 2000));
    // The width is chosen before any printer, which shows that it is stored on its own and needs
    // no saved address.
    click(QStringLiteral("paper-58"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return awaitTask(BluetoothPrinter::saved()).paper == 58; }, 2000));
    click(QStringLiteral("printer-AA:01"));
    ASSERT_TRUE(waitForBar(QStringLiteral("Connected to MTP-II")));
    EXPECT_EQ(awaitTask(BluetoothPrinter::saved()).mac, QStringLiteral("AA:01"));
    EXPECT_EQ(text(QStringLiteral("printer-saved-name")), QStringLiteral("MTP-II"));
    EXPECT_EQ(text(QStringLiteral("printer-saved-address")), QStringLiteral("AA:01"));
    // Searches inside the AA:01 row only, so a tick on another row would not pass.
    EXPECT_TRUE(findByKey(QStringLiteral("printer-check"), w(QStringLiteral("printer-AA:01"))));

    click(QStringLiteral("printer-forget"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return text(QStringLiteral("printer-saved-name")) ==
                   QStringLiteral("No printer chosen");
        },
        2000));
    // With nothing saved there is nothing to forget, so the button goes away too.
    EXPECT_FALSE(w(QStringLiteral("printer-forget")));
    // 58 differs from the starting 80, so a forget that wiped all printer settings would show up
    // here and in the two buttons below.
    EXPECT_EQ(awaitTask(BluetoothPrinter::saved()).paper, 58);
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("paper-58"), screen)->isChecked());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("paper-80"), screen)->isChecked());
}

TEST_F(PrinterSettingsTest, AutomaticPrintingSwitchIsStored) {
    open();
    auto* box = requireByKey<QCheckBox>(QStringLiteral("print-after-sale"), screen);
    EXPECT_FALSE(box->isChecked());
    // Uses click() because a checkbox reacts only over its box and label; a mouse press in the
    // middle of a wide one could miss.
    box->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return awaitTask(BluetoothPrinter::autoPrint()); }, 2000));
}

TEST_F(PrinterSettingsTest, TestPrintWithoutPrinterShowsTheError) {
    open();
    click(QStringLiteral("test-print"));
    ASSERT_TRUE(
        waitForBar(QStringLiteral("Could not print. Check the printer is on and connected.")));
    EXPECT_TRUE(bar()->isError());
    // The button is disabled during a job, so a failure has to enable it again or the user could
    // not retry.
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("test-print"), screen)->isEnabled());
}

TEST_F(PrinterSettingsTest, NetworkPrinterConnectsStoresTheFieldsAndPrintsTheTest) {
    testing::CapturePrinter printer;
    open();
    auto* host = requireByKey<QLineEdit>(QStringLiteral("net-printer-ip"), screen);
    auto* port = requireByKey<QLineEdit>(QStringLiteral("net-printer-port"), screen);
    EXPECT_EQ(host->text(), QStringLiteral("192.168.1.100"));
    EXPECT_EQ(port->text(), QStringLiteral("9100"));
    // The blanks around both values are deliberate: connecting must trim them, and the preferences
    // below must hold the trimmed text.
    host->setText(QStringLiteral(" 127.0.0.1 "));
    // The capturing printer names its own port, so the number is asked for at run time and never
    // written into the test.
    port->setText(QStringLiteral(" %1 ").arg(printer.port()));
    click(QStringLiteral("net-connect"));
    ASSERT_TRUE(waitForBar(QStringLiteral("Printer connected")));
    EXPECT_EQ(Prefs::getString(QStringLiteral("net_printer_ip")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Prefs::getString(QStringLiteral("net_printer_port")),
              QString::number(printer.port()));

    // Clears the "Printer connected" bar, so that it is not still the current one while the next
    // message is awaited.
    MessageBarHost::forWindow(window.get())->dismissCurrent();
    click(QStringLiteral("test-print"));
    ASSERT_TRUE(waitForBar(QStringLiteral("Test receipt sent")));
    // The bar and the bytes arrive by separate routes: the message can show while the socket is
    // still delivering, so the content is checked only after the cut has come in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    EXPECT_TRUE(printer.all().contains("Test Product"));
}

TEST_F(PrinterSettingsTest, StoredFieldsPrefillButDoNotConnect) {
    Prefs::setString(QStringLiteral("net_printer_ip"), QStringLiteral("10.0.0.9"));
    // Not a valid port on purpose. The field shows the stored text as it is; portFrom() turns such
    // text into 9100 when a number is needed.
    Prefs::setString(QStringLiteral("net_printer_port"), QStringLiteral("abc"));
    open();
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("net-printer-ip"), screen)->text(),
              QStringLiteral("10.0.0.9"));
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("net-printer-port"), screen)->text(),
              QStringLiteral("abc"));
    // Filled fields are only a suggestion: the connection lasts for the run and is made by
    // pressing connect.
    EXPECT_FALSE(PrinterService::networkConnected());
}

TEST_F(PrinterSettingsTest, FailedConnectionShowsTheError) {
    open();
    requireByKey<QLineEdit>(QStringLiteral("net-printer-ip"), screen)
        ->setText(QStringLiteral("127.0.0.1"));
    // Port 1 on the local machine is expected to have no listener, so the connection fails without
    // any outside network.
    requireByKey<QLineEdit>(QStringLiteral("net-printer-port"), screen)
        ->setText(QStringLiteral("1"));
    click(QStringLiteral("net-connect"));
    ASSERT_TRUE(waitForBar(QStringLiteral("Connection failed")));
    EXPECT_TRUE(bar()->isError());
    // The address is stored only after a successful connection, so a mistyped one does not come
    // back next time.
    EXPECT_FALSE(Prefs::contains(QStringLiteral("net_printer_ip")));
}

TEST_F(PrinterSettingsTest, WhileConnectingOnlyTheBusyActionsAreDisabled) {
    bool release = false;
    // Stands in for the real connection and stays pending until the test sets release. The
    // coroutine reaches release through the lambda object, so neither the flag nor the stored
    // connector may go away while a call is suspended.
    BluetoothPrinter::connector = [&release](QString) -> QCoro::Task<bool> {
        QTimer t;
        t.setSingleShot(true);
        while (!release) {
            // Restarted on each round because awaiting a timer that is not running returns at
            // once, and the loop would then spin without letting the event loop work.
            t.start(10);
            co_await t;
        }
        co_return true;
    };
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w(QStringLiteral("printer-AA:01")); }, 2000));
    click(QStringLiteral("printer-AA:01"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->busy(); }, 2000));
    // Actions that would use a printer are locked during the attempt, the other printer's row
    // included. Settings that touch no connection stay usable.
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("test-print"), screen)->isEnabled());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("net-connect"), screen)->isEnabled());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("printer-BB:02"), screen)->isEnabled());
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("paper-58"), screen)->isEnabled());
    EXPECT_TRUE(requireByKey<QCheckBox>(QStringLiteral("print-after-sale"), screen)->isEnabled());
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("printer-refresh"), screen)->isEnabled());
    release = true;
    ASSERT_TRUE(waitForBar(QStringLiteral("Connected to MTP-II")));
    // Checked without a wait: by the time the message appears, the screen must already have left
    // its busy state.
    EXPECT_FALSE(screen->busy());
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("test-print"), screen)->isEnabled());
}

TEST_F(PrinterSettingsTest, RebuildingKeepsTypedAddressAndPort) {
    open();
    requireByKey<QLineEdit>(QStringLiteral("net-printer-ip"), screen)
        ->setText(QStringLiteral("10.1.2.3"));
    requireByKey<QLineEdit>(QStringLiteral("net-printer-port"), screen)
        ->setText(QStringLiteral("9200"));
    // Rebuilds the view directly, as a change of state would. The fields are looked up again
    // afterwards because the old widgets may be gone; the typed values differ from the defaults,
    // so a reset would be noticed.
    screen->buildView();
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("net-printer-ip"), screen)->text(),
              QStringLiteral("10.1.2.3"));
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("net-printer-port"), screen)->text(),
              QStringLiteral("9200"));
}

// A plain TEST, since portFrom() is static and needs no window. Blanks are trimmed (" 515 " gives
// 515), 65535 is the last accepted value, and 70000, 0 and -5 fall outside the range. "91.5"
// becomes 9100, not 91: a partly numeric text is refused whole.
TEST(PrinterPort, NotAWholeNumberFrom1To65535Uses9100) {
    const QList<std::pair<QString, int>> cases = {
        {QStringLiteral("9100"), 9100},   {QStringLiteral(" 515 "), 515},
        {QStringLiteral("abc"), 9100},    {QStringLiteral(""), 9100},
        {QStringLiteral("70000"), 9100},  {QStringLiteral("0"), 9100},
        {QStringLiteral("-5"), 9100},     {QStringLiteral("91.5"), 9100},
        {QStringLiteral("65535"), 65535},
    };
    for (const auto& [typed, port] : cases)
        EXPECT_EQ(PrinterSettingsScreen::portFrom(typed), port) << typed.toStdString();
}

}  // namespace
}  // namespace norix

// Where receipts go: the saved Bluetooth printer, else the network printer
// connected in this run (a capturing TCP printer on 127.0.0.1), else nowhere.
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "app/services/preferences.h"
#include "app/services/session.h"
#include "platform/charset.h"
#include "tests/support/capture_printer.h"
#include "tests/unit/selling/printer_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::CapturePrinter;

// Sends small receipts over two routes and checks what comes out at the far ends: the fake
// Bluetooth link stores its writes, and the capturing TCP printer keeps the bytes of each
// connection. A test first arranges the routes by saving an address, connecting the capture
// printer, doing both or doing neither, and then prints. The printer services are used through
// static members, so the connection made in one call is still there for the next, and the fixture
// resets them around each test. Bytes sent over TCP can arrive after the print call has returned,
// so the tests wait for the cut before they compare.
const QByteArray kReset("\x1b@");
// Five line feeds and the ESC/POS cut command, which together end a receipt. The last byte is the
// character 0, not a zero byte, so building the array from a C string keeps all of it. Tests use
// this sequence to tell that a receipt has arrived whole and to count receipts.
const QByteArray kCut = QByteArray("\n\n\n\n\n\x1dV0");

// Control bytes are decoded along with the text, so callers look for phrases in the result instead
// of comparing all of it.
QString decoded(const QByteArray& b) {
    return platform::StandardCharset().decode(b, platform::Encoding::Cp1252);
}

// A printer address that accepts nothing: a listening socket that was closed.
quint16 closedPort() {
    // Port 0 lets the system pick a free port.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a closed server reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// GoogleTest builds a new fixture object for each test, so the capture printer starts with no
// connections and no bytes.
class PrintingTest : public testing::PrinterFixture {
  protected:
    bool connectCapture() {
        // A successful connection already sends kReset to the printer. Tests that expect no
        // receipt therefore compare the captured bytes with kReset, not with nothing.
        return awaitTask(
            PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), printer.port()));
    }
    CapturePrinter printer;
};

TEST_F(PrintingTest, NothingSavedAndNothingConnectedPrintsNothing) {
    const ReceiptDoc doc = ReceiptDoc::from(testing::goldenRecord());
    EXPECT_FALSE(awaitTask(PrinterService::printReceipt(doc)));
    EXPECT_TRUE(link().writes.isEmpty());
    // Not even an attempt to connect is made without a saved address.
    EXPECT_TRUE(link().connects.isEmpty());
    EXPECT_TRUE(printer.connections().isEmpty());
}

TEST_F(PrintingTest, SavedBluetoothPrinterGetsTheWholeReceiptInOneWrite) {
    // Both routes are open in this test, so the outcome shows which of them is preferred.
    link().reachable = {QStringLiteral("AA:BB")};
    awaitTask(BluetoothPrinter::save(QStringLiteral("AA:BB"), QStringLiteral("MTP-II")));
    // The width set here must reach the encoder: the expected bytes below are built for 58, not
    // for the default of 80.
    awaitTask(BluetoothPrinter::setPaper(58));
    ASSERT_TRUE(connectCapture());
    const ReceiptDoc doc = ReceiptDoc::from(testing::goldenRecord());
    EXPECT_TRUE(awaitTask(PrinterService::printReceipt(doc)));
    EXPECT_EQ(link().connects, QStringList{QStringLiteral("AA:BB")});
    // Fatal on a mismatch, since first() may not be called on an empty list.
    ASSERT_EQ(link().writes.size(), 1);
    EXPECT_EQ(link().writes.first(), BluetoothPrinter::bytesFor(doc, 58));
    // The network printer got only its reset from connecting.
    QTest::qWait(50);
    // An exact match, so one receipt byte sent to the network printer as well would fail here.
    EXPECT_EQ(printer.all(), kReset);
}

TEST_F(PrintingTest, BluetoothOffFallsBackToTheNetworkPrinter) {
    link().bluetoothOn = false;
    // The saved printer stays reachable, which leaves the switched-off Bluetooth as the one reason
    // for the fallback.
    link().reachable = {QStringLiteral("AA:BB")};
    awaitTask(BluetoothPrinter::save(QStringLiteral("AA:BB"), QStringLiteral("MTP-II")));
    ASSERT_TRUE(connectCapture());
    const ReceiptDoc doc = ReceiptDoc::from(testing::goldenRecord());
    EXPECT_TRUE(awaitTask(PrinterService::printReceipt(doc)));
    EXPECT_TRUE(link().writes.isEmpty());
    // The wait keeps the event loop running, which the capture printer needs in order to receive
    // the bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    // The receipt went over the connection opened earlier, not over a second one.
    ASSERT_EQ(printer.connections().size(), 1);
    const QByteArray got = printer.connections().first();
    // Reset once at connecting; then the code page, the lines, the feed, the cut.
    const QByteArray bt = BluetoothPrinter::bytesFor(doc, 80);
    // bytesFor starts with a reset of its own. Equality with the network stream, whose reset was
    // sent on connecting, shows that printing did not send a second one.
    EXPECT_EQ(got, bt) << got.toHex(' ').toStdString() << "\n" << bt.toHex(' ').toStdString();
    EXPECT_TRUE(got.endsWith(kCut));
}

TEST_F(PrintingTest, ReceiptsComeOutInTheUsersDocumentLanguage) {
    // The record printed below has no locale of its own, so the language comes from this saved
    // user.
    awaitTask(Session::save(Json{{"id", 3}, {"document_locale", "sw"}}));
    ASSERT_TRUE(connectCapture());
    ASSERT_TRUE(awaitTask(PrinterService::printReceipt(testing::goldenRecord())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    const QString text = decoded(printer.all());
    EXPECT_TRUE(text.contains(QStringLiteral("Namba ya risiti: R-1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Asante kwa kununua kwetu!")));
    EXPECT_FALSE(text.contains(QStringLiteral("Receipt no")));
}

TEST_F(PrintingTest, TwoReceiptsAtOnceNeverMix) {
    ASSERT_TRUE(connectCapture());
    Json a = testing::goldenRecord();
    a["invoice_number"] = "A-1";
    Json b = testing::goldenRecord();
    b["invoice_number"] = "B-2";
    const ReceiptDoc docA = ReceiptDoc::from(a);
    const ReceiptDoc docB = ReceiptDoc::from(b);
    // The coroutines write to these through references, so the test has to wait for both before it
    // returns.
    bool doneA = false, doneB = false, okA = false, okB = false;
    // The document is taken by value and so lives in the coroutine's own frame. The lambda
    // captures nothing, so the coroutine does not depend on the lambda object.
    auto run = [](ReceiptDoc d, bool& done, bool& ok) -> QCoro::Task<> {
        ok = co_await PrinterService::printReceipt(d);
        done = true;
    };
    // Neither task is awaited here, so the second print is requested without waiting for the first
    // to finish.
    run(docA, doneA, okA);
    run(docB, doneB, okB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneA && doneB; }, 5000));
    EXPECT_TRUE(okA && okB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().count(kCut) == 2; }, 5000));
    const QByteArray got = printer.all();
    // The first cut is the border between the two receipts: everything up to and including it must
    // belong to A, and the rest to B. Interleaved writes would put B-2 in the first part.
    const qsizetype firstCut = got.indexOf(kCut);
    ASSERT_GT(firstCut, 0);
    const QByteArray first = got.left(firstCut + kCut.size());
    const QByteArray second = got.mid(firstCut + kCut.size());
    EXPECT_TRUE(first.contains("Receipt no: A-1"));
    EXPECT_FALSE(first.contains("B-2"));
    EXPECT_TRUE(second.contains("Receipt no: B-2"));
    EXPECT_TRUE(second.endsWith(kCut));
}

TEST_F(PrintingTest, ADroppedConnectionIsOpenedAgainOnce) {
    ASSERT_TRUE(connectCapture());
    // The server must have accepted the connection before dropClients() has something to drop.
    ASSERT_TRUE(printer.waitForConnections(1));
    printer.dropClients();
    // Gives the client side time to learn that its socket was closed.
    QTest::qWait(100);
    ASSERT_TRUE(awaitTask(PrinterService::printReceipt(testing::goldenRecord())));
    ASSERT_TRUE(printer.waitForConnections(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.connections().at(1).endsWith(kCut); }, 5000));
    // A reopened connection starts afresh, so the reset has to come again, followed by the code
    // page command. Without it the second stream would begin in the middle of the protocol.
    EXPECT_TRUE(printer.connections().at(1).startsWith(kReset + "\x1bt\x10"));
}

TEST_F(PrintingTest, ConnectingAgainClosesTheEarlierConnection) {
    ASSERT_TRUE(connectCapture());
    ASSERT_TRUE(printer.waitForConnections(1));
    ASSERT_TRUE(connectCapture());
    ASSERT_TRUE(printer.waitForConnections(2));
    // The closing reaches the server through the event loop, hence a wait and not an immediate
    // check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return printer.openConnections() == 1; }, 3000));
}

TEST_F(PrintingTest, AFailedConnectionStopsNetworkPrintingForTheRun) {
    ASSERT_TRUE(connectCapture());
    EXPECT_TRUE(PrinterService::networkConnected());
    // The earlier connection is healthy and its printer still listens, yet the failed attempt
    // gives it up. The next print must not quietly go to the previous printer.
    EXPECT_FALSE(
        awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), closedPort())));
    EXPECT_FALSE(PrinterService::networkConnected());
    EXPECT_FALSE(awaitTask(PrinterService::printReceipt(testing::goldenRecord())));
    QTest::qWait(50);
    EXPECT_EQ(printer.all(), kReset);
    // A port that is no port at all is refused, not wrapped round.
    EXPECT_FALSE(awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), 70000)));
}

TEST_F(PrintingTest, AHangingBluetoothLinkCountsAsFalseAfterTheLimit) {
    // The real limit is checked as a constant, because waiting for it would take 15 seconds. The
    // rest of the test runs with the shorter variable limit.
    EXPECT_EQ(BluetoothPrinter::kLinkTimeLimit, std::chrono::seconds(15));
    BluetoothPrinter::linkTimeLimit = std::chrono::milliseconds(200);
    awaitTask(BluetoothPrinter::save(QStringLiteral("AA:BB"), QStringLiteral("MTP-II")));
    // A link that answers only once the test lets it, long after the limit.
    bool release = false;
    // Counts the link calls that ran to their end, including those whose caller gave up long
    // before.
    int finished = 0;
    // Polls the flag every 10 ms through a timer, so the event loop keeps running while the call
    // hangs. The coroutine reaches release and finished through the closure, so both the closure
    // and these locals must outlive it.
    const auto hang = [&release, &finished]() -> QCoro::Task<bool> {
        QTimer t;
        t.setSingleShot(true);
        while (!release) {
            t.start(10);
            co_await t;
        }
        ++finished;
        co_return true;
    };
    // Reported as connected, so that print goes on to the writer, which is the part that hangs.
    BluetoothPrinter::isConnected = []() -> QCoro::Task<bool> { co_return true; };
    BluetoothPrinter::writer = [hang](QByteArray) { return hang(); };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(awaitTask(BluetoothPrinter::print(ReceiptDoc::from(testing::goldenRecord()))));
    // Far below the 15 seconds of the real limit, so it was the 200 ms limit that ended the wait.
    EXPECT_LT(clock.elapsed(), 5000);

    // Now reported as not connected, so ensureConnected has to go through the hanging connector
    // too.
    BluetoothPrinter::isConnected = []() -> QCoro::Task<bool> { co_return false; };
    BluetoothPrinter::connector = [hang](QString) { return hang(); };
    EXPECT_FALSE(awaitTask(BluetoothPrinter::connect(QStringLiteral("AA:BB"))));
    EXPECT_FALSE(awaitTask(BluetoothPrinter::ensureConnected()));

    // The late answers are dropped; the link's work still ends.
    release = true;
    // Three calls were left hanging: the writer from print, and the connector from connect and
    // from ensureConnected. They must finish before release and finished go out of scope.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 3; }, 2000));
    // Longer than the 200 ms limit, so a limit still running has expired before the test ends.
    QTest::qWait(250);
}

TEST_F(PrintingTest, LinkFailuresAreFalseOrEmpty) {
    link().fail = true;
    awaitTask(BluetoothPrinter::save(QStringLiteral("AA:BB"), QStringLiteral("MTP-II")));
    // A failing link and a switched-off one look the same to the caller: the answer is false, not
    // an exception.
    EXPECT_FALSE(awaitTask(BluetoothPrinter::bluetoothOn()));
    EXPECT_TRUE(awaitTask(BluetoothPrinter::pairedPrinters()).isEmpty());
    EXPECT_FALSE(awaitTask(BluetoothPrinter::connect(QStringLiteral("AA:BB"))));
    EXPECT_FALSE(awaitTask(BluetoothPrinter::print(ReceiptDoc::from(testing::goldenRecord()))));
    EXPECT_NO_THROW(awaitTask(BluetoothPrinter::forget()));
}

TEST_F(PrintingTest, SavedPrinterPaperAndForget) {
    // With nothing saved the result equals a default-constructed value.
    EXPECT_EQ(awaitTask(BluetoothPrinter::saved()), SavedPrinter{});
    awaitTask(BluetoothPrinter::save(QStringLiteral("AA:BB"), QStringLiteral("MTP-II")));
    awaitTask(BluetoothPrinter::setPaper(57));
    // 57 is not taken as a width, and the paper still reads 80.
    EXPECT_EQ(awaitTask(BluetoothPrinter::saved()).paper, 80);
    awaitTask(BluetoothPrinter::setPaper(58));
    awaitTask(BluetoothPrinter::forget());
    const SavedPrinter after = awaitTask(BluetoothPrinter::saved());
    EXPECT_FALSE(after.mac);
    EXPECT_FALSE(after.name);
    // Forgetting drops the address and the name but keeps the paper width chosen before.
    EXPECT_EQ(after.paper, 58);
    EXPECT_EQ(link().disconnects, 1);
}

TEST_F(PrintingTest, PrintAfterSaleFollowsThePreference) {
    ASSERT_TRUE(connectCapture());
    // Two bytes are the length of kReset, so the connection's own output is in before the
    // comparison below.
    ASSERT_TRUE(printer.waitForBytes(2));
    EXPECT_FALSE(awaitTask(PrinterService::printAfterSale(testing::goldenRecord())));
    // Time for an unwanted receipt to show up, as its absence cannot be waited for.
    QTest::qWait(100);
    EXPECT_EQ(printer.all(), kReset);

    awaitTask(BluetoothPrinter::setAutoPrint(true));
    EXPECT_TRUE(awaitTask(PrinterService::printAfterSale(testing::goldenRecord())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    EXPECT_TRUE(decoded(printer.all()).contains(QStringLiteral("TOTAL")));
}

TEST_F(PrintingTest, TestReceipt) {
    const ReceiptDoc doc = ReceiptDoc::from(PrinterService::testRecord());
    const auto& l = doc.lines();
    // Positions count dividers too: 1, 5, 9 and 12 are rules, and 6 is the column heading.
    EXPECT_EQ(l[0].left, QStringLiteral("TEST"));
    EXPECT_EQ(l[2].left, QStringLiteral("Receipt no: TEST-001"));
    EXPECT_EQ(l[4].left, QStringLiteral("Customer: Test Customer"));
    EXPECT_EQ(l[7].left, QStringLiteral("Test Product"));
    EXPECT_EQ(l[8].left, QStringLiteral("  1 \u00D7 TSh 1,000"));
    EXPECT_EQ(l[8].right, QStringLiteral("TSh 1,000"));
    EXPECT_EQ(l[10].right, QStringLiteral("TSh 1,000"));
    EXPECT_EQ(l[11].left, QStringLiteral("VAT (18%) included"));
    // VAT is contained in the price: 1,000 × 18 / 118 = 152.54, shown as 153.
    EXPECT_EQ(l[11].right, QStringLiteral("TSh 153"));
    EXPECT_EQ(l[13].right, QStringLiteral("TSh 1,000"));
    EXPECT_EQ(l[14].right, QStringLiteral("CASH"));

    ASSERT_TRUE(connectCapture());
    EXPECT_TRUE(awaitTask(PrinterService::testPrint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    EXPECT_TRUE(decoded(printer.all()).contains(QStringLiteral("Test Product")));
}

}  // namespace
}  // namespace norix

// The whole way of a paper invoice through the real screens on the demo
// shop: More -> SmartScan -> Scan Document with three pictures (one marked
// as turned) and a PDF, ordered, turned, filtered and saved offline; sent
// once the back-end answers, read, corrected, approved and imported; the
// same document saved again is refused as a duplicate and sent anyway.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>

#include "app/screens/more_screen.h"
#include "app/screens/scanning/scan_review_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/widgets/row_list.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/row_clicks.h"
#include "tests/widgets/scanning/scan_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// One test walks a document from the file picker to the import, with a demo shop behind the fake
// back-end giving most answers from its own stored state. scanInvoice() drives the scan screen and
// returns the document's client reference, which then names the queue row ("queued-" + ref) and
// counts the uploads the shop accepted. The row helpers find the list screen afresh at each call,
// because navigation changes which screen is current. The steps build on each other: the second
// scan is refused only because the shop already holds the first.
constexpr const char* kPassword = "scan-flow-pass";

// A JPEG marked with EXIF orientation 6 (shown turned 90 degrees clockwise).
QByteArray markedJpeg(const QImage& image) {
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPG", 95);
    // The explicit sizes matter here and below: the literals contain zero bytes, and a QByteArray
    // built without a size would end at the first one.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);
    tiff += QByteArray("\x00\x00\x00\x00", 4);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The length field counts its own two bytes: 6 + 8 + 2 + 12 + 4 = 32 bytes of payload give 34,
    // written high byte first as 0x00 0x22.
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The segment has to follow the two-byte start marker of the JPEG directly, so the encoded
    // picture is split there.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

class ScanFlowTest : public testing::ScanViewTest {
  protected:
    // The shop is mounted before the login because the login is itself a request that the shop
    // must answer. If it fails, the ASSERT keeps the test body from running.
    void SetUp() override {
        ScanViewTest::SetUp();
        shop.mount(backend);
        const Json answer = awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                                        QString::fromLatin1(kPassword)));
        ASSERT_TRUE(isPresent(answer, "token")) << answer.dump();
        QImage wide(80, 40, QImage::Format_RGB32);
        wide.fill(Qt::darkBlue);
        pictures = {picture("p1.jpg", {60, 90}, Qt::white), fileWith("p2.jpg", markedJpeg(wide)),
                    picture("p3.jpg", {50, 50}, Qt::gray)};
        pdf = fileWith("p4.pdf", "%PDF-1.4 the supplier's own page");
    }
    void TearDown() override {
        backend.waitForRequestsTo("GET", "/settings", 1);
        ScanViewTest::TearDown();
    }
    // Null while another screen is current, so the waits also use it to tell whether the list is
    // back.
    SmartScanScreen* smartScan() { return qobject_cast<SmartScanScreen*>(nav->currentScreen()); }
    // Gives null when the list screen is not current, has no list or lacks the row. The pointer
    // leads into the model's rows, which a refresh can change, so callers use it at once and do
    // not keep it.
    const ListRow* row(const QString& rowKey) {
        SmartScanScreen* s = smartScan();
        if (!s || !s->list()) return nullptr;
        for (const ListRow& r : s->list()->rowModel()->rows())
            if (r.key == rowKey) return &r;
        return nullptr;
    }
    bool rowSays(const QString& rowKey, const QString& note) {
        const ListRow* r = row(rowKey);
        return r && r->trailingNote == note;
    }
    // Both lambdas look the list up when they are called, so no pointer to an earlier screen or
    // list is held during the wait.
    bool clickRow(const QString& rowKey) {
        return testing::clickRowWhenShown(
            [this]() -> QAbstractItemView* { return smartScan() ? smartScan()->list() : nullptr; },
            [this, rowKey]() -> std::optional<QPoint> {
                if (!smartScan() || !smartScan()->list()) return std::nullopt;
                return smartScan()->list()->pointOf(rowKey);
            });
    }
    // From the list: the four pages, the second put first and turned, the
    // third in grey, saved. Gives the document's reference.
    QString scanInvoice() {
        click("scan-new");
        auto* scan = qobject_cast<ScanScreen*>(nav->currentScreen());
        // An EXPECT with its own return, since ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_NE(scan, nullptr);
        if (!scan) return {};
        selector->files = pictures;
        click("scan-gallery");
        // Pages arrive after the click returns. Waiting for three before adding the PDF fixes it
        // as the fourth, and the numbered keys below rely on that order.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scan->state().pages.size() == 3; }));
        selector->file = pdf;
        click("scan-pdf");
        EXPECT_TRUE(QTest::qWaitFor([&] { return scan->state().pages.size() == 4; }));
        // Keys count positions from 0, not files: p1 p2 p3 p4 becomes p2 p1 p3 p4, so rotate-0
        // then turns p2 and filter-2 still means p3.
        click("scan-earlier-1");
        click("scan-rotate-0");
        choose("scan-filter-2", static_cast<int>(ScanFilter::grayscale));
        choose("scan-type", "invoice");
        // Read before "scan-go", because saving leaves this screen.
        const QString ref = scan->state().clientRef;
        click("scan-go");
        EXPECT_TRUE(QTest::qWaitFor([&] { return smartScan() != nullptr; }, 10000));
        return ref;
    }

    DemoShop shop{kPassword};
    QStringList pictures;
    QString pdf;
};

TEST_F(ScanFlowTest, AnInvoiceFromTheMorePageToItsImportAndADuplicateSentAnyway) {
    // No upload gets through yet.
    backend.answerJson("POST", "/scans", 503, {{"message", "Down for maintenance"}});
    auto* more = new MoreScreen();
    nav->push(more);
    auto* entry = key<QAbstractButton>("more-smartscan");
    key<QScrollArea>("more-scroll")->ensureWidgetVisible(entry);
    click("more-smartscan");
    ASSERT_NE(smartScan(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !smartScan()->state().loading; }, 5000));

    const QString ref = scanInvoice();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowSays("queued-" + ref, "Saved Offline"); }, 10000));
    // refreshing() counts the refreshes under way; at 0 the queue can be read without one changing
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartScan()->refreshing() == 0; }, 10000));
    const QList<QueuedScan> q = queued("1");
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].extensions, (QStringList{"jpg", "jpg", "jpg", "pdf"}));
    EXPECT_EQ(q[0].docType, "invoice");

    // The back-end answers again: the document goes up once and is read.
    backend.handle("POST", "/scans", shop.scanHandler("POST", "/scans"));
    QTest::keyClick(smartScan(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowSays("server-1", "Processing"); }, 10000));
    EXPECT_EQ(row("queued-" + ref), nullptr);
    // The 503 answers came from the override and not from the shop, so the shop counts just the
    // upload that reached it.
    EXPECT_EQ(shop.scansAcceptedOf(ref.toStdString()), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartScan()->refreshing() == 0; }, 10000));
    // The refresh that uploaded the document showed it as still being read; a further one is
    // needed to fetch the result.
    awaitTask(smartScan()->refresh());
    ASSERT_TRUE(rowSays("server-1", "Needs Review"));
    EXPECT_EQ(row("server-1")->title, "Mbeya Wholesale Ltd");
    // Tries answered with 503 are recorded as well, so the parts are counted in the last request.
    const std::vector<RecordedRequest> uploadsSent = requestsTo("POST", "/scans");
    ASSERT_FALSE(uploadsSent.empty());
    std::size_t pagesSent = 0;
    for (const UploadedPart& p : uploadsSent.back().parts)
        if (p.name == "files[]") ++pagesSent;
    EXPECT_EQ(pagesSent, 4u);

    // Corrected, approved, imported.
    ASSERT_TRUE(clickRow("server-1"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return qobject_cast<ScanReviewScreen*>(nav->currentScreen()); }));
    auto* review = qobject_cast<ScanReviewScreen*>(nav->currentScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->state().scan.has_value(); }, 5000));
    EXPECT_EQ(text("scan-status"), "Needs Review");
    auto* quantity = key<QLineEdit>("scan-line-1-quantity");
    // Without the selection the typed digits would be added to the quantity already there.
    quantity->selectAll();
    QTest::keyClicks(quantity, "18");
    if (shown("scan-ack")) click("scan-ack");
    click("scan-approve");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review->state().busy; }, 5000));
    ASSERT_EQ(text("scan-status"), "Ready to Import") << text("scan-error").toStdString();
    click("scan-import");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-imported"); }, 5000));
    EXPECT_EQ(shop.scanImports(), 1u);
    // Reads the line back from the shop, which proves that the correction was stored and not just
    // shown.
    const Json stored = awaitTask(ApiService::request("GET", "/scans/1"));
    EXPECT_EQ(stored["lines"][0]["quantity"], 18.0);
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowSays("server-1", "Imported"); }, 5000));

    // The same pages again: refused as a duplicate, then sent anyway.
    const QString again = scanInvoice();
    // Unlike the 503, which left the row at "Saved Offline", this refusal marks it "Failed" and
    // leaves the choice to the user.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowSays("queued-" + again, "Failed"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartScan()->refreshing() == 0; }, 10000));
    ASSERT_TRUE(clickRow("queued-" + again));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = findByKey<QDialog>("queue-dialog");
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(requireByKey<QLabel>("queue-error", dialog)->text(),
              "This document was uploaded before.");
    auto* retry = requireByKey<QAbstractButton>("queue-retry", dialog);
    EXPECT_EQ(retry->text(), "Scan it again anyway?");
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shop.scansAcceptedOf(again.toStdString()) == 1; }, 10000));
    const RecordedRequest last = requestsTo("POST", "/scans").back();
    // Stays empty if the part is absent, so a retry sent without the permission fails the check.
    std::string allow;
    for (const UploadedPart& p : last.parts)
        if (p.name == "allow_duplicate") allow = p.content;
    EXPECT_EQ(allow, "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("queued-" + again) == nullptr; }, 10000));
    EXPECT_TRUE(queued("1").isEmpty());
}

}  // namespace
}  // namespace norix

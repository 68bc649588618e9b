// The receipt preview as a cashier meets it after a sale: its lines, Print,
// Share and WhatsApp, against a capturing network printer on 127.0.0.1.
#include "app/screens/selling/receipt_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <climits>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/printer_service.h"
#include "app/services/session.h"
#include "app/widgets/message_bar.h"
#include "platform/charset.h"
#include "tests/support/app_fixture.h"
#include "tests/support/capture_printer.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Feed and cut bytes that close a print job. Tests wait until the captured data ends with them
// before reading it, since the socket may deliver a receipt in several pieces.
const QByteArray kCut("\n\n\n\n\n\x1dV0");

// The figures agree with each other: 2 × 3500 + 500 = 7500, and 10000 tendered less 7500 leaves
// 2500 change. Tax is contained in the total, not added to it. There is no locale and no customer
// phone; tests that need one add it to their own copy.
Json saleRecord() {
    return Json{
        {"invoice_number", "INV-1001"},
        {"created_at", "2025-03-07 12:05"},
        {"customer_name", "Asha"},
        {"items", Json::array({Json{{"name", "Sukari 1kg"}, {"qty", 2}, {"unit_price", 3500}},
                               Json{{"name", "Chumvi"}, {"qty", 1}, {"unit_price", 500}}})},
        {"total", 7500},
        {"tax", 1144},
        {"grand_total", 7500},
        {"invoice_type", "cash"},
        {"tendered", 10000},
        {"change", 2500},
        {"fiscal_receipt_no", "TRA-77/x"},
        {"fiscal_verification_code", "9F3A-2C"}};
}

// Opens the real dialog over a plain window. The preview is read back through widget keys and
// compared with the lines ReceiptDoc builds from the same record, while printing, sharing and
// links end in fakes or a local capturing printer. Messages are looked for on the main window, not
// on the dialog.
class ReceiptDialogTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        fakes::installFakePlatform();
        AppFixture::SetUp();
        BluetoothPrinter::resetForTests();
        PrinterService::resetForTests();
        window = std::make_unique<QMainWindow>();
        window->resize(900, 700);
        window->setCentralWidget(new QWidget());
        window->show();
        // A fatal failure here skips the test body, so no test runs against a window that never
        // appeared; TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first and takes any dialog still open with it, before the services the
        // dialog uses are reset.
        window.reset();
        PrinterService::resetForTests();
        BluetoothPrinter::resetForTests();
        AppFixture::TearDown();
    }
    // open() returns at once, where exec() would block the test in its own loop. The window owns
    // the dialog, and it must survive being closed, since a test still asks it whether it is
    // visible.
    ReceiptDialog* open(const Json& record) {
        auto* d = new ReceiptDialog(record, window.get());
        d->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        return d;
    }
    // What each preview line shows: "left|right", "---" for a rule.
    static QStringList shown(QWidget* d) {
        QStringList out;
        // Rows are numbered from 0 without gaps, so the first missing number marks the end. A row
        // without a left label is a rule.
        for (int i = 0;; ++i) {
            QWidget* row = findByKey(QStringLiteral("receipt-line-%1").arg(i), d);
            if (!row) break;
            auto* left = findByKey<QLabel>(QStringLiteral("receipt-line-left"), row);
            auto* right = findByKey<QLabel>(QStringLiteral("receipt-line-right"), row);
            if (!left)
                out << QStringLiteral("---");
            else {
                QString t = left->text();
                if (right) t.append(QLatin1Char('|')).append(right->text());
                out << t;
            }
        }
        return out;
    }
    // Builds the same notation from the document model. A right part is added only when it has
    // text, so a preview row with an empty right label would read "text|" and fail the comparison.
    static QStringList expected(const Json& record) {
        QStringList out;
        for (const auto& l : ReceiptDoc::from(record).lines())
            if (l.divider) {
                out << QStringLiteral("---");
            } else {
                QString t = l.left;
                if (!l.right.isEmpty()) t.append(QLatin1Char('|')).append(l.right);
                out << t;
            }
        return out;
    }
    MessageBar* bar() {
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    bool waitForBar(const QString& text) {
        return QTest::qWaitFor([&] { return bar() && bar()->text() == text; }, 5000);
    }
    std::unique_ptr<QMainWindow> window;
};

TEST_F(ReceiptDialogTest, PreviewShowsTheReceiptLinesInOrder) {
    ReceiptDialog* d = open(saleRecord());
    const QStringList lines = shown(d);
    // Both sides come from the same model, so this proves order and completeness but not wording;
    // the fixed strings below pin the wording, the amounts and the × sign.
    EXPECT_EQ(lines, expected(saleRecord()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Fiscal receipt TRA-77/x")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  2 \u00D7 TSh 3,500|TSh 7,000")));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("receipt-title"), d)->text(),
              QStringLiteral("RECEIPT"));
    EXPECT_LE(d->width(), 400);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-close"), d),
                      Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 2000));
}

// A short receipt opens whole: its fiscal line and its closing words are in
// view without scrolling, and the dialog stays within 85 % of the window.
TEST_F(ReceiptDialogTest, AShortReceiptShowsWholeWithoutAScroll) {
    window->resize(1280, 720);
    // A resize may be carried out later by the window system, and the dialog takes its limit from
    // the window's height, so the new size must be in place before it opens.
    QTRY_COMPARE(window->height(), 720);
    ReceiptDialog* d = open(saleRecord());
    auto* scroll = requireByKey<QScrollArea>(QStringLiteral("receipt-paper"), d);
    // Until the layout has run, the viewport has no height and a scroll range of 0 would prove
    // nothing.
    QTRY_VERIFY(scroll->viewport()->height() > 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // 720 × 0.85 gives 612 pixels as the upper limit.
    EXPECT_LE(d->height(), static_cast<int>(720 * 0.85));
    const QStringList lines = shown(d);
    const int fiscal = static_cast<int>(lines.indexOf(QStringLiteral("Fiscal receipt TRA-77/x")));
    // indexOf() gives -1 for a missing line; stopping here keeps that from being used as a row
    // number. The check on thanks below then guards both, as it must be greater than an index of
    // at least 0.
    ASSERT_GE(fiscal, 0);
    int thanks = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Thank you"))) thanks = i;
    ASSERT_GT(thanks, fiscal);
    for (int i : {fiscal, thanks}) {
        SCOPED_TRACE(lines[i].toStdString());
        QWidget* row = requireByKey<QWidget>(QStringLiteral("receipt-line-%1").arg(i), d);
        // The row's place is converted into viewport coordinates, so contains() asks whether the
        // whole row is in view and not just its top edge.
        const QRect inView(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView));
    }
}

TEST_F(ReceiptDialogTest, PrintWithoutAnyPrinterShowsNotConnectedInRed) {
    ReceiptDialog* d = open(saleRecord());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-print"), d),
                      Qt::LeftButton);
    ASSERT_TRUE(waitForBar(QStringLiteral("Printer not connected")));
    EXPECT_TRUE(bar()->isError());
    // The failed print must not have tried the Bluetooth link on the way.
    EXPECT_TRUE(fakes::fake<fakes::FakePrinterLink>().writes.isEmpty());
}

TEST_F(ReceiptDialogTest, PrintSendsTheSameLinesToTheNetworkPrinter) {
    testing::CapturePrinter printer;
    // Connected through the service, not the settings screen: the connection is shared, so the
    // dialog's Print button finds it.
    ASSERT_TRUE(
        awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), printer.port())));
    ReceiptDialog* d = open(saleRecord());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-print"), d),
                      Qt::LeftButton);
    ASSERT_TRUE(waitForBar(QStringLiteral("Receipt sent to printer")));
    EXPECT_FALSE(bar()->isError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    // Decoded with the code page the receipt is printed in; read as UTF-8, the single byte for ×
    // would be invalid and the item lines would not match.
    const QString paper =
        platform::StandardCharset().decode(printer.all(), platform::Encoding::Cp1252);
    for (const auto& l : ReceiptDoc::from(saleRecord()).lines()) {
        // Left and right are looked for separately, so the spacing between them on paper does not
        // matter. An empty part is contained in any text, so lines with one side pass.
        EXPECT_TRUE(paper.contains(l.left)) << l.left.toStdString();
        EXPECT_TRUE(paper.contains(l.right)) << l.right.toStdString();
    }
}

TEST_F(ReceiptDialogTest, SwahiliReceiptWithEnglishButtons) {
    // Makes sure the screen language is English; otherwise the button checks below could not tell
    // the two languages apart.
    ASSERT_FALSE(Lang::isSwahili());
    Json record = saleRecord();
    // The record's own locale decides the language of the receipt, while the buttons follow the
    // language of the app.
    record["locale"] = "sw";
    ReceiptDialog* d = open(record);
    const QStringList lines = shown(d);
    EXPECT_TRUE(lines.contains(QStringLiteral("Namba ya risiti: INV-1001")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Malipo|PESA TASLIMU")));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("receipt-print"), d)->text(),
              QStringLiteral("Print"));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("receipt-whatsapp"), d)->text(),
              QStringLiteral("WhatsApp"));
}

// In the shop's theme, in both languages, every button of the receipt is as
// wide as its label, and the row stands in the middle of the dialog.
TEST_F(ReceiptDialogTest, TheButtonsShowTheirWholeLabelsCentred) {
    // Palette, font and style sheet are application-wide; they are saved here and restored at the
    // end, because all three change how wide a label is.
    const QPalette oldPalette = qApp->palette();
    const QFont oldFont = qApp->font();
    const QString oldSheet = qApp->styleSheet();
    const ThemeData look = norixTheme(false);
    qApp->setPalette(look.palette);
    qApp->setFont(look.font);
    qApp->setStyleSheet(look.styleSheet);
    for (const char* language : {"en", "sw"}) {
        SCOPED_TRACE(language);
        // Set before the dialog is created, so that its labels are built in this language.
        awaitTask(Lang::set(QString::fromLatin1(language), false));
        ReceiptDialog* d = open(saleRecord());
        QTest::qWait(20);
        // Start values for a running minimum and maximum: the first button measured replaces both.
        int left = INT_MAX;
        int right = 0;
        for (const char* key :
             {"receipt-close", "receipt-whatsapp", "receipt-share", "receipt-print"}) {
            SCOPED_TRACE(key);
            auto* b = requireByKey<QPushButton>(QString::fromLatin1(key), d);
            ASSERT_TRUE(b->isVisible());
            EXPECT_GE(b->width(), b->sizeHint().width());
            // A second measure that does not trust the size hint: the text in the button's real
            // font plus 16 pixels must fit, even if a style sheet made the hint too small.
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 16);
            const QPoint at = b->mapTo(d, QPoint(0, 0));
            EXPECT_LE(at.x() + b->width(), d->width());
            // Only buttons level with Close count towards the margins, so a row that wraps is not
            // judged by buttons standing on another line.
            if (at.y() == requireByKey<QPushButton>("receipt-close", d)->mapTo(d, QPoint()).y()) {
                left = std::min(left, at.x());
                right = std::max(right, at.x() + b->width());
            }
        }
        // Equal margins mean centred: in a dialog 400 wide, buttons from 40 to 360 leave 40 on
        // each side. Two pixels are allowed for rounding.
        EXPECT_NEAR(left, d->width() - right, 2);
        d->reject();
        // Deleted at once instead of with the window, so the next language starts without the old
        // dialog.
        delete d;
    }
    // The language outlives the fixture's widgets, and other tests require English at their start.
    awaitTask(Lang::set(QStringLiteral("en"), false));
    qApp->setStyleSheet(oldSheet);
    qApp->setPalette(oldPalette);
    qApp->setFont(oldFont);
}

TEST_F(ReceiptDialogTest, ShareHandsAPdfToTheShareSheet) {
    auto& share = fakes::fake<fakes::FakeShare>();
    ReceiptDialog* d = open(saleRecord());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-share"), d),
                      Qt::LeftButton);
    // The request is recorded only after the PDF has been made, so it is waited for and not
    // checked right after the press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !share.requests.isEmpty(); }, 5000));
    ASSERT_EQ(share.requests.first().paths.size(), 1);
    EXPECT_TRUE(share.requests.first().paths.first().endsWith(QStringLiteral(".pdf")));

    // Set after the first share succeeded, so one dialog shows both outcomes. The earlier request
    // stays in the list, which is why the second press is judged by its message.
    share.failure = QStringLiteral("sheet gone");
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-share"), d),
                      Qt::LeftButton);
    ASSERT_TRUE(waitForBar(QStringLiteral("Error: sheet gone")));
    EXPECT_TRUE(bar()->isError());
}

// The number dialog opens after the press returns, so it is polled for up to three seconds.
// Existing is not enough, it must be visible before fields are clicked. Null after the time limit;
// callers assert on that before using it.
QDialog* numberDialog() {
    QDialog* found = nullptr;
    const bool shownInTime = QTest::qWaitFor(
        [&] {
            found = findByKey<QDialog>(QStringLiteral("wa-dialog"));
            return found && found->isVisible();
        },
        3000);
    return shownInTime ? found : nullptr;
}

TEST_F(ReceiptDialogTest, WhatsAppFillsTheCustomerPhoneAndOpensTheLink) {
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    Json record = saleRecord();
    record["customer_phone"] = "0712 345 678";
    ReceiptDialog* d = open(record);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-whatsapp"), d),
                      Qt::LeftButton);
    QDialog* ask = numberDialog();
    ASSERT_TRUE(ask);
    // The field keeps the number as the customer record has it; it is brought into international
    // form only for the link.
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("wa-phone"), ask)->text(),
              QStringLiteral("0712 345 678"));
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("Send receipt on WhatsApp"));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-open"), ask), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.opened.isEmpty(); }, 3000));
    // The encoded form is compared because that is what leaves the app. Blanks are dropped and the
    // leading 0 becomes 255, so 0712 345 678 turns into 255712345678. INV-1001 needs no escaping
    // and appears unchanged.
    const QString url = QString::fromLatin1(launcher.opened.first().toEncoded());
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://wa.me/255712345678?text=")));
    EXPECT_TRUE(url.contains(QStringLiteral("INV-1001")));
}

TEST_F(ReceiptDialogTest, WhatsAppWithoutPhoneStartsEmptyAndRefusesBadNumbers) {
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    ReceiptDialog* d = open(saleRecord());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-whatsapp"), d),
                      Qt::LeftButton);
    QDialog* ask = numberDialog();
    ASSERT_TRUE(ask);
    auto* field = requireByKey<QLineEdit>(QStringLiteral("wa-phone"), ask);
    EXPECT_TRUE(field->text().isEmpty());
    // Ten digits, as many as a good number, but starting with 08: it is refused for its prefix and
    // not for its length.
    QTest::keyClicks(field, QStringLiteral("0812 345 678"));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-open"), ask), Qt::LeftButton);
    auto* error = requireByKey<QLabel>(QStringLiteral("wa-phone-error"), ask);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Enter a Tanzanian mobile number"));
    // A refused number leaves the dialog open, so it can be corrected without starting again.
    EXPECT_TRUE(ask->isVisible());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-cancel"), ask), Qt::LeftButton);
    // Gives a link that was wrongly queued time to open, so the emptiness below means something.
    QTest::qWait(100);
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(ReceiptDialogTest, ALinkThatCannotOpenShowsTheError) {
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    // Makes the launcher report failure. Number and link are in order, so the error can come only
    // from opening it.
    launcher.answer = false;
    Json record = saleRecord();
    record["customer_phone"] = "0712345678";
    ReceiptDialog* d = open(record);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("receipt-whatsapp"), d),
                      Qt::LeftButton);
    QDialog* ask = numberDialog();
    ASSERT_TRUE(ask);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-open"), ask), Qt::LeftButton);
    ASSERT_TRUE(waitForBar(QStringLiteral("Could not open WhatsApp")));
    EXPECT_TRUE(bar()->isError());
}

// After a sale the checkout asks printAfterSale: with automatic printing on,
// the receipt comes out at once, in the user's document language while the
// screen stays English, and the preview shows the same lines.
TEST_F(ReceiptDialogTest, CompletedSalePrintsAutomaticallyInTheDocumentLanguage) {
    // Saved before printing, since the record names no locale and the document language has to
    // come from the session.
    awaitTask(Session::save(Json{{"id", 5}, {"document_locale", "sw"}}));
    ASSERT_FALSE(Lang::isSwahili());
    awaitTask(BluetoothPrinter::setAutoPrint(true));
    testing::CapturePrinter printer;
    ASSERT_TRUE(
        awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), printer.port())));

    // Called directly, as the checkout would, before the preview exists: the paper must not depend
    // on the dialog being opened.
    ASSERT_TRUE(awaitTask(PrinterService::printAfterSale(saleRecord())));
    ReceiptDialog* d = open(saleRecord());
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(kCut); }, 5000));
    const QString paper =
        platform::StandardCharset().decode(printer.all(), platform::Encoding::Cp1252);
    const QStringList preview = shown(d);
    // Both sides read the same session, so they would agree in either language; the fixed Swahili
    // lines further down prove which one was used.
    EXPECT_EQ(preview, expected(saleRecord()));
    for (const QString& line : preview) {
        if (line == QStringLiteral("---")) continue;
        // Undoes the joining done in shown(), so each half is looked for on its own. Rules are
        // skipped because "---" is this test's sign for them, not the printed text.
        for (const QString& part : line.split(QLatin1Char('|')))
            EXPECT_TRUE(paper.contains(part)) << part.toStdString();
    }
    EXPECT_TRUE(paper.contains(QStringLiteral("Namba ya risiti: INV-1001")));
    EXPECT_TRUE(paper.contains(QStringLiteral("Risiti ya kodi TRA-77/x")));
    EXPECT_TRUE(paper.contains(QStringLiteral("Uthibitisho 9F3A-2C")));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("receipt-close"), d)->text(),
              QStringLiteral("Close"));
}

}  // namespace
}  // namespace norix

// The exports tab against the test back-end: groups in first-seen order, one
// export at a time with the period's dates, the saved file handed to the
// share sheet, and the failures in a red bar.
#include "app/screens/admin/exports_screen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/services/admin/report_period.h"
#include "platform/registry.h"
#include "tests/support/fake_platform.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

// The sales entries are split by stock and by an entry with neither label nor group. "payments"
// comes last but names the group of the first entry, so a screen that only started a new heading
// when the group changed would show four headings instead of three.
const Json kList = {{"data",
                     {{{"key", "sales"}, {"label", "Sales"}, {"group", "sales"}},
                      {{"key", "products"}, {"label", "Products"}, {"group", "stock"}},
                      {{"key", "loose"}},
                      {{"key", "payments"}, {"label", "Payments"}, {"group", "sales"}}}}};

class ExportsScreenTest : public testing::AdminViewTest {
  protected:
    void SetUp() override {
        AdminViewTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        // The old value has to be read before the next line overwrites it, because TearDown puts
        // it back for the tests that follow in the same process.
        previousTmp = qgetenv("TMPDIR");
        // On Unix Qt takes its temporary directory from TMPDIR, so the exports land under
        // temp.path(), where the tests look for them. This must be in place before a screen saves
        // anything.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        ExportsApi::resetForTests();
        share = std::make_shared<fakes::FakeShare>();
        // The registry and the fixture point to the same fake, so a test can set its answer and
        // read the requests that the screen made through the registry.
        platform::Registry::set<platform::Share>(share);
        // A fixed clock of 15 January 2025 makes the dates in the requests predictable. It is
        // shared by the whole process, hence the reset in TearDown.
        ReportPeriod::now = [] { return QDateTime(QDate(2025, 1, 15), QTime(9, 0)); };
        signInOwner();
    }
    void TearDown() override {
        ReportPeriod::resetForTests();
        ExportsApi::resetForTests();
        qputenv("TMPDIR", previousTmp);
        AdminViewTest::TearDown();
    }
    ExportsScreen* open() {
        auto* s = new ExportsScreen();
        nav->push(s);
        // Waits at most 200 times 25 ms, about 5 seconds, and keeps the event loop turning so that
        // the list can arrive. A screen that is still busy fails the expectation but is returned
        // all the same.
        for (int i = 0; i < 200 && s->state().busy; ++i) QTest::qWait(25);
        EXPECT_FALSE(s->state().busy);
        return s;
    }
    // The directory is deleted with the fixture, which happens after TearDown, so TMPDIR no longer
    // points to it by then.
    QTemporaryDir temp;
    QByteArray previousTmp;
    std::shared_ptr<fakes::FakeShare> share;
};

TEST_F(ExportsScreenTest, GroupsInFirstSeenOrderUnderCapitalHeadings) {
    backend.answerJson("GET", "/exports", 200, kList);
    ExportsScreen* s = open();
    EXPECT_EQ(requireByKey<QLabel>("exports-group-0", s)->text(), "SALES");
    EXPECT_EQ(requireByKey<QLabel>("exports-group-1", s)->text(), "STOCK");
    // An entry without a group still gets a heading of its own, with an empty text.
    EXPECT_EQ(requireByKey<QLabel>("exports-group-2", s)->text(), "");
    EXPECT_EQ(findByKey<QLabel>("exports-group-3", s), nullptr);
    // The rows of a group follow its heading, in list order.
    QTRY_VERIFY(requireByKey<QWidget>("export-loose", s)->isVisible());
    QTest::qWait(20);
    // Positions are mapped to the screen, since y values taken from different parent widgets could
    // not be compared.
    auto y = [s](const char* key) { return requireByKey<QWidget>(key, s)->mapTo(s, QPoint()).y(); };
    EXPECT_LT(y("export-sales"), y("export-payments"));
    EXPECT_LT(y("export-payments"), y("export-products"));
    EXPECT_LT(y("export-products"), y("export-loose"));
}

TEST_F(ExportsScreenTest, AnExportSendsThePeriodSavesTheServedBytesAndSharesThem) {
    backend.answerJson("GET", "/exports", 200, kList);
    Answer file = Answer::text(200, "id,total\n1,15000\n", "text/csv");
    // The served name decides the name of the saved file. Without this header the name is built
    // from the export's key and format, as the cancelled save below shows.
    file.headers.push_back({"Content-Disposition", "attachment; filename=\"sales-dec.csv\""});
    // The delay keeps the export running long enough for the busy checks and the second click
    // below.
    file.delayMs = 400;
    backend.answer("GET", "/export/*", file);
    ExportsScreen* s = open();

    // Seen from 15 January 2025 this period is the whole of the previous month, so the dates cross
    // the year: 2024-12-01 to 2024-12-31.
    QTest::mouseClick(requireByKey<QPushButton>("exports-period-3", s), Qt::LeftButton);
    QTest::mouseClick(requireByKey<QPushButton>("export-sales-csv", s), Qt::LeftButton);
    // While it runs: its place shows progress and every other button is off.
    QTRY_VERIFY(findByKey<QWidget>("export-sales-csv-busy", s) != nullptr);
    for (const char* key : {"export-sales-xlsx", "export-products-csv", "export-loose-xlsx"})
        QTRY_VERIFY(!requireByKey<QPushButton>(key, s)->isEnabled());
    // A click on a disabled button must start nothing. The count of exactly one export request
    // further down proves it.
    QTest::mouseClick(requireByKey<QPushButton>("export-products-csv", s), Qt::LeftButton);

    // Sharing is the last step, so once it was asked for, the request has been answered and the
    // file can be read.
    QTRY_COMPARE_WITH_TIMEOUT(share->requests.size(), qsizetype(1), 5000);
    const auto sent = backend.requestsTo("GET", "/export/*");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/export/sales/csv?from=2024-12-01&to=2024-12-31");
    EXPECT_EQ(share->requests[0].text, "Sales");
    ASSERT_EQ(share->requests[0].paths.size(), 1);
    const QString path = share->requests[0].paths[0];
    EXPECT_EQ(path, temp.path() + "/norix-exports/sales-dec.csv");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "id,total\n1,15000\n");
    QTRY_VERIFY(requireByKey<QPushButton>("export-products-csv", s)->isEnabled());
    EXPECT_EQ(barText(), "");
}

TEST_F(ExportsScreenTest, FailuresShowInARedBarAndTheButtonsComeBack) {
    struct Case {
        Answer answer;
        QString shown;
    };
    backend.answerJson("GET", "/exports", 200, kList);
    ExportsScreen* s = open();
    // A 204 is a success status but brings no file, so it counts as a failure and shows its
    // number. A dropped connection has no status at all and gets a text of its own.
    for (const Case& c : {Case{Answer::text(403, ""), "Your role may not export this."},
                          Case{Answer::text(204, ""), "The export failed (204)."},
                          Case{Answer::dropped(), "No connection"}}) {
        clearBars();
        backend.answer("GET", "/export/*", c.answer);
        QTest::mouseClick(requireByKey<QPushButton>("export-loose-xlsx", s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(barText(), c.shown, 8000);
        // The next round clicks the same button, and the click would be lost while it is still
        // disabled.
        QTRY_VERIFY(requireByKey<QPushButton>("export-loose-xlsx", s)->isEnabled());
    }
    EXPECT_TRUE(share->requests.isEmpty());
}

TEST_F(ExportsScreenTest, ACancelledSaveIsNoFailure) {
    backend.answerJson("GET", "/exports", 200, kList);
    backend.answer("GET", "/export/*", Answer::text(200, "x", "text/csv"));
    // The fake now answers that nothing was shared. The request is still recorded, but the screen
    // must show no bar for it.
    share->answer = false;
    ExportsScreen* s = open();
    QTest::mouseClick(requireByKey<QPushButton>("export-products-xlsx", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(share->requests.size(), qsizetype(1), 5000);
    EXPECT_EQ(share->requests[0].paths,
              QStringList{temp.path() + "/norix-exports/norix-products.xlsx"});
    QTRY_VERIFY(requireByKey<QPushButton>("export-products-xlsx", s)->isEnabled());
    EXPECT_EQ(barText(), "");
}

TEST_F(ExportsScreenTest, AFailedListShowsItsTextAndTryAgainLoadsAgain) {
    backend.answerJson("GET", "/exports", 500, {{"message", "Server trouble"}});
    ExportsScreen* s = open();
    EXPECT_EQ(requireByKey<QLabel>("exports-error", s)->text(), "Server trouble");
    // The good answer replaces the failing one before the click, since the retry sends its request
    // straight away.
    backend.answerJson("GET", "/exports", 200, kList);
    QTest::mouseClick(requireByKey<QPushButton>("exports-retry", s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(findByKey<QWidget>("export-sales", s) != nullptr, 5000);

    backend.answer("GET", "/exports", Answer::dropped());
    // A fresh screen makes its own first load, so the list that the earlier screen already holds
    // cannot hide the failure.
    auto* again = new ExportsScreen();
    nav->push(again);
    QTRY_VERIFY_WITH_TIMEOUT(!again->state().busy, 8000);
    EXPECT_EQ(requireByKey<QLabel>("exports-error", again)->text(), "No connection");
}

}  // namespace
}  // namespace norix

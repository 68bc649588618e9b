// Spreadsheet exports as the real test back-end serves them: the file name
// taken from Content-Disposition, where the file lands, what is sent, and the
// reporting periods.
#include "app/services/admin/exports_api.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cctype>
#include <optional>
#include <string>

#include "app/services/admin/report_period.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::ApiFixture;
using testing::awaitTask;

class ExportsApiTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // A temporary folder of the test's own, so parallel tests never meet.
        ASSERT_TRUE(temp.isValid());
        // The old value is kept because the environment belongs to the whole process, and tests
        // that run later in it would otherwise go on using this folder after it is deleted.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        // The reset follows the change of TMPDIR, here and in the tear-down, so that nothing
        // worked out for the earlier folder carries over.
        ExportsApi::resetForTests();
    }
    void TearDown() override {
        qputenv("TMPDIR", previousTmp);
        ExportsApi::resetForTests();
        ApiFixture::TearDown();
    }
    QString folder() const { return temp.path() + QStringLiteral("/norix-exports"); }
    // A file that cannot be opened gives a marker text instead of empty bytes, so a missing
    // download cannot pass for an empty one.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // No disposition means the header is not sent at all, which is a separate case from a header
    // without a usable name. Calling this again for the same route changes what the next download
    // receives.
    void serve(const std::string& route, const std::string& bytes,
               std::optional<std::string> disposition) {
        Answer a = Answer::text(200, bytes, "text/csv");
        if (disposition) a.headers.push_back({"Content-Disposition", *disposition});
        backend.answer("GET", route, a);
    }
    // The folder and everything in it are deleted when the fixture object is destroyed, which
    // happens after the tear-down.
    QTemporaryDir temp;
    QByteArray previousTmp;
};

struct NameCase {
    const char* what;
    std::optional<std::string> disposition;
    const char* key;
    QString expected;
};

class ExportNameTest : public ExportsApiTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExportNameTest, SavesTheServedBytesUnderTheRightNameInTheExportsFolder) {
    const NameCase& c = GetParam();
    signIn();
    // The length is given because the text holds a zero byte: without it the string would stop
    // after 17 characters. The 20 bytes are the 19 written ones and the literal's closing zero, so
    // the comparison also shows that binary content is saved unchanged.
    const std::string bytes = std::string("id,total\n1,15000\n\x00\xff", 20);
    serve("/export/*", bytes, c.disposition);

    const QString path = awaitTask(ExportsApi::download(QString::fromUtf8(c.key), "csv"));

    EXPECT_EQ(path, folder() + u'/' + c.expected) << c.what;
    // The parent folder is checked on its own, so a served name that carried a path out of the
    // exports folder would be caught here.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder()).absoluteFilePath()) << c.what;
    EXPECT_EQ(read(path), QByteArray::fromStdString(bytes)) << c.what;
}

// Only the part after the last slash or backslash counts, so "../../etc/passwd" becomes "passwd".
// If what remains is empty, is dots, is a device name, ends in a dot or blank, or holds a
// forbidden character, the name is built from the key and the format. "a/.." leaves "..", which
// gives norix-sales.csv. Slashes in the key become underscores, so "a/b\c" gives norix-a_b_c.csv.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, ExportNameTest,
    ::testing::Values(
        NameCase{"quoted", "attachment; filename=\"sales 2025.xlsx\"", "sales", "sales 2025.xlsx"},
        NameCase{"unquoted ends at ;", "attachment; filename=sales.csv; size=20", "sales",
                 "sales.csv"},
        NameCase{"unquoted to the end", "attachment;filename=stock.csv", "stock", "stock.csv"},
        NameCase{"folder part dropped", "attachment; filename=\"../../etc/passwd\"", "sales",
                 "passwd"},
        NameCase{"backslash folder", "attachment; filename=\"C:\\\\x\\\\r.csv\"", "sales", "r.csv"},
        NameCase{"dot dot", "attachment; filename=\"..\"", "sales", "norix-sales.csv"},
        NameCase{"dot dot after a folder", "attachment; filename=\"a/..\"", "sales",
                 "norix-sales.csv"},
        NameCase{"only a folder", "attachment; filename=\"reports/\"", "sales", "norix-sales.csv"},
        NameCase{"empty name", "attachment; filename=\"\"", "sales", "norix-sales.csv"},
        NameCase{"empty then a name", "attachment; filename=\"\"; filename=\"b.csv\"", "sales",
                 "b.csv"},
        NameCase{"no filename", "attachment", "sales", "norix-sales.csv"},
        NameCase{"no header", std::nullopt, "products", "norix-products.csv"},
        NameCase{"device name", "attachment; filename=CON", "sales", "norix-sales.csv"},
        NameCase{"device name with extension", "attachment; filename=\"nul.csv\"", "sales",
                 "norix-sales.csv"},
        NameCase{"ends in a dot", "attachment; filename=\"report.\"", "sales", "norix-sales.csv"},
        NameCase{"ends in a blank", "attachment; filename=\"report \"", "sales", "norix-sales.csv"},
        NameCase{"character a name cannot hold", "attachment; filename=\"a:b.csv\"", "sales",
                 "norix-sales.csv"},
        NameCase{"fallback of a key with slashes", std::nullopt, "a/b\\c", "norix-a_b_c.csv"}),
    [](const ::testing::TestParamInfo<NameCase>& p) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique, so two descriptions may not differ in punctuation alone. The cast matters
        // because isalnum is undefined for negative char values.
        for (const char ch : std::string(p.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(ExportsApiTest, SendsTwoHeadersTheKeyAsOneSegmentAndThePeriod) {
    signIn("tok-x");
    serve("/export/*", "x", std::nullopt);

    awaitTask(ExportsApi::download("a/b c", "xlsx", QString("2025-03-01"), QString("2025-03-07")));

    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The slash in the key is sent as %2F, so it cannot split the path and reach another route,
    // and the blank becomes %20. The two dates travel as from and to.
    EXPECT_EQ(sent[0].target, "/api/export/a%2Fb%20c/xlsx?from=2025-03-01&to=2025-03-07");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-x");
    EXPECT_EQ(sent[0].header("Accept"), "*/*");
    for (const char* absent : {"X-Locale", "X-Device-Id", "Content-Type"})
        EXPECT_FALSE(sent[0].hasHeader(absent)) << absent;
}

TEST_F(ExportsApiTest, ASecondExportOfTheSameNameReplacesTheFirst) {
    signIn();
    serve("/export/*", "first", std::nullopt);
    awaitTask(ExportsApi::download("products", "csv"));
    serve("/export/*", "second", std::nullopt);
    const QString path = awaitTask(ExportsApi::download("products", "csv"));
    EXPECT_EQ(read(path), "second");
    // One file in the folder shows that the second export overwrote the first and did not land
    // beside it under a numbered name.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"norix-products.csv"});
}

TEST_F(ExportsApiTest, TheFolderIsOpenToTheUserAlone) {
    signIn();
    serve("/export/*", "x", std::nullopt);
    awaitTask(ExportsApi::download("products", "csv"));
    // Any one of the listed group or other bits makes the masked value non-zero and fails the
    // test.
    const QFileDevice::Permissions p = QFileInfo(folder()).permissions();
    EXPECT_FALSE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther));
}

TEST_F(ExportsApiTest, RefusalsRaiseTheirTextsAndA401EndsTheSession) {
    struct Refusal {
        int status;
        QString text;
    };
    // 201 and 204 are success codes in HTTP, yet an export treats them as failures. The 403 and
    // the 401 have texts of their own, while the others name the status.
    for (const Refusal& r :
         {Refusal{403, "Your role may not export this."}, Refusal{201, "The export failed (201)."},
          Refusal{204, "The export failed (204)."}, Refusal{500, "The export failed (500)."},
          Refusal{401, "Your session has ended. Please sign in again."}}) {
        // Each round signs in afresh, so the token check after it depends on that round's answer
        // alone.
        signIn();
        backend.answer("GET", "/export/*", Answer::text(r.status, ""));
        try {
            awaitTask(ExportsApi::download("sales", "csv"));
            // Reaching this line means the download returned normally. Without it a refusal that
            // raised nothing would pass unnoticed.
            ADD_FAILURE() << r.status << ": no failure";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), r.text);
            EXPECT_EQ(e.status(), r.status);
        }
        // Only the 401 may remove the token. Any other refusal has to leave the user signed in.
        EXPECT_EQ(awaitTask(ApiService::getToken()).has_value(), r.status != 401) << r.status;
    }
    // None of the refused downloads may leave a file behind, not even an empty one under the
    // fallback name.
    EXPECT_FALSE(QFileInfo::exists(folder() + "/norix-sales.csv"));
}

TEST_F(ExportsApiTest, WithoutATokenNothingIsSent) {
    try {
        awaitTask(ExportsApi::download("sales", "csv"));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Not signed in");
        // The 401 is raised on the client before any request, so callers handle a missing token
        // just as they handle a refused one.
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(ExportsApiTest, AListWithoutDataIsEmpty) {
    signIn();
    backend.answerJson("GET", "/exports", 200, Json{{"data", {{{"key", "sales"}}}}});
    const auto list = awaitTask(ExportsApi::available());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].key, "sales");
    // An entry without a label is kept with an empty text and not skipped.
    EXPECT_EQ(list[0].label, "");
    backend.answerJson("GET", "/exports", 200, Json::object());
    EXPECT_TRUE(awaitTask(ExportsApi::available()).isEmpty());
}

// Weeks start on Monday, so Sunday 16 March reaches back to the 10th, while on a Monday both ends
// are the same day. Last month is always a whole month: from 15 January it crosses into the
// previous year, and from 31 March it ends on 28 February although the day number does not exist
// there. The other periods end today, and an unknown name is treated as this month.
TEST(ReportPeriodTest, RangesOfThePeriods) {
    struct Case {
        QDate today;
        const char* period;
        const char* from;
        const char* to;
    };
    for (const Case& c : {
             Case{QDate(2025, 3, 10), "This week", "2025-03-10", "2025-03-10"},  // a Monday
             Case{QDate(2025, 3, 16), "This week", "2025-03-10", "2025-03-16"},  // a Sunday
             Case{QDate(2025, 1, 15), "Last month", "2024-12-01", "2024-12-31"},
             Case{QDate(2025, 3, 31), "Last month", "2025-02-01", "2025-02-28"},
             Case{QDate(2025, 3, 7), "This month", "2025-03-01", "2025-03-07"},
             Case{QDate(2025, 3, 7), "Today", "2025-03-07", "2025-03-07"},
             Case{QDate(2025, 3, 7), "Whatever", "2025-03-01", "2025-03-07"},
         }) {
        // The date is captured by value because the clock function stays in place after this
        // round's case is gone. One minute before midnight checks that a late hour does not push
        // the range into the next day.
        ReportPeriod::now = [t = c.today] { return QDateTime(t, QTime(23, 59)); };
        const auto [from, to] = ReportPeriod::rangeText(QString::fromLatin1(c.period));
        EXPECT_EQ(from, c.from) << c.period;
        EXPECT_EQ(to, c.to) << c.period;
    }
    // The clock is shared by the whole process, so it is put back before later tests can read a
    // fixed date.
    ReportPeriod::resetForTests();
    // Month and day are padded to two digits, but a year below 1000 is written without a leading
    // zero.
    EXPECT_EQ(d(QDate(987, 1, 2)), "987-01-02");
}

}  // namespace
}  // namespace norix

// The supplier import through the real screen: the file reaches the back-end
// byte for byte, every failure of the preview ends busy with its message,
// hostile previews show as plain text, and a confirmation is applied once.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/tasks.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/widgets/suppliers/suppliers_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::SuppliersViewTest;

// Takes the supplier import from the chosen file through the preview to the confirmation, with the
// file dialog, the answers and their faults under the test's control. A test sets files->file to
// what the dialog will return, presses "choose-file" to send it for a preview, and then
// "confirm-import", which sends back the preview's token. Scripted answers serve the checks on
// texts, timing and requests, while the demo shop is used where the number of suppliers really
// added matters. Both steps run in the background, so tests wait on busy, the recorded requests or
// the message bar before they check anything.
class SupplierImportTest : public SuppliersViewTest {
  protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value. The file is closed when f goes out of scope, so its bytes are written before the
        // screen reads them.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    SupplierImportScreen* openImport() { return open(new SupplierImportScreen()); }
    // Empty when the label is missing or hidden, so an old text in a hidden label does not count.
    QString errorText() {
        auto* l = findByKey<QLabel>(QStringLiteral("import-error"));
        return l && !l->isHidden() ? l->text() : QString();
    }
    // Lives as long as the fixture and then removes its files. Writing the same name again
    // replaces the earlier content.
    QTemporaryDir dir;
};

// A well-formed preview; the token can be chosen so that a test recognises it in the confirmation.
Json preview(const char* token = "tok-A") {
    return Json{{"rows", 3},
                {"new_suppliers", 1},
                {"existing_suppliers", 1},
                {"new_links", 2},
                {"problems", Json::array({{{"row", 4}, {"message", "No product"}}})},
                {"suppliers", Json::array({{{"name", "Pwani"}, {"products", 2}, {"exists", false}},
                                           {{"name", "Kili"}, {"products", 1}, {"exists", true}}})},
                {"token", token}};
}

TEST_F(SupplierImportTest, TheFileGoesUnchangedEvenLargeOrWithANonAsciiName) {
    signInWith({"suppliers.manage"});
    backend.answerJson("POST", "/suppliers/import/preview", 200, preview());
    QByteArray big(10 * 1024 * 1024, '\0');
    // 131 is odd, so each run of 256 bytes holds every value once, among them zero and both
    // line-end characters: it starts 7, 138, 13. The largest product, about 1.37 billion, still
    // fits in an int.
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + 7) % 256);
    // A byte order mark, CRLF line ends and a two-byte character are what a conversion to text and
    // back could change.
    const QByteArray small = QByteArray("\xEF\xBB\xBFsupplier,sku\r\nNd\xC3\xB6,S1\r\n");
    const struct {
        QString name;
        QByteArray bytes;
    } cases[] = {{QStringLiteral("wauzaji.XLSX"), big},
                 {QStringLiteral("wasambazaji_Dar_es_Salaam_ñ_€.csv"), small}};
    auto* screen = openImport();
    std::size_t n = 0;
    for (const auto& c : cases) {
        files->file = writeFile(c.name, c.bytes);
        press(QStringLiteral("choose-file"));
        ++n;
        // Waits for the request first. Busy might still be false just after the press, and would
        // then be mistaken for a finished upload.
        NORIX_WAIT_EQ(backend.requestsTo("POST", "/suppliers/import/preview").size(), n);
        NORIX_WAIT_TRUE(!screen->state().busy);
        const auto sent = backend.requestsTo("POST", "/suppliers/import/preview").back();
        ASSERT_EQ(sent.parts.size(), 1u);
        EXPECT_EQ(sent.parts[0].name, "file");
        EXPECT_EQ(QString::fromStdString(sent.parts[0].filename), c.name);
        // Compared inside EXPECT_TRUE so that a mismatch does not print ten megabytes.
        EXPECT_TRUE(sent.parts[0].content ==
                    std::string(c.bytes.constData(), static_cast<std::size_t>(c.bytes.size())));
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("new-suppliers"))->text(),
                  "New suppliers: 1");
    }
    // The dialog offers both extensions in either case.
    ASSERT_FALSE(files->requests.isEmpty());
    const QStringList exts = files->requests.front().filters.front().extensions;
    for (const char* e : {"xlsx", "csv", "XLSX", "CSV"})
        EXPECT_TRUE(exts.contains(QString::fromLatin1(e))) << e;
}

TEST_F(SupplierImportTest, EveryFailureOfThePreviewEndsBusyWithItsMessage) {
    signInWith({"suppliers.manage"});
    ApiService::limitOverride = std::chrono::milliseconds(300);
    // Answers after 1200 ms against a limit of 300 ms, so this good preview comes too late to be
    // used.
    Answer late = Answer::json(200, preview());
    late.delayMs = 1200;
    const struct {
        const char* what;
        std::optional<Answer> answer;
        bool readable;
        QString shown;
    } cases[] = {
        {"refused", Answer::json(422, {{"message", "The demo shop previews CSV files only."}}),
         true, QStringLiteral("The demo shop previews CSV files only.")},
        {"late", late, true, QStringLiteral("No connection. Try again when you are online.")},
        {"dropped", Answer::dropped(), true,
         QStringLiteral("No connection. Try again when you are online.")},
        {"unreadable", std::nullopt, false, QString()},
    };
    auto* screen = openImport();
    for (const auto& c : cases) {
        // The unreadable file has no answer of its own, since the failure is expected while
        // reading it, before any upload.
        if (c.answer) backend.answer("POST", "/suppliers/import/preview", *c.answer);
        // missing.csv is never written, so the dialog returns the path of a file that does not
        // exist.
        files->file = c.readable ? writeFile(QStringLiteral("s.csv"), "a,b\n")
                                 : QDir(dir.path()).filePath(QStringLiteral("missing.csv"));
        press(QStringLiteral("choose-file"));
        NORIX_WAIT_TRUE(!screen->state().busy);
        // The full wording is not fixed for the unreadable file, so it is enough that the message
        // names it.
        if (c.readable)
            EXPECT_EQ(errorText(), c.shown) << c.what;
        else
            EXPECT_TRUE(errorText().contains(QStringLiteral("missing.csv"))) << c.what;
        // A failed preview must leave nothing to confirm, and the button must work again for
        // another try.
        EXPECT_FALSE(screen->state().preview.has_value()) << c.what;
        EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("choose-file"))->isEnabled());
    }
    // Cancelling the dialog changes nothing.
    files->file.reset();
    // The error left by the last case serves as the mark: a cancelled dialog must neither clear
    // nor replace it.
    const QString before = errorText();
    press(QStringLiteral("choose-file"));
    QTest::qWait(100);
    EXPECT_EQ(errorText(), before);
}

TEST_F(SupplierImportTest, HostilePreviewTextsShowAsPlainTextWithoutACrash) {
    signInWith({"suppliers.manage"});
    Json rows = Json::array();
    Json problems = Json::array();
    for (int i = 0; i < 5000; ++i) {
        // Each field gets a wrong or awkward value: a name is a number for every third row and
        // otherwise markup with control characters, products is text or null, and exists is a
        // string rather than a boolean.
        rows.push_back({{"name", i % 3 ? Json("<b>Bold</b>\x01\x7f<img src=x>") : Json(i)},
                        {"products", i % 2 ? Json("many") : Json(nullptr)},
                        {"exists", "yes"}});
        // The row number comes as an array and the message as an object, so neither can be shown
        // as it stands.
        problems.push_back({{"row", Json::array({i})}, {"message", Json::object()}});
    }
    // An entry that is not even an object still takes a row, which makes 5001 below.
    rows.push_back("not an object");
    backend.answerJson("POST", "/suppliers/import/preview", 200,
                       Json{{"rows", "<script>"},
                            {"new_suppliers", Json::array()},
                            {"problems", problems},
                            {"suppliers", rows},
                            {"token", 42}});
    files->file = writeFile(QStringLiteral("s.csv"), "a\n");
    auto* screen = openImport();
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(screen->state().preview.has_value());
    auto* count = requireByKey<QLabel>(QStringLiteral("import-rows"));
    EXPECT_EQ(count->text(), "<script> rows");
    // By default a QLabel guesses the format and could render such text as markup, so plain text
    // has to be set explicitly.
    EXPECT_EQ(count->textFormat(), Qt::PlainText);
    auto* list = requireByKey<RowList>(QStringLiteral("import-suppliers"));
    EXPECT_EQ(list->rowModel()->rowCount(), 5001);
    EXPECT_EQ(list->rowModel()->rows()[1].trailingNote, "new");  // "yes" is not true
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("problem-rows"))->text(),
              "Rows with a problem: 5000");
    // Brings the last rows into view, the one that is not an object among them, and the short wait
    // lets them be painted.
    list->scrollToBottom();
    QTest::qWait(50);
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("confirm-import"))->isEnabled());
}

TEST_F(SupplierImportTest, AConfirmDroppedAfterApplyingAndRetriedAddsEachSupplierOnce) {
    signInWith({"suppliers.manage"});
    DemoShop demo;
    demo.mount(backend);
    // The demo owner, signed in for real.
    backend.clearRequests();
    awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                 QString::fromStdString(demoPassword())));
    int confirms = 0;
    // Wraps the shop's own handler: the first three confirmations are applied and then lose their
    // answer, and a later one is answered.
    backend.handle(
        "POST", "/suppliers/import/confirm",
        withFaults(
            demo.supplierHandler("POST", "/suppliers/import/confirm"),
            [&confirms](const RecordedRequest&) {
                return ++confirms <= 3 ? Fault{FaultKind::DropAfter, 0} : Fault{FaultKind::None, 0};
            },
            0));
    const std::size_t before = demo.supplierCount();
    // The first two rows name the same supplier once case and extra spaces are ignored, so three
    // rows give two new suppliers but three product links. The last row has no SKU and is linked
    // by its product name.
    files->file = writeFile(QStringLiteral("list.csv"),
                            "Supplier,SKU,Product,Phone\r\n"
                            "Mwanza Traders,SUK-1,,0711\r\n"
                            "  mwanza   TRADERS ,MAJ-500,,\r\n"
                            "Arusha Agro,,Mchele,0722\r\n");
    auto* screen = openImport();
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(screen->state().preview.has_value());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("new-suppliers"))->text(), "New suppliers: 2");
    // A second press while the first runs sends nothing more.
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("confirm-import")), Qt::LeftButton);
    // Calls save() directly, because a click may not get past a disabled button; the screen itself
    // has to refuse the second run.
    startDetached(screen->save(), QStringLiteral("second confirm"));
    NORIX_WAIT_TRUE(!screen->state().busy);
    EXPECT_EQ(errorText(), "No connection. Try again when you are online.");
    const std::size_t firstTry = backend.requestsTo("POST", "/suppliers/import/confirm").size();
    // Not compared with exactly one, since Qt may resend a dropped request by itself.
    EXPECT_GE(firstTry, 1u);
    press(QStringLiteral("confirm-import"));
    NORIX_WAIT_TRUE(barShown(QStringLiteral("2 new suppliers, 0 updated, 3 product links")));
    const auto sent = backend.requestsTo("POST", "/suppliers/import/confirm");
    // Every attempt carries the token of the same preview, which lets the shop recognise a repeat.
    for (const auto& r : sent)
        EXPECT_EQ(r.json()["token"], screen->state().preview.value()["token"]);
    // Two more than before, although the confirmation was received more than once.
    EXPECT_EQ(demo.supplierCount(), before + 2);
}

// The confirmation passes its limit ("No connection"), then the back-end
// answers: the import is told on the main window and the form counts it as
// done and closes, so there is no form left to confirm again.
TEST_F(SupplierImportTest, AConfirmationTakenAfterItsLimitIsToldAndClosesTheForm) {
    DemoShop demo;
    demo.mount(backend);
    awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                 QString::fromStdString(demoPassword())));
    // Set after the sign-in, so that the short limit does not apply to it. The confirmation takes
    // 1200 ms and so runs past the limit by 900 ms.
    ApiService::limitOverride = std::chrono::milliseconds(300);
    backend.handle("POST", "/suppliers/import/confirm",
                   withFaults(
                       demo.supplierHandler("POST", "/suppliers/import/confirm"),
                       [](const RecordedRequest&) {
                           return Fault{FaultKind::Delay, 1200};
                       },
                       0));
    const std::size_t before = demo.supplierCount();
    int reloads = 0;
    // Counts how often the suppliers are announced as changed, to show that the late answer is
    // announced once.
    SupplierChanges::suppliers().subscribe(window.get(), [&reloads](int) { ++reloads; });
    files->file = writeFile(QStringLiteral("list.csv"),
                            "Supplier,SKU,Product,Phone\r\n"
                            "Mwanza Traders,SUK-1,,0711\r\n"
                            "Arusha Agro,,Mchele,0722\r\n");
    // Puts a screen beneath the import, so that the form has something to go back to when it
    // closes.
    nav->push(new QWidget());
    auto* screen = new SupplierImportScreen();
    // Pushed directly rather than through open, because the route is needed to read the value the
    // form closes with.
    const Route route = nav->push(screen);
    // Becomes null when the screen is deleted, so the wait below can ask about it without touching
    // freed memory.
    QPointer<SupplierImportScreen> alive = screen;
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(screen->state().preview.has_value());
    press(QStringLiteral("confirm-import"));
    NORIX_WAIT_EQ(errorText(), QStringLiteral("No connection. Try again when you are online."));
    EXPECT_FALSE(screen->state().busy);

    NORIX_WAIT_TRUE(barShown(QStringLiteral("2 new suppliers, 0 updated, 2 product links")));
    // Closed means either already deleted or no longer on top, as the deletion may come later than
    // the pop.
    NORIX_WAIT_TRUE(alive.isNull() || nav->currentScreen() != alive.data());
    EXPECT_EQ(route.completedValue(), QVariant(true));
    EXPECT_EQ(reloads, 1);
    // The late answer belongs to the one request sent; nothing was sent again after the limit.
    EXPECT_EQ(backend.requestsTo("POST", "/suppliers/import/confirm").size(), 1u);
    EXPECT_EQ(demo.supplierCount(), before + 2);
}

TEST_F(SupplierImportTest, ASecondConfirmWhileTheFirstRunsSendsNothing) {
    signInWith({"suppliers.manage"});
    backend.answerJson("POST", "/suppliers/import/preview", 200, preview("tok-once"));
    Answer slow = Answer::json(200, {{"created", 1}, {"updated", 0}, {"linked", 1}});
    // Keeps the first confirmation running for 400 ms, long enough for the disabled button and the
    // second save() to be checked meanwhile.
    slow.delayMs = 400;
    backend.answer("POST", "/suppliers/import/confirm", slow);
    files->file = writeFile(QStringLiteral("s.csv"), "a\n");
    auto* screen = openImport();
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(findByKey<QPushButton>(QStringLiteral("confirm-import")) != nullptr);
    press(QStringLiteral("confirm-import"));
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("confirm-import"))->isEnabled());
    startDetached(screen->save(), QStringLiteral("second confirm"));
    NORIX_WAIT_TRUE(barShown(QStringLiteral("1 new suppliers, 0 updated, 1 product links")));
    // Leaves time for a wrongly sent second confirmation to show up before the requests are
    // counted.
    QTest::qWait(200);
    const auto sent = backend.requestsTo("POST", "/suppliers/import/confirm");
    ASSERT_EQ(sent.size(), 1u);
    // The body holds the token and nothing else; the file and the previewed rows are not sent
    // again.
    EXPECT_EQ(sent[0].json(), (Json{{"token", "tok-once"}}));
}

TEST_F(SupplierImportTest, AConfirmationEndingAfterTheScreenWasLeftStillReportsAndReloads) {
    signInWith({"suppliers.manage"});
    backend.answerJson("GET", "/suppliers", 200, Json{{"data", Json::array()}});
    backend.answerJson("POST", "/suppliers/import/preview", 200, preview());
    Answer slow = Answer::json(200, {{"created", 1}, {"updated", 1}, {"linked", 2}});
    slow.delayMs = 500;
    backend.answer("POST", "/suppliers/import/confirm", slow);
    open(new SuppliersScreen());
    // The list's first load must be counted before the import starts, so that the second one at
    // the end can only be the reload.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers").size(), 1u);
    press(QStringLiteral("bulk-add"));
    NORIX_WAIT_TRUE(qobject_cast<SupplierImportScreen*>(nav->currentScreen()) != nullptr);
    files->file = writeFile(QStringLiteral("s.csv"), "a\n");
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(findByKey<QPushButton>(QStringLiteral("confirm-import")) != nullptr);
    press(QStringLiteral("confirm-import"));
    nav->pop();  // leaves at once
    NORIX_WAIT_TRUE(barShown(QStringLiteral("1 new suppliers, 1 updated, 2 product links")));
    // One load on opening and one after the import, though the form that started it has already
    // been left.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers").size(), 2u);
}

}  // namespace
}  // namespace norix

// The business settings screen against the test back-end: a save never goes
// out before a load has given the record, numbers are read as typed, and
// every loaded value goes back as it came.
#include "app/screens/admin/settings_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <cctype>
#include <functional>
#include <optional>

#include "app/services/selling/printer_service.h"
#include "app/services/tasks.h"
#include "tests/support/capture_printer.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// The values are chosen where a round trip could change them: spaces around the name, a line break
// in the address, a rate with a decimal part of zero and a discount served as a string. There is
// no invoice_prefix, and offline_max_hours is a value that the save does not send.
const Json kRecord = {{"business_name", " Duka la Amina "},
                      {"email", "amina@duka.tz"},
                      {"phone", "+255700000001"},
                      {"tax_id", "TIN-9"},
                      {"address", "Kariakoo\nDar"},
                      {"currency", "EUR"},
                      {"tax_rate", 18.0},
                      {"default_discount", "2.5"},
                      {"timezone", "Europe/Berlin"},
                      {"language", "fr"},
                      {"receipt_footer", "Asante!"},
                      {"printer_enabled", false},
                      {"printer_type", "serial"},
                      {"printer_address", "10.0.0.9:9100"},
                      {"offline_max_hours", 72}};

class SettingsScreenTest : public testing::AdminViewTest {
  protected:
    // Goes through the named route and returns without waiting, so a test can look at the screen
    // while its load is still running.
    SettingsScreen* open() {
        nav->pushNamed(QStringLiteral("/settings"));
        auto* s = qobject_cast<SettingsScreen*>(nav->currentScreen());
        EXPECT_NE(s, nullptr);
        return s;
    }
    SettingsScreen* openLoaded(const Json& record = kRecord) {
        backend.answerJson("GET", "/settings", 200, record);
        SettingsScreen* s = open();
        waitWhile([s] { return s->state().loading; });
        return s;
    }
    // Takes a function and not a value, because the state has to be read afresh on each turn. It
    // gives up after about 5 seconds and then fails the expectation.
    static void waitWhile(const std::function<bool()>& busy) {
        for (int i = 0; i < 200 && busy(); ++i) QTest::qWait(25);
        EXPECT_FALSE(busy());
    }
    // Gives null when the button is not there, which pressSave relies on to skip the click.
    QToolButton* saveButton(SettingsScreen* s) {
        return findByKey<QToolButton>(QStringLiteral("settings-save"), s);
    }
    // Works through key presses, so the field sees the same edits as from a user. An empty text
    // types nothing and leaves the field cleared, which is how the empty number is tested.
    void retype(SettingsScreen* s, const QString& key, const QString& text) {
        auto* edit = requireByKey<QLineEdit>(QStringLiteral("settings-") + key, s);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Presses Save and gives the body sent, or nothing when none went out.
    std::optional<Json> pressSave(SettingsScreen* s) {
        clearBars();
        // The back-end keeps the requests of earlier saves, so a new one shows only as a rise in
        // the count. This lets a test call the helper several times.
        const size_t before = backend.requestsTo("POST", "/settings").size();
        QToolButton* save = saveButton(s);
        // A disabled button is not clicked, but the direct call below is still made. So a refusal
        // is tested in saveSettings itself and not only in the state of the button.
        if (save && save->isEnabled()) QTest::mouseClick(save, Qt::LeftButton);
        awaitTask(s->saveSettings());  // a second, direct try is refused or waits its turn
        waitWhile([s] { return s->state().saving; });
        const auto sent = backend.requestsTo("POST", "/settings");
        if (sent.size() == before) return std::nullopt;
        // Two new requests would mean that the direct call had sent the record a second time.
        EXPECT_EQ(sent.size(), before + 1) << "one press, one save";
        return sent.back().json();
    }
};

// An empty shown means that the exact text is not fixed, and the test then checks only that it
// starts with "Error: ".
struct FailedLoad {
    const char* what;
    Answer answer;
    QString shown;
};

class SettingsFailedLoadTest : public SettingsScreenTest,
                               public ::testing::WithParamInterface<FailedLoad> {};

TEST_P(SettingsFailedLoadTest, ShowsTheErrorAndCannotSaveUntilALoadSucceeds) {
    const FailedLoad& c = GetParam();
    signInOwner();
    backend.answer("GET", "/settings", c.answer);
    backend.answerJson("POST", "/settings", 200, {{"message", "saved"}});
    SettingsScreen* s = open();
    QTRY_VERIFY_WITH_TIMEOUT(!s->state().loading, 8000);

    auto* error = requireByKey<QLabel>(QStringLiteral("settings-error"), s);
    if (c.shown.isEmpty())
        EXPECT_TRUE(error->text().startsWith("Error: ")) << error->text().toStdString();
    else
        EXPECT_EQ(error->text(), c.shown);
    // After a failed load there are no fields at all, so nobody can type into a form that lacks
    // the stored values.
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("settings-business_name"), s), nullptr);
    ASSERT_NE(saveButton(s), nullptr);
    EXPECT_FALSE(saveButton(s)->isEnabled());
    // The button is disabled here, so this is the direct call to saveSettings being refused.
    EXPECT_EQ(pressSave(s), std::nullopt) << c.what;
    EXPECT_TRUE(backend.requestsTo("POST", "/settings").empty());
    EXPECT_TRUE(awaitTask(ApiService::getToken()).has_value()) << "a 401 here ends no session";

    // F5 loads again; once the record came, the save goes out.
    backend.answerJson("GET", "/settings", 200, kRecord);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(s->state().loaded, 5000);
    EXPECT_TRUE(saveButton(s)->isEnabled());
    // The same helper that sent nothing before must now send the record, which shows that the
    // block ends with a successful load.
    const auto sent = pressSave(s);
    ASSERT_TRUE(sent.has_value());
    // The spaces around the name are still there, so the text was neither trimmed on loading nor
    // on saving.
    EXPECT_EQ(toText(*sent, "business_name"), " Duka la Amina ");
}

// The last two cases answer with status 200, so a good status is not enough: the body must also be
// readable and be a record. The 401 gets the same kind of text as the 500, not its own message.
INSTANTIATE_TEST_SUITE_P(
    Failures, SettingsFailedLoadTest,
    ::testing::Values(FailedLoad{"server error", Answer::json(500, {{"message", "boom"}}),
                                 "Error: Exception: Failed to load: 500"},
                      FailedLoad{"expired sign-in",
                                 Answer::json(401, {{"message", "Unauthenticated."}}),
                                 "Error: Exception: Failed to load: 401"},
                      FailedLoad{"dropped", Answer::dropped(), {}},
                      FailedLoad{"a list, not a record", Answer::json(200, Json::array({1})),
                                 "Error: Exception: The settings could not be read"},
                      FailedLoad{"not JSON", Answer::text(200, "<html/>", "text/html"), {}}),
    [](const ::testing::TestParamInfo<FailedLoad>& p) {
        // GoogleTest accepts only letters, digits and underscores in these names, so other
        // characters become underscores: "a list, not a record" gives "a_list__not_a_record". The
        // names must also stay different from each other. The cast is needed because isalnum is
        // undefined for negative char values.
        std::string name;
        for (const char ch : std::string(p.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(SettingsScreenTest, NoSaveWhileTheLoadRuns) {
    signInOwner();
    Answer slow = Answer::json(200, kRecord);
    // The delay holds the load open while the button and the direct call are checked.
    slow.delayMs = 800;
    backend.answer("GET", "/settings", slow);
    backend.answerJson("POST", "/settings", 200, Json::object());
    SettingsScreen* s = open();
    ASSERT_NE(saveButton(s), nullptr);
    EXPECT_FALSE(saveButton(s)->isEnabled());
    awaitTask(s->saveSettings());
    EXPECT_TRUE(backend.requestsTo("POST", "/settings").empty());
    QTRY_VERIFY_WITH_TIMEOUT(s->state().loaded, 5000);
    EXPECT_TRUE(saveButton(s)->isEnabled());
}

TEST_F(SettingsScreenTest, LoadAndSaveKeepEveryValueAsItCame) {
    signInOwner();
    // An empty 204 counts as a successful save, so the screen must not need a body in the answer.
    backend.answer("POST", "/settings", Answer::text(204, ""));
    SettingsScreen* s = openLoaded();

    EXPECT_EQ(requireByKey<QLineEdit>("settings-tax_rate", s)->text(), "18.0");
    EXPECT_EQ(requireByKey<QComboBox>("settings-currency", s)->currentText(), "EUR");
    EXPECT_FALSE(requireByKey<QCheckBox>("settings-printer_enabled", s)->isChecked());
    // The address field is absent while the printer is off, yet the address must still be in the
    // body sent, as expected below.
    EXPECT_EQ(findByKey<QWidget>("settings-printer_address", s), nullptr);

    const auto sent = pressSave(s);
    ASSERT_TRUE(sent.has_value());
    // This differs from the loaded record in three places. The discount "2.5" goes out as a
    // number, the missing invoice_prefix goes out as "INV", and offline_max_hours is left out.
    const Json expected = {{"business_name", " Duka la Amina "},
                           {"email", "amina@duka.tz"},
                           {"phone", "+255700000001"},
                           {"tax_id", "TIN-9"},
                           {"address", "Kariakoo\nDar"},
                           {"currency", "EUR"},
                           {"tax_rate", 18.0},
                           {"default_discount", 2.5},
                           {"invoice_prefix", "INV"},
                           {"timezone", "Europe/Berlin"},
                           {"language", "fr"},
                           {"receipt_footer", "Asante!"},
                           {"printer_enabled", false},
                           {"printer_type", "serial"},
                           {"printer_address", "10.0.0.9:9100"}};
    EXPECT_EQ(*sent, expected);
    // The raw body is searched because comparing parsed numbers need not tell 18.0 from 18.
    EXPECT_EQ(backend.requestsTo("POST", "/settings").back().body.find("\"tax_rate\":18.0") !=
                  std::string::npos,
              true);
    EXPECT_EQ(barText(), "Settings saved successfully");
}

TEST_F(SettingsScreenTest, NumbersAreReadAsTypedAndAnUnreadableOneStopsTheSave) {
    struct Case {
        QString typed;
        std::optional<double> sent;
    };
    signInOwner();
    backend.answerJson("POST", "/settings", 200, Json::object());
    SettingsScreen* s = openLoaded();
    // A comma is refused both as a thousands mark and as a decimal mark, so "15,000" is sent
    // neither as 15 nor as 15000. Spaces around a number are ignored, and an empty field is an
    // error, not a 0.
    for (const Case& c : {Case{"15,000", std::nullopt}, Case{"1500.5", 1500.5}, Case{" 7 ", 7.0},
                          Case{"abc", std::nullopt}, Case{"", std::nullopt},
                          Case{"18,5", std::nullopt}, Case{"18%", std::nullopt}}) {
        retype(s, "tax_rate", c.typed);
        const auto sent = pressSave(s);
        if (c.sent) {
            ASSERT_TRUE(sent.has_value()) << c.typed.toStdString();
            EXPECT_DOUBLE_EQ(toNum(*sent, "tax_rate"), *c.sent) << c.typed.toStdString();
        } else {
            EXPECT_EQ(sent, std::nullopt) << c.typed.toStdString();
            EXPECT_EQ(barText(), "Tax Rate (%): enter a number.") << c.typed.toStdString();
        }
    }
    // The loop leaves "18%" in the tax rate. It must be readable again, or the message could name
    // this field instead of the discount.
    retype(s, "tax_rate", "18");
    retype(s, "default_discount", "5,5");
    EXPECT_EQ(pressSave(s), std::nullopt);
    EXPECT_EQ(barText(), "Default Discount (%): enter a number.");
}

TEST_F(SettingsScreenTest, AFailedSaveKeepsTheTextsForAnotherTry) {
    signInOwner();
    backend.answerJson("POST", "/settings", 422, {{"message", "bad"}});
    SettingsScreen* s = openLoaded();
    retype(s, "business_name", "Duka Jipya");
    // The request did go out and was refused by the server, unlike an unreadable number, which
    // stops the save before anything is sent.
    EXPECT_TRUE(pressSave(s).has_value());
    EXPECT_EQ(barText(), "Error: Exception: Failed to post: 422");
    EXPECT_EQ(requireByKey<QLineEdit>("settings-business_name", s)->text(), "Duka Jipya");
}

TEST_F(SettingsScreenTest, TurningThePrinterOnShowsTheAddressAndTestPrintReachesThePrinter) {
    signInOwner();
    SettingsScreen* s = openLoaded();
    auto* enabled = requireByKey<QCheckBox>("settings-printer_enabled", s);
    // The click goes near the left edge, where the box is drawn. The middle of a wide check box
    // can lie outside the part that reacts to the mouse.
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(8, enabled->height() / 2));
    QTRY_VERIFY(findByKey<QLineEdit>("settings-printer_address", s) != nullptr);
    // The address comes from the loaded record, so it was kept while its field was not on the
    // screen.
    EXPECT_EQ(requireByKey<QLineEdit>("settings-printer_address", s)->text(), "10.0.0.9:9100");

    // No printer on this device.
    QTest::mouseClick(requireByKey<QPushButton>("settings-test-print", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        barText(), QString("Could not print. Check the printer is on and connected."), 8000);

    testing::CapturePrinter printer;
    ASSERT_TRUE(
        awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), printer.port())));
    // The button is looked up again instead of keeping an earlier pointer, which would dangle if
    // the screen had rebuilt its body.
    auto* test = requireByKey<QPushButton>("settings-test-print", s);
    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QString("Test print sent"), 8000);
    // The bar alone only shows what the screen believes. At least one byte at the printer shows
    // that the print arrived.
    EXPECT_TRUE(printer.waitForBytes(1));
    EXPECT_TRUE(requireByKey<QPushButton>("settings-test-print", s)->isEnabled());
}

}  // namespace
}  // namespace norix

// Click-to-chat links: the number rule, the link's encoding, the prepared texts
// and the launcher's answer.
#include "app/services/whatsapp.h"

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"

namespace norix {
namespace {

using testing::awaitTask;

// Each row pairs a typed form with the result of waNumber. Spaces, brackets, dashes and a leading
// +255, 00255 or 0 drop away, and nine digits starting with 6 or 7 must remain, so 0612 345 678
// gives 255612345678 while 0812 345 678 gives nothing.
TEST(WaNumber, TanzanianMobileNumbersInEveryTypedForm) {
    // An empty optional, used both as the "no number" result and as an input: the last two rows
    // tell an empty string from an absent one, and both must give nothing.
    const std::optional<QString> none;
    const QString n = QStringLiteral("255712345678");
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {QStringLiteral("0712 345 678"), n},
        {QStringLiteral("+255 712 345 678"), n},
        {QStringLiteral("00255712345678"), n},
        {QStringLiteral("712345678"), n},
        {QStringLiteral("(0712) 345-678"), n},
        {QStringLiteral("0255712345678"), none},  // 15 digits
        {QStringLiteral("0612 345 678"), QStringLiteral("255612345678")},
        {QStringLiteral("0812 345 678"), none},
        {QStringLiteral("12345678"), none},
        {QStringLiteral("254712345678"), none},  // Kenya
        {QStringLiteral("0712 34S 678"), none},  // a letter for a digit
        {QString(), none},
        {none, none},
    };
    // The failure message goes through value_or, because the last row has no typed text to print.
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(waNumber(typed), want) << typed.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(WaLink, EncodesLikeEncodeUriComponent) {
    // The & in the text has to become %26, or it would end the text parameter and cut the message
    // short at "1,000".
    EXPECT_EQ(
        waLink(QStringLiteral("0712345678"), QStringLiteral("Jumla: TSh 1,000 & asante!")),
        QStringLiteral("https://wa.me/255712345678?text=Jumla%3A%20TSh%201%2C000%20%26%20asante!"));
    // The marks - _ . ! ~ * ' ( ) stay as typed. Other characters are escaped per UTF-8 byte: the
    // multiplication sign takes two escapes and the bullet three.
    EXPECT_EQ(encodeUriComponent(QStringLiteral("a-b_c.d!e~f*g'h(i)j\n\u00D7\u2022")),
              QStringLiteral("a-b_c.d!e~f*g'h(i)j%0A%C3%97%E2%80%A2"));
    // A number that waNumber turns down still gives a link, with the number left out and the text
    // kept.
    EXPECT_EQ(waLink(QStringLiteral("123"), QStringLiteral("hi")),
              QStringLiteral("https://wa.me/?text=hi"));
}

// Outer spaces and a scheme in capitals are accepted, but a scheme without a host, or a host
// without a scheme, is not.
TEST(WebLinkOf, OnlyHttpAndHttpsAddressesAreHandedOn) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"https://wa.me/255712345678?text=Hi", true},
                 {" HTTP://example.co.tz/x ", true},
                 {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},
                 {"whatsapp://send?text=x", false},
                 {"https://", false},
                 {"wa.me/255712345678", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(webLinkOf(QString::fromUtf8(c.text)).has_value(), c.taken) << c.text;
}

TEST(ChatTexts, DebtReminderAndLowStock) {
    // The Swahili text comes first, then the English after a blank line, and 12500.4 is shown as
    // 12,500 in both.
    EXPECT_EQ(
        debtReminder(QStringLiteral("Asha"), Json(12500.4)),
        QStringLiteral("Habari Asha, huu ni ukumbusho wa deni lako la TSh 12,500. Tafadhali "
                       "lipa tukiwa tayari kukuhudumia tena. Asante!\n\nHello Asha, a friendly "
                       "reminder of your balance of TSh 12,500. Thank you!"));
    EXPECT_EQ(lowStockMessage(Json::array()), QStringLiteral("*Low stock*"));
    // One product for each way the stock is found: from stock_level, from stock when that is
    // missing, and 0 when both are. A fraction is shown with two decimals, 2.5 as 2.50, and a
    // whole number with none.
    const Json products =
        Json::array({Json{{"name", "Sukari"}, {"stock_level", 2.5}},
                     Json{{"name", "Chumvi"}, {"stock", 3}}, Json{{"name", "Mafuta"}}});
    EXPECT_EQ(lowStockMessage(products),
              QStringLiteral("*Low stock*\n\u2022 Sukari: 2.50 left\n\u2022 Chumvi: 3 left\n"
                             "\u2022 Mafuta: 0 left"));
}

class ThrowingLauncher : public platform::UrlLauncher {
  public:
    QCoro::Task<bool> openExternal(QUrl) override {
        // The co_return below makes this function a coroutine, so the exception is held in the
        // task and comes out where it is awaited, not at the call itself.
        throw platform::PlatformError(QStringLiteral("boom"), QStringLiteral("no handler"));
        co_return true;
    }
};

class LaunchTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        // The fakes are installed before the base set-up, so they are already in place while it
        // runs.
        fakes::installFakePlatform();
        AppFixture::SetUp();
    }
};

TEST_F(LaunchTest, TheLinkGoesToTheLauncherAndAFailureIsFalse) {
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    EXPECT_TRUE(awaitTask(launchWhatsApp(QStringLiteral("0712345678"), QStringLiteral("a b"))));
    ASSERT_EQ(launcher.opened.size(), 1);
    // The encoded form is compared, since a decoded one could show %20 as a plain space and hide a
    // wrong escape.
    EXPECT_EQ(launcher.opened.first().toEncoded(),
              QByteArray("https://wa.me/255712345678?text=a%20b"));
    launcher.answer = false;
    EXPECT_FALSE(awaitTask(launchWhatsApp(std::nullopt, QStringLiteral("x"))));

    // From here launches reach the throwing launcher, and the fake behind the reference above no
    // longer takes part.
    platform::Registry::set<platform::UrlLauncher>(std::make_shared<ThrowingLauncher>());
    // Starts as true so that the false below can only have come from launchWhatsApp, which turns
    // the exception into an answer.
    bool opened = true;
    EXPECT_NO_THROW(opened = awaitTask(launchWhatsApp(std::nullopt, QStringLiteral("x"))));
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace norix

// The receipt model: which lines a record gives, in which order and language.
#include "app/services/selling/receipt_doc.h"

#include <gtest/gtest.h>

#include "app/services/lang.h"
#include "app/services/session.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Builds receipts from JSON records and checks the resulting lines without a printer. rule, text
// and two make the expected lines, while lefts reduces a document to its left-hand texts for tests
// where only presence matters. Many checks go by position, and an optional line such as an address
// or a discount shifts the ones after it, so the indexes hold only for the record used in that
// test. The language comes from the record, else from the saved user, and is independent of the
// screen's language.
ReceiptLine rule() {
    ReceiptLine l;
    l.divider = true;
    return l;
}
// ReceiptLine is filled by position, so the order of its fields matters here. The right-hand text
// stays empty.
ReceiptLine text(const char* t, bool bold = false, bool center = false, bool small = false) {
    return ReceiptLine{QString::fromUtf8(t), {}, bold, center, false, small};
}
// A line with a text at each edge, such as a label and its amount. It is not centred.
ReceiptLine two(const char* l, const char* r, bool bold = false, bool small = false) {
    return ReceiptLine{QString::fromUtf8(l), QString::fromUtf8(r), bold, false, false, small};
}

// Gives one entry per line, dividers included, so an index in the result is also the index in
// lines().
QStringList lefts(const ReceiptDoc& doc) {
    QStringList out;
    for (const auto& l : doc.lines()) out << l.left;
    return out;
}

class ReceiptDocTest : public testing::AppFixture {};

TEST_F(ReceiptDocTest, MinimalRecordGivesTheDefaultsInOrder) {
    // The whole list is compared, so an extra, missing or moved line fails. A record without tax
    // reads "after upload", not TSh 0, whereas missing totals do count as zero.
    const ReceiptDoc doc = ReceiptDoc::from(Json{{"invoice_number", "INV-7"}});
    const QList<ReceiptLine> expected = {
        text("NORIX SHOP MANAGER", true, true),
        rule(),
        text("Receipt no: INV-7"),
        text("Date: "),
        text("Customer: Walk-in"),
        rule(),
        two("Item", "Amount", true),
        rule(),
        two("Subtotal", "TSh 0"),
        two("VAT (18%) included", "after upload"),
        rule(),
        two("TOTAL", "TSh 0", true),
        two("Payment", "CASH"),
        rule(),
        text("Thank you for your business!", false, true),
    };
    EXPECT_EQ(doc.lines(), expected);
}

TEST_F(ReceiptDocTest, ItemsShowQuantityPriceAndAmount) {
    // The three items use different field names: name or product_name, qty or quantity, unit_price
    // or price. One price is given as text, and the last item has neither a name nor a quantity.
    const Json record = {
        {"items", Json::array({Json{{"name", "Maziwa"}, {"qty", 2.5}, {"unit_price", 1000}},
                               Json{{"product_name", "Sukari"}, {"quantity", 1500}, {"price", "2"}},
                               Json{{"unit_price", 300}}})},
        {"total", 6300},
        {"discount", 500},
        {"tax", 885},
        {"grand_total", 5800},
        {"tendered", 10000},
        {"change", 4200},
    };
    const ReceiptDoc doc = ReceiptDoc::from(record);
    const auto& l = doc.lines();
    ASSERT_GE(l.size(), 20);
    EXPECT_EQ(l[7], text("Maziwa"));
    // A fractional quantity gets two decimals and a whole one gets none: 2.5 gives 2.50, and 2.5 ×
    // 1,000 = 2,500.
    EXPECT_EQ(l[8], two("  2.50 \u00D7 TSh 1,000", "TSh 2,500", false, true));
    EXPECT_EQ(l[9], text("Sukari"));
    // The text "2" counts as a number: 1,500 × 2 = 3,000.
    EXPECT_EQ(l[10], two("  1,500 \u00D7 TSh 2", "TSh 3,000", false, true));
    // An item without a name is called "Item", and without a quantity it counts as one.
    EXPECT_EQ(l[11], text("Item"));
    EXPECT_EQ(l[12], two("  1 \u00D7 TSh 300", "TSh 300", false, true));
    // Taken from the record's total and not summed: the item amounts above add up to 5,800.
    EXPECT_EQ(l[14], two("Subtotal", "TSh 6,300"));
    // The discount is stored as a positive number, and the minus sign is added for display.
    EXPECT_EQ(l[15], two("Discount", "- TSh 500"));
    EXPECT_EQ(l[16], two("VAT (18%) included", "TSh 885"));
    // Position 17 is a rule, and 19 holds the payment method, which the cash lines follow.
    EXPECT_EQ(l[18], two("TOTAL", "TSh 5,800", true));
    EXPECT_EQ(l[20], two("Cash received", "TSh 10,000"));
    EXPECT_EQ(l[21], two("Change", "TSh 4,200"));
}

TEST_F(ReceiptDocTest, ZeroDiscountAddsNoLine) {
    // Stored as a zero, which has to count the same as a record without a discount.
    const ReceiptDoc doc = ReceiptDoc::from(Json{{"discount", 0}, {"total", 100}});
    EXPECT_FALSE(lefts(doc).contains(QStringLiteral("Discount")));
}

TEST_F(ReceiptDocTest, HeaderShowsAddressPhoneAndTaxNumbers) {
    const Json record = {{"business_name", "Duka la Mama"},
                         {"address", "Kariakoo, Dar"},
                         {"phone", "0712 345 678"},
                         {"tin", "123-456-789"},
                         {"vrn", "40-0012345-X"}};
    const auto& l = ReceiptDoc::from(record).lines();
    // The business name is put in capitals, while the address keeps its spelling.
    EXPECT_EQ(l[0], text("DUKA LA MAMA", true, true));
    EXPECT_EQ(l[1], text("Kariakoo, Dar", false, true, true));
    EXPECT_EQ(l[2], text("Tel: 0712 345 678", false, true, true));
    // Both tax numbers share one line, three spaces apart.
    EXPECT_EQ(l[3], text("TIN 123-456-789   VRN 40-0012345-X", false, true, true));
    // The rule follows directly, so the header has no blank lines.
    EXPECT_TRUE(l[4].divider);
}

TEST_F(ReceiptDocTest, EmptyTextFieldsCountAsAbsent) {
    const Json record = {{"address", ""},
                         {"phone", ""},
                         {"tin", ""},
                         {"vrn", "40-1"},
                         {"fiscal_receipt_no", ""},
                         {"fiscal_verification_code", "ABC"}};
    const QStringList texts = lefts(ReceiptDoc::from(record));
    // With the TIN empty, the shared line starts at VRN, with no leftover label or spacing.
    EXPECT_TRUE(texts.contains(QStringLiteral("VRN 40-1")));
    for (const QString& t : texts) {
        EXPECT_FALSE(t.startsWith(QStringLiteral("TIN"))) << t.toStdString();
        EXPECT_FALSE(t.startsWith(QStringLiteral("Tel:"))) << t.toStdString();
        EXPECT_FALSE(t.startsWith(QStringLiteral("Fiscal receipt"))) << t.toStdString();
        // The code itself is present in the record but is not shown, because the fiscal receipt
        // number it belongs to is empty.
        EXPECT_FALSE(t.startsWith(QStringLiteral("Verification"))) << t.toStdString();
    }
}

TEST_F(ReceiptDocTest, OfflineRecordShowsAfterUploadAndTheNotice) {
    const Json record = {{"offline", true}, {"invoice_number", "OFFLINE-9F3A2C"}, {"tax", 150}};
    const auto& l = ReceiptDoc::from(record).lines();
    // The offline flag outranks the tax in the record: 150 is given and still not printed.
    EXPECT_EQ(l[9], two("VAT (18%) included", "after upload"));
    // Second to last, so the notice stands just above the closing thanks.
    EXPECT_EQ(l[l.size() - 2],
              text("SAVED OFFLINE. This sale will upload automatically when the connection "
                   "returns. VAT and the TRA fiscal receipt are issued then.",
                   false, false, true));
}

TEST_F(ReceiptDocTest, FiscalFieldsPrintUnchanged) {
    // The extra fields form the whole record. shown and hidden name full line texts that must or
    // must not appear.
    struct Case {
        Json extra;
        QStringList shown;
        QStringList hidden;
    };
    // A receipt number brings out the verification code, and a code alone shows nothing. The
    // pending line appears for the statuses offline and pending, and not for issued.
    const QList<Case> cases = {
        {{{"fiscal_receipt_no", "0001/abc-7"}, {"fiscal_verification_code", "Xy9-Z"}},
         {"Fiscal receipt 0001/abc-7", "Verification Xy9-Z"},
         {"Fiscal receipt (TRA) pending"}},
        {{{"fiscal_verification_code", "Xy9-Z"}}, {}, {"Verification Xy9-Z"}},
        {{{"fiscal_status", "offline"}}, {"Fiscal receipt (TRA) pending"}, {}},
        {{{"fiscal_status", "pending"}}, {"Fiscal receipt (TRA) pending"}, {}},
        {{{"fiscal_status", "issued"}}, {}, {"Fiscal receipt (TRA) pending"}},
    };
    for (const Case& c : cases) {
        const QStringList texts = lefts(ReceiptDoc::from(c.extra));
        // contains on a string list compares whole entries, so a line with additional text around
        // the expected one would not pass.
        for (const QString& s : c.shown)
            EXPECT_TRUE(texts.contains(s)) << c.extra.dump() << " lacks " << s.toStdString();
        for (const QString& s : c.hidden)
            EXPECT_FALSE(texts.contains(s)) << c.extra.dump() << " has " << s.toStdString();
    }
}

TEST_F(ReceiptDocTest, ItemsThatAreNotAListOrNotMapsNeverFail) {
    // The first three are not lists at all. The last is a list in which one entry of four is an
    // object.
    for (const Json& items :
         {Json("3 items"), Json(5), Json::object({{"name", "x"}}),
          Json::array({Json(1), Json("two"), Json(nullptr),
                       Json{{"name", "Chai"}, {"qty", 1}, {"unit_price", 50}}})}) {
        // Declared outside the assertion so that the result can be examined after it.
        ReceiptDoc doc;
        ASSERT_NO_THROW(doc = ReceiptDoc::from(Json{{"items", items}})) << items.dump();
        const QStringList texts = lefts(doc);
        const qsizetype heading = texts.indexOf(QStringLiteral("Item"));
        const qsizetype subtotal = texts.indexOf(QStringLiteral("Subtotal"));
        // Between the heading and the subtotal stand the item lines and one rule. Without items
        // the positions are 6 and 8, giving 8 - 6 - 2 = 0. With one item they are 6 and 10, giving
        // 2.
        const qsizetype itemLines = subtotal - heading - 2;
        // One usable item gives two lines, its name and its amounts. The number, the text and the
        // null are passed over without a placeholder line.
        EXPECT_EQ(itemLines, items.is_array() ? 2 : 0) << items.dump();
    }
}

TEST_F(ReceiptDocTest, SwahiliRecordWhileTheScreenIsEnglish) {
    // A precondition: with an English screen, the Swahili below can come only from the record.
    ASSERT_FALSE(Lang::isSwahili());
    const Json record = {
        {"locale", "sw"}, {"invoice_number", "R-1"},   {"total", 1000},
        {"tax", 153},     {"fiscal_receipt_no", "77"}, {"fiscal_verification_code", "V1"}};
    const QStringList texts = lefts(ReceiptDoc::from(record));
    for (const char* s : {"Namba ya risiti: R-1", "Mteja: Mteja wa kawaida", "Bidhaa",
                          "Jumla ndogo", "VAT (18%) imejumuishwa", "JUMLA", "Malipo",
                          "Risiti ya kodi 77", "Uthibitisho V1", "Asante kwa kununua kwetu!"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(s))) << s;
    const auto& l = ReceiptDoc::from(record).lines();
    // The value on the right is translated too, not just the label. This record has no items, so
    // the payment stays at position 12.
    EXPECT_EQ(l[12], two("Malipo", "PESA TASLIMU"));
}

TEST_F(ReceiptDocTest, UserDocumentLanguageAppliesWithoutARecordLocale) {
    awaitTask(Session::save(Json{{"id", 1}, {"document_locale", "sw"}}));
    // A missing receipt number shows as a dash.
    EXPECT_EQ(ReceiptDoc::from(Json::object()).lines().at(2).left,
              QStringLiteral("Namba ya risiti: -"));
    // The record's own locale wins over the saved user's, which is still Swahili here.
    EXPECT_EQ(ReceiptDoc::from(Json{{"locale", "en"}}).lines().at(2).left,
              QStringLiteral("Receipt no: -"));
}

TEST_F(ReceiptDocTest, FooterMatchingAKeyIsTranslated) {
    // The footer equals one of the app's own texts and is therefore translated, even though it
    // came with the record.
    const Json record = {{"locale", "sw"}, {"footer", "Thank you for your business!"}};
    EXPECT_EQ(ReceiptDoc::from(record).lines().last().left,
              QStringLiteral("Asante kwa kununua kwetu!"));
    // A footer that matches no known text is printed as written.
    const Json own = {{"locale", "sw"}, {"footer", "Karibu tena"}};
    EXPECT_EQ(ReceiptDoc::from(own).lines().last().left, QStringLiteral("Karibu tena"));
}

TEST_F(ReceiptDocTest, ChatTextMarksBoldAndRules) {
    const QString t = ReceiptDoc::from(Json{{"invoice_number", "A1"}, {"total", 2500}}).toText();
    const QStringList lines = t.split(QLatin1Char('\n'));
    // Asterisks mark bold in chat text.
    EXPECT_EQ(lines.first(), QStringLiteral("*NORIX SHOP MANAGER*"));
    // Each rule becomes 26 hyphens.
    EXPECT_EQ(lines.at(1), QString(26, QLatin1Char('-')));
    // Left and right are joined by two spaces, since chat has no columns to align. The heading is
    // bold in the model and still gets no asterisks here.
    EXPECT_EQ(lines.at(6), QStringLiteral("Item  Amount"));
    EXPECT_EQ(lines.at(8), QStringLiteral("Subtotal  TSh 2,500"));
    EXPECT_EQ(lines.last(), QStringLiteral("Thank you for your business!"));
    // A trailing line break would leave an empty line at the end of the message.
    EXPECT_FALSE(t.endsWith(QLatin1Char('\n')));
}

}  // namespace
}  // namespace norix

// What the sales history and returns work out from records of any shape.
#include "app/services/records/sales_records.h"

#include <gtest/gtest.h>

#include <string>

#include "app/services/records/returns_api.h"

namespace norix {
namespace {

// Text that does not parse becomes a null record without a failure of its own, so the literals
// passed in have to be valid JSON.
Json j(const char* text) {
    return parseJson(std::string_view(text)).value_or(Json());
}

TEST(InvoiceFilter, ShowsOnlyRowsOfTheChosenKind) {
    const Json list = j(R"([{"invoice_type":"cash"},{"invoice_type":"credit"},
        {"invoice_type":"proforma"},{"invoice_type":"cash"},{},"x",null])");
    // The result holds positions in the unfiltered list, not the rows. "all" keeps all seven, even
    // the empty record, the text and the null, while a named kind drops them: cash sits at 0 and
    // 3.
    EXPECT_EQ(visibleInvoiceRows(list, "all").size(), 7u);
    EXPECT_EQ(visibleInvoiceRows(list, "cash"), (std::vector<int>{0, 3}));
    EXPECT_EQ(visibleInvoiceRows(list, "credit"), (std::vector<int>{1}));
    EXPECT_EQ(visibleInvoiceRows(list, "proforma"), (std::vector<int>{2}));
    // A list that is null gives no rows instead of a throw.
    EXPECT_TRUE(visibleInvoiceRows(j("null"), "cash").empty());
}

TEST(InvoiceStatus, WordAndTone) {
    // Only a pending credit sale gets a word of its own, "on credit". Word and tone fall back
    // separately: a record without a status reads "pending" but is red, not orange, and an unknown
    // status is shown as it came, in red.
    const struct {
        const char* record;
        const char* word;
        Tone tone;
    } cases[] = {
        {R"({"status":"pending","invoice_type":"credit"})", "on credit", Tone::Orange},
        {R"({"status":"pending","invoice_type":"cash"})", "pending", Tone::Orange},
        {R"({"status":"paid","invoice_type":"cash"})", "paid", Tone::Green},
        {R"({"status":"void"})", "void", Tone::Red},
        {R"({})", "pending", Tone::Red},
        {R"({"status":"refunded"})", "refunded", Tone::Red},
    };
    for (const auto& c : cases) {
        const Json r = j(c.record);
        EXPECT_EQ(invoiceStatusWord(r), QString::fromLatin1(c.word)) << c.record;
        EXPECT_EQ(invoiceStatusTone(r), c.tone) << c.record;
    }
}

TEST(InvoiceOffers, MakeSaleAndReturnGoods) {
    // Only a JSON true counts as converted, so 1 and "true" still leave the sale on offer. At
    // least one item must be an object: [{}] is enough, [null,"x"] is not. The id may be a number
    // or its text, but must be whole. A paid cash invoice with items offers the return instead,
    // and a void one offers neither.
    const struct {
        const char* record;
        bool makeSale;
        bool returnGoods;
    } cases[] = {
        {R"({"id":5,"invoice_type":"proforma","items":[{"name":"a"}]})", true, false},
        {R"({"id":5,"invoice_type":"proforma","converted":true,"items":[{"name":"a"}]})", false,
         false},
        {R"({"id":5,"invoice_type":"proforma","converted":1,"items":[{"name":"a"}]})", true, false},
        {R"({"id":5,"invoice_type":"proforma","converted":"true","items":[{}]})", true, false},
        // Nothing to sell, or an id that is not a quotation's number.
        {R"({"id":5,"invoice_type":"proforma","items":[null,"x"]})", false, false},
        {R"({"id":5,"invoice_type":"proforma","items":null})", false, false},
        {R"({"id":"abc","invoice_type":"proforma","items":[{}]})", false, false},
        {R"({"id":5.5,"invoice_type":"proforma","items":[{}]})", false, false},
        {R"({"id":"7","invoice_type":"proforma","items":[{}]})", true, false},
        {R"({"id":1,"invoice_type":"cash","status":"paid","items":[{}]})", false, true},
        {R"({"id":1,"invoice_type":"cash","status":"void","items":[{}]})", false, false},
        {R"({"id":1,"invoice_type":"cash","status":"paid","items":[]})", false, false},
    };
    for (const auto& c : cases) {
        const Json r = j(c.record);
        EXPECT_EQ(offersMakeSale(r, true), c.makeSale) << c.record;
        EXPECT_EQ(offersReturn(r, true), c.returnGoods) << c.record;
        // The second argument overrides the record: when it is false, nothing is offered even
        // where the table says true.
        EXPECT_FALSE(offersMakeSale(r, false));
        EXPECT_FALSE(offersReturn(r, false));
    }
}

TEST(QuotationCart, LinesInKeyOrderWithoutListPrice) {
    const Json q = j(R"({"id":9,"items":[
        {"product_id":1,"name":"Soda","qty":"2","unit":"Box","unit_price":"12000","uom_id":4},
        {"product_id":2,"name":"Gum","qty":3,"unit":"pc","unit_price":"abc"},
        null,
        {"product_id":3,"name":"Rice","qty":1.5,"unit_price":2000,"uom_id":7}]})");
    // The null item is dropped, so four items give three lines. A price that cannot be read
    // becomes 0.0 and its line stays.
    const CartLines lines = quotationCartLines(q);
    ASSERT_EQ(lines.size(), 3u);
    // Comparing the text fixes the key order and tells 2.0 from 2, so the quantities and prices
    // sent as text must have become floats.
    EXPECT_EQ(
        toJsonString(lines[0]),
        R"({"product_id":1,"name":"Soda","price":12000.0,"qty":2.0,"uom_id":4,"uom_name":"Box"})");
    // The unit name travels only with a uom_id: "pc" has none, so neither key is written. The
    // third line is the reverse case, an id without a unit name, and keeps just the id.
    EXPECT_EQ(toJsonString(lines[1]), R"({"product_id":2,"name":"Gum","price":0.0,"qty":3.0})");
    EXPECT_EQ(toJsonString(lines[2]),
              R"({"product_id":3,"name":"Rice","price":2000.0,"qty":1.5,"uom_id":7})");
}

TEST(InvoiceDetails, ItemLine) {
    // The amount is worked out from the line, 2.5 x 1000 = 2,500, with the quantity given as text.
    EXPECT_EQ(invoiceItemText(j(R"({"name":"Soda","qty":"2.5","unit":"Box","unit_price":1000})")),
              "Soda  x2.5 Box  =  TSh 2,500");
    // Markup in a name is passed on unchanged, so whoever shows this text must treat it as plain.
    // The large quantity is written in full digits, not as 1e+15, and the missing unit leaves its
    // space behind.
    EXPECT_EQ(invoiceItemText(j(R"({"name":"<b>x</b>","qty":1e15,"unit_price":1})")),
              "<b>x</b>  x1000000000000000   =  TSh 1,000,000,000,000,000");
}

TEST(ReprintRecord, NeverPassesForAPaidSale) {
    const Json quote = j(R"({"invoice_number":"Q-1","invoice_type":"proforma","status":"pending",
        "created_at":"2025-03-07T09:05:00Z","total":5000,"tax":762.71,
        "items":[{"name":"Soda","unit":"Box","qty":2,"unit_price":2500}],
        "fiscal_receipt_no":"R-77","receipt":{"fiscal_verification_code":"VC9"}})");
    const Json r = receiptRecordOf(quote);
    // The type printed on the receipt is replaced for a quotation and for a void invoice, while a
    // pending credit sale further down keeps "credit".
    EXPECT_EQ(r["invoice_type"], "QUOTATION");
    // The UTC time 09:05 is shown three hours ahead, as 12:05.
    EXPECT_EQ(r["created_at"], "2025-03-07 12:05");
    EXPECT_EQ(r["customer_name"], "Walk-in");
    EXPECT_EQ(r["items"][0]["name"], "Soda (Box)");
    EXPECT_EQ(r["fiscal_receipt_no"], "R-77");
    // The verification code is nested under "receipt" in the invoice and is lifted to the top
    // level of the printed record.
    EXPECT_EQ(r["fiscal_verification_code"], "VC9");
    EXPECT_EQ(receiptRecordOf(j(R"({"invoice_type":"cash","status":"void"})"))["invoice_type"],
              "VOID");
    EXPECT_EQ(receiptRecordOf(j(R"({"invoice_type":"credit","status":"pending"})"))["invoice_type"],
              "credit");
}

TEST(ReturnRecords, SearchTextLabelAndLines) {
    const Json r = j(R"({"id":3,"status":"pending","product":{"name":"Maziwa FRESH"},
        "quantity":"2.50","unit_name":"L","total":"5000","invoice":{"invoice_no":"INV-0042"},
        "customer":{"name":"Amina"},"created_at":"2025-03-07T09:05:00Z"})");
    // The search text is invoice number, customer and product in lower case, so a search term has
    // to be lowered before it is compared.
    EXPECT_EQ(returnSearchText(r), "inv-0042 amina maziwa fresh");
    EXPECT_EQ(returnAmountLine(r), "2.5 L · TSh 5,000");
    EXPECT_EQ(returnMetaLine(r, "Walk-in Customer"), "INV-0042 · Amina · 2025-03-07 12:05");
    const Json walkIn = j(R"({"status":"approved","quantity":0.33333})");
    // With all three parts missing, the two separating spaces remain, so the text is not empty.
    EXPECT_EQ(returnSearchText(walkIn), "  ");
    EXPECT_EQ(returnMetaLine(walkIn, "Walk-in Customer"), " · Walk-in Customer · ");
    // The quantity is kept to four decimals, 0.33333 becoming 0.3333. A missing unit leaves its
    // space and a missing total reads as 0.
    EXPECT_EQ(returnAmountLine(walkIn), "0.3333  · TSh 0");

    // An unknown status is shown as it came and gets the same orange as a pending one, unlike an
    // unknown invoice status, which is red.
    const struct {
        const char* status;
        const char* label;
        Tone tone;
    } cases[] = {{"pending", "Pending", Tone::Orange},
                 {"approved", "Approved", Tone::Green},
                 {"rejected", "Rejected", Tone::Red},
                 {"on_hold", "on_hold", Tone::Orange}};
    for (const auto& c : cases) {
        const Json rec{{"status", c.status}};
        EXPECT_EQ(returnStatusLabel(rec), QString::fromLatin1(c.label));
        EXPECT_EQ(returnStatusTone(rec), c.tone);
    }
}

TEST(NewReturn, RefundAndBound) {
    // The refund per unit comes from what the line really cost: 3000 / 3 = 1000 wins over the
    // listed 900. Without a total, or with a quantity of 0 that cannot be divided by, the unit
    // price is used.
    EXPECT_DOUBLE_EQ(lineUnitRefund(j(R"({"qty":3,"total":3000,"unit_price":900})")), 1000);
    EXPECT_DOUBLE_EQ(lineUnitRefund(j(R"({"qty":3,"unit_price":900})")), 900);
    EXPECT_DOUBLE_EQ(lineUnitRefund(j(R"({"qty":0,"total":3000,"unit_price":900})")), 900);
    // Here a comma is a decimal mark, so "1,5" is one and a half. Text that is not wholly a number
    // gives 0, which the bound below refuses as a quantity.
    EXPECT_DOUBLE_EQ(typedReturnQuantity("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(typedReturnQuantity(" 2 "), 2);
    EXPECT_DOUBLE_EQ(typedReturnQuantity("2x"), 0);
    const Json line = j(R"({"qty":"2.5"})");
    // The quantity must be above 0 and at most what the line held, so 2.5 of 2.5 still fits and
    // 2.51 does not.
    for (double q : {0.0, -1.0, 2.51, 3.0}) EXPECT_FALSE(returnQuantityFits(line, q)) << q;
    for (double q : {0.1, 1.5, 2.5}) EXPECT_TRUE(returnQuantityFits(line, q)) << q;
}

TEST(NewReturn, RequestSendsAFloatQuantityAndTheReference) {
    const Json body =
        returnRequest(j(R"({"id":12})"), j(R"({"id":"31","product_id":4})"), 1, "damaged", "ref-1");
    // The whole quantity 1 must go out as 1.0. Ids keep the type they arrived with: the line id
    // stays the text "31" and the product id the number 4.
    EXPECT_EQ(toJsonString(body),
              R"({"invoice_id":12,"product_id":4,"invoice_item_id":"31","quantity":1.0,)"
              R"("reason":"damaged","client_ref":"ref-1"})");
}

TEST(ReturnsApiPaths, TheIdIsOneEscapedSegment) {
    EXPECT_EQ(ReturnsApi::decisionPath("7", "approve"), "/returns/7/approve");
    // Slashes and query characters inside the id are escaped, so an odd id cannot lead the call to
    // another path or add a query.
    EXPECT_EQ(ReturnsApi::decisionPath("../users/1?x=", "reject"),
              "/returns/..%2Fusers%2F1%3Fx%3D/reject");
}

}  // namespace
}  // namespace norix

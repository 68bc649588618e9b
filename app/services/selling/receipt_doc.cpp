/*
 * Turns a loosely typed sale record into the ordered lines of a receipt, and those lines into
 * plain text. from() first settles the language, then appends head, items, totals, payment, fiscal
 * notes and footer in print order; an absent value gets a default or its line is left out. Totals
 * are taken from the record as they stand, while an item's amount is its quantity times its price.
 * toText() works on the finished lines alone and never looks at the record.
 */
#include "app/services/selling/receipt_doc.h"

#include <cmath>

#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"

namespace norix {
namespace {

constexpr const char* kDefaultBusiness = "NORIX SHOP MANAGER";
constexpr const char* kDefaultFooter = "Thank you for your business!";
// In percent, and used for the label alone: no tax is worked out from it.
constexpr double kDefaultVatRate = 18;

// A key holding text that is empty counts as absent: a blank tax number or
// fiscal number must not print as a label with nothing after it.
bool hasText(const Json& record, std::string_view key) {
    return isPresent(record, key) && !toText(record, key).isEmpty();
}

ReceiptLine rule() {
    ReceiptLine l;
    l.divider = true;
    return l;
}

ReceiptLine single(QString text, bool bold = false, bool center = false, bool small = false) {
    ReceiptLine l;
    l.left = std::move(text);
    l.bold = bold;
    l.center = center;
    l.small = small;
    return l;
}

// The right text must not be empty, as toText() and the PDF take a line without one for a single
// text.
ReceiptLine pair(QString left, QString right, bool bold = false, bool small = false) {
    ReceiptLine l;
    l.left = std::move(left);
    l.right = std::move(right);
    l.bold = bold;
    l.small = small;
    return l;
}

const Json& firstPresent(const Json& item, std::string_view a, std::string_view b) {
    // The first key wins when both are present. The result is a reference, so the item has to
    // outlive it.
    return isPresent(item, a) ? field(item, a) : field(item, b);
}

}  // namespace

QString ReceiptDoc::languageOf(const ReceiptRecord& record) {
    // The norix:: is needed because inside the class the name toText finds the member function
    // first.
    if (hasText(record, "locale")) return norix::toText(record, "locale");
    const Json& user = Session::user().value();
    if (hasText(user, "document_locale")) return norix::toText(user, "document_locale");
    return QStringLiteral("en");
}

ReceiptDoc ReceiptDoc::from(const ReceiptRecord& record) {
    const QString lang = languageOf(record);
    const auto T = [&](const char* text) { return trIn(lang, QString::fromUtf8(text)); };
    const auto S = [](const char* s) { return QString::fromUtf8(s); };
    ReceiptDoc doc;
    auto& out = doc.lines_;

    const QString business = hasText(record, "business_name")
                                 ? norix::toText(record, "business_name")
                                 : S(kDefaultBusiness);
    out << single(business.toUpper(), true, true);
    if (hasText(record, "address"))
        out << single(norix::toText(record, "address"), false, true, true);
    // The number goes in after translation, so the text looked up does not depend on the shop.
    if (hasText(record, "phone"))
        out << single(trIn(lang, S("Tel: :v1")).replace(S(":v1"), norix::toText(record, "phone")),
                      false, true, true);
    const bool tin = hasText(record, "tin");
    const bool vrn = hasText(record, "vrn");
    if (tin || vrn) {
        QStringList parts;
        if (tin) parts << S("TIN ") + norix::toText(record, "tin");
        if (vrn) parts << S("VRN ") + norix::toText(record, "vrn");
        // With both numbers the row reads like "TIN 123   VRN 456"; with one there is no gap.
        out << single(parts.join(S("   ")), false, true, true);
    }
    out << rule();
    out << single(
        T("Receipt no") + S(": ") +
        (isPresent(record, "invoice_number") ? norix::toText(record, "invoice_number") : S("-")));
    out << single(T("Date") + S(": ") + norix::toText(record, "created_at"));
    out << single(T("Customer") + S(": ") +
                  (isPresent(record, "customer_name") ? norix::toText(record, "customer_name")
                                                      : T("Walk-in")));
    out << rule();
    out << pair(T("Item"), T("Amount"), true);

    const Json& items = field(record, "items");
    if (items.is_array()) {
        for (const Json& item : items) {
            if (!item.is_object()) continue;
            const Json& nameValue = firstPresent(item, "name", "product_name");
            const QString name = nameValue.is_null() ? T("Item") : norix::toText(nameValue);
            const Json& qtyValue = firstPresent(item, "qty", "quantity");
            // A missing quantity counts as 1, but a stored 0 stays 0. Two pieces at 1500 show 2 ×
            // 1500 on the left and 3000 on the right.
            const double q = qtyValue.is_null() ? 1.0 : toNum(qtyValue);
            const double price = toNum(firstPresent(item, "unit_price", "price"));
            out << single(name);
            out << pair(S("  ") + qty(Json(q)) + S(" \u00D7 ") + tsh(Json(price)),
                        tsh(Json(q * price)), false, true);
        }
    }
    out << rule();
    out << pair(T("Subtotal"), tsh(field(record, "total")));
    const double discount = toNum(record, "discount");
    if (discount > 0) out << pair(T("Discount"), S("- ") + tsh(Json(discount)));

    const double vatRate =
        isPresent(record, "vat_rate") ? toNum(record, "vat_rate") : kDefaultVatRate;
    // An offline sale shows "after upload" even if the record holds a tax value.
    const bool offline = isTrue(record, "offline");
    // The rate is rounded to a whole percent, so 17.6 is printed as 18%.
    out << pair(
        T("VAT") + S(" (") + QString::number(std::llround(vatRate)) + S("%) ") + T("included"),
        offline || !isPresent(record, "tax") ? T("after upload") : tsh(field(record, "tax")));
    out << rule();
    const Json& grand =
        isPresent(record, "grand_total") ? field(record, "grand_total") : field(record, "total");
    out << pair(T("TOTAL"), tsh(grand), true);
    const QString payment =
        isPresent(record, "invoice_type") ? norix::toText(record, "invoice_type") : S("cash");
    // Translated first and put in capitals after, since the lookup goes by the text as recorded.
    out << pair(T("Payment"), trIn(lang, payment).toUpper());
    if (isPresent(record, "tendered")) {
        out << pair(T("Cash received"), tsh(field(record, "tendered")));
        out << pair(T("Change"), tsh(field(record, "change")));
    }
    out << rule();
    if (offline)
        out << single(T("SAVED OFFLINE. This sale will upload automatically when the connection "
                        "returns. VAT and the TRA fiscal receipt are issued then."),
                      false, false, true);
    // The verification code is printed only beneath a fiscal receipt number; without the number it
    // is left out.
    if (hasText(record, "fiscal_receipt_no")) {
        out << single(T("Fiscal receipt") + S(" ") + norix::toText(record, "fiscal_receipt_no"),
                      false, true, true);
        if (hasText(record, "fiscal_verification_code"))
            out << single(
                T("Verification") + S(" ") + norix::toText(record, "fiscal_verification_code"),
                false, true, true);
    }
    const QString fiscalStatus = norix::toText(record, "fiscal_status");
    if (fiscalStatus == S("pending") || fiscalStatus == S("offline"))
        out << single(T("Fiscal receipt (TRA) pending"), false, true, true);
    // Tested with isPresent, unlike the business name, so a footer stored as empty text stays
    // empty instead of bringing the default back.
    const QString footer =
        isPresent(record, "footer") ? norix::toText(record, "footer") : S(kDefaultFooter);
    out << single(trIn(lang, footer), false, true);
    return doc;
}

QString ReceiptDoc::toText() const {
    QString text;
    for (const ReceiptLine& l : lines_) {
        // The order of the tests matters: two texts come before bold, so the bold TOTAL row gets
        // no asterisks, while the business name does.
        if (l.divider)
            text += QString(26, QLatin1Char('-'));
        else if (!l.right.isEmpty())
            text += l.left + QStringLiteral("  ") + l.right;
        else if (l.bold)
            text += QLatin1Char('*') + l.left + QLatin1Char('*');
        else
            text += l.left;
        text += QLatin1Char('\n');
    }
    // Cuts the last newline and the blanks before it, and with them an empty footer line. Indents
    // at the start of lines stay, and an empty document gives an empty text.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

}  // namespace norix

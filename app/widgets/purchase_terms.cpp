/*
 * Keeps the choices of one purchase and turns them into the request body. The constructor checks
 * the options reply, then fills in shop, supplier, status and method from what was remembered, as
 * far as the lists still offer it. The choices are public members that a form writes directly, so
 * the text methods and the body work from the current values at each call and cache nothing. A
 * chosen supplier id goes before a typed name in both the summary and the body.
 */
#include "app/widgets/purchase_terms.h"

#include <QStringList>

#include "app/services/lang.h"
#include "app/services/purchasing/purchase_api.h"

namespace norix {

namespace {

bool isWhole(const Json& v) {
    return v.is_number_integer();
}

// Call this only after isWhole has said yes: get throws on a text or a null.
qint64 wholeOf(const Json& v) {
    return v.is_number_unsigned() ? static_cast<qint64>(v.get<quint64>()) : v.get<qint64>();
}

// An entry whose id is missing or not a whole number is passed over, not reported.
bool listsId(const Json& list, qint64 id) {
    for (const Json& entry : list) {
        const Json& entryId = field(entry, "id");
        if (isWhole(entryId) && wholeOf(entryId) == id) return true;
    }
    return false;
}

// The result refers into `options`, so it is good only as long as they are.
const Json& requireList(const Json& options, const char* key) {
    const Json& v = field(options, key);
    if (!v.is_array())
        throw PurchaseOptionsError(std::string("purchase options: \"") + key + "\" is not a list");
    return v;
}

}  // namespace

PurchaseTerms::PurchaseTerms(Json opts, QDateTime now) : options(std::move(opts)), date(now) {
    requireList(options, "suppliers");
    const Json& shops = requireList(options, "shops");
    requireList(options, "methods");
    const Json& rememberedValue = field(options, "remembered");
    if (!rememberedValue.is_null() && !rememberedValue.is_object())
        throw PurchaseOptionsError("purchase options: \"remembered\" is not an object");
    const Json remembered = rememberedValue.is_object() ? rememberedValue : Json::object();

    // The first candidate still in the shop list wins. With 7 remembered, 3 as the default and
    // shops 3 and 5 listed, 7 is passed over and 3 is taken.
    for (const Json* candidate :
         {&field(remembered, "warehouse_id"), &field(options, "default_shop_id")}) {
        if (isWhole(*candidate) && listsId(shops, wholeOf(*candidate))) {
            shopId = wholeOf(*candidate);
            break;
        }
    }
    // With no usable candidate the first shop is taken. An empty shop list is accepted and leaves
    // the shop unset, which the body sends as null.
    if (!shopId && !shops.empty()) {
        const Json& first = field(shops.front(), "id");
        if (!isWhole(first))
            throw PurchaseOptionsError("purchase options: the first shop's id is not a number");
        shopId = wholeOf(first);
    }

    const Json& supplier = field(remembered, "supplier_id");
    if (!supplier.is_null() && !isWhole(supplier))
        throw PurchaseOptionsError("purchase options: the remembered supplier is not a number");
    pickSupplier(supplier.is_null() ? std::nullopt : std::optional<qint64>(wholeOf(supplier)));

    // Only credit carries over; a remembered "partial" starts again as "paid", since its amount
    // belonged to another purchase's bill.
    if (toText(remembered, "payment_status") == QLatin1String("credit"))
        status = QStringLiteral("credit");
    const Json& rememberedMethod = field(remembered, "payment_method");
    if (rememberedMethod.is_string()) {
        // A remembered method that is no longer offered leaves "cash" in place.
        for (const Json& m : field(options, "methods")) {
            if (m == rememberedMethod) {
                method = toText(m);
                break;
            }
        }
    }
}

// An id that is not in the supplier list clears the choice, so the caller should go by the
// returned value and not by what it passed in.
std::optional<qint64> PurchaseTerms::pickSupplier(std::optional<qint64> id) {
    supplierId = (id && listsId(field(options, "suppliers"), *id)) ? id : std::nullopt;
    return supplierId;
}

bool PurchaseTerms::canPay() const {
    return isTrue(options, "can_pay");
}

bool PurchaseTerms::willAddStock() const {
    return isTrue(options, "will_add_stock");
}

bool PurchaseTerms::needsPayRef() const {
    return canPay() && status != QLatin1String("credit") && method != QLatin1String("cash");
}

// For example, "bank_transfer" becomes "BANK TRANSFER".
QString PurchaseTerms::methodName(const QString& code) {
    QString name = code.toUpper();
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

QString PurchaseTerms::paymentName() const {
    if (status == QLatin1String("credit")) return norix::tr(QStringLiteral("On credit"));
    const QString paid = status == QLatin1String("partial")
                             ? norix::tr(QStringLiteral("Paid part"))
                             : norix::tr(QStringLiteral("Paid in full"));
    return paid + QStringLiteral(" (") + methodName(method) + QStringLiteral(")");
}

QString PurchaseTerms::supplierName() const {
    if (supplierId) return name(field(options, "suppliers"), supplierId);
    const QString typed = newSupplierField.trimmed();
    if (!typed.isEmpty()) return typed;
    return norix::tr(QStringLiteral("Cash purchase (market / shop)"));
}

QString PurchaseTerms::name(const Json& list, std::optional<qint64> id) {
    if (!id || !list.is_array()) return {};
    for (const Json& entry : list) {
        const Json& entryId = field(entry, "id");
        if (isWhole(entryId) && wholeOf(entryId) == *id) return toText(entry, "name");
    }
    return {};
}

QString PurchaseTerms::summary() const {
    QStringList parts;
    const Json& shops = field(options, "shops");
    // The shop is named only when there are at least two to tell apart; with one, the line starts
    // at the supplier.
    if (shops.is_array() && shops.size() >= 2) parts << name(shops, shopId);
    parts << supplierName() << paymentName();
    return parts.join(QStringLiteral(" · "));
}

bool PurchaseTerms::amountPaidUnreadable() const {
    // An empty field is not an error here, as the body sends it as 0.
    if (status != QLatin1String("partial") || amountPaidField.trimmed().isEmpty()) return false;
    const std::optional<double> amount = purchaseNumber(amountPaidField);
    return !amount || *amount < 0;
}

QString PurchaseTerms::amountMessage() {
    return norix::tr(QStringLiteral("Enter an amount above zero."));
}

Json PurchaseTerms::body(const QString& clientRef, Json items) const {
    Json out = Json::object();
    out["warehouse_id"] = shopId ? Json(*shopId) : Json();
    // A typed name goes out only while no supplier is chosen, so the two keys never appear
    // together.
    if (supplierId) {
        out["supplier_id"] = *supplierId;
    } else if (const QString typed = newSupplierField.trimmed(); !typed.isEmpty()) {
        out["new_supplier_name"] = jsonText(typed);
    }
    out["reference"] = jsonText(referenceField);
    // The parts are padded by hand to a fixed width: month 3 and day 5 go out as "03" and "05".
    const QDate day = date.date();
    out["purchase_date"] = jsonText(QStringLiteral("%1-%2-%3")
                                        .arg(day.year())
                                        .arg(day.month(), 2, 10, QLatin1Char('0'))
                                        .arg(day.day(), 2, 10, QLatin1Char('0')));
    out["token"] = jsonText(clientRef);
    out["items"] = std::move(items);
    Json payment = Json::object();
    payment["status"] = jsonText(status);
    if (status == QLatin1String("partial"))
        payment["amount"] = purchaseNumber(amountPaidField).value_or(0.0);
    payment["method"] = jsonText(method);
    payment["reference"] = jsonText(payRefField);
    out["payment"] = std::move(payment);
    return out;
}

// Only the typed texts are emptied; shop, supplier, status, method and date keep their values.
void PurchaseTerms::dispose() {
    newSupplierField.clear();
    referenceField.clear();
    amountPaidField.clear();
    payRefField.clear();
}

}  // namespace norix

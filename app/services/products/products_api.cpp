/*
 * Turns the product dialog's form into a request body and carries product, unit and category data
 * to and from the back-end. The dialog's path is to read a record with its units, let the user
 * edit, build the body with productPayload and hand it to save. Nothing is kept between calls.
 * Most calls go through ApiService::request and pass its failures on, while categories reads the
 * raw answer itself so that an unreadable one can be told from an empty list.
 */
#include "app/services/products/products_api.h"

#include <QUrl>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"

namespace norix {

namespace {

// Percent-encoding keeps the id one path segment: an id "a/b" becomes "a%2Fb" instead of adding a
// level to the path.
QString idSegment(const Json& id) {
    return QString::fromUtf8(QUrl::toPercentEncoding(toText(id)));
}

}  // namespace

// Duplicates are found by exact comparison, so "Kg" and "kg" stay two names.
UnitNames collectUnitNames(const Json& answer) {
    UnitNames out;
    const auto add = [&out](const QString& name) {
        if (!out.names.contains(name)) out.names.append(name);
    };
    for (const Json& row : listOf(answer, "data")) {
        if (!row.is_object()) continue;
        const QString name = toText(row, "name");
        add(name);
        // The base mark may come as a boolean or as the number 1, so both forms are tested.
        const Json& isBase = field(row, "is_base");
        if (isTrue(isBase) || (isBase.is_number() && toNum(isBase) == 1))
            if (!out.baseNames.contains(name)) out.baseNames.append(name);
    }
    // These entries carry no base mark, so they extend only `names`.
    for (const Json& entry : listOf(answer, "ready")) add(toText(entry));
    return out;
}

Json productPayload(const ProductForm& form) {
    Json body = Json::object();
    body["name"] = jsonText(form.name.trimmed());
    // Text that is no number becomes JSON null, so the price key is still sent and not dropped.
    const auto numOrNull = [](const QString& text) -> Json {
        const auto n = num(text);
        return n ? Json(*n) : Json();
    };
    const bool several = form.units.several;
    if (!several) body["retail_price"] = numOrNull(form.price);
    if (!form.barcode.trimmed().isEmpty()) body["barcode"] = jsonText(form.barcode.trimmed());
    if (!form.category.is_null()) body["category_id"] = form.category;
    // Without the right to see costs the key is left out altogether; sending null would look like
    // a cleared cost.
    if (form.canSeeCost && !several) body["purchase_price"] = numOrNull(form.cost);
    if (form.isNew) {
        const auto stock = num(form.stock);
        if (stock && *stock > 0) body["opening_stock"] = *stock;
    }
    if (several) {
        const UnitState& u = form.units;
        // Stays unset when the cost is hidden, which unitsPayload can tell from a cost field left
        // empty.
        std::optional<QString> cost;
        if (form.canSeeCost) cost = form.cost;
        const Json baseUomId = form.isNew ? Json() : u.baseUomId;
        const Json units =
            unitsPayload(u.baseName, form.price, u.baseRowId, baseUomId, cost,
                         u.costUnitInForce().value_or(u.baseName), u.saleUnitInForce(), u.units);
        // Copied key by key into the same object, so a units key with the name of an earlier one
        // would replace it.
        for (const auto& [key, value] : units.items()) body[key] = value;
    }
    return body;
}

QCoro::Task<CategoryList> ProductsApi::categories() {
    const auto token = co_await ApiService::getToken();
    if (!token) throw PlainFailure(QStringLiteral("Not authenticated"));
    const QString method = QStringLiteral("GET");
    const QUrl address = ApiService::url(QStringLiteral("/categories"));
    const HeaderList sent = ApiService::headers();
    const HttpAnswer answer =
        co_await ApiService::exchange(method, address, sent, std::nullopt, std::nullopt);
    // `complete` starts as true, so the result for every unreadable case is prepared once here and
    // returned from each early exit.
    CategoryList unread;
    unread.complete = false;
    if (answer.status != 200 || answer.bytes.isEmpty()) co_return unread;
    const auto decoded = parseJson(answer.bytes);
    if (!decoded) co_return unread;
    CategoryList list;
    if (decoded->is_array()) {
        list.rows = *decoded;
        co_return list;
    }
    const Json& data = field(*decoded, "data");
    if (!data.is_array()) co_return unread;
    list.rows = data;
    co_return list;
}

QCoro::Task<Json> ProductsApi::unitNames() {
    QueryValues query;
    query.insert(QStringLiteral("per_page"), QStringLiteral("200"));
    const Json answer = co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/uoms"),
                                                     std::nullopt, std::move(query));
    co_return answer;
}

// The id is taken by value so that it lives in the coroutine's own frame across the wait.
QCoro::Task<Json> ProductsApi::fullProduct(Json id) {
    QueryValues query;
    query.insert(QStringLiteral("all_units"), QStringLiteral("1"));
    const QString path = QStringLiteral("/products/") + idSegment(id);
    const Json answer =
        co_await ApiService::request(QStringLiteral("GET"), path, std::nullopt, std::move(query));
    co_return answer;
}

QCoro::Task<Json> ProductsApi::save(std::optional<Json> id, Json body) {
    const bool isNew = !id.has_value();
    const QString method = isNew ? QStringLiteral("POST") : QStringLiteral("PUT");
    const QString path =
        isNew ? QStringLiteral("/products") : QStringLiteral("/products/") + idSegment(*id);
    // No limit of its own: a slow save is awaited (up to the stall limit) and
    // told as it ended, never as a failure that invites saving again.
    QCoro::Task<Json> saving = ApiService::request(method, path, std::move(body));
    co_return co_await std::move(saving);
}

}  // namespace norix

/*
 * Turns the back-end's bulk stock reply into typed rows, joins them with the typed texts and sends
 * or queues the result. BulkStockSheet::read yields the products, changes() pairs them with the
 * typed values, and its rows feed both body builders, which differ in how a counted quantity is
 * written. BulkSearch works on the same sheet and remembers its last result to narrow the next
 * search. StockApi::post reports Offline as a result and throws on a refusal; StockApi::enqueue
 * expects the queued body and reads its reference back from it.
 */
#include "app/services/stock/bulk_stock.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cmath>

#include "app/services/amounts.h"
#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/stock/stock_figures.h"

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcStock, "norix.stock")

double round4(double x) {
    // Removes the noise of binary subtraction: 0.3 - 0.1 gives 0.19999999999999998, which comes
    // out as 0.2.
    return std::round(x * 10000.0) / 10000.0;
}

Json rowList(const std::vector<StockChangeRow>& rows, bool queued, bool setMode) {
    Json list = Json::array();
    for (const StockChangeRow& r : rows) {
        // A queued count becomes a difference, since the queued body is always in mode "change":
        // counted 12 with 10 on hand sends 2. In the other cases the typed value goes out
        // unchanged.
        const double value = !queued ? r.value : (setMode ? round4(r.after - r.current) : r.value);
        list.push_back(Json{{"product_id", r.id}, {"value", value}, {"current", r.current}});
    }
    return list;
}

Json shopValue(std::optional<qint64> id) {
    // A missing shop is written as an explicit null, so the key is in the body either way.
    return id ? Json(*id) : Json(nullptr);
}
}  // namespace

BulkStockSheet BulkStockSheet::read(const Json& reply, std::optional<qint64> asked) {
    BulkStockSheet s;
    const Json& shop = field(reply, "shop");
    s.shopId = shop.is_object() ? wholeId(field(shop, "id")) : std::nullopt;
    if (!s.shopId) s.shopId = asked;
    for (const Json& e : listOf(reply, "shops"))
        if (const auto id = wholeId(field(e, "id"))) s.shops.emplace_back(*id, toText(e, "name"));
    const Json& products = listOf(reply, "products");
    s.products.reserve(products.size());
    for (const Json& p : products) {
        const auto id = wholeId(field(p, "id"));
        if (!id) continue;
        BulkProduct b;
        b.id = *id;
        b.name = toText(p, "name");
        b.sku = toText(p, "sku");
        b.current = toNum(p, "current");
        // A figure that is not finite would spread into `after` and into the queued difference, so
        // it counts as 0.
        if (!std::isfinite(b.current)) b.current = 0;
        // Pushed in the same pass as the product, after the id check, so both vectors share one
        // index; BulkSearch relies on that. The lower case here matches that of the needle.
        s.searchTexts.push_back(b.name.toLower() + QChar(0x1f) + b.sku.toLower());
        // When an id comes twice, both rows stay in products, but the index keeps pointing at the
        // first.
        if (!s.byId.contains(b.id)) s.byId.insert(b.id, static_cast<int>(s.products.size()));
        s.products.push_back(std::move(b));
    }
    return s;
}

int BulkStockSheet::indexOf(qint64 id) const {
    // Gives -1 for an id the sheet does not hold, so test the result before using it as an index.
    return byId.value(id, -1);
}

std::vector<StockChangeRow> changes(const BulkStockSheet& sheet, const TypedValues& typed,
                                    const QString& mode) {
    std::vector<StockChangeRow> rows;
    if (typed.isEmpty()) return rows;
    const bool set = mode == QLatin1String("set");
    // Walks the sheet and looks up the typed text, not the other way round, because a QHash has no
    // dependable order. Texts typed for ids missing from the sheet drop out here.
    for (const BulkProduct& p : sheet.products) {
        const auto it = typed.constFind(p.id);
        if (it == typed.cend()) continue;
        const auto value = readAmount(it->trimmed());
        if (!value) continue;
        StockChangeRow r;
        r.id = p.id;
        r.name = p.name;
        r.value = *value;
        r.current = p.current;
        // With 10 on hand, a typed 12 gives 12 in mode "set" and 22 in any other mode.
        r.after = set ? *value : p.current + *value;
        rows.push_back(std::move(r));
    }
    return rows;
}

Json bulkStockBody(std::optional<qint64> shopId, const QString& mode, const QString& reason,
                   const QString& ref, const std::vector<StockChangeRow>& rows) {
    Json b = Json::object();
    b["warehouse_id"] = shopValue(shopId);
    b["mode"] = mode.toStdString();
    b["reason"] = reason.toStdString();
    b["token"] = ref.toStdString();
    b["client_ref"] = ref.toStdString();
    // The rows carry the values as typed, so the receiver needs "mode" to tell a count from an
    // addition.
    b["rows"] = rowList(rows, false, mode == QLatin1String("set"));
    return b;
}

Json queuedStockBody(std::optional<qint64> shopId, const QString& mode, const QString& reason,
                     const QString& ref, const std::vector<StockChangeRow>& rows) {
    Json b = Json::object();
    b["warehouse_id"] = shopValue(shopId);
    // Fixed, because rowList has already turned counts into quantities to add. The `mode` argument
    // only picks that conversion; passing it on here would make a difference read as a count.
    b["mode"] = "change";
    b["reason"] = reason.toStdString();
    b["token"] = ref.toStdString();
    b["offline"] = true;
    b["client_ref"] = ref.toStdString();
    b["rows"] = rowList(rows, true, mode == QLatin1String("set"));
    return b;
}

QString stockChangeSummary(const std::vector<StockChangeRow>& rows) {
    const QString what = rows.size() == 1
                             ? rows.front().name
                             : trf(QStringLiteral(":v1 products"), {static_cast<int>(rows.size())});
    return norix::tr(QStringLiteral("Stock change")) + QStringLiteral(": ") + what;
}

const std::vector<int>& BulkSearch::filter(const BulkStockSheet& sheet, const QString& text) {
    const QString needle = text.trimmed().toLower();
    // Narrowing is right only when the new needle contains the old one: a row that lacked "sug"
    // cannot hold "sugar". Going back from "sugar" to "sug" scans the whole sheet again. The sheet
    // is recognised by its address and product count alone, so call reset() after refilling one in
    // place with equally many products.
    const bool narrows = last_ && last_->sheet == &sheet && last_->size == sheet.products.size() &&
                         !last_->needle.isEmpty() && needle.contains(last_->needle);
    scratch_.clear();
    auto passes = [&](int i) {
        const auto u = static_cast<std::size_t>(i);
        return needle.isEmpty() || sheet.searchTexts[u].contains(needle);
    };
    if (narrows) {
        for (int i : last_->rows)
            if (passes(i)) scratch_.push_back(i);
    } else {
        scratch_.reserve(sheet.products.size());
        for (int i = 0; i < static_cast<int>(sheet.products.size()); ++i)
            if (passes(i)) scratch_.push_back(i);
    }
    if (!last_) last_.emplace();
    last_->sheet = &sheet;
    last_->size = sheet.products.size();
    last_->needle = needle;
    // The hits are gathered in a second buffer because the narrowing loop reads last_->rows
    // meanwhile; the swap keeps both allocations for reuse. The returned reference holds this
    // result only until the next filter() or reset().
    last_->rows.swap(scratch_);
    return last_->rows;
}

QCoro::Task<StockPost> StockApi::post(Json body) {
    const auto token = co_await ApiService::getToken();
    // Thrown outside the try below, so a missing sign-in reaches the caller and is not taken for a
    // line that is down.
    if (!token)
        throw ApiException(QString::fromUtf8(ApiService::kNotSignedInText), 401, std::nullopt,
                           false);
    const QString method = QStringLiteral("POST");
    const QUrl address = ApiService::url(QStringLiteral("/inventory/bulk-stock"));
    const HeaderList sent = ApiService::headers();
    const QByteArray payload = toJsonBytes(body);
    const auto limit = ApiService::limitFor(OfflineActions::kPostLimit);
    HttpAnswer answer;
    try {
        // Only the exchange itself is guarded. A failure while building the address, headers or
        // payload above is passed on, not reported as Offline.
        answer = co_await ApiService::exchange(method, address, sent, payload, limit);
    } catch (const std::exception& e) {
        qCInfo(lcStock).noquote() << "stock change not sent:" << e.what();
        co_return StockPost{StockPost::Outcome::Offline, {}};
    }
    // Even a refusal such as 422 proves that the server was reached; a status of 500 or above does
    // not count as online.
    if (answer.status >= 1 && answer.status <= 499) DevicePolicy::markOnline();
    if (answer.status == 401) {
        // The session is ended before the throw, so a caller that catches the 401 finds that step
        // done.
        co_await ApiService::endSession();
        throw ApiException(QString::fromUtf8(ApiService::kSessionEndedText), 401, answer.object);
    }
    if (answer.status >= 200 && answer.status <= 299)
        co_return StockPost{StockPost::Outcome::Accepted,
                            answer.object ? toText(*answer.object, "message") : QString()};
    // A 503 lands here and becomes Offline, while a 422 falls through to the exception below, as
    // does a redirect status that reaches this point.
    if (answer.status >= 500 || answer.status <= 0) {
        qCInfo(lcStock) << "stock change answered" << answer.status << ", queued";
        co_return StockPost{StockPost::Outcome::Offline, {}};
    }
    throw ApiException(ApiService::errorMessage(
                           answer.object, QStringLiteral("Request failed (%1)").arg(answer.status)),
                       answer.status, answer.object);
}

QCoro::Task<> StockApi::enqueue(Json queuedBody, QString summary) {
    QueuedAction action;
    // Read before the body is moved into the action; after the move the reference could no longer
    // be relied on.
    action.clientRef = toText(queuedBody, "client_ref");
    action.kind = QStringLiteral("stock");
    action.path = QStringLiteral("/inventory/bulk-stock");
    action.body = std::move(queuedBody);
    action.summary = std::move(summary);
    action.savedAt =
        QDateTime::fromMSecsSinceEpoch(DevicePolicy::nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    action.status = QStringLiteral("queued");
    co_await OfflineActions::enqueue(std::move(action));
}

}  // namespace norix

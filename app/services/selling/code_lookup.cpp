/*
 * Finds one product by code, asking either the back-end or the device catalogue, and hands back a
 * record with a usable id or nothing. For the back-end, a detached request and a timer share one
 * `Race`: the first to give a value wakes the waiting coroutine and the later one is ignored.
 * Running out of time does not stop the request, which goes on to its own end. The device lookup
 * also marks the unit whose barcode was scanned.
 */
#include "app/services/selling/code_lookup.h"

#include <QTimer>
#include <memory>

#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

// Waits for one value, given by whichever comes first: the answer or the
// time limit.
struct Race {
    // The outer optional tells whether anything was given, the inner one whether it is a product,
    // so a timeout's empty result still counts as an answer.
    std::optional<std::optional<Json>> value;
    std::coroutine_handle<> waiter;
    void give(std::optional<Json> v) {
        if (value) return;
        value = std::move(v);
        // The waiter is taken out before it is resumed, so it runs once; `value` is already set,
        // as `await_resume` reads it.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
    bool await_ready() const noexcept { return value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { waiter = h; }
    std::optional<Json> await_resume() { return *value; }
};

struct RaceAwaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->await_ready(); }
    void await_suspend(std::coroutine_handle<> h) { race->await_suspend(h); }
    std::optional<Json> await_resume() { return race->await_resume(); }
};

// A "data" that is not null decides alone: with {"id": 5, "data": {}} the outer id is not tried.
std::optional<Json> productOfAnswer(const Json& answer) {
    const Json& data = field(answer, "data");
    if (!data.is_null()) return hasProductId(data) ? std::optional<Json>(data) : std::nullopt;
    if (hasProductId(answer)) return answer;
    return std::nullopt;
}

QCoro::Task<> askBackend(QString code, std::shared_ptr<Race> race) {
    try {
        const Json answer = co_await ApiService::getProductByBarcode(code);
        race->give(productOfAnswer(answer));
    } catch (...) {
        // Wakes the caller at once rather than at the time limit; the failure itself goes on to
        // the detached task.
        race->give(std::nullopt);
        throw;
    }
}

}  // namespace

bool hasProductId(const Json& product) {
    if (!product.is_object()) return false;
    const Json& id = field(product, "id");
    if (id.is_number()) return true;
    return id.is_string() && !QString::fromStdString(id.get<std::string>()).trimmed().isEmpty();
}

QCoro::Task<std::optional<Json>> CodeLookup::fromBackend(QString code,
                                                         std::chrono::milliseconds limit) {
    auto race = std::make_shared<Race>();
    QTimer::singleShot(limit, Qt::PreciseTimer, [race] { race->give(std::nullopt); });
    startDetached(askBackend(code, race), QStringLiteral("code lookup"));
    RaceAwaiter answer{race};
    std::optional<Json> product = co_await answer;
    co_return product;
}

QCoro::Task<std::optional<Json>> CodeLookup::fromDevice(QString code) {
    try {
        std::optional<Json> found = co_await OfflineDatabase::getProductByBarcode(code);
        if (!found || !hasProductId(*found)) co_return std::nullopt;
        Json product = *found;
        const QString c = code.trimmed();
        // When the code is the product's own barcode, or the record already names a unit, nothing
        // is added.
        if (toText(product, "barcode") != c && !isPresent(product, "scanned_uom_id")) {
            for (const Json& entry : listOf(product, "uom_prices")) {
                if (entry.is_object() && toText(entry, "barcode").trimmed() == c &&
                    isPresent(entry, "uom_id")) {
                    product["scanned_uom_id"] = field(entry, "uom_id");
                    break;
                }
            }
        }
        co_return product;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace norix

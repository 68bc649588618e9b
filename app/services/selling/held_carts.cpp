/*
 * Parks carts and brings them back. A cart lies on the back-end or in one JSON list in the device
 * preferences, and a missing `id` marks the device kind, which decides the path `recall` and
 * `discard` take. `hold` tries the back-end first and falls back to the device without a
 * connection. Waits on the back-end are limited, so shared state outlives the waiting coroutine
 * and settles a late answer. Writers of the device list read, change and store it whole without
 * suspending in between, which keeps two on one thread from undoing each other's change.
 */
#include "app/services/selling/held_carts.h"

#include <qcoro/qcorosignal.h>

#include <QLoggingCategory>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

Q_LOGGING_CATEGORY(lcHeld, "norix.selling")

// A request whose wait ends after `limit` with NetworkUnavailable. The
// request itself is not withdrawn: the back-end may still take it, and
// `late` hears of it.
QCoro::Task<Json> requestWaitingAtMost(QString method, QString path, std::optional<Json> body,
                                       std::chrono::milliseconds limit, OnLateAnswer late = {}) {
    return ApiService::requestAtMost(std::move(method), std::move(path), std::move(body),
                                     std::nullopt, limit, std::move(late));
}

// Accepts integers as they stand; 5.0 and the text "5" are refused with an exception, which makes
// the whole cart unreadable.
std::optional<qint64> wholeOrNone(const Json& value, const char* what) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_unsigned()) return static_cast<qint64>(value.get<quint64>());
    throw HeldCartFormatError(std::string(what) + " is not a whole number");
}

std::optional<QString> textOrNone(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return toText(value);
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? jsonText(*text) : Json();
}

const Json& listOrEmpty(const Json& value, const char* what) {
    static const Json empty = Json::array();
    if (value.is_null()) return empty;
    if (!value.is_array()) throw HeldCartFormatError(std::string(what) + " is not a list");
    return value;
}

double totalOrSum(const Json& total, const CartLines& items) {
    // A total sent with the cart wins over the sum of its lines, even when the two differ.
    if (total.is_null()) return HeldCart::totalOf(items);
    if (!total.is_number()) throw HeldCartFormatError("total is not a number");
    return total.get<double>();
}

// ISO 8601 with "T" or a blank, with or without a fraction (of any length)
// and a zone; a text without a zone is local time.
QDateTime parseTime(const Json& value) {
    // A missing or unreadable time becomes the present moment instead of making the cart
    // unreadable.
    if (!value.is_string()) return QDateTime::currentDateTime();
    QString text = toText(value).trimmed();
    if (text.size() > 10 && text[10] == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    // Qt reads at most milliseconds: cut longer fractions to three digits.
    const qsizetype dot = text.indexOf(QLatin1Char('.'), 19);
    // A date and time down to seconds take 19 characters, so a dot at index 19 starts the
    // fraction.
    if (dot == 19) {
        qsizetype end = dot + 1;
        while (end < text.size() && text[end].isDigit()) ++end;
        // For ".123456Z" the dot is at 19 and `end` at 26: 26 − 19 − 4 = 3 characters go from
        // index 23, which leaves ".123Z".
        if (end - dot - 1 > 3) text.remove(dot + 4, end - dot - 4);
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return QDateTime::currentDateTime();
    return t.toLocalTime();
}

QString localTimeText(const QDateTime& t) {
    // Carries no zone, which `parseTime` reads back as local time.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool visibleTo(const Json& stored, const QString& tenant) {
    const Json& own = field(stored, "tenant_id");
    // An element without a tenant shows for whichever business is signed in.
    return own.is_null() || toText(own) == tenant;
}

// The stored device list for a writer. Text that is not a JSON list is kept
// aside before it is replaced, so a damaged list can still be recovered.
Json storedForWrite() {
    const std::optional<QString> text = Prefs::getString(HeldCarts::kLocalKey);
    if (!text || text->trimmed().isEmpty()) return Json::array();
    std::optional<Json> parsed = parseJson(*text);
    if (parsed && parsed->is_array()) return std::move(*parsed);
    qCWarning(lcHeld) << "held carts: the device list is unreadable; it is kept aside";
    // Must succeed before the caller replaces the list: a failure throws here and leaves the
    // damaged text where it is.
    if (!Prefs::setString(HeldCarts::kUnreadableKey, *text)) throw HeldCartStoreError();
    return Json::array();
}

void storeList(const Json& list) {
    if (!Prefs::setString(HeldCarts::kLocalKey, toJsonString(list))) throw HeldCartStoreError();
}

// The element is a device cart of this business that can be read.
std::optional<HeldCart> readableOf(const Json& stored, const QString& tenant) {
    // Another business's cart and a damaged one both give none. `removeLocal` and `write` depend
    // on that to carry such elements over untouched.
    if (!visibleTo(stored, tenant)) return std::nullopt;
    try {
        return HeldCart::fromLocal(stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

qint64 microsSinceEpoch() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A recall of a back-end cart that may end after the till stopped waiting.
class PendingRecall : public QObject {
    Q_OBJECT
  public:
    // Either this or `failure` is set by the time `done` is true.
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool done = false;
    // Set by `recall` once its wait has run out; from then on `runRecall` has to look after the
    // answer.
    bool abandoned = false;
    // Noted at the start, as another user may be signed in when a late answer arrives.
    QString tenant;
  signals:
    void finished();
};

QCoro::Task<> runRecall(QString path, std::shared_ptr<PendingRecall> pending) {
    try {
        std::optional<Json> noBody;
        std::optional<QueryValues> noQuery;
        pending->answer = co_await ApiService::request(QStringLiteral("POST"), path,
                                                       std::move(noBody), std::move(noQuery));
    } catch (...) {
        pending->failure = std::current_exception();
    }
    // Set before the signal, because `recall` judges by this flag once it wakes.
    pending->done = true;
    if (!pending->abandoned) {
        emit pending->finished();
        co_return;
    }
    if (!pending->answer) co_return;
    // The till gave up waiting, yet the back-end handed the cart over and no
    // longer holds it: it is kept on this device instead of being lost.
    try {
        HeldCart cart = HeldCart::fromServer(field(*pending->answer, "cart"));
        // Without an id the cart counts as a device cart, so a later recall does not ask the
        // back-end for something it gave away.
        cart.id.reset();
        cart.localId = QStringLiteral("local-") + QString::number(microsSinceEpoch());
        cart.tenantId = pending->tenant;
        co_await HeldCarts::saveLocal(std::move(cart));
    } catch (const std::exception& e) {
        qCWarning(lcHeld) << "held carts: a late recall could not be kept on the device:"
                          << e.what();
    }
}

// A hold whose wait ended before its answer: the cart went to the device
// list, and a late acceptance takes that copy out again.
struct HoldAttempt {
    // Fixed before the request goes out, so the late handler and the stored copy agree on it.
    QString localId;
    bool kept = false;       // the device copy is stored
    bool takenLate = false;  // the back-end took the cart after the wait ended
    std::function<void()> heldLate;
};

QCoro::Task<> dropDeviceCopy(std::shared_ptr<HoldAttempt> attempt) {
    // The copy is gone before the callback runs, so a list loaded from there no longer shows the
    // cart; if the removal fails the callback is skipped.
    co_await HeldCarts::removeLocal(attempt->localId);
    if (attempt->heldLate) attempt->heldLate();
}

// The back-end took the request: any 2xx answer, also one without a body.
bool accepted(const LateAnswer& late) {
    if (late.answer) return true;
    try {
        if (late.failure) std::rethrow_exception(late.failure);
    } catch (const ApiException& e) {
        return e.status() >= 200 && e.status() <= 299;
    } catch (...) {
    }
    // A failure without a 2xx status counts as not taken, and the device copy stays.
    return false;
}

}  // namespace

// --- HeldCart ---

HeldCart HeldCart::fromServer(const Json& record) {
    if (!record.is_object()) throw HeldCartFormatError("a held cart is not an object");
    HeldCart cart;
    // Lines are rebuilt from the known fields: one with just a product id gets the name "Product"
    // and quantity 1. Retail prices and rules are not among them; `recall` adds those from the
    // catalogue.
    for (const Json& item : listOrEmpty(field(record, "items"), "items")) {
        if (!item.is_object()) throw HeldCartFormatError("a held cart line is not an object");
        CartLine line = Json::object();
        line["product_id"] = field(item, "product_id");
        const Json& name = field(item, "name");
        line["name"] = name.is_null() ? Json("Product") : name;
        line["price"] = toNum(item, "price");
        const Json& qty = field(item, "qty");
        line["qty"] = qty.is_null() ? 1.0 : toNum(qty);
        if (isPresent(item, "uom_id")) line["uom_id"] = field(item, "uom_id");
        if (isPresent(item, "uom_name")) line["uom_name"] = field(item, "uom_name");
        cart.items.push_back(std::move(line));
    }
    cart.id = wholeOrNone(field(record, "id"), "id");
    cart.localId = QStringLiteral("server-") + (cart.id ? QString::number(*cart.id) : QString());
    cart.label = textOrNone(field(record, "label"));
    cart.customerName = textOrNone(field(record, "customer_name"));
    cart.userName = textOrNone(field(record, "user_name"));
    cart.customerId = wholeOrNone(field(record, "customer_id"), "customer_id");
    cart.total = totalOrSum(field(record, "total"), cart.items);
    cart.createdAt = parseTime(field(record, "created_at"));
    return cart;
}

HeldCart HeldCart::fromLocal(const Json& record) {
    if (!record.is_object()) throw HeldCartFormatError("a device cart is not an object");
    HeldCart cart;
    for (const Json& item : listOrEmpty(field(record, "items"), "items")) {
        if (!item.is_object()) throw HeldCartFormatError("a device cart line is not an object");
        // Device lines are copied whole, so whatever the till stored on them, retail price and
        // rules included, comes back.
        cart.items.push_back(item);
    }
    cart.localId = toText(record, "local_id");
    cart.label = textOrNone(field(record, "label"));
    cart.customerId = wholeOrNone(field(record, "customer_id"), "customer_id");
    cart.customerName = textOrNone(field(record, "customer_name"));
    cart.total = totalOrSum(field(record, "total"), cart.items);
    cart.createdAt = parseTime(field(record, "created_at"));
    cart.tenantId = textOrNone(field(record, "tenant_id"));
    return cart;
}

// Leaves out `id` and `userName`, so `fromLocal` gives a cart without them.
Json HeldCart::toLocalJson() const {
    Json out = Json::object();
    out["local_id"] = jsonText(localId);
    out["label"] = textOrNull(label);
    out["customer_id"] = customerId ? Json(*customerId) : Json();
    out["customer_name"] = textOrNull(customerName);
    Json lines = Json::array();
    for (const CartLine& line : items) lines.push_back(line);
    out["items"] = std::move(lines);
    out["total"] = total;
    out["created_at"] = jsonText(localTimeText(createdAt));
    if (tenantId) out["tenant_id"] = jsonText(*tenantId);
    return out;
}

double HeldCart::totalOf(const CartLines& lines) {
    double sum = 0;
    for (const CartLine& line : lines) sum += toNum(line, "price") * toNum(line, "qty");
    return sum;
}

// --- HeldCarts ---

QString HeldCarts::currentTenant() {
    const Json& tenant = field(Session::user().value(), "tenant_id");
    // A user without a tenant gets the fixed text "0", so their device carts still carry an owner.
    if (tenant.is_null()) return QStringLiteral("0");
    return toText(tenant);
}

bool HeldCarts::isOffline(const std::exception& failure) {
    if (dynamic_cast<const TransportFailure*>(&failure)) return true;
    if (dynamic_cast<const NetworkUnavailable*>(&failure)) return true;
    return QString::fromUtf8(failure.what()).contains(QLatin1String("SocketException"));
}

// `retail` and `rules` are left out, which is why `recall` attaches them afresh.
Json HeldCarts::itemsBody(const CartLines& lines) {
    Json items = Json::array();
    for (const CartLine& line : lines) {
        Json item = Json::object();
        item["product_id"] = field(line, "product_id");
        item["qty"] = field(line, "qty");
        item["price"] = field(line, "price");
        item["name"] = field(line, "name");
        if (isPresent(line, "uom_id")) item["uom_id"] = field(line, "uom_id");
        if (isPresent(line, "uom_name")) item["uom_name"] = field(line, "uom_name");
        items.push_back(std::move(item));
    }
    return items;
}

// Gives true when the back-end has the cart and false when it was saved on the device. Any other
// failure is thrown with nothing stored, so the caller must keep the cart until this returns.
QCoro::Task<bool> HeldCarts::hold(CartLines lines, std::optional<qint64> customerId,
                                  std::function<void()> heldLate) {
    Json body = Json::object();
    body["items"] = itemsBody(lines);
    if (customerId) body["customer_id"] = *customerId;

    auto attempt = std::make_shared<HoldAttempt>();
    attempt->localId = QStringLiteral("local-") + QString::number(microsSinceEpoch());
    attempt->heldLate = std::move(heldLate);
    // Held on the back-end after all: the device copy goes, so the cart is
    // not held (and sold) twice.
    OnLateAnswer late = [attempt](const LateAnswer& answer) {
        if (!accepted(answer)) return;
        attempt->takenLate = true;
        // With the copy not stored yet there is nothing to remove; `hold` sees `takenLate` once it
        // has stored it.
        if (attempt->kept) startDetached(dropDeviceCopy(attempt), QStringLiteral("late hold"));
    };
    const auto limit = ApiService::limitFor(RequestLimits::heldCarts);
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/pos/carts/hold");
    std::optional<Json> sent = std::move(body);
    bool offline = false;
    try {
        QCoro::Task<Json> holding =
            requestWaitingAtMost(method, path, std::move(sent), limit, std::move(late));
        const Json taken = co_await std::move(holding);
        Q_UNUSED(taken);
    } catch (const ApiException& e) {
        // Any 2xx is the hold taken, an answer without a readable body too:
        // shown as a failure, the cashier would hold the cart a second time.
        if (e.status() < 200 || e.status() > 299) throw;
    } catch (const std::exception& e) {
        if (!isOffline(e)) throw;
        offline = true;
    }
    // The late answer can arrive before this point, and then no device copy is made.
    if (!offline || attempt->takenLate) co_return true;

    HeldCart cart;
    cart.localId = attempt->localId;
    cart.customerId = customerId;
    // Summed before `lines` is moved from on the next line.
    cart.total = HeldCart::totalOf(lines);
    cart.items = std::move(lines);
    cart.createdAt = QDateTime::currentDateTime();
    cart.tenantId = currentTenant();
    co_await saveLocal(std::move(cart));
    // Between this flag and `takenLate` both orders are covered: an acceptance after it is handled
    // by the late handler, one before it by the check below.
    attempt->kept = true;
    // Taken while the copy was being stored.
    if (attempt->takenLate) startDetached(dropDeviceCopy(attempt), QStringLiteral("late hold"));
    co_return false;
}

QCoro::Task<HeldCartList> HeldCarts::all() {
    HeldCartList list;
    list.carts = co_await local();
    // Gathered apart from the device carts, so one bad record midway adds none of the back-end's
    // carts rather than some.
    std::vector<HeldCart> remote;
    bool reached = true;
    try {
        const auto limit = ApiService::limitFor(RequestLimits::heldCarts);
        const QString method = QStringLiteral("GET");
        const QString path = QStringLiteral("/pos/carts/held");
        std::optional<Json> noBody;
        const Json answer = co_await requestWaitingAtMost(method, path, std::move(noBody), limit);
        const Json& carts = field(answer, "carts");
        // An answer with no list counts as an empty one; another type counts as the back-end not
        // reached.
        if (!carts.is_null() && !carts.is_array()) throw HeldCartFormatError("carts is not a list");
        for (const Json& c : listOf(carts)) remote.push_back(HeldCart::fromServer(c));
    } catch (const std::exception& e) {
        qCInfo(lcHeld) << "held carts: the back-end's list is not available:" << e.what();
        reached = false;
    }
    if (reached)
        for (HeldCart& c : remote) list.carts.push_back(std::move(c));
    list.serverReached = reached;
    co_return list;
}

// Fills in the prices of the unit the line was sold in and leaves `price` as it is. With units 1
// and 2 in the catalogue, a line with unit 2 takes that one's prices, while unit 3 or no unit at
// all gives false and an unchanged line.
bool HeldCarts::attachUnitPrices(CartLine& line, const Json& product) {
    PackList packs;
    try {
        packs = packOptions(product);
    } catch (const PackDataError&) {
        return false;
    }
    const PackOption* unit = nullptr;
    const Json& uomId = field(line, "uom_id");
    if (!uomId.is_null()) {
        bool ok = false;
        const qint64 wanted = toText(uomId).toLongLong(&ok);
        if (!ok) return false;
        for (const PackOption& p : packs)
            if (p.uomId && *p.uomId == wanted) {
                unit = &p;
                break;
            }
    } else if (packs.size() == 1) {
        // The till writes no unit on the line of a product with one unit.
        unit = &packs.front();
    }
    if (!unit) return false;
    line["retail"] = unit->retail;
    line["rules"] = unit->rules;
    return true;
}

QCoro::Task<HeldCart> HeldCarts::recall(HeldCart cart, ProductLookup products) {
    if (!cart.id) {
        const QString localId = cart.localId;
        // The list entry goes first: if it cannot be removed this throws and the cart stays held
        // instead of existing twice.
        co_await removeLocal(localId);
        co_return cart;
    }
    const QString path = QStringLiteral("/pos/carts/%1/recall").arg(*cart.id);
    auto pending = std::make_shared<PendingRecall>();
    pending->tenant = currentTenant();
    // Tracked until it ends, also when the wait below gives up first.
    startDetached(runRecall(path, pending), QStringLiteral("held cart recall"));
    // A request that ended without suspending has already sent its signal, and waiting for it now
    // would last until the limit.
    if (!pending->done) {
        const auto woke = co_await qCoro(pending.get(), &PendingRecall::finished,
                                         ApiService::limitFor(RequestLimits::heldCarts));
        Q_UNUSED(woke);
    }
    // The flag decides, not how the wait ended, so an answer arriving right at the limit is still
    // used.
    if (!pending->done) {
        // Nothing suspends between the check and this line, so the answer is either used here or
        // left to `runRecall` to keep on the device.
        pending->abandoned = true;
        throw NetworkUnavailable();
    }
    if (pending->failure) std::rethrow_exception(pending->failure);
    HeldCart recalled = HeldCart::fromServer(field(*pending->answer, "cart"));
    if (products) {
        for (CartLine& line : recalled.items) {
            // A product the lookup does not find leaves its line without retail price and rules;
            // the recall still succeeds.
            const std::optional<Json> product = products(field(line, "product_id"));
            if (product) attachUnitPrices(line, *product);
        }
    }
    co_return recalled;
}

QCoro::Task<> HeldCarts::discard(HeldCart cart) {
    if (!cart.id) {
        const QString localId = cart.localId;
        co_await removeLocal(localId);
        co_return;
    }
    // Past the limit the card stays; the removal may still reach the back-end.
    const QString method = QStringLiteral("DELETE");
    const QString path = QStringLiteral("/pos/carts/%1").arg(*cart.id);
    std::optional<Json> noBody;
    // Failures, the time limit included, reach the caller as exceptions.
    const Json answer = co_await requestWaitingAtMost(
        method, path, std::move(noBody), ApiService::limitFor(RequestLimits::heldCarts));
    Q_UNUSED(answer);
}

QCoro::Task<std::vector<HeldCart>> HeldCarts::local() {
    std::vector<HeldCart> carts;
    const std::optional<QString> text = Prefs::getString(kLocalKey);
    if (!text || text->trimmed().isEmpty()) co_return carts;
    const std::optional<Json> stored = parseJson(*text);
    if (!stored || !stored->is_array()) {
        // Reading leaves the damaged text in place; the next write copies it aside.
        qCWarning(lcHeld) << "held carts: the device list is unreadable";
        co_return carts;
    }
    const QString tenant = currentTenant();
    for (const Json& element : *stored) {
        // None has two causes: another business's cart is passed over quietly, a damaged one of
        // this business is logged.
        if (std::optional<HeldCart> cart = readableOf(element, tenant))
            carts.push_back(std::move(*cart));
        else if (visibleTo(element, tenant))
            qCWarning(lcHeld) << "held carts: a device cart is unreadable and left out";
    }
    co_return carts;
}

QCoro::Task<> HeldCarts::saveLocal(HeldCart cart) {
    // A late recall brings the tenant it began under, which must not be replaced.
    if (!cart.tenantId) cart.tenantId = currentTenant();
    Json stored = storedForWrite();
    stored.insert(stored.begin(), cart.toLocalJson());
    storeList(stored);
    co_return;
}

QCoro::Task<> HeldCarts::removeLocal(QString localId) {
    const QString tenant = currentTenant();
    const Json stored = storedForWrite();
    Json kept = Json::array();
    for (const Json& element : stored) {
        const std::optional<HeldCart> cart = readableOf(element, tenant);
        // An id found nowhere is no error: the same list is stored again.
        if (cart && cart->localId == localId) continue;
        kept.push_back(element);
    }
    storeList(kept);
    co_return;
}

// Replaces this business's readable carts by the given ones: of stored A and B, writing just A
// drops B. Elements without a tenant count as this business's, so they too are lost unless listed.
QCoro::Task<> HeldCarts::write(std::vector<HeldCart> list) {
    const QString tenant = currentTenant();
    const Json stored = storedForWrite();
    Json out = Json::array();
    for (HeldCart& cart : list) {
        if (!cart.tenantId) cart.tenantId = tenant;
        out.push_back(cart.toLocalJson());
    }
    // Other businesses' carts and carts that cannot be read stay as they are.
    for (const Json& element : stored)
        if (!readableOf(element, tenant)) out.push_back(element);
    storeList(out);
    co_return;
}

}  // namespace norix

#include "held_carts.moc"

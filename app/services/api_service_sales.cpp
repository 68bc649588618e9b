// The sale post with its 20-second limit and supervisor approval, the sale
// body, and the product list read page by page.
#include <cmath>

#include "app/services/api_service.h"
#include "app/services/paged_reads.h"

namespace norix {

namespace {

const QString kNotAuthenticated = QStringLiteral("Not authenticated");

}  // namespace

QCoro::Task<Json> ApiService::postInvoice(Json body) {
    const auto token = co_await getToken();
    if (!token) throw PlainFailure(kNotAuthenticated);

    const QString method = QStringLiteral("POST");
    const QUrl address = url(QStringLiteral("/pos/invoices"));
    const HeaderList sent = headers();
    const QByteArray payload = toJsonBytes(body);
    const auto limit = limitFor(RequestLimits::salePost);
    // No connection or no answer in time: NetworkUnavailable, so the checkout
    // can keep the sale on the device. Any answer at all is the back-end's
    // word and is not queued.
    const HttpAnswer answer = co_await exchange(method, address, sent, payload, limit);

    if (answer.status == 401) {
        co_await endSession();
        throw ApiException(QString::fromUtf8(kSessionEndedText), 401, answer.object);
    }
    if (answer.object && field(*answer.object, "needs_approval").is_string())
        throw ApprovalRequired(
            errorMessage(answer.object, QString::fromUtf8(ApprovalRequired::kDefaultText)));
    if (answer.status >= 200 && answer.status <= 299) {
        if (answer.object && namesBooking(*answer.object)) co_return *answer.object;
        // Booked or not, this answer cannot say which sale it is: the till
        // keeps the sale under its reference and the back-end tells on the
        // repeat.
        throw ApiException(QString::fromUtf8(kUnreadableSaleText), answer.status, answer.object);
    }
    throw ApiException(
        errorMessage(
            answer.object,
            QStringLiteral("Could not complete the sale (server error %1)").arg(answer.status)),
        answer.status, answer.object);
}

const Json& ApiService::invoiceOf(const Json& answer) {
    if (isPresent(answer, "invoice")) return field(answer, "invoice");
    if (isPresent(answer, "data")) return field(answer, "data");
    return answer;
}

bool ApiService::namesBooking(const Json& answer) {
    const Json& invoice = invoiceOf(answer);
    if (!invoice.is_object()) return false;
    // Above 2^53 a double no longer holds every whole number.
    constexpr double kWholeLimit = 9007199254740992.0;
    const auto whole = [](const Json& v, double least) {
        if (v.is_string()) {
            bool ok = false;
            const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
            return ok && static_cast<double>(n) >= least;
        }
        if (v.is_number_integer()) return v.get<double>() >= least;
        if (!v.is_number_float()) return false;
        const double d = v.get<double>();
        return std::isfinite(d) && d == std::floor(d) && d >= least && d < kWholeLimit;
    };
    if (whole(field(invoice, "id"), 1)) return true;
    const Json& number = field(invoice, "invoice_no");
    if (number.is_string())
        return !QString::fromStdString(number.get<std::string>()).trimmed().isEmpty();
    return whole(number, 0);
}

InvoiceBody ApiService::invoiceBody(std::optional<Json> customerId, QString invoiceType, Json items,
                                    std::optional<Json> payments, double discount,
                                    std::optional<Json> approval, std::optional<QString> clientRef,
                                    std::optional<Json> lipa, std::optional<Json> quoteId) {
    InvoiceBody body = Json::object();
    body["invoice_type"] = jsonText(invoiceType);
    body["currency"] = "TZS";
    body["exchange_rate"] = 1;
    body["items"] = std::move(items);
    // A quotation books no money.
    if (payments && invoiceType != QLatin1String("proforma"))
        body["payments"] = std::move(*payments);
    if (customerId) body["customer_id"] = std::move(*customerId);
    // Also false for NaN.
    if (discount > 0 && std::isfinite(discount)) body["discount_amount"] = discount;
    if (approval) body["approval"] = std::move(*approval);
    if (clientRef) body["client_ref"] = jsonText(*clientRef);
    if (lipa) body["lipa"] = std::move(*lipa);
    if (quoteId) body["quote_id"] = std::move(*quoteId);
    return body;
}

QCoro::Task<ProductCatalogue> ApiService::getProducts(std::optional<QString> search, int maxPages) {
    const auto token = co_await getToken();
    if (!token) throw PlainFailure(kNotAuthenticated);

    const QString method = QStringLiteral("GET");
    auto ask = [&method, &search](int page) {
        QueryValues query;
        query.insert(QStringLiteral("per_page"), QString::number(kProductPageSize));
        query.insert(QStringLiteral("page"), QString::number(page));
        if (search && !search->isEmpty()) query.insert(QStringLiteral("search"), *search);
        // A transport failure passes: the caller falls back to its cache.
        return exchange(method, url(QStringLiteral("/products"), query), headers(), std::nullopt,
                        std::nullopt);
    };

    ProductCatalogue catalogue;
    bool sessionEnded = false;
    // Each answer is decoded on a worker (a large body is read off the UI
    // thread) and applied here in page order.
    auto apply = [&](int page, HttpAnswer answer) -> QCoro::Task<std::optional<qint64>> {
        if (answer.status == 401) {
            sessionEnded = true;
            co_return std::nullopt;
        }
        // The rows so far are only part of the catalogue; the caller is told
        // so instead of taking them for all of it.
        if (answer.status != 200 || answer.bytes.isEmpty() || !answer.object) {
            catalogue.complete = false;
            co_return std::nullopt;
        }
        Json& body = *answer.object;
        const qint64 lastPage = isPresent(body, "last_page") ? toInt(body, "last_page") : 1;
        // The rows are moved out of the page, not copied: for a large shop a
        // copy and the freeing of the page cost the UI thread more than the
        // reading did.
        const auto data = body.find("data");
        if (data != body.end() && !data->is_null() && !data->is_array()) {
            // A "data" that is no list is no page of the catalogue.
            catalogue.complete = false;
            co_return std::nullopt;
        }
        if (data == body.end() || data->is_null() || data->empty()) {
            // A page without rows ends the list whatever "last_page" announced.
            co_return std::nullopt;
        }
        if (catalogue.rows.empty()) {
            catalogue.rows = std::move(*data);
        } else {
            for (Json& row : *data) catalogue.rows.push_back(std::move(row));
        }
        if (page >= lastPage) co_return std::nullopt;
        if (page == maxPages) {
            catalogue.capped = true;
            co_return std::nullopt;
        }
        co_return lastPage;
    };
    QCoro::Task<> reading = readPagesInOrder(ask, apply, maxPages, kProductPagesInFlight);
    co_await std::move(reading);
    if (sessionEnded) {
        co_await endSession();
        ProductCatalogue ended;
        ended.complete = false;
        co_return ended;
    }
    co_return catalogue;
}

}  // namespace norix

// A signed-in user of one business, the test back-end, and helpers to put a
// queue in the secure store and read it back.
#pragma once

#include <QString>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/session.h"
#include "tests/support/app_fixture.h"

namespace norix::testing {

inline Json saleBody(int productId = 1) {
    return Json{{"invoice_type", "cash"},
                {"currency", "TZS"},
                {"items", {{{"product_id", productId}, {"qty", 1}, {"unit_price", 3500}}}},
                {"payments", {{{"method", "cash"}, {"amount", 3500}}}}};
}

inline QueuedSale queuedSale(const QString& ref, const QString& soldAt, double total = 3500) {
    QueuedSale s;
    s.clientRef = ref;
    s.soldAt = soldAt;
    s.body = saleBody();
    s.total = total;
    s.summary = QStringLiteral("1 x Sugar");
    return s;
}

// The n-th sale of a test, sold n seconds after a fixed time.
inline QueuedSale numberedSale(int n) {
    const QString ref = QStringLiteral("ref-%1").arg(n, 4, 10, QLatin1Char('0'));
    const QString at = QStringLiteral("2026-12-01T08:%1:%2Z")
                           .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(n % 60, 2, 10, QLatin1Char('0'));
    return queuedSale(ref, at);
}

class OfflineFixture : public ApiFixture {
  protected:
    void signInBusiness(const Json& tenant = Json(7)) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-offline")));
        awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", tenant}}));
    }
    // The stored queue under `key`, decoded; null when nothing is stored.
    Json stored(const QString& key) const {
        const auto it = secure->values().constFind(key);
        if (it == secure->values().constEnd()) return Json();
        return parseJson(*it).value_or(Json("unreadable"));
    }
    void put(const QString& key, const Json& value) {
        awaitTask(secure->write(key, QString::fromUtf8(toJsonBytes(value))));
    }
    void putSales(const QList<QueuedSale>& sales) {
        Json list = Json::array();
        for (const auto& s : sales) list.push_back(s.toJson());
        put(OfflineSales::key(), list);
    }
    QStringList storedRefs(const QString& key) const {
        QStringList out;
        for (const Json& e : stored(key)) out << toText(e, "client_ref");
        return out;
    }
};

}  // namespace norix::testing

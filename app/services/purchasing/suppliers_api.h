// The back-end calls of the suppliers, their product links, the supplier
// import and the payables, and the small readers and texts their screens
// share (the thirteen supplier fields, link prices, the whole-number price
// display, payment amounts and methods).
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

struct SupplierField {
    const char* key;
    const char* label;
};

// The thirteen keys the supplier form edits, in the order of the form and of
// the body it sends.
inline constexpr std::array<SupplierField, 13> kSupplierFields = {{
    {"name", "Company / distributor name"},
    {"category", "Supplier category"},
    {"contact_person", "Contact person (name)"},
    {"contact_phone", "Contact person phone"},
    {"phone", "Phone"},
    {"whatsapp", "WhatsApp"},
    {"email", "Email"},
    {"address", "Location / address"},
    {"tin", "TIN"},
    {"bank_name", "Bank"},
    {"bank_account_name", "Account name"},
    {"bank_account_number", "Account number"},
    {"notes", "Notes"},
}};

// Counters that move when a change ended that open lists must show, also
// after the screen that made it has closed: a confirmed import (the
// suppliers) and an accepted payment (the payables).
class SupplierChanges {
  public:
    static Observable<int>& suppliers();
    static Observable<int>& payables();
    static void note(Observable<int>& counter) { counter.set(counter.value() + 1); }
};

class SuppliersApi {
  public:
    // GET "/suppliers", with "search" only when the trimmed text is not empty.
    static QCoro::Task<Json> list(QString search);
    // POST "/suppliers" without an id, PUT "/suppliers/{id}" with one; any
    // 2xx answer is success.
    static QCoro::Task<> save(std::optional<qint64> id, Json body);
    // GET "/suppliers/{id}": the record itself with its "catalogue".
    static QCoro::Task<Json> detail(qint64 id);
    // PUT "/suppliers/{id}/products/{product}" with the two prices as link
    // prices (see linkPrice) and "is_preferred".
    static QCoro::Task<> saveLink(qint64 id, QString productId, QString purchasePrice,
                                  QString sellingPrice, bool preferred);
    static QCoro::Task<> deleteLink(qint64 id, QString productId);
    // GET "/suppliers/by-product/{id}".
    static QCoro::Task<Json> offers(QString productId);
    // The multipart upload of the file, unchanged, for the import preview.
    static QCoro::Task<Json> previewImport(QString filePath);
    // POST "/suppliers/import/confirm" with the preview's token, within
    // SupplierLimits::importConfirm; a confirmation that ends after that is
    // told to `late`.
    static QCoro::Task<Json> confirmImport(Json token, OnLateAnswer late = {});
    static QCoro::Task<Json> payables();
    static QCoro::Task<Json> payable(qint64 supplierId);
    // POST "/payables/{id}/pay", without a limit of its own; any 2xx answer
    // is success.
    static QCoro::Task<> pay(qint64 supplierId, double amount, QString method, QString reference,
                             QString token);
};

// The form's body: each of the thirteen keys with its text trimmed, in order.
Json supplierBody(const QStringList& texts);

// A link price as it is sent: "," and surrounding blanks removed ("1,500"
// goes as "1500"), null when nothing is left; other text goes as typed for
// the back-end to refuse.
Json linkPrice(const QString& typed);
// A price's text as the link dialog fills it: the number as received, empty
// when absent.
QString priceText(const Json& value);

// Rounded to a whole number (halves away from zero) with "," grouping; no
// currency. wholeGrouped is the payables' `m`; priceDisplay shows "-" for an
// absent price.
QString wholeGrouped(double value);
QString priceDisplay(const Json& value);

// A payment amount as typed: every "," removed, then a finite number above 0.
std::optional<double> readPayAmount(const QString& typed);
// The amount exactly as it is sent, grouped: 1500.5 is "1,500.50", 1500 is
// "1,500", 0.125 is "0.125".
QString sentAmountText(double amount);

// Some bill is late: the four lateness buckets add up to more than 0.
bool billsAreLate(const Json& ageing);
// A method in the drop-down: upper case with "_" as blanks.
QString payMethodLabel(const QString& method);

// The translated counts of a confirmed import.
QString importCountsText(const Json& answer);

}  // namespace norix

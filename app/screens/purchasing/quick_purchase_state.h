// The state of the record purchase screen: the terms, the purchase lines, the
// search and its hits, and the steps that load, look up, add and save.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/widgets/purchase_terms.h"

namespace norix {

// One purchase line with its typed texts.
struct PurchaseRow {
    std::optional<qint64> productId;
    QString name;
    std::optional<QString> unit;
    std::optional<qint64> unitId;
    Json units = Json::array();
    std::optional<qint64> uomId;
    QString qtyField = QStringLiteral("1");
    QString costField;
    QString priceField;
    QString packField;

    // The chosen unit, or null.
    const Json* chosen() const;
    bool isPack() const;
    double lineTotal() const;
    void pick(std::optional<qint64> id);
    void step(int d);
};

struct QuickPurchaseArgs {
    std::optional<qint64> productId;
    std::optional<QString> repeat;
    std::optional<qint64> supplierId;
};

class QuickPurchaseScreenState : public QObject {
    Q_OBJECT

  public:
    using Row = PurchaseRow;

    explicit QuickPurchaseScreenState(QuickPurchaseArgs args, QObject* parent = nullptr);

    const QuickPurchaseArgs args;
    std::optional<PurchaseTerms> terms;
    QString search;
    std::vector<Row> rows;
    Json hits = Json::array();
    int seq = 0;
    QString token;
    bool busy = false;
    // A save is in flight: lines and terms take no change until it ends.
    bool saving = false;
    // Submits and scans whose lookup has not answered: their product may
    // still join the lines, so no save starts meanwhile.
    int adding = 0;
    std::optional<QString> error;

    static std::optional<double> number(const QString& text);

    QCoro::Task<> load();
    QCoro::Task<> start(QueryValues query);
    static Row rowOf(const Json& item);
    // The hits of this lookup's own reply when it was taken; none when the
    // text was empty, the lookup failed or a later one overtook it.
    QCoro::Task<std::optional<Json>> lookup(QString text);
    QCoro::Task<> submit(QString text);
    // False when nothing was added (a save is in flight, the hit has no id).
    bool add(Json hit);
    // Looks the scanned product record up and adds the first hit that is the
    // same product.
    QCoro::Task<> addScanned(Json record);
    bool addNewProduct(const QString& name, std::optional<qint64> unitId);
    void remove(int index);
    double total() const;

    // The first failing check before saving, or none.
    std::optional<QString> check() const;
    Json lines() const;
    // Posts the purchase. The reply when accepted; on failure none, with
    // `error` set (when the state still stands).
    QCoro::Task<std::optional<Json>> post();

    static QString loadFailureText();
    static QString saveFailureText();

    // The merge step of a start: the supplier choice, the lines not yet on
    // the form, the skipped names. Throws for a reply it cannot read.
    void merge(const Json& reply);

  signals:
    // Something the view shows changed its shape (rows, hits, busy, error).
    void changed();
    // Only the hits under the search field changed.
    void hitsChanged();
    // A submit or scan started or ended its lookup (`adding`).
    void addingChanged();
};

}  // namespace norix

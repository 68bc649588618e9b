// Finds one product by its code and hands it back to the screen that opened
// it. The desktop has no camera: the typed-code field takes the code, typed
// or sent by a keyboard-like USB scanner. The code is looked up on the
// back-end (within CodeLookup::kLimit) when the platform reports a network,
// and in the local catalogue otherwise or when the back-end gives nothing.
//
// The route completes with the product record (a Json in the QVariant) on
// "Add to Cart", with nothing otherwise.
//
// Element keys: "scanner-hint", "scanner-busy", "scanner-product",
// "scanner-name", "scanner-price", "scanner-stock", "scanner-barcode",
// "scanner-again", "scanner-add", "scanner-not-found" (the dialog) with
// "scanner-not-found-again"; the typed-code field's own keys.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QPushButton;

namespace norix {

class TypedCodeInput;

class BarcodeScannerScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit BarcodeScannerScreen(QWidget* parent = nullptr);

    void buildView() override;

    bool scanning() const { return scanning_; }
    std::optional<QString> lastCode() const { return lastCode_; }
    const std::optional<Json>& product() const { return product_; }

    void onTypedCode(const QString& code);
    QCoro::Task<> lookupProduct(QString code);
    QCoro::Task<> showNotFound();
    void resumeScanning();

  private:
    void showState();

    bool scanning_ = true;
    std::optional<QString> lastCode_;
    std::optional<Json> product_;

    QWidget* content_ = nullptr;
    TypedCodeInput* input_ = nullptr;
    QWidget* busy_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* card_ = nullptr;
};

}  // namespace norix

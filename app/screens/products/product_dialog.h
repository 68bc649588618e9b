// "Add Product" / "Edit Product": a product's name, selling price, purchase
// price, opening stock, barcode and category, and, when it is sold in several
// units, its base unit, further units, the unit its purchase price is for and
// the unit it is normally sold in.
//
// Accepted (QDialog result) only once the back-end took the product; its
// outcome is then {"success": true, "product": the reply's "product"}. While a
// save runs the dialog cannot be dismissed.
//
// When editing, the switch, the units and the two unit pickers stay read-only
// until the product's full record has been read, and Save waits for it: a
// body is never built from the list's record, whose units may be incomplete.
// Values that arrive later (the full record, the known unit names) fill only
// the fields the user has not touched.
//
// Element keys: "product-dialog", "product-dialog-title", "product-name",
// "product-several-units", "product-base-unit", "product-price-label",
// "product-price", "product-units" (the units editor, see
// product_units_editor.h), "product-cost", "product-cost-unit",
// "product-sale-unit", "product-stock", "product-stock-line",
// "product-barcode", "product-category", "product-error", "product-cancel",
// "product-save", "product-saving".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QStringList>
#include <optional>

#include "app/services/json.h"
#include "app/services/products/product_units.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norix {

class BusyIndicator;
class ProductUnitsEditor;

class ProductDialog : public QDialog {
    Q_OBJECT

  public:
    enum class FullRecord { NotNeeded, Reading, Read, Failed };

    ProductDialog(std::optional<Json> product, Json categories, QWidget* parent = nullptr);

    bool isNew() const { return !product_.has_value(); }
    static bool canSeeCost();
    const std::optional<Json>& outcome() const { return outcome_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const UnitState& units() const { return units_; }
    const QStringList& knownNames() const { return known_; }
    FullRecord fullRecord() const { return full_; }
    const QString& clientRef() const { return clientRef_; }
    // The body Save would send now.
    Json body() const;

    QCoro::Task<> save();
    QCoro::Task<> loadNames();
    QCoro::Task<bool> loadUnits();

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildForm();
    // Shows the state in place: nothing is rebuilt, so focus stays.
    void refresh();
    void unitsChanged();
    void applyFullRecord(const Json& record);
    void settleFullRecord();
    void fill(QLineEdit* edit, bool touched, const QString& text);
    void fillCombos();
    void showError(std::optional<QString> text);
    // What the form's own checks find before a save, or nothing.
    std::optional<QString> formProblem() const;
    // After an edit: a check's message goes once the fields pass, or becomes
    // the next check's message.
    void recheck();

    std::optional<Json> product_;
    Json categories_;
    UnitState units_;
    QStringList known_;
    std::optional<Json> outcome_;
    Json category_;  // null: none
    bool busy_ = false;
    bool saveWaiting_ = false;
    std::optional<QString> error_;
    // The message shown is one of the form's own checks.
    bool checkError_ = false;
    FullRecord full_ = FullRecord::NotNeeded;
    QString clientRef_;
    QString stockLevel_;
    struct Touched {
        bool name = false, price = false, cost = false, barcode = false, category = false;
        bool base = false, sale = false, costUnit = false;
    } touched_;

    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* several_ = nullptr;
    QLabel* severalHint_ = nullptr;
    QLabel* baseLabel_ = nullptr;
    QComboBox* base_ = nullptr;
    QLabel* priceLabel_ = nullptr;
    QLineEdit* price_ = nullptr;
    ProductUnitsEditor* editor_ = nullptr;
    QLabel* costLabel_ = nullptr;
    QLabel* costHint_ = nullptr;
    QLineEdit* cost_ = nullptr;
    QLabel* costUnitLabel_ = nullptr;
    QComboBox* costUnit_ = nullptr;
    QLabel* saleUnitLabel_ = nullptr;
    QComboBox* saleUnit_ = nullptr;
    QLabel* stockLabel_ = nullptr;
    QLineEdit* stock_ = nullptr;
    QLabel* stockLine_ = nullptr;
    QLineEdit* barcode_ = nullptr;
    QLabel* categoryLabel_ = nullptr;
    QComboBox* categoryBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    BusyIndicator* saving_ = nullptr;
};

}  // namespace norix

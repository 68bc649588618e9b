/*
 * Edits a product, or makes a new one, and sends it to the back end. The constructor builds the
 * widgets once; from then on refresh() brings them in line with units_, full_, busy_ and error_,
 * so code that changes one of these calls it afterwards. For an existing product the form opens on
 * the record passed in, while loadUnits() reads the full one and fills the fields the user has not
 * touched. save() waits for that reading, checks the input, sends body() and, on success, leaves
 * the result in outcome_ and accepts. While busy_ is set the dialog cannot be saved again or
 * closed.
 */
#include "app/screens/products/product_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/screens/products/product_units_editor.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/products/products_api.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"

namespace norix {

namespace {

const char* const kNeedNameAndPrice = "Enter the product name and its selling price.";
const char* const kRoleRefused = "Your role cannot change products.";
const char* const kPriceBelowZero = "A price cannot be below 0.";

QLabel* plain(const QString& key, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(key);
    // Plain text keeps a unit or product text containing markup characters from being rendered as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* grey(const QString& key, const QString& text, QWidget* parent) {
    QLabel* l = plain(key, text, parent);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    l->setWordWrap(true);
    return l;
}

QLineEdit* edit(const QString& key, QWidget* parent, bool numeric = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(key);
    // Only a hint to on-screen keyboards. Letters can still be typed or pasted, so save() has to
    // check the number itself.
    if (numeric) e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

// The record's stock level as a person reads it ("120", "40.50"); text that
// does not read as a number is shown as written, a missing level as "0".
QString shownStock(const Json& record) {
    if (!isPresent(record, "stock_level")) return QStringLiteral("0");
    const Json& level = field(record, "stock_level");
    bool number = level.is_number();
    if (level.is_string()) toText(level).toDouble(&number);
    return number ? qty(level) : toText(level);
}

// Two ids that both read as whole numbers are compared as numbers, other pairs as plain Json
// values. A null matches nothing, so a product without a category stays on "None".
bool sameCategory(const Json& a, const Json& b) {
    if (a.is_null() || b.is_null()) return false;
    const auto x = wholeId(a);
    const auto y = wholeId(b);
    if (x && y) return *x == *y;
    return a == b;
}

// Refills the box only when its entries differ, since refresh() runs often and mostly with the
// same list. A missing value, or one not in the list, gives index -1 and an empty box: with
// "Piece" and "Carton" listed, "Dozen" selects nothing.
void setItems(QComboBox* box, const QStringList& items, const std::optional<QString>& value) {
    const QSignalBlocker block(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != items) {
        box->clear();
        box->addItems(items);
    }
    box->setCurrentIndex(value ? static_cast<int>(items.indexOf(*value)) : -1);
}

}  // namespace

// Either right is enough. The same answer decides whether the cost fields show, whether save()
// checks the cost for a negative value, and what productPayload() is told.
bool ProductDialog::canSeeCost() {
    return Session::can(QStringLiteral("margins.view")) ||
           Session::can(QStringLiteral("reports.inventory_value"));
}

ProductDialog::ProductDialog(std::optional<Json> product, Json categories, QWidget* parent)
    : QDialog(parent),
      product_(std::move(product)),
      categories_(std::move(categories)),
      known_(builtInUnitNames()),
      clientRef_(OfflineSales::newRef()) {
    setObjectName(QStringLiteral("product-dialog"));
    setWindowTitle(
        norix::tr(isNew() ? QStringLiteral("Add Product") : QStringLiteral("Edit Product")));
    setMinimumSize(560, 620);
    if (product_) {
        units_ = readUnits(*product_);
        category_ = field(*product_, "category_id");
        stockLevel_ = shownStock(*product_);
        // Set before the first refresh(), so the unit controls start out disabled until the full
        // record has been read.
        full_ = FullRecord::Reading;
    }
    buildForm();
    if (product_) {
        const Json& p = *product_;
        // setText() does not emit textEdited, so filling the fields here leaves touched_ unset and
        // applyFullRecord() may still replace them.
        name_->setText(toText(p, "name"));
        // No known price leaves the field empty, so Save asks for one
        // rather than sending an invented 0.
        const auto price = basePriceValue(p);
        price_->setText(price ? plainText(*price) : QString());
        // A cost that came with the units takes precedence over the record's own "purchase_price".
        // applyFullRecord() follows the same rule.
        cost_->setText(units_.recordCost ? *units_.recordCost : toText(p, "purchase_price"));
        barcode_->setText(toText(p, "barcode"));
        startDetached(loadUnits(), QStringLiteral("product units"));
    }
    fillCombos();
    refresh();
    startDetached(loadNames(), QStringLiteral("unit names"));
}

// Makes the widgets and connects them; texts and visibility that depend on state are left to
// refresh(). The fields listen to textEdited and the boxes to activated, which fire for the user's
// input but not for changes made in code. That is what lets touched_ mean "changed by the user".
void ProductDialog::buildForm() {
    auto* outer = new QVBoxLayout(this);
    title_ = plain(QStringLiteral("product-dialog-title"), windowTitle(), this);
    QFont tf = title_->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title_->setFont(tf);
    outer->addWidget(title_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form lies on the dialog's own panel, not in a box of the page's
    // colour.
    scroll->setObjectName(QStringLiteral("product-form-scroll"));
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#product-form-scroll, "
                       "QScrollArea#product-form-scroll > QWidget > QWidget "
                       "{ background: transparent; }"));
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 12, 0);
    col->setSpacing(6);

    col->addWidget(plain(QStringLiteral("product-name-label"),
                         norix::tr(QStringLiteral("Product Name")), body));
    name_ = edit(QStringLiteral("product-name"), body);
    col->addWidget(name_);
    connect(name_, &QLineEdit::textEdited, this, [this] { touched_.name = true; });

    several_ = new QCheckBox(norix::tr(QStringLiteral("Sold in several units")), body);
    several_->setObjectName(QStringLiteral("product-several-units"));
    col->addWidget(several_);
    severalHint_ = grey(QStringLiteral("product-several-hint"),
                        norix::tr(QStringLiteral("Carton, packet, dozen, piece and so on")), body);
    col->addWidget(severalHint_);
    // Unlike the other signals used here, toggled also fires when refresh() calls setChecked().
    // Returning when the value already matches stops the two from calling each other.
    connect(several_, &QCheckBox::toggled, this, [this](bool on) {
        if (units_.fixed || units_.several == on) return;
        units_.several = on;
        refresh();
    });

    baseLabel_ = plain(QStringLiteral("product-base-unit-label"),
                       norix::tr(QStringLiteral("Stock is counted in (smallest unit)")), body);
    col->addWidget(baseLabel_);
    base_ = new QComboBox(body);
    base_->setObjectName(QStringLiteral("product-base-unit"));
    col->addWidget(base_);
    connect(base_, &QComboBox::activated, this, [this](int i) {
        const QString name = base_->itemText(i);
        // Picking the current base again is no change: it must neither mark the base as touched
        // nor run chooseBase().
        if (name.isEmpty() || name == units_.baseName) return;
        touched_.base = true;
        units_.chooseBase(name);
        unitsChanged();
    });

    priceLabel_ = plain(QStringLiteral("product-price-label"), {}, body);
    col->addWidget(priceLabel_);
    price_ = edit(QStringLiteral("product-price"), body, true);
    col->addWidget(price_);
    connect(price_, &QLineEdit::textEdited, this, [this] { touched_.price = true; });

    // The editor works on units_ itself through this pointer and reports changes through the
    // callback. applyFullRecord() assigns into the same object, so the pointer stays valid.
    editor_ = new ProductUnitsEditor(
        &units_, [this] { unitsChanged(); }, body);
    col->addWidget(editor_);

    costLabel_ = plain(QStringLiteral("product-cost-label"),
                       norix::tr(QStringLiteral("Purchase price (TSh)")), body);
    col->addWidget(costLabel_);
    cost_ = edit(QStringLiteral("product-cost"), body, true);
    col->addWidget(cost_);
    costHint_ = grey(
        QStringLiteral("product-cost-hint"),
        norix::tr(QStringLiteral("What you pay for one. Leave empty if you do not know.")), body);
    // Caps the hint at two lines of text plus 4 pixels: with a line spacing of 18 that is 40.
    costHint_->setMaximumHeight(costHint_->fontMetrics().lineSpacing() * 2 + 4);
    col->addWidget(costHint_);
    connect(cost_, &QLineEdit::textEdited, this, [this] {
        touched_.cost = true;
        // The cost typed here feeds the cost per base unit handed to the editor. With a single
        // unit the editor is hidden, so there is nothing to work out again.
        if (units_.several) refresh();
    });

    costUnitLabel_ = plain(QStringLiteral("product-cost-unit-label"),
                           norix::tr(QStringLiteral("That price is for one")), body);
    col->addWidget(costUnitLabel_);
    costUnit_ = new QComboBox(body);
    costUnit_->setObjectName(QStringLiteral("product-cost-unit"));
    col->addWidget(costUnit_);
    connect(costUnit_, &QComboBox::activated, this, [this](int i) {
        touched_.costUnit = true;
        // A unit picked by hand settles which unit the price is for, so the lost mark and the held
        // cost are cleared before refresh() asks for the unit in force.
        units_.costUnit = costUnit_->itemText(i);
        units_.costUnitLost = false;
        units_.costHeldWhileUnnamed.reset();
        refresh();
    });

    saleUnitLabel_ = plain(QStringLiteral("product-sale-unit-label"),
                           norix::tr(QStringLiteral("Normally sold in")), body);
    col->addWidget(saleUnitLabel_);
    saleUnit_ = new QComboBox(body);
    saleUnit_->setObjectName(QStringLiteral("product-sale-unit"));
    col->addWidget(saleUnit_);
    connect(saleUnit_, &QComboBox::activated, this, [this](int i) {
        touched_.sale = true;
        units_.saleUnit = saleUnit_->itemText(i);
        refresh();
    });

    stockLabel_ = plain(QStringLiteral("product-stock-label"),
                        norix::tr(QStringLiteral("How many are in the shop now?")), body);
    col->addWidget(stockLabel_);
    stock_ = edit(QStringLiteral("product-stock"), body, true);
    col->addWidget(stock_);
    stockLine_ = grey(QStringLiteral("product-stock-line"), {}, body);
    col->addWidget(stockLine_);

    col->addWidget(plain(QStringLiteral("product-barcode-label"),
                         norix::tr(QStringLiteral("Barcode (optional)")), body));
    barcode_ = edit(QStringLiteral("product-barcode"), body);
    col->addWidget(barcode_);
    connect(barcode_, &QLineEdit::textEdited, this, [this] { touched_.barcode = true; });

    categoryLabel_ = plain(QStringLiteral("product-category-label"),
                           norix::tr(QStringLiteral("Category (optional)")), body);
    col->addWidget(categoryLabel_);
    categoryBox_ = new QComboBox(body);
    categoryBox_->setObjectName(QStringLiteral("product-category"));
    col->addWidget(categoryBox_);
    connect(categoryBox_, &QComboBox::activated, this, [this](int i) {
        touched_.category = true;
        const QVariant chosen = categoryBox_->itemData(i);
        // The "None" entry carries no data, so its QVariant is invalid and the category becomes a
        // null Json. So does data that cannot be parsed.
        category_ = chosen.isValid() ? parseJson(chosen.toString()).value_or(Json()) : Json();
    });

    errorLabel_ = plain(QStringLiteral("product-error"), {}, body);
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #C62828;"));
    col->addWidget(errorLabel_);
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(norix::tr(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("product-cancel"));
    // Buttons in a QDialog are auto-default unless told otherwise. With this off for both, Enter
    // in a field does not press Cancel or Save.
    cancel_->setAutoDefault(false);
    cancel_->setProperty("variant", QStringLiteral("text"));
    save_ = new QPushButton(norix::tr(QStringLiteral("Save")), this);
    save_->setObjectName(QStringLiteral("product-save"));
    save_->setAutoDefault(false);
    save_->setMinimumWidth(96);
    // The busy indicator sits inside the button. refresh() blanks the caption while it shows, and
    // the minimum width keeps the button from shrinking then.
    auto* inSave = new QHBoxLayout(save_);
    inSave->setContentsMargins(0, 2, 0, 2);
    saving_ = new BusyIndicator(save_);
    saving_->setObjectName(QStringLiteral("product-saving"));
    saving_->setFixedSize(20, 20);
    saving_->setColor(AppTheme::primary());
    inSave->addWidget(saving_, 0, Qt::AlignCenter);
    connect(cancel_, &QPushButton::clicked, this, &ProductDialog::reject);
    connect(save_, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("product save")); });
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    outer->addLayout(buttons);
}

// Rebuilds the category list and selects the entry matching category_. If none matches, the box
// shows "None" but category_ keeps its value, and body() still sends it until the user picks
// something.
void ProductDialog::fillCombos() {
    const QSignalBlocker block(categoryBox_);
    categoryBox_->clear();
    categoryBox_->addItem(norix::tr(QStringLiteral("None")));
    int chosen = 0;
    for (const Json& c : listOf(categories_)) {
        if (!c.is_object() || !isPresent(c, "id")) continue;
        // The id is stored as JSON text so that it comes back with its type: the number 7 and the
        // string "7" stay different values.
        categoryBox_->addItem(toText(c, "name"), toJsonString(field(c, "id")));
        // The position comes from the box and not from the loop, as "None" takes index 0 and
        // records without an id are skipped. If the first record is skipped, the second becomes
        // entry 1.
        if (sameCategory(field(c, "id"), category_)) chosen = categoryBox_->count() - 1;
    }
    categoryBox_->setCurrentIndex(chosen);
}

// Sets the state-dependent widgets from the members and can be called repeatedly. It needs the
// widgets of buildForm(), so it must not run before that.
void ProductDialog::refresh() {
    // The units of an existing product may be changed only after its full record was read; until
    // then the controls show units that applyFullRecord() is going to replace.
    const bool unitsOpen = isNew() || full_ == FullRecord::Read;
    const bool several = units_.several;
    const bool costs = canSeeCost();

    several_->setChecked(several);
    several_->setEnabled(!busy_ && !units_.fixed && unitsOpen);

    QStringList bases = known_;
    // A base unit missing from the known names is put in front, as setItems() would otherwise find
    // no match and leave the box empty.
    if (!bases.contains(units_.baseName)) bases.prepend(units_.baseName);
    setItems(base_, bases, units_.baseName);
    // The base unit can be chosen only for a new product with several units. An existing product
    // shows its base only in the price label.
    baseLabel_->setVisible(isNew() && several);
    base_->setVisible(isNew() && several);
    base_->setEnabled(!busy_);

    priceLabel_->setText(
        several ? trf(QStringLiteral("Selling price of one :v1 (TSh)"), {units_.baseName})
                : norix::tr(QStringLiteral("Selling price (TSh)")));
    editor_->setVisible(several);
    editor_->setEnabled(!busy_ && unitsOpen);
    // The names and the cost per base unit are handed over first, so that sync() works with the
    // current values.
    editor_->setKnownNames(known_);
    editor_->setCostPerBase(units_.costPerBase(cost_->text(), costs));
    editor_->sync();

    costLabel_->setVisible(costs);
    cost_->setVisible(costs);
    costHint_->setVisible(costs);
    const QStringList names = units_.unitNames();
    costUnitLabel_->setVisible(costs && several);
    costUnit_->setVisible(costs && several);
    costUnit_->setEnabled(!busy_ && unitsOpen);
    setItems(costUnit_, names, units_.costUnitInForce());
    saleUnitLabel_->setVisible(several);
    saleUnit_->setVisible(several);
    saleUnit_->setEnabled(!busy_ && unitsOpen);
    setItems(saleUnit_, names, units_.saleUnitInForce());

    stockLabel_->setVisible(isNew());
    stock_->setVisible(isNew());
    stockLine_->setVisible(!isNew());
    stockLine_->setText(
        trf(QStringLiteral("Stock: :v1"), {stockLevel_}) + QStringLiteral("  ·  ") +
        norix::tr(QStringLiteral("Change stock with Bulk Edit Stock or Record Purchase.")));
    // Categories without an id cannot be chosen, so a list holding only such records hides the
    // field just like an empty one.
    bool anyCategory = false;
    for (const Json& c : listOf(categories_))
        if (c.is_object() && isPresent(c, "id")) anyCategory = true;
    categoryLabel_->setVisible(anyCategory);
    categoryBox_->setVisible(anyCategory);

    for (QWidget* w :
         std::initializer_list<QWidget*>{name_, price_, cost_, stock_, barcode_, categoryBox_})
        w->setEnabled(!busy_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    cancel_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
    save_->setText(busy_ ? QString() : norix::tr(QStringLiteral("Save")));
    saving_->setVisible(busy_);
}

void ProductDialog::unitsChanged() {
    refresh();
}

// Leaves what the user typed alone. Equal text is skipped too, because setText() moves the cursor
// to the end and clears the undo history.
void ProductDialog::fill(QLineEdit* e, bool touched, const QString& text) {
    if (!touched && e->text() != text) e->setText(text);
}

void ProductDialog::applyFullRecord(const Json& record) {
    // The units are replaced as a whole, without a touched_ check. No edit is lost by that, since
    // the unit controls are disabled until full_ is Read.
    units_ = readUnits(record);
    if (isPresent(record, "stock_level")) stockLevel_ = shownStock(record);
    fill(name_, touched_.name, toText(record, "name"));
    const auto price = basePriceValue(record);
    fill(price_, touched_.price, price ? plainText(*price) : QString());
    fill(cost_, touched_.cost,
         units_.recordCost ? *units_.recordCost : toText(record, "purchase_price"));
    fill(barcode_, touched_.barcode, toText(record, "barcode"));
    if (!touched_.category) {
        category_ = field(record, "category_id");
        fillCombos();
    }
}

// Returns true when there is nothing to read or the reading worked, and false when it failed or
// the dialog has gone. A caller must therefore test its own alive before acting on false. The
// failure itself is kept as FullRecord::Failed, which makes save() read again.
QCoro::Task<bool> ProductDialog::loadUnits() {
    if (!product_) co_return true;
    full_ = FullRecord::Reading;
    auto alive = stillShown(this);
    std::optional<Json> record;
    try {
        record = co_await ProductsApi::fullProduct(field(*product_, "id"));
    } catch (const std::exception&) {
        record.reset();
    }
    if (!alive) co_return false;
    if (record) {
        applyFullRecord(*record);
        full_ = FullRecord::Read;
    } else {
        full_ = FullRecord::Failed;
    }
    settleFullRecord();
    co_return record.has_value();
}

// Resumes a save that was pressed during the reading. save() had set busy_ and saveWaiting_ and
// returned; both are cleared here first, because save() returns at once while busy_ is set. If the
// reading failed, the resumed save() tries it once more before it shows an error. Without a
// waiting save this only refreshes.
void ProductDialog::settleFullRecord() {
    refresh();
    if (!saveWaiting_) return;
    saveWaiting_ = false;
    busy_ = false;
    startDetached(save(), QStringLiteral("product save"));
}

// Replaces the built-in unit names with those of the back end. A failed call or an empty answer
// leaves the built-in ones in place, and no error is shown, as the form works with them.
QCoro::Task<> ProductDialog::loadNames() {
    auto alive = stillShown(this);
    Json answer;
    try {
        answer = co_await ProductsApi::unitNames();
    } catch (const std::exception&) {
        co_return;
    }
    if (!alive) co_return;
    const UnitNames found = collectUnitNames(answer);
    if (found.names.isEmpty()) co_return;
    QStringList sorted = found.names;
    std::sort(sorted.begin(), sorted.end());
    known_ = sorted;
    // Moves a new product to a base unit that the back end lists, provided no unit was added and
    // no base was picked. If the base is "pc" and the answer has the names "Carton" and "Kilo"
    // with "Kilo" as a base name, the base becomes "Kilo". The sale and cost units follow, unless
    // the user picked one that differs from the old base.
    if (isNew() && !known_.contains(units_.baseName) && units_.units.empty() && !touched_.base) {
        const QString base = found.baseNames.isEmpty() ? known_.first() : found.baseNames.first();
        const QString old = units_.baseName;
        units_.baseName = base;
        if (!touched_.sale || units_.saleUnit == old) units_.saleUnit = base;
        if (!touched_.costUnit || units_.costUnit == old) units_.costUnit = base;
    }
    refresh();
}

// Hands the field texts over as typed, for productPayload() to turn into values. clientRef_ is
// made once per dialog, so pressing Save again after a failure sends the same "client_ref" and not
// a new one.
Json ProductDialog::body() const {
    ProductForm form;
    form.isNew = isNew();
    form.canSeeCost = canSeeCost();
    form.name = name_->text();
    form.price = price_->text();
    form.cost = cost_->text();
    form.stock = stock_->text();
    form.barcode = barcode_->text();
    form.category = category_;
    form.units = units_;
    Json out = productPayload(form);
    if (isNew()) out["client_ref"] = jsonText(clientRef_);
    return out;
}

void ProductDialog::showError(std::optional<QString> text) {
    error_ = std::move(text);
    refresh();
}

QCoro::Task<> ProductDialog::save() {
    if (busy_) co_return;
    auto alive = stillShown(this);
    if (!isNew() && full_ == FullRecord::Reading) {
        // Save goes on once the full record has been read.
        busy_ = true;
        saveWaiting_ = true;
        error_.reset();
        refresh();
        co_return;
    }
    // After a failed reading, Save first reads the record again. body() includes units_, and going
    // on without the full record would send the units of the record passed to the constructor.
    if (!isNew() && full_ == FullRecord::Failed) {
        busy_ = true;
        error_.reset();
        refresh();
        const bool read = co_await loadUnits();
        if (!alive) co_return;
        busy_ = false;
        if (!read) {
            showError(FailureFallback::couldNotLoad());
            co_return;
        }
    }

    const auto price = num(price_->text());
    // This check must come first, because *price is used below. A name of spaces only counts as
    // empty.
    if (name_->text().trimmed().isEmpty() || !price) {
        showError(norix::tr(QString::fromLatin1(kNeedNameAndPrice)));
        co_return;
    }
    const bool costs = canSeeCost();
    // A price of 0 passes and -1 does not. The cost is checked only for a user who can see it; a
    // cost that num() cannot read counts as 0 here and is passed on as text to unitsProblem().
    if (*price < 0 || (costs && num(cost_->text()).value_or(0) < 0)) {
        showError(norix::tr(QString::fromLatin1(kPriceBelowZero)));
        co_return;
    }
    if (const auto problem = unitsProblem(units_, costs, cost_->text())) {
        showError(norix::tr(*problem));
        co_return;
    }

    busy_ = true;
    error_.reset();
    refresh();
    // Built before the wait, so what is sent is the input that was just checked.
    const Json sent = body();
    // An edit goes to its own record even when the record's id is missing:
    // the back-end refuses that rather than taking it for a new product.
    std::optional<Json> id;
    if (product_) id = field(*product_, "id");
    std::optional<QString> failure;
    Json reply;
    try {
        reply = co_await ProductsApi::save(id, sent);
    } catch (const ApiException& e) {
        // A 403 is shown as a matter of the user's role. Other answers from the back end appear in
        // its own words, and a failure of another kind gets the general text.
        failure = e.status() == 403 ? norix::tr(QString::fromLatin1(kRoleRefused)) : e.message();
    } catch (const std::exception&) {
        failure = FailureFallback::couldNotSave();
    }
    if (!alive) co_return;
    // Cleared before showError(), whose refresh() then turns the fields and buttons back on for
    // another try.
    busy_ = false;
    if (failure) {
        showError(failure);
        co_return;
    }
    // Set before accept(), which ends the dialog and lets the opener go on to read the result.
    outcome_ = Json{{"success", true}, {"product", field(reply, "product")}};
    accept();
}

void ProductDialog::reject() {
    // A save under way is never abandoned from here: a product it makes is
    // always reported and listed.
    if (busy_) return;
    QDialog::reject();
}

// Covers the window's own close button; ignoring the event leaves the dialog open. busy_ is also
// set while a save waits for the full record, so the dialog stays open then as well.
void ProductDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ProductDialog::keyPressEvent(QKeyEvent* event) {
    if (busy_ && event->key() == Qt::Key_Escape) {
        // QDialog would turn Escape into reject(). Accepting the event ends it here, so it does
        // not travel on to a parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace norix

/*
 * Takes one typed code at a time, looks for its product and shows it on a card that can hand it
 * back to the screen below. onTypedCode locks the field and starts lookupProduct, which ends
 * either in the card or in showNotFound; resumeScanning unlocks the field for the next code.
 * scanning_, lastCode_ and product_ hold the whole state, and showState must run after each change
 * to them to bring the widgets in line.
 */
#include "app/screens/selling/barcode_scanner_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/code_lookup.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/typed_code_input.h"

namespace norix {

BarcodeScannerScreen::BarcodeScannerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BarcodeScannerScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void BarcodeScannerScreen::buildView() {
    // deleteLater removes the old body only when control is back in the event loop, so it is
    // hidden at once to keep it from showing beside the new one. layout() below is the one set in
    // the constructor.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);

    column->addWidget(new PageBar(content_, QStringLiteral("scanner"),
                                  norix::tr(QStringLiteral("Barcode Scanner"))));

    // The upper two thirds: the code field, dimmed while a code is handled.
    auto* upper = new QWidget(content_);
    auto* upperColumn = new QVBoxLayout(upper);
    // The callback is held by the input, so it checks that the screen still exists before calling
    // into it.
    QPointer<BarcodeScannerScreen> self(this);
    input_ = new TypedCodeInput(
        [self](const QString& code) {
            if (self) self->onTypedCode(code);
        },
        upper);
    upperColumn->addStretch(1);
    upperColumn->addWidget(input_);
    busy_ = new BusyIndicator(upper);
    busy_->setObjectName(QStringLiteral("scanner-busy"));
    upperColumn->addWidget(busy_, 0, Qt::AlignHCenter);
    upperColumn->addStretch(1);
    column->addWidget(upper, 2);

    // The lower third: the hint or the product found.
    auto* lower = new QWidget(content_);
    auto* lowerColumn = new QVBoxLayout(lower);
    hint_ = new QLabel(lower);
    hint_->setObjectName(QStringLiteral("scanner-hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setTextFormat(Qt::PlainText);
    lowerColumn->addWidget(hint_);
    card_ = new QFrame(lower);
    card_->setObjectName(QStringLiteral("scanner-product"));
    lowerColumn->addWidget(card_);
    column->addWidget(lower, 1);
    // Applies the present state to the new widgets, so a rebuild while a product is shown brings
    // its card back. All four member widgets must be set by now.
    showState();
}

void BarcodeScannerScreen::showState() {
    input_->setEnabled(scanning_);
    busy_->setVisible(!scanning_);
    hint_->setVisible(!product_);
    // While a lookup runs the hint shows the code being looked for; the waiting text returns when
    // lastCode_ is reset.
    hint_->setText(lastCode_ ? *lastCode_ : norix::tr(QStringLiteral("Waiting for a barcode")));
    // The card is made again for each product.
    if (QLayout* old = card_->layout()) {
        // A widget takes no second layout while it has one, so the old one must go before the new
        // card is laid out. Deleting a layout leaves its widgets alive, hence the walk through the
        // items, with one inner level for the button row. Widgets go by deleteLater because a
        // click on "Scan Again" leads here while that button is still sending its signal.
        while (QLayoutItem* item = old->takeAt(0)) {
            if (QLayout* inner = item->layout()) {
                while (QLayoutItem* child = inner->takeAt(0)) {
                    if (child->widget()) child->widget()->deleteLater();
                    delete child;
                }
            }
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        delete old;
    }
    card_->setVisible(product_.has_value());
    if (!product_) return;
    const Json& p = *product_;
    auto* column = new QVBoxLayout(card_);
    auto label = [this, column](const QString& key, const QString& text) {
        auto* l = new QLabel(text, card_);
        l->setObjectName(key);
        l->setTextFormat(Qt::PlainText);
        column->addWidget(l);
        return l;
    };
    QLabel* name = label(QStringLiteral("scanner-name"), toText(p, "name"));
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name->setFont(big);
    // Text that does not read as a number is shown as written, never as 0.
    const auto number = [](const Json& v) {
        bool ok = v.is_number();
        if (v.is_string()) toText(v).toDouble(&ok);
        return ok;
    };
    QString price;
    // The product's own price comes first, then the base price worked out from its uom_prices, and
    // "N/A" only when it has neither.
    if (isPresent(p, "price"))
        price = number(field(p, "price")) ? tsh(field(p, "price"))
                                          : QStringLiteral("TSh ") + toText(p, "price");
    else if (field(p, "uom_prices").is_array())
        price = tsh(Json(OfflineDatabase::basePrice(p)));
    else
        price = QStringLiteral("TSh N/A");
    label(QStringLiteral("scanner-price"), trf(QStringLiteral("Price: :v1"), QStringList{price}));
    QString stock = QStringLiteral("0");
    if (isPresent(p, "stock_level"))
        stock = number(field(p, "stock_level")) ? qty(field(p, "stock_level"))
                                                : toText(p, "stock_level");
    label(QStringLiteral("scanner-stock"), trf(QStringLiteral("Stock: :v1"), QStringList{stock}));
    // A product without a barcode of its own shows the code that was typed to find it.
    const QString barcode =
        isPresent(p, "barcode") ? toText(p, "barcode") : lastCode_.value_or(QString());
    label(QStringLiteral("scanner-barcode"),
          trf(QStringLiteral("Barcode: :v1"), QStringList{barcode}));
    auto* buttons = new QHBoxLayout;
    auto* again = new QPushButton(norix::tr(QStringLiteral("Scan Again")), card_);
    again->setObjectName(QStringLiteral("scanner-again"));
    auto* add = new QPushButton(norix::tr(QStringLiteral("Add to Cart")), card_);
    add->setObjectName(QStringLiteral("scanner-add"));
    buttons->addWidget(again);
    buttons->addWidget(add);
    column->addLayout(buttons);
    connect(again, &QPushButton::clicked, this, [this] { resumeScanning(); });
    connect(add, &QPushButton::clicked, this, [this] {
        if (!product_) return;
        // The product travels as Json inside the QVariant, so whoever awaits the result must take
        // it out as that type.
        const Json found = *product_;
        if (Navigator* nav = Navigator::of(this)) nav->pop(QVariant::fromValue(found));
    });
}

void BarcodeScannerScreen::onTypedCode(const QString& code) {
    // Drops a code that arrives during a lookup or while a product is shown, so two lookups cannot
    // run together. A code of spaces alone is ignored too.
    if (!scanning_ || code.trimmed().isEmpty()) return;
    lastCode_ = code.trimmed();
    // Must be false before showState, which disables the field by it. It stays false after a
    // product is found, until "Scan Again".
    scanning_ = false;
    showState();
    startDetached(lookupProduct(*lastCode_), QStringLiteral("scanner lookup"));
}

// Takes the code by value because the coroutine outlasts the call, and lastCode_ can be reset
// while it waits.
QCoro::Task<> BarcodeScannerScreen::lookupProduct(QString code) {
    auto alive = stillShown(this);
    bool online = false;
    try {
        online = co_await OfflineDatabase::isOnline();
    } catch (const std::exception&) {
        // A failed check counts as offline, so the search goes straight to the device.
        online = false;
    }
    if (!alive) co_return;
    std::optional<Json> found;
    if (online) {
        found = co_await CodeLookup::fromBackend(code);
        // The screen may have closed during the wait; without this check the lines below would
        // write to members that no longer exist.
        if (!alive) co_return;
    }
    // The back-end gave nothing (or failed): the local catalogue.
    if (!found) {
        found = co_await CodeLookup::fromDevice(code);
        if (!alive) co_return;
    }
    if (!found) {
        co_await showNotFound();
        co_return;
    }
    product_ = found;
    showState();
}

// lastCode_ still holds the code here, since the locked field lets no other one in before
// resumeScanning.
QCoro::Task<> BarcodeScannerScreen::showNotFound() {
    auto alive = stillShown(this);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("scanner-not-found"));
    dialog->setWindowTitle(norix::tr(QStringLiteral("Product Not Found")));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(norix::tr(QStringLiteral("Product Not Found")), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* text = new QLabel(
        trf(QStringLiteral("Barcode: :v1"), QStringList{lastCode_.value_or(QString())}), dialog);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    auto* again = new QPushButton(norix::tr(QStringLiteral("Scan Again")), dialog);
    again->setObjectName(QStringLiteral("scanner-not-found-again"));
    column->addWidget(again);
    connect(again, &QPushButton::clicked, dialog, &QDialog::accept);
    co_await awaitDialog(dialog);
    // However the dialog was closed, scanning goes on.
    if (alive) resumeScanning();
}

// Clears the state before showState reads it. The focus comes last because a disabled field does
// not take it, and showState is what enables the field.
void BarcodeScannerScreen::resumeScanning() {
    scanning_ = true;
    lastCode_.reset();
    product_.reset();
    showState();
    if (input_ && input_->field()) input_->field()->setFocus();
}

}  // namespace norix

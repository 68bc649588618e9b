/*
 * Builds the form for returning goods from one line of an invoice and sends the request. The
 * handlers write the user's choices into state_, and showState carries them to the labels and
 * enabled flags, so the refund follows the typing. send checks the quantity, posts the request,
 * and then either closes the dialog as accepted or shows the failure. While it waits, busy
 * disables the quantity, the reason and the buttons and keeps the dialog open.
 */
#include "app/screens/records/new_return_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/records/record_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/records/returns_api.h"
#include "app/services/records/sales_records.h"
#include "app/services/selling/packs.h"
#include "app/services/tasks.h"
#include "app/widgets/shown_name.h"

namespace norix {

// Each pair is a key that goes into the request and an English label that is translated only when
// the box is filled. Changing a key changes what is sent.
const std::vector<std::pair<QString, QString>>& NewReturnDialog::reasons() {
    static const std::vector<std::pair<QString, QString>> list = {
        {QStringLiteral("customer_request"), QStringLiteral("Customer changed their mind")},
        {QStringLiteral("wrong_item"), QStringLiteral("Wrong item")},
        {QStringLiteral("damaged"), QStringLiteral("Damaged")},
        {QStringLiteral("expired"), QStringLiteral("Expired")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return list;
}

NewReturnDialog::NewReturnDialog(Json invoice, QWidget* parent)
    : QDialog(parent), invoice_(std::move(invoice)), clientRef_(OfflineSales::newRef()) {
    setObjectName(QStringLiteral("new-return-dialog"));
    setWindowTitle(norix::tr(QStringLiteral("Return goods")));
    setMinimumWidth(420);
    state_.lines = invoiceLines(invoice_);

    auto* col = new QVBoxLayout(this);
    auto* title = records::plainLabel(this, QStringLiteral("return-title"), windowTitle());
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    col->addWidget(title);

    auto* group = new QButtonGroup(this);
    // Each button's id is its index in state_.lines, which chooseLine relies on. Checking the
    // first button here does not call chooseLine, so state_.line has to start at 0 to agree with
    // it.
    for (std::size_t i = 0; i < state_.lines.size(); ++i) {
        const Json& line = state_.lines[i];
        auto* radio = new QRadioButton(this);
        showName(radio, toText(line, "name"));
        radio->setObjectName(QStringLiteral("return-line-") + QString::number(i));
        radio->setChecked(i == 0);
        group->addButton(radio, static_cast<int>(i));
        col->addWidget(radio);
        auto* detail = records::plainLabel(
            this, QStringLiteral("return-line-detail-") + QString::number(i),
            plainQty(toNum(line, "qty")) + QLatin1Char(' ') + toText(line, "unit") +
                QStringLiteral(" × ") + tsh(field(line, "unit_price")));
        detail->setContentsMargins(24, 0, 0, 4);
        detail->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        col->addWidget(detail);
    }
    connect(group, &QButtonGroup::idClicked, this, &NewReturnDialog::chooseLine);

    col->addWidget(records::plainLabel(this, QStringLiteral("return-quantity-label"),
                                       norix::tr(QStringLiteral("How many came back?"))));
    auto* qtyRow = new QHBoxLayout;
    quantity_ = new QLineEdit(state_.quantityText, this);
    quantity_->setObjectName(QStringLiteral("return-quantity"));
    quantity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    unit_ = records::plainLabel(this, QStringLiteral("return-unit"), {});
    qtyRow->addWidget(quantity_, 1);
    qtyRow->addWidget(unit_);
    col->addLayout(qtyRow);
    connect(quantity_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.quantityText = text;
        showState();
    });

    reason_ = new QComboBox(this);
    reason_->setObjectName(QStringLiteral("return-reason"));
    for (const auto& [key, label] : reasons()) reason_->addItem(norix::tr(label), key);
    // Connected after the items are added, so the automatic selection of the first one is not
    // reported; state_.reason keeps its starting value until the user picks another reason.
    connect(reason_, &QComboBox::currentIndexChanged, this,
            [this](int i) { state_.reason = reason_->itemData(i).toString(); });
    col->addWidget(reason_);

    refund_ = records::plainLabel(this, QStringLiteral("return-refund"), {});
    QFont bf = refund_->font();
    bf.setBold(true);
    refund_->setFont(bf);
    col->addWidget(refund_);
    error_ = records::plainLabel(this, QStringLiteral("return-error"), {});
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(records::toneColour(Tone::Red).name()));
    col->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(norix::tr(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("return-cancel"));
    send_ = new QPushButton(norix::tr(QStringLiteral("Send for approval")), this);
    send_->setObjectName(QStringLiteral("return-send"));
    send_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &NewReturnDialog::reject);
    connect(send_, &QPushButton::clicked, this,
            [this] { startDetached(send(), QStringLiteral("return send")); });
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    col->addLayout(buttons);
    // Has to come last, because showState touches widgets made throughout the constructor.
    showState();
}

// Refund per unit times the typed quantity: 1500 per unit and 2 typed gives 3000. The quantity is
// not compared with the quantity sold here; send makes that check.
double NewReturnDialog::refund() const {
    if (state_.lines.empty()) return 0;
    return lineUnitRefund(state_.lines[static_cast<std::size_t>(state_.line)]) *
           typedReturnQuantity(state_.quantityText);
}

// The range check keeps state_.line a valid index, which refund, showState and send use after
// testing only for an empty list. The typed quantity is kept when the line changes.
void NewReturnDialog::chooseLine(int index) {
    if (index < 0 || index >= static_cast<int>(state_.lines.size())) return;
    state_.line = index;
    showState();
}

// Does not write to the quantity field, so calling it from that field's textChanged cannot loop.
// An invoice without lines leaves the quantity and the send button disabled.
void NewReturnDialog::showState() {
    const bool hasLine = !state_.lines.empty();
    unit_->setText(hasLine ? toText(state_.lines[static_cast<std::size_t>(state_.line)], "unit")
                           : QString());
    refund_->setText(norix::tr(QStringLiteral("Refund")) + QStringLiteral(": ") +
                     tsh(Json(refund())));
    error_->setText(state_.error.value_or(QString()));
    error_->setVisible(state_.error.has_value());
    quantity_->setEnabled(!state_.busy && hasLine);
    reason_->setEnabled(!state_.busy);
    cancel_->setEnabled(!state_.busy);
    send_->setEnabled(!state_.busy && hasLine);
}

QCoro::Task<> NewReturnDialog::send() {
    if (state_.busy || state_.lines.empty()) co_return;
    const Json line = state_.lines[static_cast<std::size_t>(state_.line)];
    const double quantity = typedReturnQuantity(state_.quantityText);
    // On a line with a quantity of 5, a typed quantity that does not fit gives an error asking for
    // up to 5, and nothing is sent.
    if (!returnQuantityFits(line, quantity)) {
        state_.error =
            trf(QStringLiteral("Enter a quantity up to :v1."), {plainQty(toNum(line, "qty"))});
        showState();
        co_return;
    }
    state_.busy = true;
    state_.error.reset();
    showState();
    // The client reference was drawn when the dialog was made, so a second try after a failure
    // carries the same one.
    const Json body = returnRequest(invoice_, line, quantity, state_.reason, clientRef_);
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await ReturnsApi::create(body);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Members may be touched after the wait only if the dialog is still there.
    if (!alive) co_return;
    state_.busy = false;
    if (!failure) {
        accept();
        co_return;
    }
    state_.error = failure;
    showState();
}

// The Cancel button and QDialog's own handling of Escape both end up here, so the one check covers
// them.
void NewReturnDialog::reject() {
    // A return being sent is never abandoned from here.
    if (state_.busy) return;
    QDialog::reject();
}

// Ignoring the event keeps the window open when its close button is used during a send.
void NewReturnDialog::closeEvent(QCloseEvent* event) {
    if (state_.busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape is swallowed while a return is being sent; other keys are handled as usual.
void NewReturnDialog::keyPressEvent(QKeyEvent* event) {
    if (state_.busy && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace norix

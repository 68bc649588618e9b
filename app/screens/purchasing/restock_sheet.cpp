/*
 * Runs a small form for buying more of one product: it loads the purchase terms and a purchase
 * line, takes a quantity and a cost, and posts the purchase. RestockSheetState holds the data and
 * talks to the back-end, while RestockSheet shows it. A change in the state emits changed, and the
 * sheet then builds its content again; typing a quantity or cost only updates the state and the
 * save button. An accepted save closes the sheet with the Saved outcome and the reply.
 */
#include "app/screens/purchasing/restock_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/purchasing/purchase_result.h"
#include "app/screens/purchasing/purchasing_views.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/json.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/purchasing/purchase_api.h"
#include "app/services/readable_colours.h"
#include "app/services/selling/packs.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/outcome_report.h"

namespace norix {

namespace {

const QColor kOrange = QColor(0xEF, 0x6C, 0x00);
const QColor kRed = QColor(0xD3, 0x2F, 0x2F);

void paint(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QString plainOrEmpty(const Json& v) {
    return v.is_number() ? plainQty(v.get<double>()) : QString();
}

}  // namespace

// The token is drawn once per state, so a save tried again after a failure goes out with the same
// token as the first try.
RestockSheetState::RestockSheetState(Json p, QObject* parent)
    : QObject(parent), product(std::move(p)), token(OfflineSales::newRef()) {}

std::optional<double> RestockSheetState::number(const QString& text) {
    return purchaseNumber(text);
}

// A text that cannot be read counts as 0, so a half-filled form totals 0. Texts that read as 3 and
// 1500 give 4500.
double RestockSheetState::total() const {
    return number(qtyField).value_or(0) * number(costField).value_or(0);
}

// Fetches the terms first, because the request for the line takes the shop from them. Results stay
// in locals until all checks have passed, so a failed first load leaves terms and line unset and
// the sheet offers another try. On success everything is set before changed is emitted, and the
// form is built from a complete set.
QCoro::Task<> RestockSheetState::load() {
    QPointer<RestockSheetState> self(this);
    error.reset();
    emit changed();
    std::optional<QString> failure;
    std::optional<PurchaseTerms> made;
    std::optional<Json> reply;
    try {
        const Json options = co_await PurchaseApi::options();
        // The sheet may have been destroyed during the wait, and this state with it; product is
        // read below, so the check has to come first.
        if (!self) co_return;
        made.emplace(options);
        QueryValues query;
        query.insert(QStringLiteral("product_id"), toText(product, "id"));
        if (made->shopId)
            query.insert(QStringLiteral("warehouse_id"), QString::number(*made->shopId));
        reply = co_await PurchaseApi::start(std::move(query));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = FailureFallback::couldNotLoad();
    }
    if (!self) co_return;
    // The sheet works on one line: a reply without one is a failed load, and
    // "Try again" stays offered.
    const Json* first = nullptr;
    // A missing, empty or oddly shaped list of items becomes a load failure. first points into
    // reply, so reply has to stay untouched until the line is copied.
    if (!failure && reply) {
        const Json& items = field(*reply, "items");
        if (items.is_array() && !items.empty() && items.front().is_object()) first = &items.front();
        if (!first) failure = FailureFallback::couldNotLoad();
    }
    if (failure) {
        error = failure;
        emit changed();
        co_return;
    }
    made->pickSupplier(wholeId(field(*reply, "supplier_id")));
    terms = std::move(made);
    line = *first;
    units = Json::array();
    for (const Json& u : listOf(*line, "units"))
        if (u.is_object()) units.push_back(u);
    unitId = wholeId(field(*line, "uom_id"));
    const Json& pack = field(*line, "pack_size");
    packSize = pack.is_number() ? std::optional<double>(pack.get<double>()) : std::nullopt;
    costField = plainOrEmpty(field(*line, "cost"));
    emit changed();
}

// Switches the unit together with its pack size and cost, replacing any typed cost, since that
// belonged to the former unit. A unit with no numeric cost blanks the field. An id that is not in
// units changes nothing, and a running save blocks the switch.
void RestockSheetState::chooseUnit(qint64 id) {
    if (busy) return;
    for (const Json& u : units) {
        if (wholeId(field(u, "id")) != id) continue;
        unitId = id;
        const Json& factor = field(u, "factor");
        packSize = factor.is_number() ? std::optional<double>(factor.get<double>()) : std::nullopt;
        costField = plainOrEmpty(field(u, "cost"));
        emit changed();
        return;
    }
}

// Quantity and cost are per chosen unit: 2 of unit 7 with factor 12 at 6000 gives uom_id 7,
// pack_size 12, qty 2 and unit_cost 6000. Without a unit, uom_id and pack_size are both left out.
// save refuses unreadable numbers before it calls this, so the fallback to 0 is not what gets
// posted.
Json RestockSheetState::purchaseLine() const {
    Json out = Json::object();
    out["product_id"] = field(product, "id");
    if (unitId) {
        out["uom_id"] = *unitId;
        if (packSize) out["pack_size"] = *packSize;
    }
    out["qty"] = number(qtyField).value_or(0);
    out["unit_cost"] = number(costField).value_or(0);
    return out;
}

// The checks run in order and only the first problem is shown. On success busy stays true, so the
// form remains disabled until the sheet closes; a failure clears it and keeps the typed texts for
// another try.
QCoro::Task<std::optional<Json>> RestockSheetState::save() {
    if (busy || !terms) co_return std::nullopt;
    const std::optional<double> q = number(qtyField);
    const std::optional<double> c = number(costField);
    std::optional<QString> problem;
    // The quantity has to be above zero, while a cost of exactly 0 passes, so goods received for
    // free can be recorded.
    if (!q || !(*q > 0))
        problem = norix::tr(QStringLiteral("Enter how many you bought."));
    else if (!c || *c < 0)
        problem = norix::tr(QStringLiteral("Enter what each one cost you."));
    else if (terms->needsPayRef() && terms->payRefField.trimmed().isEmpty())
        problem = norix::tr(QStringLiteral("Enter the transaction or slip number."));
    else if (terms->amountPaidUnreadable())
        problem = PurchaseTerms::amountMessage();
    if (problem) {
        error = problem;
        emit changed();
        co_return std::nullopt;
    }
    QPointer<RestockSheetState> self(this);
    // Set before the first wait, so a second call made while the request runs returns at once at
    // the top.
    busy = true;
    error.reset();
    emit changed();
    Json items = Json::array();
    items.push_back(purchaseLine());
    Json body = terms->body(token, std::move(items));
    // Should the sheet go with its window meanwhile, the outcome still shows.
    QPointer<QWidget> home = OutcomeReport(nullptr).mainWindow();
    std::optional<QString> failure;
    std::optional<Json> reply;
    try {
        reply = co_await PurchaseApi::quick(std::move(body));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = FailureFallback::couldNotSave();
    }
    // The state is gone, so only locals may be used from here. An accepted purchase is still
    // shown, over the main window found before the wait.
    if (!self) {
        if (reply)
            startDetached(showPurchaseResult(home, *reply), QStringLiteral("restock result"));
        co_return std::nullopt;
    }
    if (!reply) {
        busy = false;
        error = failure;
        emit changed();
    }
    co_return reply;
}

// The state is a child of the sheet and is destroyed with it. The body layout has to exist before
// rebuild adds to it, and changed is connected before load starts, because load emits it before
// its first wait.
RestockSheet::RestockSheet(QWidget* context, Json product)
    : BottomSheet(context), state_(new RestockSheetState(std::move(product), this)) {
    setObjectName(QStringLiteral("restock-sheet"));
    setWindowTitle(norix::tr(QStringLiteral("Restock")));
    auto* col = new QVBoxLayout(body());
    col->setContentsMargins(0, 0, 0, 0);
    connect(state_, &RestockSheetState::changed, this, &RestockSheet::rebuild);
    rebuild();
    startDetached(state_->load(), QStringLiteral("restock load"));
}

RestockSheet::~RestockSheet() {
    if (state_->terms) state_->terms->dispose();
    state_->qtyField.clear();
    state_->costField.clear();
}

// Builds all the content anew from the state instead of patching widgets. The loading indicator
// stands for neither data nor error, and the form appears once both terms and line are there. The
// cursor is carried over by object name, so the names of the fields must stay the same between
// builds.
void RestockSheet::rebuild() {
    QString focusKey;
    int cursor = -1;
    // Read before the old content is hidden, since hiding a widget takes its focus away.
    if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        focused && isAncestorOf(focused)) {
        focusKey = focused->objectName();
        cursor = focused->cursorPosition();
    }
    // Deletion is deferred because rebuild can run inside a signal of a widget in the old content,
    // such as a click on the retry button.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    save_ = nullptr;
    setLocked(state_->busy);
    RestockSheetState& s = *state_;

    content_ = new QWidget(body());
    body()->layout()->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(20, 0, 20, 16);
    col->setSpacing(10);

    QLabel* title = purchasing::label(content_, QStringLiteral("restock-title"),
                                      norix::tr(QStringLiteral("Restock")), false);
    title->setProperty("role", QStringLiteral("muted"));
    col->addWidget(title);
    QLabel* name = purchasing::label(content_, QStringLiteral("restock-name"),
                                     toText(s.product, "name"), false);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    col->addWidget(name);
    if (s.line) {
        const QString stock =
            trf(QStringLiteral("Stock: :v1"), {plainQty(toNum(*s.line, "on_hand"))}) +
            QLatin1Char(' ') + toText(*s.line, "unit");
        QLabel* stockLine =
            purchasing::label(content_, QStringLiteral("restock-stock"), stock, false);
        stockLine->setProperty("role", QStringLiteral("muted"));
        col->addWidget(stockLine);
    }

    const bool loaded = s.terms && s.line;
    if (!loaded && !s.error) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("restock-loading"));
        col->addWidget(busy, 0, Qt::AlignHCenter);
    }
    QLineEdit* firstField = nullptr;
    if (loaded) {
        auto* form = new QWidget(content_);
        auto* fcol = new QVBoxLayout(form);
        fcol->setContentsMargins(0, 0, 0, 0);
        fcol->setSpacing(10);
        form->setEnabled(!s.busy);
        if (!s.terms->willAddStock()) {
            QLabel* notice = purchasing::label(
                form, QStringLiteral("restock-approval-notice"),
                norix::tr(QStringLiteral("You can record this purchase, but it will wait for "
                                         "approval before the stock is added.")));
            paint(notice, readableTone(kOrange));
            fcol->addWidget(notice);
        }
        auto* fields = new QGridLayout();
        fields->setHorizontalSpacing(10);
        fields->setVerticalSpacing(2);
        const auto caption = [form](const QString& text) {
            auto* c = purchasing::label(form, QString(), text, false);
            c->setProperty("role", QStringLiteral("muted"));
            return c;
        };
        fields->addWidget(caption(norix::tr(QStringLiteral("How many did you buy?"))), 0, 0);
        fields->addWidget(caption(norix::tr(QStringLiteral("Cost each"))), 0, 1);
        auto* qty = new QLineEdit(form);
        qty->setObjectName(QStringLiteral("restock-qty"));
        qty->setPlaceholderText(norix::tr(QStringLiteral("How many did you buy?")));
        qty->setToolTip(qty->placeholderText());
        qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        qty->setText(s.qtyField);
        QFont large = qty->font();
        large.setBold(true);
        large.setPointSizeF(large.pointSizeF() * 1.3);
        qty->setFont(large);
        qty->setMinimumHeight(44);
        // textEdited fires for typing but not for setText. Only refresh runs here, as a rebuild on
        // each key would replace the field being typed in.
        connect(qty, &QLineEdit::textEdited, this, [this](const QString& t) {
            state_->qtyField = t;
            refresh();
        });
        fields->addWidget(qty, 1, 0);
        firstField = qty;
        auto* cost = new QLineEdit(form);
        cost->setObjectName(QStringLiteral("restock-cost"));
        cost->setPlaceholderText(norix::tr(QStringLiteral("Cost each")));
        cost->setToolTip(cost->placeholderText());
        cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        cost->setText(s.costField);
        cost->setMinimumHeight(44);
        connect(cost, &QLineEdit::textEdited, this, [this](const QString& t) {
            state_->costField = t;
            refresh();
        });
        fields->addWidget(cost, 1, 1);
        fcol->addLayout(fields);

        if (s.units.size() >= 2) {
            auto* unit = new QComboBox(form);
            unit->setObjectName(QStringLiteral("restock-unit"));
            unit->setToolTip(norix::tr(QStringLiteral("Unit")));
            for (const Json& u : s.units) {
                QString label = toText(u, "name");
                const double factor = toNum(u, "factor");
                // A unit named Box with factor 12 reads "Box (12)", while a factor of 1 or a
                // missing one shows the name alone.
                if (field(u, "factor").is_number() && factor != 1)
                    label += QStringLiteral(" (") + plainQty(factor) + QLatin1Char(')');
                const std::optional<qint64> id = wholeId(field(u, "id"));
                unit->addItem(label, id ? QVariant(*id) : QVariant());
            }
            unit->setCurrentIndex(s.unitId ? unit->findData(QVariant(*s.unitId)) : -1);
            connect(unit, &QComboBox::activated, this, [this, unit](int at) {
                const QVariant chosenId = unit->itemData(at);
                if (!chosenId.isValid()) return;
                const qint64 id = chosenId.toLongLong();
                // Queued because chooseUnit leads to a rebuild that discards this box, which is
                // still in the middle of its own signal.
                QMetaObject::invokeMethod(
                    this, [this, id] { state_->chooseUnit(id); }, Qt::QueuedConnection);
            });
            fcol->addWidget(unit);
        }
        // The card is made anew on each rebuild, so its unfolded state is kept in a member of the
        // sheet. The rebuild it asks for is queued, to run after its own handler has returned.
        PurchaseTermsCard card(
            *s.terms,
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
            },
            &termsUnfolded_, s.busy, this);
        fcol->addWidget(card.build(form));
        col->addWidget(form);
    }

    if (s.error) {
        QLabel* error = purchasing::label(content_, QStringLiteral("restock-error"), *s.error);
        paint(error, readableTone(kRed));
        col->addWidget(error);
    }
    // The terms decide between the two buttons: a failed save still has them and keeps the save
    // button, while a failed first load has none and gets the retry button.
    if (s.terms) {
        save_ = new QPushButton(content_);
        save_->setObjectName(QStringLiteral("restock-save"));
        save_->setProperty("role", QStringLiteral("primary"));
        save_->setMinimumHeight(44);
        save_->setEnabled(!s.busy);
        connect(save_, &QPushButton::clicked, this,
                [this] { startDetached(save(), QStringLiteral("restock save")); });
        col->addWidget(save_);
    } else if (s.error) {
        auto* retry = new QPushButton(norix::tr(QStringLiteral("Try again")), content_);
        retry->setObjectName(QStringLiteral("restock-retry"));
        connect(retry, &QPushButton::clicked, this,
                [this] { startDetached(state_->load(), QStringLiteral("restock load")); });
        col->addWidget(retry);
    }
    auto* more = new QPushButton(norix::tr(QStringLiteral("Buying more products?")), content_);
    more->setObjectName(QStringLiteral("restock-more"));
    more->setFlat(true);
    more->setEnabled(!s.busy);
    connect(more, &QPushButton::clicked, this, [this] {
        if (state_->busy) return;
        outcome_ = Outcome::More;
        accept();
    });
    col->addWidget(more, 0, Qt::AlignHCenter);
    refresh();
    content_->show();

    if (!focusKey.isEmpty()) {
        // Searches the new content only, because the old one may still exist with the same object
        // names. A field disabled during a save gets no focus.
        if (auto* again = content_->findChild<QLineEdit*>(focusKey); again && again->isEnabled()) {
            again->setFocus();
            again->setCursorPosition(cursor);
        }
    } else if (firstField && firstField->isEnabled()) {
        firstField->setFocus();
    }
}

// Changes only the button text, so it is cheap enough to run on each key. The amount is added when
// it is above zero: 2 at 500 adds a total of 1000.
void RestockSheet::refresh() {
    if (!save_ || !state_->terms) return;
    QString label = state_->terms->willAddStock()
                        ? norix::tr(QStringLiteral("Save and add to stock"))
                        : norix::tr(QStringLiteral("Save purchase"));
    const double total = state_->total();
    if (total > 0) label += QStringLiteral(" · ") + tsh(Json(total));
    save_->setText(label);
}

// Closes the sheet only for an accepted purchase; otherwise the state has already put its error on
// the form, which stays open.
QCoro::Task<> RestockSheet::save() {
    QPointer<RestockSheet> alive(this);
    QCoro::Task<std::optional<Json>> saving = state_->save();
    const std::optional<Json> reply = co_await std::move(saving);
    if (!alive || !reply) co_return;
    outcome_ = Outcome::Saved;
    reply_ = *reply;
    accept();
}

}  // namespace norix

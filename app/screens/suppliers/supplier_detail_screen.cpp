/*
 * Shows one supplier from state_, as an error text, a busy sign or the record with its linked
 * products, and changes those links. The constructor draws the busy view and starts load(), which
 * stores the answer and rebuilds the page. Adding and editing a link meet in editItem(); its
 * result and a deletion then run through guard(), which sends one change and reloads while
 * changing_ keeps the cards disabled. The coroutines that go on using the screen after a wait
 * first check that it is still shown.
 */
#include "app/screens/suppliers/supplier_detail_screen.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/supplier_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/toast.h"

namespace norix {

using suppliers::plainLabel;

namespace {

// Translates at the moment of the call, so text held in a static table has to pass through here
// when it is used, not when the table is set up.
QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// Asked again on every build, so the edit action, the card handlers and the floating button follow
// the rights held when the page was last drawn.
bool canManage() {
    return Session::can(QStringLiteral("suppliers.manage"));
}

// The record purchase screen, started with the lines of this supplier's last
// order.
QWidget* repeatPurchaseScreen(qint64 supplierId) {
    QuickPurchaseArgs args;
    args.repeat = QStringLiteral("last");
    args.supplierId = supplierId;
    return new QuickPurchaseScreen(std::move(args));
}

// Carries the dialog's values back to editItem(). It is shared between the Save handler and the
// waiting coroutine, so the values do not depend on the dialog's widgets still existing. Prices
// stay as typed text; nothing here parses them.
struct LinkAnswer {
    QString purchase;
    QString selling;
    bool preferred = false;
};

// Builds the dialog without showing it; the caller waits on it. Only Save writes to answer, so
// after a cancel it still holds empty prices and no mark, and the caller must look at the dialog's
// result before using it.
QDialog* linkDialog(QWidget* parent, const Json& link, std::shared_ptr<LinkAnswer> answer) {
    auto* d = new QDialog(parent);
    d->setObjectName(QStringLiteral("link-dialog"));
    d->setWindowTitle(toText(link, "name"));
    d->setMinimumWidth(420);
    auto* col = new QVBoxLayout(d);
    col->addWidget(plainLabel(d, QStringLiteral("link-title"), toText(link, "name"),
                              AppTheme::kBodyPoints * 1.3, true));
    auto addField = [d, col](const QString& label, const QString& key, const QString& text) {
        col->addWidget(plainLabel(d, {}, label));
        auto* edit = new QLineEdit(d);
        edit->setObjectName(key);
        // This only advises on-screen keyboards. It does not limit what can be typed, and the text
        // is handed on as it stands.
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setText(text);
        col->addWidget(edit);
        return edit;
    };
    QLineEdit* buy = addField(T("Purchase price"), QStringLiteral("buy-price"),
                              priceText(field(link, "purchase_price")));
    QLineEdit* sell = addField(T("Selling price"), QStringLiteral("sell-price"),
                               priceText(field(link, "selling_price")));
    auto* preferred = new QCheckBox(T("Preferred"), d);
    preferred->setObjectName(QStringLiteral("preferred"));
    preferred->setChecked(isTrue(link, "is_preferred"));
    col->addWidget(preferred);
    col->addWidget(plainLabel(
        d, {}, T("The selling price here is only a note. It never changes the price at the till."),
        AppTheme::kBodyPoints * 0.9, false, AppTheme::muted()));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(T("Cancel"), d);
    cancel->setObjectName(QStringLiteral("cancel-item"));
    auto* save = new QPushButton(T("Save"), d);
    save->setObjectName(QStringLiteral("save-item"));
    // As the default button of a dialog, Save is also pressed by Enter in a price field.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    // The fields are copied before accept() ends the dialog, so the answer is complete when the
    // waiting coroutine goes on.
    QObject::connect(save, &QPushButton::clicked, d, [d, buy, sell, preferred, answer] {
        answer->purchase = buy->text();
        answer->selling = sell->text();
        answer->preferred = preferred->isChecked();
        d->accept();
    });
    return d;
}

}  // namespace

// The order matters: buildView() puts the page into column_, so the layout must exist first, and
// with state_ still empty that first build shows the busy sign until load() answers.
SupplierDetailScreen::SupplierDetailScreen(qint64 supplierId, QWidget* parent)
    : QWidget(parent), id_(supplierId) {
    setObjectName(QStringLiteral("SupplierDetailScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    startDetached(load(), QStringLiteral("supplier load"));
}

// Gives only lines with something to show. Contact name and phone share one line, which appears
// when either holds more than blanks. A further field needs its key present and a value that is
// not blank: an address of two spaces adds no line.
QList<std::pair<QString, QString>> SupplierDetailScreen::detailLines(const Json& record) {
    QList<std::pair<QString, QString>> lines;
    const QString person = toText(record, "contact_person");
    const QString phone = toText(record, "contact_phone");
    if (!person.trimmed().isEmpty() || !phone.trimmed().isEmpty())
        lines.append({T("Contact person"), person + QLatin1Char(' ') + phone});
    // The order here is the order on the card. Labels stay untranslated because the table is set
    // up only once; the loop translates them on each call.
    static const std::pair<const char*, const char*> kLines[] = {
        {"Phone", "phone"},
        {"WhatsApp", "whatsapp"},
        {"Email", "email"},
        {"Location / address", "address"},
        {"TIN", "tin"},
        {"Bank", "bank_name"},
        {"Account name", "bank_account_name"},
        {"Account number", "bank_account_number"},
        {"Notes", "notes"},
    };
    for (const auto& [label, key] : kLines) {
        const QString value = toText(record, key);
        if (isPresent(record, key) && !value.trimmed().isEmpty()) lines.append({T(label), value});
    }
    return lines;
}

// Draws the whole page anew from state_, so a change of state shows only after a call to this. It
// changes nothing in state_, which lets the code below hold references into the record.
void SupplierDetailScreen::buildView() {
    // The old page goes out of sight at once but is deleted later, because a rebuild can start
    // while a signal from one of its widgets is still being handled. Clearing the names keeps a
    // lookup by element key from finding the old widgets in the meantime.
    if (page_) {
        page_->hide();
        page_->setObjectName(QString());
        for (QWidget* w : page_->findChildren<QWidget*>()) w->setObjectName(QString());
        page_->deleteLater();
    }
    // The old button dies with the old page, and the new page may have none. Left set, the pointer
    // would be followed by the next resize or by showChanging().
    addButton_ = nullptr;
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("supplier-detail"));
    column_->addWidget(page_);
    auto* col = new QVBoxLayout(page_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    const QString name = state_.record ? toText(*state_.record, "name") : QString();
    auto* bar = new suppliers::PageBar(page_, name.isEmpty() ? T("Supplier") : name,
                                       QStringLiteral("supplier-detail-title"));
    if (state_.record && Session::can(QStringLiteral("purchase.create"))) {
        QToolButton* repeat = bar->addAction(QStringLiteral("replay"), T("Repeat last order"),
                                             QStringLiteral("supplier-repeat"));
        connect(repeat, &QToolButton::clicked, this, [this] { repeatLastOrder(); });
    }
    if (state_.record && canManage()) {
        QToolButton* edit =
            bar->addAction(QStringLiteral("edit"), QString(), QStringLiteral("supplier-edit"));
        connect(edit, &QToolButton::clicked, this,
                [this] { startDetached(editSupplier(), QStringLiteral("supplier edit")); });
    }
    col->addWidget(bar);

    // The action belongs to the page, so each rebuild replaces it together with the page. F5 works
    // wherever the focus is in the window, but does nothing during a link change, because guard()
    // reloads by itself.
    auto* refresh = new QAction(page_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        if (!changing_) startDetached(load(), QStringLiteral("supplier load"));
    });
    page_->addAction(refresh);

    // An error goes before a record: when a reload fails, the cards give way to the text although
    // the earlier record is still held. The next load that succeeds clears the error and brings
    // them back.
    if (state_.error) {
        auto* l = plainLabel(page_, QStringLiteral("supplier-detail-error"), *state_.error);
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l, 1);
    } else if (!state_.record) {
        auto* busy = new BusyIndicator(page_);
        busy->setObjectName(QStringLiteral("supplier-detail-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else {
        const Json& record = *state_.record;
        auto* scroll = new QScrollArea(page_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Created without a parent; scroll takes ownership in setWidget() below.
        auto* inner = new QWidget();
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(16, 8, 16, 16);
        list->setSpacing(8);

        auto* details = new QFrame(inner);
        details->setObjectName(QStringLiteral("supplier-details"));
        // The selector names the frame, so the border does not spread to the labels inside it.
        // HexArgb keeps the border colour's transparency, which a plain name() would drop.
        details->setStyleSheet(
            QStringLiteral("#supplier-details { background: %1; border: 1px solid %2; "
                           "border-radius: 10px; }")
                .arg(AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
        auto* dcol = new QVBoxLayout(details);
        dcol->setContentsMargins(16, 12, 16, 12);
        // Code "S12" with category "Drinks" reads "S12 · Drinks"; without a category the code
        // stands alone.
        QString first = toText(record, "code");
        if (isPresent(record, "category"))
            first += QStringLiteral(" · ") + toText(record, "category");
        dcol->addWidget(plainLabel(details, QStringLiteral("supplier-code-line"), first, 0, true));
        for (const auto& [label, value] : detailLines(record))
            dcol->addWidget(plainLabel(details, {}, label + QStringLiteral(": ") + value));
        list->addWidget(details);

        const Json& catalogue = listOf(record, "catalogue");
        list->addSpacing(8);
        list->addWidget(plainLabel(inner, QStringLiteral("supplier-products-heading"),
                                   T("Products this supplier supplies") + QStringLiteral(" (") +
                                       QString::number(catalogue.size()) + QLatin1Char(')'),
                                   0, true));
        if (catalogue.empty()) {
            auto* none = plainLabel(inner, QStringLiteral("supplier-no-products"),
                                    T("No products yet."), 0, false, AppTheme::muted());
            none->setAlignment(Qt::AlignCenter);
            list->addWidget(none);
        }
        const bool manage = canManage();
        for (const Json& link : catalogue) {
            const QString pid = toText(link, "product_id");
            auto* card = new QPushButton(inner);
            card->setObjectName(QStringLiteral("item-") + pid);
            // Marks the cards for showChanging(), which goes through all push buttons of the page
            // and must switch only these.
            card->setProperty("linkCard", true);
            card->setFlat(true);
            // A push button works out its size from its own text and icon, not from a layout
            // placed inside it, so the room for the two lines is set by hand.
            card->setMinimumHeight(68);
            card->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; border: 1px solid %2; "
                               "border-radius: 10px; text-align: left; min-height: 60px; "
                               "padding: 0px; }")
                    .arg(AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(16, 10, 10, 10);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto* title =
                plainLabel(card, {},
                           (isTrue(link, "is_preferred") ? QStringLiteral("★ ") : QString()) +
                               toText(link, "name"),
                           0, true);
            auto* subtitle =
                plainLabel(card, {},
                           T("Purchase price") + QStringLiteral(": ") +
                               priceDisplay(field(link, "purchase_price")) + QStringLiteral("   ") +
                               T("Selling price") + QStringLiteral(": ") +
                               priceDisplay(field(link, "selling_price")),
                           0, false, AppTheme::muted());
            // Presses on the texts go through to the card, so its whole face acts as one button.
            for (QLabel* l : {title, subtitle}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(title);
            texts->addWidget(subtitle);
            row->addLayout(texts, 1);
            // Without the right to manage, a card gets no handler and no delete icon and only
            // shows the link.
            if (manage) {
                // The link is captured as a copy, because load() replaces the record that the
                // loop's reference points into.
                connect(card, &QPushButton::clicked, this, [this, link] {
                    if (!changing_) startDetached(editItem(link), QStringLiteral("link edit"));
                });
                // As a child of the card, the icon takes its own presses, so deleting does not
                // also open the dialog, and it is disabled whenever the card is.
                auto* del = new QToolButton(card);
                del->setObjectName(QStringLiteral("delete-item-") + pid);
                del->setAutoRaise(true);
                del->setIcon(norix::icon(QStringLiteral("delete"), 22, AppTheme::muted()));
                del->setIconSize(QSize(22, 22));
                connect(del, &QToolButton::clicked, this, [this, link] {
                    if (!changing_) startDetached(removeItem(link), QStringLiteral("link delete"));
                });
                row->addWidget(del);
            }
            list->addWidget(card);
        }
        // Room at the end, so the floating button covers no card.
        list->addSpacing(80);
        list->addStretch(1);
        scroll->setWidget(inner);
        col->addWidget(scroll, 1);
    }

    // The button floats over the scroll area instead of sitting in the layout, so placeAddButton()
    // has to position it. Its least height of 48 and the radius of 24, half of that, give fully
    // round ends.
    if (state_.record && canManage()) {
        addButton_ = new QToolButton(page_);
        addButton_->setObjectName(QStringLiteral("add-item"));
        addButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        addButton_->setIcon(norix::icon(QStringLiteral("add"), 22, AppTheme::onPrimary()));
        addButton_->setText(T("Add a product"));
        addButton_->setMinimumHeight(48);
        addButton_->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 24px; "
                           "border: none; padding: 0 18px; font-weight: bold; }"
                           "QToolButton:disabled { background: %3; }")
                .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                     AppTheme::muted().name()));
        addButton_->adjustSize();
        connect(addButton_, &QToolButton::clicked, this, [this] {
            if (!changing_) startDetached(addProduct(), QStringLiteral("link add"));
        });
        placeAddButton();
    }
    // New widgets start out enabled, and the reload inside guard() rebuilds the page while
    // changing_ is still set, so the disabled look has to be applied again.
    showChanging();
}

// Brings the widgets in line with changing_; call it after each change of the flag. Delete icons
// need no step of their own, since Qt disables children along with their card.
void SupplierDetailScreen::showChanging() {
    if (!page_) return;
    for (QPushButton* card : page_->findChildren<QPushButton*>())
        if (card->property("linkCard").toBool()) card->setEnabled(!changing_);
    if (addButton_) addButton_->setEnabled(!changing_);
}

// No layout moves the floating button, so it is placed again on every resize.
void SupplierDetailScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Keeps the button 24 pixels from the right and bottom edges. On a screen of 800 by 600, a button
// of 180 by 48 goes to x = 800 - 180 - 24 = 596 and y = 600 - 48 - 24 = 528.
void SupplierDetailScreen::placeAddButton() {
    if (!addButton_ || !page_) return;
    addButton_->adjustSize();
    // The page fills the screen; its own size is not laid out yet while it
    // is being built.
    addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
    // Lifts it above the scroll area, which fills the same space.
    addButton_->raise();
    addButton_->show();
}

// Loads can overlap, for instance when F5 is pressed twice. Each takes a number at the start, and
// only the newest may touch the state: if the second answers first, the first answer is dropped
// when it arrives. A failed load sets the error and leaves the record alone.
QCoro::Task<> SupplierDetailScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::detail(id_);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    // The order counts: loads_ is a member, so it may be read only once the screen is known to be
    // there.
    if (!alive || !loads_.isLatest(generation)) co_return;
    if (failure) {
        state_.error = failure;
    } else {
        state_.record = answer;
        state_.error.reset();
    }
    buildView();
}

// A call made while another change runs returns without running its own. The flag is set before
// the first wait, so nothing can slip in between. It is released right after a failure, but after
// a success only when the reload is done, so no card can be used with prices from before the
// change.
QCoro::Task<> SupplierDetailScreen::guard(std::function<QCoro::Task<>()> change) {
    if (changing_) co_return;
    changing_ = true;
    showChanging();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await change();
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    // With the screen gone there is no flag to reset and nowhere to show the message.
    if (!alive) co_return;
    if (failure) {
        changing_ = false;
        showChanging();
        toast(this, *failure, true);
        co_return;
    }
    // load() keeps its own failures in state_.error instead of throwing them, so the flag is
    // released below even when the reload fails.
    co_await load();
    if (!alive) co_return;
    changing_ = false;
    showChanging();
}

// Takes the link by value, because the coroutine is still using it long after the caller's copy or
// the record may have gone. changing_ is not yet set while the dialog is open; guard() checks it
// again after Save.
QCoro::Task<> SupplierDetailScreen::editItem(Json link) {
    if (changing_) co_return;
    auto alive = stillShown(this);
    auto answer = std::make_shared<LinkAnswer>();
    QDialog* dialog = linkDialog(this, link, answer);
    const int result = co_await awaitDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    const qint64 id = id_;
    const QString pid = toText(link, "product_id");
    // Captures the ids and the answer instead of the screen, so sending the change needs no
    // member.
    std::function<QCoro::Task<>()> change = [id, pid, answer]() {
        return SuppliersApi::saveLink(id, pid, answer->purchase, answer->selling,
                                      answer->preferred);
    };
    co_await guard(std::move(change));
}

// Runs as soon as the icon is pressed, with no question first. Supplier id and product id together
// name the link, so its prices are not needed.
QCoro::Task<> SupplierDetailScreen::removeItem(Json link) {
    const qint64 id = id_;
    const QString pid = toText(link, "product_id");
    std::function<QCoro::Task<>()> change = [id, pid]() {
        return SuppliersApi::deleteLink(id, pid);
    };
    co_await guard(std::move(change));
}

// Picks a product, then hands over to editItem(), so nothing is stored until Save is pressed in
// the dialog. Closing the picker without a choice ends it here.
QCoro::Task<> SupplierDetailScreen::addProduct() {
    if (changing_) co_return;
    auto alive = stillShown(this);
    const std::optional<Json> product = co_await pickProduct(this);
    if (!alive || !product) co_return;
    const QString pid = toText(*product, "id");
    // A product already linked opens with that link's prices and mark, so
    // Save does not wipe them.
    if (state_.record) {
        for (const Json& link : listOf(*state_.record, "catalogue"))
            if (toText(link, "product_id") == pid) {
                co_await editItem(link);
                // Returning at once matters: the reload after a save replaces the record, and with
                // it the list this loop is walking through.
                co_return;
            }
    }
    // Has the keys linkDialog() and editItem() read from a catalogue entry, so a new link takes
    // the same path as an existing one. The product's "id" becomes "product_id" here.
    Json fresh = Json::object();
    fresh["product_id"] = field(*product, "id");
    fresh["name"] = field(*product, "name");
    fresh["purchase_price"] = nullptr;
    fresh["selling_price"] = nullptr;
    fresh["is_preferred"] = false;
    co_await editItem(std::move(fresh));
}

// The form works on its own copy of the record. Leaving it without saving gives a result that is
// not true, so the page reloads only after an accepted save.
QCoro::Task<> SupplierDetailScreen::editSupplier() {
    if (!state_.record) co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new SupplierFormScreen(*state_.record));
    const QVariant saved = co_await route.result();
    if (alive && saved.toBool()) co_await load();
}

// Does not wait for the purchase screen, as nothing on this page depends on its outcome. Without a
// navigator the press does nothing.
void SupplierDetailScreen::repeatLastOrder() {
    if (Navigator* nav = Navigator::of(this)) nav->push(repeatPurchaseScreen(id_));
}

}  // namespace norix

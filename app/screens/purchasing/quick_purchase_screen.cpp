/*
 * Shows the purchase form and turns user actions into calls on a state object, whose signals then
 * redraw it. A changed signal replaces the whole view, hitsChanged refills the search hits, and
 * addingChanged updates totals, error line and save button in place. Typed text goes to lookup(),
 * Enter to submit() and a scanned product to addScanned(). Saving runs in a fixed order: check,
 * question, post, result, then the route is popped with true. save() and scan() wait in between,
 * so they look at a QPointer to the screen before using it again.
 */
#include "app/screens/purchasing/quick_purchase_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/purchasing/purchase_result.h"
#include "app/screens/purchasing/purchasing_views.h"
#include "app/screens/purchasing/quick_purchase_parts.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/shown_name.h"

namespace norix {

namespace {

// Pushes the scanner page and waits for its route to complete. The result is the product picked
// there, or nothing when there is no navigator or the page closed without one.
QCoro::Task<std::optional<Json>> runScanner(QWidget* from) {
    Navigator* nav = Navigator::of(from);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return std::nullopt;
    const Route route = nav->push(new BarcodeScannerScreen());
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    // The type is compared before value<Json>() is called, because that call gives a default-made
    // Json for a QVariant of another type, which would hide the mismatch.
    if (!result.isValid() || result.metaType() != QMetaType::fromType<Json>())
        co_return std::nullopt;
    Json product = result.value<Json>();
    if (!product.is_object()) co_return std::nullopt;
    co_return product;
}

}  // namespace

using namespace quickpurchase;

QuickPurchaseScreen::QuickPurchaseScreen(QWidget* parent)
    : QuickPurchaseScreen(QuickPurchaseArgs{}, parent) {}

// The state is a QObject child of the screen, so it lives exactly as long as the screen does. The
// signals are connected before load() starts because load() emits changed before its first wait.
// Until the terms arrive, the view built here is the loading page.
QuickPurchaseScreen::QuickPurchaseScreen(QuickPurchaseArgs args, QWidget* parent)
    : QWidget(parent), state_(new QuickPurchaseScreenState(std::move(args), this)) {
    setObjectName(QStringLiteral("QuickPurchaseScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(state_, &QuickPurchaseScreenState::changed, this, &QuickPurchaseScreen::buildView);
    // Hits and pending lookups get their own signals so that a reply arriving while the user types
    // doesn't rebuild the search field under the cursor.
    connect(state_, &QuickPurchaseScreenState::hitsChanged, this,
            &QuickPurchaseScreen::rebuildHits);
    connect(state_, &QuickPurchaseScreenState::addingChanged, this, &QuickPurchaseScreen::refresh);
    buildView();
    startDetached(state_->load(), QStringLiteral("record purchase load"));
}

// The state is still alive here: child objects are deleted later, in the base class destructor.
QuickPurchaseScreen::~QuickPurchaseScreen() {
    if (state_->terms) state_->terms->dispose();
    state_->search.clear();
}

// Replaces the whole content from the state, so it may be called at any time and after any change.
// What lives only in widgets, namely the focused field, its cursor and the scroll position, is
// read first and put back at the end. Text typed into a field survives only if it has been written
// to the state.
void QuickPurchaseScreen::buildView() {
    // A rebuild keeps the field being typed in focused, its cursor in place.
    QString focusKey;
    int cursor = -1;
    // This must come before the old content is hidden, since hiding a focused widget makes it lose
    // the focus. Fields outside this screen are left alone.
    if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        focused && isAncestorOf(focused)) {
        focusKey = focused->objectName();
        cursor = focused->cursorPosition();
    }
    int scrolled = 0;
    if (content_) {
        if (auto* s = content_->findChild<QScrollArea*>(QStringLiteral("purchase-scroll")))
            scrolled = s->verticalScrollBar() ? s->verticalScrollBar()->value() : 0;
        // A rebuild can run inside a click on a button of this very content: the repeat button
        // calls start(), which emits changed at once. Deleting the content here would destroy the
        // button while it is still sending its signal, so that waits for the event loop.
        content_->hide();
        content_->deleteLater();
    }
    // These point into the content just given up. They are cleared because the loading page
    // returns early without setting them, and refresh() checks them for null.
    hitsBox_ = nullptr;
    total_ = nullptr;
    error_ = nullptr;
    save_ = nullptr;
    lineTotals_.clear();

    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new PageBar(content_, QStringLiteral("purchase"),
                            norix::tr(QStringLiteral("Record Purchase")), {},
                            QStringLiteral("purchase-back"));
    // A purchase on its way keeps its page against a stray key.
    bar->setBusy([this] { return state_->saving; });
    col->addWidget(bar);

    QuickPurchaseScreenState& s = *state_;
    // Remembers which layout this build used, so resizeEvent() can tell when the width has crossed
    // the limit.
    wide_ = width() >= kWideWidth;
    // Without terms there is nothing to fill in: the page shows a busy sign, or the load error
    // with a retry. Later errors, once terms exist, go to the line above the save button instead.
    if (!s.terms) {
        auto* middle = new QWidget(content_);
        auto* mcol = new QVBoxLayout(middle);
        mcol->addStretch(1);
        if (!s.error) {
            auto* busy = new BusyIndicator(middle);
            busy->setObjectName(QStringLiteral("purchase-loading"));
            mcol->addWidget(busy, 0, Qt::AlignHCenter);
        } else {
            QLabel* message =
                purchasing::label(middle, QStringLiteral("purchase-load-error"), *s.error);
            message->setAlignment(Qt::AlignCenter);
            paint(message, readableTone(red()));
            mcol->addWidget(message);
            auto* retry = new QPushButton(norix::tr(QStringLiteral("Try again")), middle);
            retry->setObjectName(QStringLiteral("purchase-retry"));
            // load() clears the error and emits changed before it waits, so this page turns back
            // into the busy sign at once.
            connect(retry, &QPushButton::clicked, this, [this] {
                startDetached(state_->load(), QStringLiteral("record purchase load"));
            });
            mcol->addWidget(retry, 0, Qt::AlignHCenter);
        }
        mcol->addStretch(1);
        col->addWidget(middle, 1);
        content_->show();
        return;
    }

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("purchase-scroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(16, 12, 16, 16);
    list->setSpacing(10);
    // While a save is in flight nothing the save sent may change.
    page->setEnabled(!s.saving);

    if (!s.terms->willAddStock()) {
        QLabel* notice = purchasing::label(
            page, QStringLiteral("purchase-approval-notice"),
            norix::tr(QStringLiteral("You can record this purchase, but it will wait for approval "
                                     "before the stock is added.")));
        paint(notice, readableTone(orange()));
        list->addWidget(notice);
    }

    auto* searchRow = new QHBoxLayout();
    auto* lens = new QLabel(page);
    lens->setPixmap(iconPixmap(QStringLiteral("search"), 22, AppTheme::muted()));
    searchRow->addWidget(lens);
    auto* search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("purchase-search"));
    search->setPlaceholderText(norix::tr(QStringLiteral("Scan or type a barcode, SKU or name")));
    // setText() doesn't emit textEdited, so putting the text back in a rebuild starts no new
    // lookup.
    search->setText(s.search);
    search->setMinimumHeight(40);
    // The text is stored before the lookup starts, so a rebuild in the meantime shows what was
    // typed.
    connect(search, &QLineEdit::textEdited, this, [this](const QString& t) {
        state_->search = t;
        startDetached(state_->lookup(t), QStringLiteral("purchase lookup"));
    });
    // Enter adds a product when the reply is clear enough, whereas typing just lists the hits.
    connect(search, &QLineEdit::returnPressed, this, [this, search] {
        startDetached(state_->submit(search->text()), QStringLiteral("purchase submit"));
    });
    searchRow->addWidget(search, 1);
    QToolButton* scanButton =
        iconButton(QStringLiteral("purchase-scan"), QStringLiteral("qr_code_scanner"),
                   norix::tr(QStringLiteral("Scan")), page);
    connect(scanButton, &QToolButton::clicked, this,
            [this] { startDetached(scan(), QStringLiteral("purchase scan")); });
    searchRow->addWidget(scanButton);
    QToolButton* newButton = iconButton(QStringLiteral("purchase-new"), QStringLiteral("add_box"),
                                        norix::tr(QStringLiteral("New product")), page);
    connect(newButton, &QToolButton::clicked, this,
            [this] { startDetached(newProduct(), QStringLiteral("purchase new product")); });
    searchRow->addWidget(newButton);
    list->addLayout(searchRow);

    hitsBox_ = new QWidget(page);
    hitsBox_->setObjectName(QStringLiteral("purchase-hits"));
    auto* hitsCol = new QVBoxLayout(hitsBox_);
    hitsCol->setContentsMargins(0, 0, 0, 0);
    hitsCol->setSpacing(2);
    list->addWidget(hitsBox_);
    // The new box starts empty, so hits already in the state are drawn into it again.
    rebuildHits();

    if (s.rows.empty()) {
        QLabel* empty = purchasing::label(
            page, QStringLiteral("purchase-empty"),
            norix::tr(QStringLiteral("No products yet. Search above to add what you bought.")));
        empty->setProperty("role", QStringLiteral("muted"));
        list->addWidget(empty);
        QString label = norix::tr(QStringLiteral("Repeat last order"));
        if (s.terms->supplierId)
            label += QStringLiteral(": ") + buttonTextFor(s.terms->supplierName());
        auto* repeat = new QPushButton(label, page);
        repeat->setObjectName(QStringLiteral("purchase-repeat"));
        // Beside the search, not the page's main action.
        setButtonRole(repeat, ButtonRole::Other);
        repeat->setIcon(icon(QStringLiteral("replay"), 18, readablePrimary()));
        repeat->setEnabled(!s.busy);
        // The state is asked again at the click, not when the button was built. The supplier is
        // read here too, so the query carries the one picked at that moment, or none for the last
        // order from anyone.
        connect(repeat, &QPushButton::clicked, this, [this] {
            if (state_->busy || !state_->terms) return;
            QueryValues query;
            query.insert(QStringLiteral("repeat"), QStringLiteral("last"));
            if (state_->terms->supplierId)
                query.insert(QStringLiteral("supplier_id"),
                             QString::number(*state_->terms->supplierId));
            startDetached(state_->start(std::move(query)), QStringLiteral("purchase repeat"));
        });
        list->addWidget(repeat, 0, Qt::AlignLeft);
    }
    // Cards are made in row order because keys and line totals go by position: entry i of
    // lineTotals_ is written from row i.
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) list->addWidget(rowCard(i, page));

    // The card object is a local and is gone when this function returns. The flag it is given is
    // therefore a member of the screen, which outlasts both the card and the rebuild.
    PurchaseTermsCard card(
        *s.terms,
        [this] {
            // The rebuild is queued so that the card's own handler can return before its widgets
            // are replaced.
            QMetaObject::invokeMethod(
                this, [this] { buildView(); }, Qt::QueuedConnection);
        },
        &termsUnfolded_, s.saving, this);
    list->addStretch(1);
    scroll->setWidget(page);
    // A wide window keeps the terms beside the lines; a narrow one under them.
    if (wide_) {
        auto* columns = new QHBoxLayout();
        columns->setSpacing(0);
        columns->addWidget(scroll, 1);
        auto* side = new QScrollArea(content_);
        side->setObjectName(QStringLiteral("purchase-terms-scroll"));
        side->setFrameShape(QFrame::NoFrame);
        side->setWidgetResizable(true);
        side->setFixedWidth(420);
        // The card fits the column's width; it never scrolls sideways.
        side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* sidePage = new QWidget;
        auto* sideCol = new QVBoxLayout(sidePage);
        sideCol->setContentsMargins(0, 12, 16, 16);
        sideCol->addWidget(card.build(sidePage));
        sideCol->addStretch(1);
        // In the wide layout the terms sit outside the page disabled above, so this column has to
        // be locked separately during a save.
        sidePage->setEnabled(!s.saving);
        side->setWidget(sidePage);
        columns->addWidget(side);
        col->addLayout(columns, 1);
    } else {
        // The last item of the list is the stretch, and the card goes in front of it. With five
        // items the stretch is at index 4, so the card takes index 4 and the stretch moves to 5.
        list->insertWidget(list->count() - 1, card.build(page));
        col->addWidget(scroll, 1);
    }

    // The bar fixed at the bottom.
    auto* foot = new QFrame(content_);
    foot->setProperty("role", QStringLiteral("card"));
    auto* fcol = new QVBoxLayout(foot);
    fcol->setContentsMargins(16, 8, 16, 8);
    // Made empty here, like the total below: refresh() fills in both and hides this line when
    // there is no error.
    error_ = purchasing::label(foot, QStringLiteral("purchase-error"), QString());
    paint(error_, readableTone(red()));
    fcol->addWidget(error_);
    auto* footRow = new QHBoxLayout();
    auto* totals = new QVBoxLayout();
    totals->setSpacing(0);
    QLabel* totalTitle = purchasing::label(foot, QStringLiteral("purchase-total-title"),
                                           norix::tr(QStringLiteral("Total")), false);
    totalTitle->setProperty("role", QStringLiteral("muted"));
    totals->addWidget(totalTitle);
    total_ = purchasing::label(foot, QStringLiteral("purchase-total"), QString(), false);
    QFont big = total_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    total_->setFont(big);
    totals->addWidget(total_);
    footRow->addLayout(totals, 1);
    save_ =
        new QPushButton(s.terms->willAddStock() ? norix::tr(QStringLiteral("Save and add to stock"))
                                                : norix::tr(QStringLiteral("Save purchase")),
                        foot);
    save_->setObjectName(QStringLiteral("purchase-save"));
    save_->setProperty("role", QStringLiteral("primary"));
    save_->setMinimumHeight(44);
    // A first value only: refresh(), called further down, also keeps the button off while a
    // product is still being looked up.
    save_->setEnabled(!s.busy);
    connect(save_, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("purchase save")); });
    footRow->addWidget(save_);
    fcol->addLayout(footRow);
    col->addWidget(foot);
    refresh();
    // Shown now, not on the next turn of the event loop, so the old view is
    // never the one on screen and focus can go back to the field.
    content_->show();

    // The new scroll area has no range until its layout has run, and a value set now would be cut
    // to that range. The queued call comes after it, and is dropped if the scroll area is deleted
    // first.
    if (scrolled > 0)
        QMetaObject::invokeMethod(
            scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); },
            Qt::QueuedConnection);
    if (!focusKey.isEmpty()) {
        // The search is limited to the new content, since the old one is still a child of the
        // screen and holds a field of the same name. Row fields are matched by position, so
        // "purchase-row-1-qty" is whatever row is second now.
        if (auto* again = content_->findChild<QLineEdit*>(focusKey); again && again->isEnabled()) {
            again->setFocus();
            again->setCursorPosition(cursor);
        }
    }
}

// Rebuilds only when the width crosses the limit, as from 999 to 1000, not at each step of a drag.
// The call is queued so the view isn't replaced in the middle of a resize.
void QuickPurchaseScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if ((width() >= kWideWidth) != wide_)
        QMetaObject::invokeMethod(
            this, [this] { buildView(); }, Qt::QueuedConnection);
}

// Writes the figures into the existing labels. It stops at the shorter of the two lists, as rows
// can change before the labels are rebuilt, and skips labels the loading page doesn't have.
void QuickPurchaseScreen::refresh() {
    const QuickPurchaseScreenState& s = *state_;
    for (std::size_t i = 0; i < lineTotals_.size() && i < s.rows.size(); ++i)
        lineTotals_[i]->setText(norix::tr(QStringLiteral("Line total")) + QStringLiteral(": ") +
                                tsh(Json(s.rows[i].lineTotal())));
    if (total_) total_->setText(tsh(Json(s.total())));
    // A product scanned or submitted just now is still being looked up: saving
    // now would confirm the purchase without it and drop it unseen.
    if (save_) save_->setEnabled(!s.busy && s.adding == 0);
    if (error_) {
        error_->setText(s.error.value_or(QString()));
        error_->setVisible(s.error.has_value());
    }
}

// Pops the route only while this screen is the one on top. Otherwise pop() would close a page
// opened over it, or do so a second time after the screen has already left.
void QuickPurchaseScreen::close(bool saved) {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    const Route route = nav->routeOf(this);
    if (!route.isValid() || !(nav->currentRoute() == route)) return;
    if (saved)
        nav->pop(QVariant(true));
    else
        nav->pop();
}

// The whole save, from check to closing. It does nothing while a question is open, a request is
// running, a scanned product is being looked up or the terms are missing, because it can be called
// without going through the disabled button.
QCoro::Task<> QuickPurchaseScreen::save() {
    QuickPurchaseScreenState& s = *state_;
    if (asking_ || s.busy || s.adding > 0 || !s.terms) co_return;
    // The first problem goes to the error line through refresh() rather than a rebuild, so the
    // form stays as it is.
    if (const std::optional<QString> problem = s.check()) {
        s.error = problem;
        refresh();
        co_return;
    }
    // busy is set only when posting starts, so this flag is what stops a second question while the
    // first is open. It is taken back on both answers.
    asking_ = true;
    QPointer<QuickPurchaseScreen> alive(this);
    // A purchase that waits for approval adds nothing to stock yet: the
    // question must not promise it, and says what the banner says.
    const bool addsStock = s.terms->willAddStock();
    const QString title =
        addsStock ? norix::tr(QStringLiteral("Save this purchase and add the goods to stock?"))
                  : norix::tr(QStringLiteral("Save purchase"));
    QString message = norix::tr(QStringLiteral("Total")) + QStringLiteral(": ") +
                      tsh(Json(s.total())) + QLatin1Char('\n') + s.terms->summary();
    if (!addsStock)
        message += QStringLiteral("\n\n") +
                   norix::tr(QStringLiteral("You can record this purchase, but it will wait for "
                                            "approval before the stock is added."));
    const QString yes = addsStock ? norix::tr(QStringLiteral("Save and add to stock"))
                                  : norix::tr(QStringLiteral("Save purchase"));
    const QString no = norix::tr(QStringLiteral("Cancel"));
    QCoro::Task<bool> asked = confirmDialog(this, title, message, yes, no);
    const bool confirmed = co_await std::move(asked);
    // s refers to a child of this screen, so it is gone too if the screen closed during the
    // question. Nothing after this line may run before the check.
    if (!alive) co_return;
    asking_ = false;
    // A start() or another request may have begun while the question was open.
    if (!confirmed || s.busy) co_return;

    // The main window, where the outcome goes should this screen close meanwhile.
    QPointer<QWidget> home = OutcomeReport(this).mainWindow();
    // The state shows its own failure text and unlocks the form, so an empty reply needs nothing
    // more here.
    QCoro::Task<std::optional<Json>> posting = s.post();
    const std::optional<Json> reply = co_await std::move(posting);
    if (!reply) co_return;
    // The purchase has been recorded even if the screen was closed during the request, so its
    // outcome is still shown, on the main window.
    QPointer<QWidget> where = alive ? QPointer<QWidget>(this) : home;
    QCoro::Task<> shown = showPurchaseResult(where, *reply);
    co_await std::move(shown);
    // Checked once more, since the screen may also have gone while the result was on show.
    if (alive) close(true);
}

// Waits for the scanner page, then hands its product to the state, which looks it up and adds it.
// During a save it doesn't open at all, as the rows may not change then.
QCoro::Task<> QuickPurchaseScreen::scan() {
    if (state_->saving) co_return;
    QPointer<QuickPurchaseScreen> alive(this);
    QCoro::Task<std::optional<Json>> scanning = runScanner(this);
    const std::optional<Json> record = co_await std::move(scanning);
    if (!alive || !record) co_return;
    QCoro::Task<> adding = state_->addScanned(*record);
    co_await std::move(adding);
}

}  // namespace norix

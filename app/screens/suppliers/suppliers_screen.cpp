/*
 * Lists the suppliers with a search field and leads to the screens for adding, importing, viewing
 * and comparing them. buildView() makes the fixed parts, namely the bar, the search row and the
 * add button, and showContent() fills the area below from state_. load() fetches with the current
 * search text and calls only showContent(), so the search field is left alone when an answer
 * arrives. The other screens are pushed on the navigator and awaited, and most returns lead to a
 * new load(). Loads may overlap, and loads_ lets only the latest one change the state.
 */
#include "app/screens/suppliers/suppliers_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"

namespace norix {

using suppliers::plainLabel;

namespace {

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// Decides whether the bulk import and the add button are built at all; it is asked again at each
// rebuild.
bool canManage() {
    return Session::can(QStringLiteral("suppliers.manage"));
}

// Takes charge of the new screen: it goes to the navigator, or is deleted when there is none. The
// empty QVariant returned then reads as false, so callers that test it do not reload.
QCoro::Task<QVariant> pushAndWait(QWidget* from, QWidget* screen) {
    Navigator* nav = Navigator::of(from);
    if (!nav) nav = Navigator::current();
    if (!nav) {
        delete screen;
        co_return QVariant();
    }
    const Route route = nav->push(screen);
    co_return co_await route.result();
}

}  // namespace

SuppliersScreen::SuppliersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SuppliersScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    startDetached(load(), QStringLiteral("suppliers load"));
    // An import confirmed after its screen was left still shows here.
    SupplierChanges::suppliers().subscribe(
        this, [this](int) { startDetached(load(), QStringLiteral("suppliers load")); });
}

SuppliersScreen::~SuppliersScreen() = default;

void SuppliersScreen::buildView() {
    if (page_) {
        page_->hide();
        // Keys are cleared because the old page exists until the event loop deletes it and could
        // still be found by name.
        page_->setObjectName(QString());
        for (QWidget* w : page_->findChildren<QWidget*>()) w->setObjectName(QString());
        page_->deleteLater();
    }
    // Both belonged to the old page and must be cleared before showContent() looks at content_.
    content_ = nullptr;
    list_ = nullptr;
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("suppliers-screen"));
    column_->addWidget(page_);
    body_ = new QVBoxLayout(page_);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);

    auto* bar = new suppliers::PageBar(page_, T("Suppliers & distributors"),
                                       QStringLiteral("suppliers-title"));
    if (canManage()) {
        QToolButton* bulk = bar->addAction(QStringLiteral("upload_file"), T("Bulk add from file"),
                                           QStringLiteral("bulk-add"));
        connect(bulk, &QToolButton::clicked, this,
                [this] { startDetached(importSuppliers(), QStringLiteral("supplier import")); });
    }
    QToolButton* compare = bar->addAction(QStringLiteral("compare_arrows"), T("Compare prices"),
                                          QStringLiteral("compare-prices"));
    connect(compare, &QToolButton::clicked, this,
            [this] { startDetached(comparePrices(), QStringLiteral("compare prices")); });
    body_->addWidget(bar);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 4, 16, 8);
    auto* glass = new QLabel(page_);
    glass->setPixmap(
        iconPixmap(QStringLiteral("search"), 20, AppTheme::muted(), devicePixelRatioF()));
    searchRow->addWidget(glass);
    searchField_ = new QLineEdit(page_);
    searchField_->setObjectName(QStringLiteral("supplier-search"));
    searchField_->setPlaceholderText(T("Search suppliers..."));
    // The text lives in state_, so a rebuild does not lose it. Typing only stores it; Enter starts
    // the search.
    searchField_->setText(state_.search);
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_.search = t; });
    connect(searchField_, &QLineEdit::returnPressed, this,
            [this] { startDetached(load(), QStringLiteral("suppliers load")); });
    searchRow->addWidget(searchField_, 1);
    body_->addLayout(searchRow);

    auto* refresh = new QAction(page_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("suppliers load")); });
    page_->addAction(refresh);

    if (canManage()) {
        // Left out of the layouts, so that it floats over the list; placeAddButton() gives it its
        // position.
        addButton_ = new QToolButton(page_);
        addButton_->setObjectName(QStringLiteral("add-supplier"));
        addButton_->setIcon(norix::icon(QStringLiteral("add"), 28, AppTheme::onPrimary()));
        addButton_->setIconSize(QSize(28, 28));
        addButton_->setFixedSize(56, 56);
        addButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: "
                                                 "28px; border: none; }")
                                      .arg(AppTheme::primary().name()));
        connect(addButton_, &QToolButton::clicked, this,
                [this] { startDetached(addSupplier(), QStringLiteral("add supplier")); });
    } else {
        // A button from an earlier build goes with its page, so the pointer is reset for the tests
        // in showContent() and placeAddButton().
        addButton_ = nullptr;
    }
    showContent();
}

// Replaces only the area under the search row. Loading goes before error and error before the
// rows, so rows kept from an earlier load stay hidden while an error is set.
void SuppliersScreen::showContent() {
    if (content_) {
        content_->hide();
        content_->setObjectName(QString());
        for (QWidget* w : content_->findChildren<QWidget*>()) w->setObjectName(QString());
        content_->deleteLater();
    }
    list_ = nullptr;
    content_ = new QWidget(page_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(content_, 1);
    const Json& rows = listOf(state_.rows);
    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("suppliers-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (state_.error) {
        auto* l = plainLabel(content_, QStringLiteral("suppliers-error"), *state_.error);
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l, 1);
    } else if (rows.empty()) {
        auto* l = plainLabel(content_, QStringLiteral("suppliers-empty"), T("No suppliers found"),
                             0, false, AppTheme::muted());
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l, 1);
    } else {
        list_ = new RowList(content_, QStringLiteral("suppliers-list"));
        std::vector<ListRow> shown;
        shown.reserve(rows.size());
        for (const Json& r : rows) {
            ListRow row;
            row.key = QStringLiteral("supplier-") + toText(r, "id");
            row.title = toText(r, "name");
            row.subtitle = subtitleOf(r);
            shown.push_back(std::move(row));
        }
        list_->setRows(std::move(shown));
        connect(list_, &RowList::rowClicked, this, [this](int index) {
            // Rows are shown in the order of state_.rows, so the index can be looked up there; the
            // range test covers one that no longer fits.
            const Json& all = listOf(state_.rows);
            if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
            const qint64 id = toInt(all[static_cast<std::size_t>(index)], "id");
            startDetached(openSupplier(id), QStringLiteral("supplier detail"));
        });
        col->addWidget(list_, 1);
    }
    // The new content was created after the button and would otherwise lie on top of it.
    if (addButton_) addButton_->raise();
    placeAddButton();
}

// A supplier with code "S1", phone "0700" and three products gives "S1 · 0700" and, on a second
// line, "3 products".
QString SuppliersScreen::subtitleOf(const Json& record) {
    QStringList parts;
    for (const char* key : {"code", "category", "contact_person", "phone"}) {
        const QString text = toText(record, key);
        // Absent and empty fields are skipped, so no separator stands without text beside it.
        if (isPresent(record, key) && !text.isEmpty()) parts << text;
    }
    QString subtitle = parts.join(QStringLiteral(" · "));
    const Json& products = listOf(record, "products");
    if (!products.empty())
        subtitle +=
            QLatin1Char('\n') + QString::number(products.size()) + QLatin1Char(' ') + T("products");
    return subtitle;
}

void SuppliersScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the button, so each new size has to place it again.
    placeAddButton();
}

// Keeps the button 24 pixels from the right and bottom edges: in a screen of 800 by 600 the 56
// pixel button goes to 720, 520.
void SuppliersScreen::placeAddButton() {
    if (!addButton_ || !page_) return;
    // The page fills the screen; its own size is not laid out yet while it
    // is being built.
    addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
    addButton_->raise();
}

// Leaves the present content on view while it waits, since nothing is redrawn before the answer.
QCoro::Task<> SuppliersScreen::load() {
    // With a search for "ab" as run 1 and "abc" as run 2, a late answer to run 1 is dropped, and
    // so is its failure.
    const int generation = loads_.start();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::list(state_.search);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    // The guard is tested first because loads_ is a member and may be gone together with the
    // screen.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        state_.rows = listOf(answer, "data");
        // Without this an earlier error would go on hiding the new rows.
        state_.error.reset();
    }
    showContent();
}

QCoro::Task<> SuppliersScreen::openSupplier(qint64 id) {
    auto alive = stillShown(this);
    const QVariant done = co_await pushAndWait(this, new SupplierDetailScreen(id));
    Q_UNUSED(done);
    // Reloads whatever the detail screen returned, unlike adding and importing, which need a true
    // result.
    if (alive) co_await load();
}

QCoro::Task<> SuppliersScreen::addSupplier() {
    auto alive = stillShown(this);
    const QVariant saved = co_await pushAndWait(this, new SupplierFormScreen());
    if (alive && saved.toBool()) co_await load();
}

QCoro::Task<> SuppliersScreen::importSuppliers() {
    auto alive = stillShown(this);
    const QVariant saved = co_await pushAndWait(this, new SupplierImportScreen());
    // A confirmed import can also start a load through SupplierChanges; if both run, the later one
    // wins.
    if (alive && saved.toBool()) co_await load();
}

// Nothing on this screen is touched after the wait, so no guard is needed and no reload follows.
QCoro::Task<> SuppliersScreen::comparePrices() {
    const QVariant done = co_await pushAndWait(this, new ProductSuppliersScreen());
    Q_UNUSED(done);
}

}  // namespace norix

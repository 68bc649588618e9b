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

const QColor kOrange = QColor(0xEF, 0x6C, 0x00);
const QColor kRed = QColor(0xD3, 0x2F, 0x2F);

void paint(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QToolButton* iconButton(const QString& key, const QString& iconName, const QString& hint,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setIcon(icon(iconName, 22, AppTheme::text()));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLineEdit* numberField(const QString& key, const QString& label, const QString& text,
                       QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(key);
    e->setPlaceholderText(label);
    e->setToolTip(label);
    e->setText(text);
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

QString rowKey(int index, const char* part = nullptr) {
    QString key = QStringLiteral("purchase-row-%1").arg(index);
    if (part) key += QLatin1Char('-') + QString::fromLatin1(part);
    return key;
}

QCoro::Task<std::optional<Json>> runScanner(QWidget* from) {
    Navigator* nav = Navigator::of(from);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return std::nullopt;
    const Route route = nav->push(new BarcodeScannerScreen());
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    if (!result.isValid() || result.metaType() != QMetaType::fromType<Json>())
        co_return std::nullopt;
    Json product = result.value<Json>();
    if (!product.is_object()) co_return std::nullopt;
    co_return product;
}

}  // namespace

QuickPurchaseScreen::QuickPurchaseScreen(QWidget* parent)
    : QuickPurchaseScreen(QuickPurchaseArgs{}, parent) {}

QuickPurchaseScreen::QuickPurchaseScreen(QuickPurchaseArgs args, QWidget* parent)
    : QWidget(parent), state_(new QuickPurchaseScreenState(std::move(args), this)) {
    setObjectName(QStringLiteral("QuickPurchaseScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(state_, &QuickPurchaseScreenState::changed, this, &QuickPurchaseScreen::buildView);
    connect(state_, &QuickPurchaseScreenState::hitsChanged, this,
            &QuickPurchaseScreen::rebuildHits);
    connect(state_, &QuickPurchaseScreenState::addingChanged, this, &QuickPurchaseScreen::refresh);
    buildView();
    startDetached(state_->load(), QStringLiteral("record purchase load"));
}

QuickPurchaseScreen::~QuickPurchaseScreen() {
    if (state_->terms) state_->terms->dispose();
    state_->search.clear();
}

void QuickPurchaseScreen::buildView() {
    // A rebuild keeps the field being typed in focused, its cursor in place.
    QString focusKey;
    int cursor = -1;
    if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        focused && isAncestorOf(focused)) {
        focusKey = focused->objectName();
        cursor = focused->cursorPosition();
    }
    int scrolled = 0;
    if (content_) {
        if (auto* s = content_->findChild<QScrollArea*>(QStringLiteral("purchase-scroll")))
            scrolled = s->verticalScrollBar() ? s->verticalScrollBar()->value() : 0;
        content_->hide();
        content_->deleteLater();
    }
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
    wide_ = width() >= kWideWidth;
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
            paint(message, readableTone(kRed));
            mcol->addWidget(message);
            auto* retry = new QPushButton(norix::tr(QStringLiteral("Try again")), middle);
            retry->setObjectName(QStringLiteral("purchase-retry"));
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
        paint(notice, readableTone(kOrange));
        list->addWidget(notice);
    }

    auto* searchRow = new QHBoxLayout();
    auto* lens = new QLabel(page);
    lens->setPixmap(iconPixmap(QStringLiteral("search"), 22, AppTheme::muted()));
    searchRow->addWidget(lens);
    auto* search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("purchase-search"));
    search->setPlaceholderText(norix::tr(QStringLiteral("Scan or type a barcode, SKU or name")));
    search->setText(s.search);
    search->setMinimumHeight(40);
    connect(search, &QLineEdit::textEdited, this, [this](const QString& t) {
        state_->search = t;
        startDetached(state_->lookup(t), QStringLiteral("purchase lookup"));
    });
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
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) list->addWidget(rowCard(i, page));

    PurchaseTermsCard card(
        *s.terms,
        [this] {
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
        sidePage->setEnabled(!s.saving);
        side->setWidget(sidePage);
        columns->addWidget(side);
        col->addLayout(columns, 1);
    } else {
        list->insertWidget(list->count() - 1, card.build(page));
        col->addWidget(scroll, 1);
    }

    // The bar fixed at the bottom.
    auto* foot = new QFrame(content_);
    foot->setProperty("role", QStringLiteral("card"));
    auto* fcol = new QVBoxLayout(foot);
    fcol->setContentsMargins(16, 8, 16, 8);
    error_ = purchasing::label(foot, QStringLiteral("purchase-error"), QString());
    paint(error_, readableTone(kRed));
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

    if (scrolled > 0)
        QMetaObject::invokeMethod(
            scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); },
            Qt::QueuedConnection);
    if (!focusKey.isEmpty()) {
        if (auto* again = content_->findChild<QLineEdit*>(focusKey); again && again->isEnabled()) {
            again->setFocus();
            again->setCursorPosition(cursor);
        }
    }
}

void QuickPurchaseScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if ((width() >= kWideWidth) != wide_)
        QMetaObject::invokeMethod(
            this, [this] { buildView(); }, Qt::QueuedConnection);
}

void QuickPurchaseScreen::rebuildHits() {
    if (!hitsBox_) return;
    while (QLayoutItem* item = hitsBox_->layout()->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    int i = 0;
    for (const Json& hit : state_->hits) {
        auto* entry = new QPushButton(hitsBox_);
        entry->setObjectName(QStringLiteral("purchase-hit-%1").arg(i));
        entry->setFlat(true);
        entry->setAutoDefault(false);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setMinimumHeight(48);
        auto* words = new QVBoxLayout(entry);
        words->setContentsMargins(8, 4, 8, 4);
        words->setSpacing(0);
        QLabel* name = purchasing::label(entry, entry->objectName() + QStringLiteral("-name"),
                                         toText(hit, "name"), false);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(name);
        const Json& last = field(hit, "last_cost");
        QLabel* sub =
            purchasing::label(entry, entry->objectName() + QStringLiteral("-cost"),
                              norix::tr(QStringLiteral("last cost")) + QStringLiteral(": ") +
                                  (last.is_null() ? QStringLiteral("-") : toText(last)),
                              false);
        sub->setProperty("role", QStringLiteral("muted"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(sub);
        const Json copy = hit;
        connect(entry, &QPushButton::clicked, this, [this, copy] { state_->add(copy); });
        hitsBox_->layout()->addWidget(entry);
        entry->show();
        ++i;
    }
    hitsBox_->setVisible(i > 0);
}

QWidget* QuickPurchaseScreen::rowCard(int index, QWidget* parent) {
    const PurchaseRow& row = state_->rows[static_cast<std::size_t>(index)];
    auto* card = new QFrame(parent);
    card->setObjectName(rowKey(index));
    card->setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 10);
    col->setSpacing(4);

    auto* head = new QHBoxLayout();
    QString heading = row.name;
    if (!row.productId)
        heading +=
            QStringLiteral(" (") + norix::tr(QStringLiteral("New product")) + QLatin1Char(')');
    QLabel* name = purchasing::label(card, rowKey(index, "name"), heading, false);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    head->addWidget(name, 1);
    QLabel* lineTotal = purchasing::label(card, rowKey(index, "total"), QString(), false);
    lineTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(lineTotal);
    lineTotals_.push_back(lineTotal);
    QToolButton* remove = iconButton(rowKey(index, "remove"), QStringLiteral("delete_outline"),
                                     norix::tr(QStringLiteral("Remove")), card);
    connect(remove, &QToolButton::clicked, this, [this, index] { state_->remove(index); });
    head->addWidget(remove);
    col->addLayout(head);

    // Each typed change updates the row's texts and, in place, the totals.
    const auto typed = [this, index](QString PurchaseRow::*member) {
        return [this, index, member](const QString& t) {
            if (index >= static_cast<int>(state_->rows.size())) return;
            state_->rows[static_cast<std::size_t>(index)].*member = t;
            refresh();
        };
    };
    // Fields in a row, each with its caption over it.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    int column = 0;
    const auto caption = [&](const QString& text) {
        QLabel* c = purchasing::label(card, QString(), text, false);
        c->setProperty("role", QStringLiteral("muted"));
        QFont f = c->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        c->setFont(f);
        grid->addWidget(c, 0, column);
    };

    caption(norix::tr(QStringLiteral("Quantity")));
    auto* stepper = new QHBoxLayout();
    stepper->setSpacing(2);
    QToolButton* less = iconButton(rowKey(index, "less"), QStringLiteral("remove"),
                                   norix::tr(QStringLiteral("One less")), card);
    stepper->addWidget(less);
    QLineEdit* qtyEdit = numberField(rowKey(index, "qty"), norix::tr(QStringLiteral("Quantity")),
                                     row.qtyField, card);
    qtyEdit->setFixedWidth(80);
    stepper->addWidget(qtyEdit);
    QToolButton* more = iconButton(rowKey(index, "more"), QStringLiteral("add"),
                                   norix::tr(QStringLiteral("One more")), card);
    stepper->addWidget(more);
    grid->addLayout(stepper, 1, column++);
    connect(qtyEdit, &QLineEdit::textEdited, this, typed(&PurchaseRow::qtyField));
    const auto stepBy = [this, index, qtyEdit](int d) {
        if (state_->saving || index >= static_cast<int>(state_->rows.size())) return;
        PurchaseRow& r = state_->rows[static_cast<std::size_t>(index)];
        r.step(d);
        qtyEdit->setText(r.qtyField);
        refresh();
    };
    connect(less, &QToolButton::clicked, this, [stepBy] { stepBy(-1); });
    connect(more, &QToolButton::clicked, this, [stepBy] { stepBy(1); });

    caption(norix::tr(QStringLiteral("Cost each")));
    QLineEdit* cost = numberField(rowKey(index, "cost"), norix::tr(QStringLiteral("Cost each")),
                                  row.costField, card);
    cost->setMinimumWidth(110);
    connect(cost, &QLineEdit::textEdited, this, typed(&PurchaseRow::costField));
    grid->addWidget(cost, 1, column++);

    if (row.units.size() >= 2) {
        caption(norix::tr(QStringLiteral("Unit")));
        auto* unit = new QComboBox(card);
        unit->setObjectName(rowKey(index, "unit"));
        unit->setToolTip(norix::tr(QStringLiteral("Unit")));
        unit->setMinimumWidth(110);
        for (const Json& u : row.units) {
            const Json& id = field(u, "id");
            unit->addItem(toText(u, "name"),
                          id.is_number_integer() ? QVariant(id.get<qint64>()) : QVariant());
        }
        unit->setCurrentIndex(row.uomId ? unit->findData(QVariant(*row.uomId)) : -1);
        connect(unit, &QComboBox::activated, this, [this, index, unit](int at) {
            if (state_->saving || index >= static_cast<int>(state_->rows.size())) return;
            const QVariant chosenId = unit->itemData(at);
            state_->rows[static_cast<std::size_t>(index)].pick(
                chosenId.isValid() ? std::optional<qint64>(chosenId.toLongLong()) : std::nullopt);
            QMetaObject::invokeMethod(
                this, [this] { buildView(); }, Qt::QueuedConnection);
        });
        grid->addWidget(unit, 1, column++);
    }
    if (row.isPack()) {
        caption(norix::tr(QStringLiteral("How many in one?")));
        auto* packRow = new QHBoxLayout();
        QLineEdit* pack =
            numberField(rowKey(index, "pack"), norix::tr(QStringLiteral("How many in one?")),
                        row.packField, card);
        pack->setFixedWidth(80);
        connect(pack, &QLineEdit::textEdited, this, typed(&PurchaseRow::packField));
        packRow->addWidget(pack);
        packRow->addWidget(purchasing::label(card, rowKey(index, "pack-unit"),
                                             row.unit.value_or(QString()), false));
        grid->addLayout(packRow, 1, column++);
    }
    caption(norix::tr(QStringLiteral("Selling price")));
    QLineEdit* price = numberField(
        rowKey(index, "price"), norix::tr(QStringLiteral("Selling price")), row.priceField, card);
    price->setMinimumWidth(110);
    connect(price, &QLineEdit::textEdited, this, typed(&PurchaseRow::priceField));
    grid->addWidget(price, 1, column++);
    grid->setColumnStretch(column, 1);
    col->addLayout(grid);
    return card;
}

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

QCoro::Task<> QuickPurchaseScreen::save() {
    QuickPurchaseScreenState& s = *state_;
    if (asking_ || s.busy || s.adding > 0 || !s.terms) co_return;
    if (const std::optional<QString> problem = s.check()) {
        s.error = problem;
        refresh();
        co_return;
    }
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
    if (!alive) co_return;
    asking_ = false;
    if (!confirmed || s.busy) co_return;

    // The main window, where the outcome goes should this screen close meanwhile.
    QPointer<QWidget> home = OutcomeReport(this).mainWindow();
    QCoro::Task<std::optional<Json>> posting = s.post();
    const std::optional<Json> reply = co_await std::move(posting);
    if (!reply) co_return;
    QPointer<QWidget> where = alive ? QPointer<QWidget>(this) : home;
    QCoro::Task<> shown = showPurchaseResult(where, *reply);
    co_await std::move(shown);
    if (alive) close(true);
}

QCoro::Task<> QuickPurchaseScreen::scan() {
    if (state_->saving) co_return;
    QPointer<QuickPurchaseScreen> alive(this);
    QCoro::Task<std::optional<Json>> scanning = runScanner(this);
    const std::optional<Json> record = co_await std::move(scanning);
    if (!alive || !record) co_return;
    QCoro::Task<> adding = state_->addScanned(*record);
    co_await std::move(adding);
}

QCoro::Task<> QuickPurchaseScreen::newProduct() {
    if (state_->saving || !state_->terms) co_return;
    QPointer<QuickPurchaseScreen> alive(this);
    const Json units = listOf(state_->terms->options, "units");

    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("new-product-dialog"));
    dialog->setWindowTitle(norix::tr(QStringLiteral("New product")));
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    QLabel* heading = purchasing::label(dialog, QStringLiteral("new-product-title"),
                                        norix::tr(QStringLiteral("New product")), false);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("new-product-name"));
    name->setPlaceholderText(norix::tr(QStringLiteral("New product name")));
    name->setText(state_->search);
    col->addWidget(name);
    auto* unit = new QComboBox(dialog);
    unit->setObjectName(QStringLiteral("new-product-unit"));
    unit->setToolTip(norix::tr(QStringLiteral("Unit")));
    for (const Json& u : units) {
        const Json& id = field(u, "id");
        if (id.is_number_integer()) unit->addItem(toText(u, "name"), QVariant(id.get<qint64>()));
    }
    unit->setCurrentIndex(unit->count() > 0 ? 0 : -1);
    unit->setVisible(unit->count() > 0);
    col->addWidget(unit);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    setButtonRole(cancel, ButtonRole::Quiet);
    cancel->setObjectName(QStringLiteral("new-product-cancel"));
    cancel->setAutoDefault(false);
    auto* add = new QPushButton(norix::tr(QStringLiteral("Add")), dialog);
    add->setObjectName(QStringLiteral("new-product-add"));
    add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    name->setFocus();

    struct Typed {
        QString name;
        std::optional<qint64> unitId;
    };
    auto typed = std::make_shared<Typed>();
    QPointer<QLineEdit> nameField = name;
    QPointer<QComboBox> unitField = unit;
    std::function<void(int)> read = [typed, nameField, unitField](int) {
        if (nameField) typed->name = nameField->text();
        if (unitField && unitField->currentIndex() >= 0)
            typed->unitId = unitField->currentData().toLongLong();
    };
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    const int result = co_await std::move(closing);
    if (!alive || result != QDialog::Accepted) co_return;
    state_->addNewProduct(typed->name, typed->unitId);
}

}  // namespace norix

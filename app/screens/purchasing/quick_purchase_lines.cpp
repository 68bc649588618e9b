// The record purchase screen's lines: the lookup's hits and one card per
// product bought, with its quantity, cost, unit, pack size and price.
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/purchasing/purchasing_views.h"
#include "app/screens/purchasing/quick_purchase_parts.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/services/lang.h"

namespace norix {

using namespace quickpurchase;

// Makes the buttons under the search field anew from state_->hits, one per hit in the same order.
// Does nothing while the box for them does not exist.
void QuickPurchaseScreen::rebuildHits() {
    if (!hitsBox_) return;
    while (QLayoutItem* item = hitsBox_->layout()->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater() keeps the button until control is back in the
            // event loop. The delay matters when a hit's own click leads here: deleting it
            // directly would destroy it during its signal.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item but not the widget in it, so both have to be
        // released.
        delete item;
    }
    int i = 0;
    for (const Json& hit : state_->hits) {
        auto* entry = new QPushButton(hitsBox_);
        // Numbered by position from 0 on each rebuild, so a key names a place in the list and not
        // a product.
        entry->setObjectName(QStringLiteral("purchase-hit-%1").arg(i));
        entry->setFlat(true);
        // In a dialog, Return could otherwise press a hit while the user is typing.
        entry->setAutoDefault(false);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setMinimumHeight(48);
        auto* words = new QVBoxLayout(entry);
        words->setContentsMargins(8, 4, 8, 4);
        words->setSpacing(0);
        QLabel* name = purchasing::label(entry, entry->objectName() + QStringLiteral("-name"),
                                         toText(hit, "name"), false);
        // The labels cover the button, so they let the mouse through; otherwise clicks on the
        // words would not reach it.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(name);
        // A null cost is shown as a dash. A cost of zero is a known value and is written out.
        const Json& last = field(hit, "last_cost");
        QLabel* sub =
            purchasing::label(entry, entry->objectName() + QStringLiteral("-cost"),
                              norix::tr(QStringLiteral("last cost")) + QStringLiteral(": ") +
                                  (last.is_null() ? QStringLiteral("-") : toText(last)),
                              false);
        sub->setProperty("role", QStringLiteral("muted"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(sub);
        // The handler keeps its own copy, because the loop's reference ends up dangling once
        // state_->hits is replaced.
        const Json copy = hit;
        connect(entry, &QPushButton::clicked, this, [this, copy] { state_->add(copy); });
        hitsBox_->layout()->addWidget(entry);
        entry->show();
        ++i;
    }
    // With no hits the box is hidden and takes no room in the page.
    hitsBox_->setVisible(i > 0);
}

// Builds the card for one row of the state; the index must be valid. The handlers remember the
// index and not the row, so after a removal the cards have to be built again: with row 0 gone, the
// card made for row 1 would act on the former row 2.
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
    // A row without a product id is not in the shop's list yet and says so: "Soap (New product)".
    if (!row.productId)
        heading +=
            QStringLiteral(" (") + norix::tr(QStringLiteral("New product")) + QLatin1Char(')');
    QLabel* name = purchasing::label(card, rowKey(index, "name"), heading, false);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    head->addWidget(name, 1);
    // Starts empty and is kept in lineTotals_ so its text can be set without rebuilding the card.
    // The cards must be built in row order, since a label's place in that vector is the order of
    // these calls.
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
        // The member pointer picks the text to store, so quantity, cost, pack size and price share
        // this one handler.
        return [this, index, member](const QString& t) {
            // A field may still report an edit after its row has gone. With two rows left, an edit
            // from index 2 is ignored rather than written past the end.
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
    // Puts the caption in row 0 of the current column and does not move on. The field added after
    // it goes in row 1 and advances the column, so the caption has to come first.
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
    // textEdited reports the user's typing and not setText(), so the step buttons below don't set
    // off this handler.
    connect(qtyEdit, &QLineEdit::textEdited, this, typed(&PurchaseRow::qtyField));
    // The row works out the new quantity, and its text is then copied into the field. Since
    // setText() does not reach the typed handler, refresh() is called here. Nothing changes during
    // a save.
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

    // With one unit or none there is nothing to choose, and the column is left out.
    if (row.units.size() >= 2) {
        caption(norix::tr(QStringLiteral("Unit")));
        auto* unit = new QComboBox(card);
        unit->setObjectName(rowKey(index, "unit"));
        unit->setToolTip(norix::tr(QStringLiteral("Unit")));
        unit->setMinimumWidth(110);
        for (const Json& u : row.units) {
            const Json& id = field(u, "id");
            // A unit without a whole-number id still gets an entry, but with no data; choosing it
            // passes no id to pick().
            unit->addItem(toText(u, "name"),
                          id.is_number_integer() ? QVariant(id.get<qint64>()) : QVariant());
        }
        // No chosen unit leaves the box blank, and so does an id that is not among the units,
        // because findData() then returns -1.
        unit->setCurrentIndex(row.uomId ? unit->findData(QVariant(*row.uomId)) : -1);
        connect(unit, &QComboBox::activated, this, [this, index, unit](int at) {
            if (state_->saving || index >= static_cast<int>(state_->rows.size())) return;
            const QVariant chosenId = unit->itemData(at);
            state_->rows[static_cast<std::size_t>(index)].pick(
                chosenId.isValid() ? std::optional<qint64>(chosenId.toLongLong()) : std::nullopt);
            // A new unit can change which fields the card has, so the page is rebuilt. Queued,
            // because rebuilding at once could destroy this combo box while its signal is still
            // being handled.
            QMetaObject::invokeMethod(
                this, [this] { buildView(); }, Qt::QueuedConnection);
        });
        grid->addWidget(unit, 1, column++);
    }
    // The pack size is asked for only when the row counts as a pack, with the row's unit written
    // beside the field if it has one.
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
    // The column depends on the fields before it: 4 when both unit and pack size are shown, 2 when
    // neither is.
    grid->addWidget(price, 1, column++);
    // The empty column after the last field takes the spare width, which keeps the fields together
    // at the left.
    grid->setColumnStretch(column, 1);
    col->addLayout(grid);
    return card;
}

}  // namespace norix

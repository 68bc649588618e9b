/*
 * Edits the further units of a product as a column of cards, one for each live draft in a
 * UnitState owned elsewhere. A user's edit is written straight into its draft or the state; except
 * for a barcode, changed() then repoints the state and tells the owner. The edit handlers do not
 * redraw anything themselves: sync() brings the cards in line with the state, and has to be called
 * after the state, the base name or the cost changes. Cards are kept and updated in place, so
 * typing does not lose focus or cursor.
 */
#include "app/screens/products/product_units_editor.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/selling/packs.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

QColor lossRed() {
    return QColor(0xC6, 0x28, 0x28);
}

// Plain text keeps a translation containing markup characters from being read as rich text.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    return l;
}

}  // namespace

// The state is not owned, must outlive the editor and is read already here, through
// setKnownNames(). An empty onChange is allowed. No cards exist until the first sync().
ProductUnitsEditor::ProductUnitsEditor(UnitState* state, std::function<void()> onChange,
                                       QWidget* parent)
    : QWidget(parent),
      state_(state),
      changed_(std::move(onChange)),
      suggestions_(new QStringListModel(this)) {
    setObjectName(QStringLiteral("product-units"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The cards have a layout of their own, so cards appended later still stand above the Add
    // button.
    cardsColumn_ = new QVBoxLayout;
    cardsColumn_->setSpacing(8);
    col->addLayout(cardsColumn_);
    add_ = new QPushButton(icon(QStringLiteral("add"), 18, readablePrimary()),
                           norix::tr(QStringLiteral("Add a unit (carton, dozen, bale…)")), this);
    add_->setObjectName(QStringLiteral("unit-add"));
    add_->setFlat(true);
    connect(add_, &QPushButton::clicked, this, [this] {
        state_->add();
        changed();
    });
    col->addWidget(add_, 0, Qt::AlignLeft);
    known_ = builtInUnitNames();
    setKnownNames(known_);
}

// Offers the known names without the base unit's: with base Piece, the names Piece, Carton and
// Dozen offer Carton and Dozen. sync() passes known_ itself to filter again after a change of base
// name; assigning the list to itself is harmless.
void ProductUnitsEditor::setKnownNames(const QStringList& names) {
    known_ = names;
    QStringList offered;
    for (const QString& n : known_)
        if (n != state_->baseName) offered.append(n);
    // Setting the list resets the model that the completers of all cards share, so it is done only
    // when the names differ.
    if (suggestions_->stringList() != offered) suggestions_->setStringList(offered);
}

// Only stores the value; the info lines show it after the next sync().
void ProductUnitsEditor::setCostPerBase(double cost) {
    costPerBase_ = cost;
}

// The state is repointed first, so the owner's callback already sees the result.
void ProductUnitsEditor::changed() {
    state_->repoint();
    if (changed_) changed_();
}

// Builds the line under a card. With 24 pieces to a Carton, a cost of 500 per piece and a price of
// 15000, it gives the size, a cost of 12000 and a profit of 3000; at a price of 11000 the profit
// is -1000 and `loss` is set. `loss` may be null.
QString ProductUnitsEditor::infoLine(const UnitDraft& unit, const UnitState& state,
                                     double costPerBase, bool* loss) {
    if (loss) *loss = false;
    const double f = draftFactor(unit, state.units, state.baseName);
    // Written as a negation so that NaN ends here too, not just zero and negative factors.
    if (!(f > 0)) return {};
    QStringList parts;
    const QString name = unit.trimmedName();
    if (!name.isEmpty())
        parts << QStringLiteral("1 ") + name + QStringLiteral(" = ") + plainQty(f) +
                     QLatin1Char(' ') + state.baseName;
    const double cost = costPerBase * f;
    // An empty or unreadable price counts as 0, which shows no profit and is no loss.
    const double p = num(unit.price).value_or(0);
    if (cost > 0) {
        parts << norix::tr(QStringLiteral("Cost")) + QLatin1Char(' ') + tsh(Json(cost));
        if (p > 0)
            parts << norix::tr(QStringLiteral("Profit")) + QLatin1Char(' ') + tsh(Json(p - cost));
    }
    if (loss) *loss = cost > 0 && p > 0 && p < cost;
    return parts.join(QStringLiteral(" · "));
}

// Builds the widgets and handlers of one draft; placing the card in the column is left to sync(),
// and numbering it and filling the `inside` list to refreshCard(). The handlers hold the draft
// weakly, so a card does not keep a removed unit alive, and a late signal finds nothing to change.
ProductUnitsEditor::Card ProductUnitsEditor::makeCard(const UnitPtr& unit) {
    Card c;
    c.unit = unit;
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("unit-card"));
    frame->setFrameShape(QFrame::StyledPanel);
    c.frame = frame;
    auto* grid = new QGridLayout(c.frame);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    UnitDraft* u = unit.get();

    auto* heading = new QHBoxLayout;
    // Without a uomId the name can be edited; with one it is a fixed title. A card therefore has
    // either `name` or `title`, and refreshCard() tests which.
    if (u->uomId.is_null()) {
        c.name = new QLineEdit(u->trimmedName(), c.frame);
        // The field starts with the trimmed name, so the draft takes the same text; otherwise the
        // first refreshCard() would see a difference and put the untrimmed name back.
        u->name = c.name->text();
        c.name->setPlaceholderText(norix::tr(QStringLiteral("Unit (Carton, Dozen…)")));
        c.name->setToolTip(c.name->placeholderText());
        c.completer = new QCompleter(suggestions_, c.name);
        // Matches anywhere in a name, so typing "ton" finds "Carton".
        c.completer->setFilterMode(Qt::MatchContains);
        c.completer->setCaseSensitivity(Qt::CaseInsensitive);
        c.completer->setModelSorting(QCompleter::UnsortedModel);
        c.completer->setMaxVisibleItems(7);
        c.completer->popup()->setMaximumHeight(200);
        c.name->setCompleter(c.completer);
        c.name->installEventFilter(this);
        std::weak_ptr<UnitDraft> weak = unit;
        // textEdited comes only from the user's typing, not from setText(), so refreshCard() can
        // write the field without coming back here.
        connect(c.name, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
            if (const UnitPtr p = weak.lock()) {
                state_->rename(p, text);
                changed();
            }
        });
        // Picking a suggestion fills the field through setText(), which sends no textEdited, so
        // the choice needs a handler of its own.
        connect(c.completer, qOverload<const QString&>(&QCompleter::activated), this,
                [this, weak](const QString& text) {
                    if (const UnitPtr p = weak.lock()) {
                        state_->rename(p, text);
                        changed();
                    }
                });
        heading->addWidget(c.name, 1);
    } else {
        c.title = new QLabel(u->trimmedName(), c.frame);
        c.title->setTextFormat(Qt::PlainText);
        QFont bold = c.title->font();
        bold.setBold(true);
        c.title->setFont(bold);
        heading->addWidget(c.title, 1);
    }
    c.remove = new QToolButton(c.frame);
    c.remove->setIcon(icon(QStringLiteral("close"), 20, lossRed()));
    c.remove->setToolTip(norix::tr(QStringLiteral("Remove this unit")));
    c.remove->setAutoRaise(true);
    {
        std::weak_ptr<UnitDraft> weak = unit;
        connect(c.remove, &QToolButton::clicked, this, [this, weak] {
            // The locked pointer keeps the draft alive to the end of the handler, even when the
            // state drops it.
            if (const UnitPtr p = weak.lock()) {
                state_->remove(p);
                changed();
            }
        });
    }
    heading->addWidget(c.remove);
    grid->addLayout(heading, 0, 0, 1, 2);

    grid->addWidget(caption(norix::tr(QStringLiteral("How many in one?")), c.frame), 1, 0);
    grid->addWidget(new QLabel(c.frame), 1, 1);
    c.size = new QLineEdit(u->size, c.frame);
    c.size->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    c.inside = new QComboBox(c.frame);
    grid->addWidget(c.size, 2, 0);
    grid->addWidget(c.inside, 2, 1);
    grid->addWidget(caption(norix::tr(QStringLiteral("Selling price (TSh)")), c.frame), 3, 0);
    grid->addWidget(caption(norix::tr(QStringLiteral("Barcode on this unit (optional)")), c.frame),
                    3, 1);
    c.price = new QLineEdit(u->price, c.frame);
    c.price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    c.barcode = new QLineEdit(u->barcode, c.frame);
    grid->addWidget(c.price, 4, 0);
    grid->addWidget(c.barcode, 4, 1);
    c.sell = new QCheckBox(norix::tr(QStringLiteral("Sold in this unit")), c.frame);
    c.sell->setChecked(u->sell);
    grid->addWidget(c.sell, 5, 0, 1, 2);
    c.info = new QLabel(c.frame);
    c.info->setTextFormat(Qt::PlainText);
    QFont small = c.info->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    c.info->setFont(small);
    grid->addWidget(c.info, 6, 0, 1, 2);

    std::weak_ptr<UnitDraft> weak = unit;
    connect(c.size, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        if (const UnitPtr p = weak.lock()) {
            p->size = text;
            changed();
        }
    });
    connect(c.price, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        if (const UnitPtr p = weak.lock()) {
            p->price = text;
            changed();
        }
    });
    // Typing a barcode changes nothing else on the form.
    connect(c.barcode, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (const UnitPtr p = weak.lock()) p->barcode = text;
    });
    // toggled also fires when refreshCard() sets the box. The draft then already holds that value,
    // and the comparison stops a second round of changed().
    connect(c.sell, &QCheckBox::toggled, this, [this, weak](bool on) {
        if (const UnitPtr p = weak.lock(); p && p->sell != on) {
            p->sell = on;
            changed();
        }
    });
    QComboBox* inside = c.inside;
    // activated is sent for the user's choice only, so refilling the list in refreshCard() does
    // not change the draft.
    connect(c.inside, &QComboBox::activated, this, [this, weak, inside](int index) {
        if (const UnitPtr p = weak.lock()) {
            const QString choice = inside->itemText(index);
            // An entry without text stands for the base unit.
            p->inside = choice.isEmpty() ? state_->baseName : choice;
            p->heldWhileUnnamed.reset();
            changed();
        }
    });
    return c;
}

// Copies the draft into its card. `index` counts live units only, so after the first card is
// removed the second one takes the names ending in 0.
void ProductUnitsEditor::refreshCard(Card& c, int index) {
    const UnitPtr u = c.unit.lock();
    if (!u) return;
    const QString n = QString::number(index);
    c.frame->setObjectName(QStringLiteral("unit-card-") + n);
    // The selector names this frame, which keeps the border off the widgets inside; it has to
    // follow the object name whenever the number changes.
    c.frame->setStyleSheet(
        QStringLiteral("QFrame#unit-card-%1 { border: 1px solid %2; border-radius: 8px; }")
            .arg(n, AppTheme::border().name(QColor::HexArgb)));
    if (c.name) {
        c.name->setObjectName(QStringLiteral("unit-name-") + n);
        // setText() moves the cursor to the end, so writing back an equal text would disturb
        // someone typing in the middle. The fields below are compared for the same reason.
        if (c.name->text() != u->name) c.name->setText(u->name);
    }
    if (c.title) {
        c.title->setObjectName(QStringLiteral("unit-title-") + n);
        c.title->setText(u->trimmedName());
    }
    c.remove->setObjectName(QStringLiteral("unit-remove-") + n);
    c.size->setObjectName(QStringLiteral("unit-size-") + n);
    c.inside->setObjectName(QStringLiteral("unit-inside-") + n);
    c.price->setObjectName(QStringLiteral("unit-price-") + n);
    c.barcode->setObjectName(QStringLiteral("unit-barcode-") + n);
    c.sell->setObjectName(QStringLiteral("unit-sell-") + n);
    c.info->setObjectName(QStringLiteral("unit-info-") + n);
    if (c.size->text() != u->size) c.size->setText(u->size);
    if (c.price->text() != u->price) c.price->setText(u->price);
    if (c.barcode->text() != u->barcode) c.barcode->setText(u->barcode);
    if (c.sell->isChecked() != u->sell) c.sell->setChecked(u->sell);

    const QStringList choices = state_->choicesFor(*u);
    QStringList shown;
    for (int i = 0; i < c.inside->count(); ++i) shown << c.inside->itemText(i);
    {
        const QSignalBlocker block(c.inside);
        // Refilled only when the choices differ, so an unchanged list is left alone while other
        // fields are edited.
        if (shown != choices) {
            c.inside->clear();
            c.inside->addItems(choices);
        }
        // A unit that is not among the choices gives -1, which leaves the box blank instead of
        // showing a wrong unit.
        c.inside->setCurrentIndex(static_cast<int>(choices.indexOf(u->inside)));
    }

    bool loss = false;
    const QString info = infoLine(*u, *state_, costPerBase_, &loss);
    c.info->setText(info);
    c.info->setVisible(!info.isEmpty());
    c.info->setStyleSheet(
        QStringLiteral("color: %1;").arg((loss ? lossRed() : AppTheme::muted()).name()));
}

// Works in a fixed order: filter the suggestions, make cards for new drafts, drop those no longer
// wanted, put the rest in the state's order, then refresh each. The last two steps look cards up
// with at(), so every wanted draft must have its card by then.
void ProductUnitsEditor::sync() {
    setKnownNames(known_);
    std::vector<const UnitDraft*> wanted;
    for (const UnitPtr& u : state_->units) {
        if (!u->live()) continue;
        wanted.push_back(u.get());
        if (!cards_.count(u.get())) cards_.emplace(u.get(), makeCard(u));
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        const bool keep = std::find(wanted.begin(), wanted.end(), it->first) != wanted.end();
        if (keep && !it->second.unit.expired()) {
            ++it;
            continue;
        }
        // The frame leaves the layout and the screen at once but is deleted later, because a click
        // on its own remove button may be what led here.
        cardsColumn_->removeWidget(it->second.frame);
        it->second.frame->hide();
        it->second.frame->deleteLater();
        it = cards_.erase(it);
    }
    // The column is laid out again only when units were added, removed or moved; a plain edit
    // leaves the frames where they are.
    if (wanted != order_) {
        // These pointers may belong to drafts that are gone, so they serve as lookup keys and are
        // not dereferenced. Cards dropped above are no longer found.
        for (const UnitDraft* u : order_)
            if (auto it = cards_.find(u); it != cards_.end())
                cardsColumn_->removeWidget(it->second.frame);
        // addWidget() appends, so taking all frames out and adding them in turn gives the wanted
        // order. show() is needed for a frame made after its parent is already on screen.
        for (const UnitDraft* u : wanted) {
            cardsColumn_->addWidget(cards_.at(u).frame);
            cards_.at(u).frame->show();
        }
        order_ = wanted;
    }
    int i = 0;
    for (const UnitDraft* u : wanted) refreshCard(cards_.at(u), i++);
}

// Watches the name fields to open and close their suggestions. Events are passed on to the base
// class in every case, so the fields behave as usual.
bool ProductUnitsEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || !edit->completer()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // An empty name field entered by the user offers every known name.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Only a click or a Tab counts as entering. Focus set by code, or coming back from a
        // popup, does not open the list.
        if (edit->text().isEmpty() && edit->isEnabled() &&
            (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
             reason == Qt::BacktabFocusReason)) {
            // An empty prefix matches every name and replaces one left from earlier typing.
            edit->completer()->setCompletionPrefix(QString());
            edit->completer()->complete();
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Opening the suggestions can itself take the focus with this reason; hiding them then
        // would close the list as it appears.
        if (reason != Qt::PopupFocusReason) edit->completer()->popup()->hide();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace norix

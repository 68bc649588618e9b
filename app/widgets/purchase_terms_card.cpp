// The card that edits one set of purchase terms.
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/purchase_terms.h"

namespace norix {

namespace {

const QColor kGrey = QColor(0x75, 0x75, 0x75);

QLabel* plain(const QString& text, const QString& key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// Takes nine tenths of the label's own font size, so 10 points become 9, and follows the theme's
// muted colour as it is when the label is built.
QLabel* small(const QString& text, const QString& key, QWidget* parent) {
    QLabel* l = plain(text, key, parent);
    // A long note wraps within the card, never widening it past its column.
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, AppTheme::muted());
    l->setPalette(p);
    return l;
}

QLineEdit* textField(const QString& key, const QString& label, const QString& text,
                     QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(key);
    e->setPlaceholderText(label);
    // The placeholder vanishes once something is typed; the tooltip keeps the field's meaning
    // within reach.
    e->setToolTip(label);
    e->setText(text);
    return e;
}

QString dayText(const QDate& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Chooses the entry whose data equals the value; no entry (and no failure)
// when none does.
void choose(QComboBox* box, const QVariant& value) {
    box->setCurrentIndex(box->findData(value));
}

// The card's head: a click anywhere on it folds or unfolds the form. A frame,
// not a button, so a long summary wraps and the head grows with it.
class Head : public QFrame {
  public:
    explicit Head(QWidget* parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> onClick;

  protected:
    // Counts as a click only if the left button is released inside the head, so dragging off
    // before letting go cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick)
            onClick();
    }
    // The press must be accepted here: Qt sends the release to the widget that took the press, and
    // a plain frame would pass it on to its parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// No id becomes the text "none" and not an empty value, so it can be looked up like any other
// entry. The handlers tell the two apart by type: an id is a LongLong, "none" is a string.
QVariant idData(std::optional<qint64> id) {
    return id ? QVariant(*id) : QVariant(QStringLiteral("none"));
}

}  // namespace

// The terms are held by reference and `unfolded` as a plain pointer that build reads without a
// null check. Both must outlive the card and the widgets it builds; only `owner` may go away
// earlier, as it is guarded.
PurchaseTermsCard::PurchaseTermsCard(PurchaseTerms& terms, std::function<void()> onChanged,
                                     bool* unfolded, bool locked, QWidget* owner)
    : terms_(terms),
      onChanged_(std::move(onChanged)),
      unfolded_(unfolded),
      locked_(locked),
      owner_(owner) {}

// Counts 365 days, not a calendar year: from 1 June of a leap year it reaches 2 June of the year
// before, because 29 February lies between.
QDateTime PurchaseTermsCard::earliestDate(const QDateTime& now) {
    return now.addSecs(-365LL * 24 * 3600);
}

// The one way a choice made in a list, a status button or the date picker enters the terms. It
// writes the value first and then reports it, so the callback already sees the new terms. Typed
// fields go around it and write to the terms directly.
void PurchaseTermsCard::set(const TermsChange& change) {
    switch (change.kind) {
        case TermsChange::Kind::Supplier:
            terms_.supplierId = change.id;
            break;
        case TermsChange::Kind::Status:
            terms_.status = change.text;
            break;
        case TermsChange::Kind::Method:
            // A method is always needed, so an empty code falls back to "cash".
            terms_.method = change.text.isEmpty() ? QStringLiteral("cash") : change.text;
            break;
        case TermsChange::Kind::Shop:
            terms_.shopId = change.id;
            break;
        case TermsChange::Kind::Date:
            terms_.date = change.date;
            break;
    }
    // The card does not refresh itself. Fields that depend on a choice, such as the amount paid,
    // appear only when the callback leads to a new build.
    if (onChanged_) onChanged_();
}

QWidget* PurchaseTermsCard::build(QWidget* parent) {
    // The card outlives none of the widgets it builds: every handler copies
    // what it needs. The terms belong to the form, which outlives its view.
    PurchaseTerms* terms = &terms_;
    // The handlers share this copy, so they keep working after the card that built them is gone.
    // The copy refers to the same terms and fold flag, and therefore changes the form's state and
    // not a duplicate.
    auto self = std::make_shared<PurchaseTermsCard>(*this);

    auto* outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("terms"));
    auto* outerCol = new QVBoxLayout(outer);
    outerCol->setContentsMargins(0, 0, 0, 0);
    outerCol->setSpacing(8);

    auto* card = new QFrame(outer);
    card->setObjectName(QStringLiteral("terms-card"));
    card->setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 12);
    col->setSpacing(8);

    auto* head = new Head(card);
    head->setObjectName(QStringLiteral("terms-head"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(4, 4, 4, 4);
    auto* headWords = new QVBoxLayout();
    headWords->setSpacing(2);
    QLabel* title = small(norix::tr(QStringLiteral("Supplier and payment")),
                          QStringLiteral("terms-title"), head);
    // The words and the arrow let the mouse through, so a click on them lands on the head itself.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    headWords->addWidget(title);
    QLabel* summary = plain(terms->summary(), QStringLiteral("terms-summary"), head);
    summary->setWordWrap(true);
    QFont semi = summary->font();
    semi.setWeight(QFont::DemiBold);
    summary->setFont(semi);
    summary->setAttribute(Qt::WA_TransparentForMouseEvents);
    headWords->addWidget(summary);
    headRow->addLayout(headWords, 1);
    auto* chevron = new QLabel(head);
    chevron->setPixmap(
        iconPixmap(*unfolded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                   AppTheme::muted()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    headRow->addWidget(chevron);
    col->addWidget(head);

    auto* form = new QWidget(card);
    form->setObjectName(QStringLiteral("terms-form"));
    auto* fcol = new QVBoxLayout(form);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(6);
    // The form is built even when folded, so unfolding only has to show it and needs no new build.
    form->setVisible(*unfolded_);
    bool* unfolded = unfolded_;
    QPointer<QWidget> formGuard = form;
    // Folding flips the form's own flag, shows or hides the existing widgets and swaps the arrow.
    // It does not go through set, because no term changes; the flag lets the next build open in
    // the same state.
    head->onClick = [formGuard, unfolded, chevron] {
        if (!formGuard) return;
        *unfolded = !*unfolded;
        formGuard->setVisible(*unfolded);
        chevron->setPixmap(
            iconPixmap(*unfolded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                       22, AppTheme::muted()));
    };

    // Bought from.
    fcol->addWidget(small(norix::tr(QStringLiteral("Bought from")),
                          QStringLiteral("terms-supplier-label"), form));
    auto* supplier = new QComboBox(form);
    supplier->setObjectName(QStringLiteral("terms-supplier"));
    supplier->view()->setTextElideMode(Qt::ElideRight);
    supplier->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    supplier->setMinimumContentsLength(20);
    // This entry stands for no supplier and carries the "none" data, so choosing it clears the id.
    supplier->addItem(norix::tr(QStringLiteral("Cash purchase (market / shop)")),
                      idData(std::nullopt));
    for (const Json& s : listOf(terms->options, "suppliers")) {
        const Json& id = field(s, "id");
        // An entry without a whole id could not be sent as a choice, so it is left out of the box.
        if (!id.is_number_integer()) continue;
        supplier->addItem(toText(s, "name"), QVariant(id.get<qint64>()));
    }
    choose(supplier, idData(terms->supplierId));
    // `activated` fires only when the user picks an entry, so the choose call above does not
    // report a change. Picking the current entry again does report one.
    QObject::connect(supplier, &QComboBox::activated, supplier, [self, supplier](int index) {
        const QVariant data = supplier->itemData(index);
        TermsChange c{TermsChange::Kind::Supplier, std::nullopt, {}, {}};
        // Only a LongLong is an id; the "none" entry leaves `c.id` empty.
        if (data.typeId() == QMetaType::LongLong) c.id = data.toLongLong();
        self->set(c);
    });
    fcol->addWidget(supplier);

    // The name field is offered only while no supplier is chosen. Choosing one leaves the typed
    // text in the terms, so it is back in the field if the choice is cleared.
    if (!terms->supplierId) {
        QLineEdit* typed = textField(QStringLiteral("terms-new-supplier"),
                                     norix::tr(QStringLiteral("...or type a new supplier name")),
                                     terms->newSupplierField, form);
        // Typing bypasses set and so triggers no callback. The summary is renewed here because the
        // typed name is part of it.
        QObject::connect(typed, &QLineEdit::textEdited, typed, [terms, summary](const QString& t) {
            terms->newSupplierField = t;
            // In place: the field being typed in keeps its focus and cursor.
            summary->setText(terms->summary());
        });
        fcol->addWidget(typed);
    }

    // Payment status.
    auto* statusRow = new QHBoxLayout();
    auto* group = new QButtonGroup(form);
    // The codes are the values kept in the terms and compared in PurchaseTerms, so they must match
    // there letter for letter. The labels are the same texts paymentName translates.
    const std::pair<const char*, const char*> statuses[] = {
        {"paid", "Paid in full"}, {"partial", "Paid part"}, {"credit", "On credit"}};
    for (const auto& [code, label] : statuses) {
        auto* r = new QRadioButton(norix::tr(QString::fromUtf8(label)), form);
        r->setObjectName(QStringLiteral("terms-status-") + QString::fromUtf8(code));
        r->setChecked(terms->status == QLatin1String(code));
        group->addButton(r);
        const QString value = QString::fromUtf8(code);
        QObject::connect(r, &QRadioButton::clicked, r, [self, value, terms] {
            // A radio button also sends `clicked` when it is already on; without this test, a
            // second click would report a change that did not happen.
            if (terms->status == value) return;
            self->set(TermsChange{TermsChange::Kind::Status, std::nullopt, value, {}});
        });
        statusRow->addWidget(r);
    }
    statusRow->addStretch(1);
    fcol->addLayout(statusRow);

    // The text stays in the terms when the status changes, so going back to "partial" brings the
    // amount back. The body sends it only with that status.
    if (terms->status == QLatin1String("partial")) {
        QLineEdit* amount =
            textField(QStringLiteral("terms-amount-paid"),
                      norix::tr(QStringLiteral("Amount paid now")), terms->amountPaidField, form);
        amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The text is kept exactly as typed and read as a number only later, so a half-typed
        // amount is never rewritten under the cursor.
        QObject::connect(amount, &QLineEdit::textEdited, amount,
                         [terms](const QString& t) { terms->amountPaidField = t; });
        fcol->addWidget(amount);
    }

    // A purchase on credit has no payment yet, so the method and the note about accounting are
    // left out. The method in the terms keeps its value meanwhile.
    if (terms->status != QLatin1String("credit")) {
        fcol->addWidget(
            small(norix::tr(QStringLiteral("Method")), QStringLiteral("terms-method-label"), form));
        auto* method = new QComboBox(form);
        method->setObjectName(QStringLiteral("terms-method"));
        method->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        method->setMinimumContentsLength(12);
        for (const Json& m : listOf(terms->options, "methods")) {
            const QString code = toText(m);
            // The box shows the readable name but carries the code, which is what the terms and
            // the body need.
            method->addItem(PurchaseTerms::methodName(code), code);
        }
        choose(method, terms->method);
        QObject::connect(method, &QComboBox::activated, method, [self, method](int index) {
            self->set(TermsChange{
                TermsChange::Kind::Method, std::nullopt, method->itemData(index).toString(), {}});
        });
        fcol->addWidget(method);
        if (!terms->canPay())
            fcol->addWidget(small(
                norix::tr(QStringLiteral("Only accounting can record a payment. If you choose "
                                         "paid, the bill stays open for them.")),
                QStringLiteral("terms-accounting-note"), form));
    }

    fcol->addWidget(small(norix::tr(QStringLiteral("Add the stock to")),
                          QStringLiteral("terms-shop-label"), form));
    auto* shop = new QComboBox(form);
    shop->setObjectName(QStringLiteral("terms-shop"));
    // A long shop name is cut in the closed box, not the card widened by it.
    shop->view()->setTextElideMode(Qt::ElideRight);
    shop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    shop->setMinimumContentsLength(20);
    for (const Json& s : listOf(terms->options, "shops")) {
        const Json& id = field(s, "id");
        if (!id.is_number_integer()) continue;
        shop->addItem(toText(s, "name"), QVariant(id.get<qint64>()));
    }
    // With no shop set, the lookup for "none" finds nothing here, as this box has no such entry,
    // and it stays without a selection.
    choose(shop, idData(terms->shopId));
    QObject::connect(shop, &QComboBox::activated, shop, [self, shop](int index) {
        TermsChange c{TermsChange::Kind::Shop, std::nullopt, {}, {}};
        const QVariant data = shop->itemData(index);
        if (data.typeId() == QMetaType::LongLong) c.id = data.toLongLong();
        self->set(c);
    });
    fcol->addWidget(shop);

    QLineEdit* reference = textField(QStringLiteral("terms-reference"),
                                     norix::tr(QStringLiteral("Supplier invoice / receipt number")),
                                     terms->referenceField, form);
    // The reference is not part of the summary, so storing it is enough and nothing on the card
    // has to be redrawn.
    QObject::connect(reference, &QLineEdit::textEdited, reference,
                     [terms](const QString& t) { terms->referenceField = t; });
    fcol->addWidget(reference);

    auto* dateButton = new QPushButton(form);
    dateButton->setObjectName(QStringLiteral("terms-date"));
    dateButton->setFlat(true);
    dateButton->setAutoDefault(false);
    dateButton->setCursor(Qt::PointingHandCursor);
    dateButton->setMinimumHeight(44);
    // The button has no text of its own: its label, date and icon are laid out inside it and let
    // the mouse through, so the whole area acts as one button.
    auto* dateRow = new QHBoxLayout(dateButton);
    dateRow->setContentsMargins(4, 2, 4, 2);
    auto* dateWords = new QVBoxLayout();
    dateWords->setSpacing(0);
    QLabel* dateLabel = small(norix::tr(QStringLiteral("Date bought")),
                              QStringLiteral("terms-date-label"), dateButton);
    dateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    dateWords->addWidget(dateLabel);
    QLabel* dateText =
        plain(dayText(terms->date.date()), QStringLiteral("terms-date-text"), dateButton);
    dateText->setAttribute(Qt::WA_TransparentForMouseEvents);
    dateWords->addWidget(dateText);
    dateRow->addLayout(dateWords, 1);
    auto* calendar = new QLabel(dateButton);
    calendar->setPixmap(iconPixmap(QStringLiteral("calendar_today"), 20, AppTheme::muted()));
    calendar->setAttribute(Qt::WA_TransparentForMouseEvents);
    dateRow->addWidget(calendar);
    QObject::connect(dateButton, &QPushButton::clicked, dateButton,
                     [self, dateButton] { self->pickDate(dateButton); });
    fcol->addWidget(dateButton);

    col->addWidget(form);
    outerCol->addWidget(card);

    // Placed under the card and not in the folding form, so the field stays in view when the card
    // is folded. Its label names the method, for example "Transaction / slip number (BANK)" for
    // the code "bank".
    if (terms->needsPayRef()) {
        const QString label = norix::tr(QStringLiteral("Transaction / slip number")) +
                              QStringLiteral(" (") + PurchaseTerms::methodName(terms->method) +
                              QStringLiteral(")");
        QLineEdit* payRef =
            textField(QStringLiteral("terms-pay-ref"), label, terms->payRefField, outer);
        QObject::connect(payRef, &QLineEdit::textEdited, payRef,
                         [terms](const QString& t) { terms->payRefField = t; });
        outerCol->addWidget(payRef);
    }
    // Disabling the outer widget disables everything inside it, so while locked the card cannot be
    // folded or unfolded either.
    outer->setEnabled(!locked_);
    return outer;
}

void PurchaseTermsCard::pickDate(QWidget* from) {
    // Over the owning form, not the date button: the form rebuilds its view
    // (and this card) whenever its state changes, a start reply arriving
    // among them, which would take an open picker and the user's pick with it.
    QWidget* host = owner_ ? owner_.data() : from;
    // Read once, so both ends of the range come from the same moment even if midnight passes in
    // between.
    const QDateTime now = QDateTime::currentDateTime();
    DatePick pick{QStringLiteral("terms-date"), norix::tr(QStringLiteral("Date bought")),
                  terms_.date.date(), earliestDate(now).date(), now.date()};
    auto self = std::make_shared<PurchaseTermsCard>(*this);
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone when
    // pickDate returns and the picker is still open.
    auto wait = [](QWidget* over, DatePick asked,
                   std::shared_ptr<PurchaseTermsCard> card) -> QCoro::Task<> {
        QCoro::Task<std::optional<QDate>> picking = norix::pickDate(over, std::move(asked));
        const std::optional<QDate> picked = co_await std::move(picking);
        // Closing the picker without a date leaves the terms as they are and calls nothing back.
        if (!picked) co_return;
        // The time of day stays; only the day changes.
        QDateTime when = card->terms_.date;
        when.setDate(*picked);
        card->set(TermsChange{TermsChange::Kind::Date, std::nullopt, {}, when});
    };
    // pickDate returns at once and the wait goes on by itself. The shared copy keeps the card
    // alive until then, but the terms it refers to must still exist when a date is picked.
    startDetached(wait(host, std::move(pick), self), QStringLiteral("purchase date picker"));
}

}  // namespace norix

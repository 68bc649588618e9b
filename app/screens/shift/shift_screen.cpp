/*
 * Lets a cashier open a till shift, record cash drops and close it with a count, and puts the
 * shift review beside it for a user who may see both. MyShiftView draws from state_ alone: load()
 * fetches the current shift, and buildView() shows the busy sign, an error, or the card with or
 * without a shift. Each action checks its input and then goes through act(), which locks the
 * buttons, sends, reports the outcome, emits shiftChanged() and reloads. ShiftScreen chooses the
 * views by permission and reloads the review on that signal. Dialog texts are copied out as the
 * dialog ends, and after each wait the view's life is tested before its members are used.
 */
#include "app/screens/shift/shift_screen.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/field/ops_api.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/status_chip.h"
#include "app/widgets/toast.h"

namespace norix {

using shiftui::plainLabel;

namespace {

// The hint only suggests a number keyboard on touch devices and rejects nothing, so the text can
// be anything until typedAmount() has read it.
QLineEdit* amountField(QWidget* parent, const QString& key) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return edit;
}

QLabel* fieldLabel(QWidget* parent, const QString& text) {
    QLabel* label = plainLabel(parent, {}, text);
    shiftui::setTextColour(label, AppTheme::muted());
    return label;
}

// Makes the frame shared by the two dialogs, and hands back the column for the caller to fill from
// top to bottom. The heading's key comes from the dialog's: "cash-drop-dialog" gives
// "cash-drop-dialog-title". The dialog belongs to the view and not to content_, so it survives a
// rebuild behind it. It is not shown here.
QDialog* baseDialog(QWidget* parent, const QString& key, const QString& title, QVBoxLayout** col) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(key);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    *col = new QVBoxLayout(dialog);
    (*col)->setContentsMargins(24, 20, 24, 16);
    (*col)->setSpacing(8);
    (*col)->addWidget(shiftui::heading(dialog, key + QStringLiteral("-title"), title, 1.25));
    return dialog;
}

// Cancel and the action; the action closes the dialog as accepted once.
QPushButton* dialogButtons(QDialog* dialog, QVBoxLayout* col, const QString& prefix,
                           const QString& action) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(prefix + QStringLiteral("-cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* ok = new QPushButton(action, dialog);
    // Enter in one of the dialog's fields presses the action.
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, ok, cancel] {
        // A second click before the dialog is gone does nothing.
        ok->setEnabled(false);
        cancel->setEnabled(false);
        dialog->accept();
    });
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addSpacing(8);
    col->addLayout(row);
    // Returned so that the caller can name it, since the prefix names only the cancel button:
    // "cash-drop" gives "cash-drop-cancel" here, and cashDrop() sets "cash-drop-record" itself.
    return ok;
}

}  // namespace

MyShiftView::MyShiftView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("my-shift"));
    // The first drop needs a reference before any is sent; cashDrop() replaces it after each
    // accepted one.
    state_.dropRef = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Placed on the view itself and not on content_, so F5 outlives the rebuilds and also works
    // while an error is shown.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // The key acts only while the focus is inside this view, so F5 in the review does not reload
    // this one.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("shift load")); });
    addAction(refresh);
    buildView();
    startDetached(load(), QStringLiteral("shift load"));
}

MyShiftView::~MyShiftView() = default;

// Replaces the whole content by what state_ calls for, without fetching anything. The order of the
// tests matters: loading hides an earlier error, and an error hides a shift that is still held
// from an earlier load.
void MyShiftView::buildView() {
    if (content_) {
        // A rebuild can be started by "Try again" or the refresh button, which lie inside
        // content_. Deleting it at once would destroy a button in the middle of its own click;
        // hiding it keeps the old and the new content from showing together until the deletion.
        content_->hide();
        content_->deleteLater();
    }
    // These point into the content just dropped. The busy and error states return without making
    // new ones, and updateButtons() may be called during them, so null must mean "not there".
    openButton_ = dropButton_ = closeButton_ = nullptr;
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("my-shift-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addStretch(1);
        QLabel* error = plainLabel(content_, QStringLiteral("my-shift-error"), *state_.error);
        error->setAlignment(Qt::AlignCenter);
        shiftui::setTextColour(error, shiftui::toneColour(Tone::Red));
        col->addWidget(error);
        auto* retry = new QPushButton(norix::tr(QStringLiteral("Try again")), content_);
        retry->setObjectName(QStringLiteral("my-shift-retry"));
        connect(retry, &QPushButton::clicked, this,
                [this] { startDetached(load(), QStringLiteral("shift load")); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(24, 16, 24, 16);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* refresh = new QToolButton(page);
    refresh->setObjectName(QStringLiteral("my-shift-refresh"));
    refresh->setIcon(icon(QStringLiteral("refresh"), 22, palette().color(QPalette::ButtonText)));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("shift load")); });
    top->addWidget(refresh);
    pageCol->addLayout(top);
    // Exactly one of the two cards is built, so either openButton_ or the pair of dropButton_ and
    // closeButton_ is set, never all three.
    QWidget* panel = state_.shift ? openShift(page) : noShift(page);
    pageCol->addWidget(panel, 0, Qt::AlignHCenter | Qt::AlignTop);
    pageCol->addStretch(1);
    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // New buttons start enabled. When act() reloads, this call keeps them locked until it has
    // finished.
    updateButtons();
}

// The card for a user without an open shift. Its typed float lives in state_.openingText and not
// in the field, because the field is destroyed by each rebuild.
QWidget* MyShiftView::noShift(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("shift-none"));
    card->setProperty("role", QStringLiteral("card"));
    card->setMinimumWidth(520);
    card->setMaximumWidth(640);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    auto* iconLabel = new QLabel(card);
    iconLabel->setPixmap(
        iconPixmap(QStringLiteral("lock_clock"), 48, AppTheme::primary(), devicePixelRatioF()));
    col->addWidget(iconLabel);
    col->addWidget(shiftui::heading(card, QStringLiteral("shift-none-title"),
                                    norix::tr(QStringLiteral("No shift open"))));
    QLabel* hint = plainLabel(card, QStringLiteral("shift-none-hint"),
                              norix::tr(QStringLiteral("Open a shift and enter the cash float in "
                                                       "your drawer before you start selling.")));
    shiftui::setTextColour(hint, AppTheme::muted());
    col->addWidget(hint);
    col->addSpacing(6);
    col->addWidget(fieldLabel(card, QStringLiteral("Opening cash float (TSh)")));
    QLineEdit* opening = amountField(card, QStringLiteral("shift-opening-cash"));
    // Put in before the signal is connected, so restoring the text does not write it back.
    opening->setText(state_.openingText);
    connect(opening, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_.openingText = text; });
    col->addWidget(opening);
    openButton_ = new QPushButton(norix::tr(QStringLiteral("Open shift")), card);
    openButton_->setObjectName(QStringLiteral("shift-open"));
    openButton_->setDefault(true);
    openButton_->setMinimumHeight(40);
    connect(openButton_, &QPushButton::clicked, this,
            [this] { startDetached(openShiftAction(), QStringLiteral("open shift")); });
    // The default button reacts to Enter only inside a dialog, so the field needs this connection
    // here. click() does nothing on a disabled button, so Enter is ignored too while an action
    // runs.
    connect(opening, &QLineEdit::returnPressed, openButton_, &QPushButton::click);
    col->addWidget(openButton_);
    return card;
}

// The card for an open shift; buildView() calls it only when state_.shift is set. It makes the two
// buttons but leaves their enabling to updateButtons().
QWidget* MyShiftView::openShift(QWidget* parent) {
    // A reference into state_, good only while this function runs; the click handlers capture the
    // view and read the shift again when pressed.
    const ShiftRecord& shift = *state_.shift;
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("shift-open-panel"));
    card->setProperty("role", QStringLiteral("card"));
    card->setMinimumWidth(520);
    card->setMaximumWidth(640);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(shiftui::heading(card, QStringLiteral("shift-open-title"),
                                     norix::tr(QStringLiteral("Shift open"))),
                    1);
    QLabel* chip = statusChip(QStringLiteral("OPEN"), shiftui::toneColour(Tone::Green), card);
    chip->setObjectName(QStringLiteral("shift-open-chip"));
    head->addWidget(chip);
    col->addLayout(head);
    QLabel* since =
        plainLabel(card, QStringLiteral("shift-since"),
                   trf(QStringLiteral("Since :v1"), {eatTime(field(shift, "opened_at"))}));
    shiftui::setTextColour(since, AppTheme::muted());
    col->addWidget(since);
    QLabel* opening =
        plainLabel(card, QStringLiteral("shift-float"),
                   trf(QStringLiteral("Opening float :v1"), {tsh(field(shift, "opening_cash"))}));
    shiftui::setTextColour(opening, AppTheme::muted());
    col->addWidget(opening);
    // Shown only when the answer holds the value. A missing one leaves the line out instead of
    // showing 0, which would read as an empty drawer.
    if (isPresent(shift, "expected_cash")) {
        QLabel* expected = plainLabel(
            card, QStringLiteral("shift-expected"),
            trf(QStringLiteral("Expected in drawer :v1"), {tsh(field(shift, "expected_cash"))}));
        QFont f = expected->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.15);
        expected->setFont(f);
        expected->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 8px; "
                                               "border-radius: 6px;")
                                    .arg(AppTheme::accentText().name(), AppTheme::panel2().name()));
        col->addWidget(expected);
    }
    col->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    dropButton_ = new QPushButton(norix::tr(QStringLiteral("Cash drop")), card);
    dropButton_->setObjectName(QStringLiteral("shift-cash-drop"));
    // Closing is the main action, filled; a cash drop beside it is outlined.
    // Each icon takes the colour of its label.
    setButtonRole(dropButton_, ButtonRole::Other);
    dropButton_->setIcon(icon(QStringLiteral("savings"), 20, readablePrimary()));
    dropButton_->setMinimumHeight(40);
    closeButton_ = new QPushButton(norix::tr(QStringLiteral("Close shift")), card);
    closeButton_->setObjectName(QStringLiteral("shift-close"));
    closeButton_->setIcon(icon(QStringLiteral("lock"), 20, AppTheme::onPrimary()));
    closeButton_->setMinimumHeight(40);
    connect(dropButton_, &QPushButton::clicked, this,
            [this] { startDetached(cashDrop(), QStringLiteral("cash drop")); });
    connect(closeButton_, &QPushButton::clicked, this,
            [this] { startDetached(close(), QStringLiteral("close shift")); });
    buttons->addWidget(dropButton_, 1);
    buttons->addWidget(closeButton_, 1);
    col->addLayout(buttons);
    return card;
}

// Sets the buttons that exist from state_ and the user's permission. It must run after each change
// of busy and after each rebuild; nothing else enables or disables them.
void MyShiftView::updateButtons() {
    // A shift whose id is no whole number names no path: nothing can be sent.
    const bool named = state_.shift && shiftId(*state_.shift).has_value();
    // Opening needs no id, because there is no shift yet.
    if (openButton_) openButton_->setEnabled(!state_.busy);
    if (dropButton_)
        dropButton_->setEnabled(!state_.busy && named &&
                                Session::can(QStringLiteral("shifts.cash_drop")));
    if (closeButton_) closeButton_->setEnabled(!state_.busy && named);
}

// Fetches the current shift and redraws twice, at the start with the busy sign and at the end with
// the result. It can overlap with itself, for instance when F5 is pressed while an action reloads.
QCoro::Task<> MyShiftView::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    // The failure is kept as text, so that it reaches state_ only after the test that the view
    // still exists and that this load was not overtaken.
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await OpsApi::currentShift();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Only the latest load shows its answer: an older one may hold the shift
    // as it was before an action.
    if (!alive || !loads_.isLatest(generation)) co_return;
    // Reached by the latest load alone. One that was overtaken leaves loading as it is, since the
    // newer load still has to clear it.
    state_.loading = false;
    if (failure)
        state_.error = failure;
    else
        state_.shift = currentShiftOf(answer);
    buildView();
}

// The common course of opening, dropping and closing. It returns the reply, or nothing if the call
// failed; the failure has then been shown already and is not raised again. The caller must have
// checked busy, because it is not tested here. The operation is taken by value, so it lives in the
// coroutine for as long as the call needs it.
QCoro::Task<std::optional<Json>> MyShiftView::act(std::function<QCoro::Task<Json>()> operation) {
    // Set before the operation starts, so a second press during the wait finds the buttons locked
    // and the check in each action closed.
    state_.busy = true;
    updateButtons();
    auto alive = stillShown(this);
    // Made while the view surely exists; the outcome is shown through it even if the user has left
    // the view when the answer comes.
    const OutcomeReport outcome(this);
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> task = operation();
        reply = co_await std::move(task);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // After a failure there is no signal and no reload: the card stays as it was, with the typed
    // float, and the user can try again.
    if (failure) {
        outcome.show(*failure, true);
    } else {
        // The server's own message is shown where there is one; a null message gives "Done".
        const Json& message = field(*reply, "message");
        outcome.show(message.is_null() ? QStringLiteral("Done") : toText(message), false);
        // Tested before each step, because a slot that receives the signal could end the view
        // before the reload.
        if (alive) emit shiftChanged();
        // Waited for with busy still set. This rebuild drops the old buttons and makes new ones,
        // which come up locked and are released below, once they show the new shift.
        if (alive) co_await load();
    }
    // Tested once more, since the reload was another wait during which the view may have gone.
    if (alive) {
        state_.busy = false;
        updateButtons();
    }
    co_return reply;
}

// Turns typed text into an amount, where an empty result means that the caller must stop. For an
// empty field the caller's own value is returned without a message: 0.0 for an opening float or a
// drop, so an empty float opens the shift with 0, and nothing for a count.
std::optional<double> MyShiftView::typedAmount(const QString& text,
                                               std::optional<double> whenEmpty) {
    const TypedShiftAmount typed = readShiftAmount(text);
    switch (typed.kind) {
        case TypedShiftAmount::Kind::Number:
            return typed.value;
        case TypedShiftAmount::Kind::Empty:
            return whenEmpty;
        case TypedShiftAmount::Kind::Unreadable:
            break;
    }
    // Only unreadable text gets this far; the other two kinds have returned above.
    toast(this, norix::tr(QStringLiteral("Enter a number.")), true);
    return std::nullopt;
}

QCoro::Task<> MyShiftView::openShiftAction() {
    if (state_.busy) co_return;
    // Read from state_ and not from the field, which a rebuild may have replaced since the text
    // was typed.
    const std::optional<double> amount = typedAmount(state_.openingText, 0.0);
    if (!amount) co_return;
    const double opening = *amount;
    // The amount is captured by value, so later typing does not change what is sent.
    std::function<QCoro::Task<Json>()> op = [opening] { return OpsApi::openShift(opening); };
    QCoro::Task<std::optional<Json>> task = act(std::move(op));
    co_await std::move(task);
}

// Asks for amount and reason in a dialog and books the drop on the shift that was open when the
// button was pressed. The reference goes with the request and is renewed only after a reply, so a
// second try of a failed drop carries the same one.
QCoro::Task<> MyShiftView::cashDrop() {
    if (state_.busy || dialogOpen_ || !state_.shift) co_return;
    // Taken before the dialog opens. A reload behind it may replace or clear state_.shift, and the
    // drop must not move to another shift.
    const std::optional<qint64> id = shiftId(*state_.shift);
    if (!id) co_return;
    QVBoxLayout* col = nullptr;
    QDialog* dialog = baseDialog(this, QStringLiteral("cash-drop-dialog"),
                                 norix::tr(QStringLiteral("Cash drop")), &col);
    col->addWidget(fieldLabel(dialog, QStringLiteral("Amount taken out (TSh)")));
    QLineEdit* amountEdit = amountField(dialog, QStringLiteral("cash-drop-amount"));
    col->addWidget(amountEdit);
    col->addWidget(fieldLabel(dialog, QStringLiteral("Reason")));
    auto* reasonEdit = new QLineEdit(norix::tr(QStringLiteral("To safe")), dialog);
    reasonEdit->setObjectName(QStringLiteral("cash-drop-reason"));
    col->addWidget(reasonEdit);
    QPushButton* record = dialogButtons(dialog, col, QStringLiteral("cash-drop"),
                                        norix::tr(QStringLiteral("Record")));
    record->setObjectName(QStringLiteral("cash-drop-record"));
    amountEdit->setFocus();

    // Holds the two texts after the dialog has ended, when its fields may no longer be there to
    // ask. The callback and this coroutine share it, so it stays valid for whichever of them lasts
    // longer.
    auto typed = std::make_shared<std::pair<QString, QString>>();
    std::function<void(int)> read = [typed, amountEdit, reasonEdit](int) {
        *typed = {amountEdit->text(), reasonEdit->text()};
    };
    // Shared with close(), so only one of the two dialogs can be open at a time.
    dialogOpen_ = true;
    auto alive = stillShown(this);
    const int result = co_await awaitDialog(dialog, read);
    // Must come before dialogOpen_ is cleared, as that is a member of a view that may be gone.
    if (!alive) co_return;
    dialogOpen_ = false;
    // busy was last tested before the dialog opened, so it is tested again before anything is
    // sent.
    if (result != QDialog::Accepted || state_.busy) co_return;
    const std::optional<double> amount = typedAmount(typed->first, 0.0);
    if (!amount) co_return;
    const double value = *amount;
    const QString reason = typed->second.trimmed();
    // A copy, so that after the wait it can be compared with state_.dropRef: the reference is
    // replaced only if it is still the one sent here.
    const QString ref = state_.dropRef;
    std::function<QCoro::Task<Json>()> op = [id, reason, value, ref] {
        return OpsApi::cashDrop(*id, reason, value, ref);
    };
    QCoro::Task<std::optional<Json>> task = act(std::move(op));
    const std::optional<Json> reply = co_await std::move(task);
    // Accepted: the next drop is another one. Otherwise the same reference
    // goes again, so a drop whose answer was lost is not booked twice.
    if (alive && reply && state_.dropRef == ref) state_.dropRef = OfflineSales::newRef();
}

// Asks for the counted cash and closes the shift with it. It follows the same steps as cashDrop(),
// but sends no reference and does not accept an empty amount.
QCoro::Task<> MyShiftView::close() {
    if (state_.busy || dialogOpen_ || !state_.shift) co_return;
    const std::optional<qint64> id = shiftId(*state_.shift);
    if (!id) co_return;
    QVBoxLayout* col = nullptr;
    QDialog* dialog = baseDialog(this, QStringLiteral("close-shift-dialog"),
                                 norix::tr(QStringLiteral("Close shift")), &col);
    // The count is blind: the expected cash is never shown here.
    QLabel* note = plainLabel(dialog, QStringLiteral("close-shift-note"),
                              QStringLiteral("Count all the cash in your drawer and enter the "
                                             "total. You will not be shown what was expected; "
                                             "your manager reconciles it."));
    shiftui::setTextColour(note, AppTheme::muted());
    col->addWidget(note);
    col->addWidget(fieldLabel(dialog, QStringLiteral("Cash counted (TSh)")));
    QLineEdit* counted = amountField(dialog, QStringLiteral("close-shift-counted"));
    col->addWidget(counted);
    QPushButton* submit = dialogButtons(dialog, col, QStringLiteral("close-shift"),
                                        norix::tr(QStringLiteral("Submit count")));
    submit->setObjectName(QStringLiteral("close-shift-submit"));
    counted->setFocus();

    // Filled as the dialog ends, for the same reason as the texts of a cash drop.
    auto typed = std::make_shared<QString>();
    std::function<void(int)> read = [typed, counted](int) { *typed = counted->text(); };
    dialogOpen_ = true;
    auto alive = stillShown(this);
    const int result = co_await awaitDialog(dialog, read);
    if (!alive) co_return;
    dialogOpen_ = false;
    if (result != QDialog::Accepted || state_.busy) co_return;
    // An empty count is refused with its own message and not read as 0: that would record an empty
    // drawer nobody counted. An empty drawer has to be entered as 0.
    if (typed->trimmed().isEmpty()) {
        toast(this, norix::tr(QStringLiteral("Enter the amount you counted")), true);
        co_return;
    }
    // No value for the empty case, so a text that counts as empty can never turn into an amount
    // here.
    const std::optional<double> amount = typedAmount(*typed, std::nullopt);
    if (!amount) co_return;
    const double value = *amount;
    std::function<QCoro::Task<Json>()> op = [id, value] { return OpsApi::closeShift(*id, value); };
    QCoro::Task<std::optional<Json>> task = act(std::move(op));
    // The reply is not needed: act() has shown the outcome and, after a success, loaded the state
    // that decides which card is drawn.
    co_await std::move(task);
}

// --- ShiftScreen ---

ShiftScreen::ShiftScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ShiftScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The title is left empty here because buildView() sets it, at the end of this constructor and
    // again after a change of language.
    auto* bar = new PageBar(this, QStringLiteral("shift-screen"), QString(),
                            QStringLiteral("shift-screen-title"));
    title_ = bar->title();
    col->addWidget(bar);
    // Permissions are read once, when the screen is made. Both together give tabs, "shifts.open"
    // alone gives the user's own shift without tabs, and otherwise the review fills the screen.
    const bool opens = Session::can(QStringLiteral("shifts.open"));
    const bool reviews = Session::can(QStringLiteral("reports.drawer"));
    if (opens && reviews) {
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(QStringLiteral("shift-tabs"));
        tabs_->setDocumentMode(true);
        myShift_ = new MyShiftView(tabs_);
        review_ = new ShiftReviewView(tabs_);
        // Added without a text; buildView() names the tabs by index, so this order must match the
        // 0 and 1 used there.
        tabs_->addTab(myShift_, QString());
        tabs_->addTab(review_, QString());
        tabs_->setCurrentIndex(0);
        col->addWidget(tabs_, 1);
        // The review lists this user's shift too: it shows the change at once.
        connect(myShift_, &MyShiftView::shiftChanged, review_, [review = review_] {
            startDetached(review->load(), QStringLiteral("shift review"));
        });
    } else if (opens) {
        myShift_ = new MyShiftView(this);
        col->addWidget(myShift_, 1);
    } else {
        review_ = new ShiftReviewView(this);
        col->addWidget(review_, 1);
    }
    buildView();
}

ShiftScreen::~ShiftScreen() = default;

void ShiftScreen::buildView() {
    // The title "My shift" fits only when there is no review beside it.
    const bool alone = myShift_ && !review_;
    title_->setText(norix::tr(alone ? QStringLiteral("My shift") : QStringLiteral("Shifts")));
    // tabs_ is null when a single view fills the screen.
    if (tabs_) {
        tabs_->setTabText(0, norix::tr(QStringLiteral("My shift")));
        tabs_->setTabText(1, norix::tr(QStringLiteral("Review")));
    }
    // The views built themselves; a later rebuild (language, theme) is
    // passed on to them.
    if (!built_) {
        built_ = true;
        return;
    }
    // The views redraw from the state they hold, so a change of language or theme sends no request
    // and keeps the typed opening float.
    if (myShift_) myShift_->buildView();
    if (review_) review_->buildView();
}

}  // namespace norix

/*
 * Lists till shifts by status, opens one in a dialog and reconciles it there. ShiftReviewView
 * keeps filter, rows, loading flag and error in state_, and buildView() redraws everything from
 * it: load() draws the busy sign, waits for the answer, stores it and draws again. ShiftListModel
 * only points into state_.rows, so it must be detached before those rows are replaced, and
 * ShiftDelegate paints straight from it. A pressed row goes through open(), which fetches that
 * shift afresh, shows ShiftDetailDialog and reloads the list when the dialog ends as accepted.
 * Code that resumes after a wait checks that its widget still exists before it touches a member.
 */
#include "app/screens/shift/shift_review_view.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/shift/shift_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/field/ops_api.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/toast.h"

namespace norix {

using shiftui::kKeyRole;
using shiftui::plainLabel;

QColor ShiftReviewViewState::varianceColor(const Json& variance) {
    return shiftui::toneColour(varianceTone(variance));
}

// Holds a pointer to the view's rows and no copy of them. The rows must stay in place and
// unchanged while the pointer is set; buildView() sets it to null first and hands it over again
// only when there are rows to show.
class ShiftListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    // The reset signals make an attached list forget its indexes and ask for the row count again.
    // Null is accepted and gives an empty model.
    void reset(const Json* rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent has no children because the model is flat, and null rows count as zero.
        return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
    }
    // Returns a reference, so a row out of range needs an object that outlives the call: the
    // static empty value. Callers can pass the row of an invalid index, which is -1, without a
    // check of their own.
    const Json& shift(int row) const {
        static const Json none;
        if (row < 0 || row >= rowCount()) return none;
        return (*rows_)[static_cast<std::size_t>(row)];
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Json& s = shift(index.row());
        // The key is built from the shift's id and not from its position, so a shift with id 12 is
        // found as "shift-12" wherever it stands in the list.
        if (role == kKeyRole) return QStringLiteral("shift-") + toText(s, "id");
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return toText(s, "user") + QStringLiteral(" · ") + eatTime(field(s, "opened_at"));
        return {};
    }

  private:
    // Not owned; null while the view is loading, shows an error or has no rows.
    const Json* rows_ = nullptr;
};

namespace {

// A shift without a variance is taken as still open, whatever its status says. subtitleColour()
// makes the same test, so the words and their colour agree.
QString subtitleOf(const Json& s) {
    if (varianceMissing(s)) return QStringLiteral("Still open");
    return QStringLiteral("Variance ") + tsh(field(s, "variance"));
}

QColor subtitleColour(const Json& s) {
    if (varianceMissing(s)) return shiftui::grey();
    return ShiftReviewViewState::varianceColor(field(s, "variance"));
}

// Draws a pill against the right edge of the area, sized by its text. With a text 60 wide and a
// bold font 16 high, w is 80 and h is 24; in an area whose right() is 500 the chip starts at 420,
// and the corner radius of 12 makes its ends half circles.
void paintChip(QPainter* p, const QRect& area, const QString& text, const QColor& colour,
               const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    // The size is scaled before the metrics are taken, because the chip must be measured with the
    // font it is drawn in.
    bold.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetrics fm(bold);
    const int w = fm.horizontalAdvance(text) + 20;
    const int h = fm.height() + 8;
    const QRect chip(area.right() - w, area.center().y() - h / 2, w, h);
    // The same colour serves twice: thinned to 18 percent for the background and in full for the
    // text.
    QColor back = colour;
    back.setAlphaF(0.18);
    QPainterPath path;
    path.addRoundedRect(QRectF(chip), h / 2.0, h / 2.0);
    p->fillPath(path, back);
    p->setFont(bold);
    p->setPen(colour);
    p->drawText(chip, Qt::AlignCenter, text);
}

// Paints a row as a card with two lines of text on the left and the status chip on the right. It
// casts the index's model to ShiftListModel without a check, so it can serve only a list that has
// that model set directly, with no proxy between.
class ShiftDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The 36 covers the margins paint() takes off and some air. With a font 16 high the row is
        // 68; the card loses 4 above and below, the inner area 8 more on each side, which leaves
        // 44, or 22 for each line. The height must not depend on the row, since the list is told
        // that its items are uniform.
        return {option.rect.width(), option.fontMetrics.height() * 2 + 36};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const ShiftListModel*>(index.model());
        const Json& s = model->shift(index.row());
        // The painter is shared by the rows of the list, so pen, font and render hints are put
        // back by restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(16, 4, -16, -4);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 8, 8);
        p->fillPath(path, (option.state & QStyle::State_MouseOver) ? AppTheme::panel2()
                                                                   : AppTheme::panel());
        p->setPen(AppTheme::border());
        p->drawPath(path);
        const QRect inner = card.adjusted(14, 8, -14, -8);
        const QString status = toText(s, "status");
        // Width kept free for the chip, so that a long name is shortened before it runs under it.
        // In a list 600 wide the card is 568, the inner area 540 and the text 410.
        const int chipWidth = 130;
        const QRect text(inner.left(), inner.top(), inner.width() - chipWidth, inner.height());
        QFont bold = option.font;
        bold.setBold(true);
        // The first line is drawn bold, so it is also measured bold; the plain metrics would cut
        // it in the wrong place.
        const QFontMetrics bfm(bold);
        const int line = inner.height() / 2;
        p->setFont(bold);
        p->setPen(AppTheme::text());
        p->drawText(
            QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
            bfm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        p->setFont(option.font);
        p->setPen(subtitleColour(s));
        p->drawText(QRect(text.left(), text.top() + line, text.width(), line),
                    Qt::AlignLeft | Qt::AlignVCenter, subtitleOf(s));
        paintChip(p, inner, status.toUpper(), shiftui::toneColour(shiftStatusTone(status)),
                  option.font);
        p->restore();
    }
};

// Adds one row of label and value, and returns the value's label so that the caller can style it,
// as the variance row does. The value takes the spare width and is aligned right, which lines the
// amounts up at the edge.
QLabel* detailLine(QWidget* parent, QVBoxLayout* col, const QString& key, const QString& label,
                   const QString& value) {
    auto* row = new QHBoxLayout;
    QLabel* name = plainLabel(parent, key + QStringLiteral("-label"), label);
    shiftui::setTextColour(name, AppTheme::muted());
    name->setWordWrap(false);
    QLabel* shown = plainLabel(parent, key, value);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    row->addWidget(shown, 1);
    col->addLayout(row);
    return shown;
}

// Decides in the constructor whether the notes field and the button exist. For other shifts and
// users notes_, error_ and reconcile_ stay null, and the other methods rely on that.
bool offersReconcile(const ShiftRecord& s) {
    return field(s, "status") == "closed" && Session::can(QStringLiteral("shifts.reconcile"));
}

}  // namespace

// --- ShiftDetailDialog ---

ShiftDetailDialog::ShiftDetailDialog(ShiftRecord shift, QWidget* parent)
    : QDialog(parent), shift_(std::move(shift)) {
    // Builds the dialog once from the shift it was given; nothing here is refreshed later. After a
    // reconcile the dialog closes, and the list is fetched again by the view that opened it.
    setObjectName(QStringLiteral("shift-detail"));
    const QString title =
        trf(QStringLiteral("Shift #:v1 · :v2"), {toText(shift_, "id"), toText(shift_, "user")});
    setWindowTitle(title);
    setMinimumSize(460, 380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 14);
    outer->addWidget(shiftui::heading(this, QStringLiteral("shift-detail-title"), title, 1.25));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 4, 8, 4);
    col->setSpacing(6);
    const ShiftRecord& s = shift_;
    detailLine(body, col, QStringLiteral("shift-detail-opened"), QStringLiteral("Opened"),
               eatTime(field(s, "opened_at")));
    if (isPresent(s, "closed_at"))
        detailLine(body, col, QStringLiteral("shift-detail-closed"), QStringLiteral("Closed"),
                   eatTime(field(s, "closed_at")));
    detailLine(body, col, QStringLiteral("shift-detail-float"), QStringLiteral("Opening float"),
               tsh(field(s, "opening_cash")));
    // A missing expected amount is shown as 0, while the closing time, the count and the variance
    // leave out their row when missing.
    detailLine(body, col, QStringLiteral("shift-detail-expected"), QStringLiteral("Expected cash"),
               tsh(isPresent(s, "expected_cash") ? field(s, "expected_cash") : Json(0)));
    if (isPresent(s, "counted_cash"))
        detailLine(body, col, QStringLiteral("shift-detail-counted"), QStringLiteral("Counted"),
                   tsh(field(s, "counted_cash")));
    if (isPresent(s, "variance")) {
        QLabel* v = detailLine(body, col, QStringLiteral("shift-detail-variance"),
                               QStringLiteral("Variance"), tsh(field(s, "variance")));
        shiftui::setTextColour(v, ShiftReviewViewState::varianceColor(field(s, "variance")));
        QFont f = v->font();
        f.setBold(true);
        v->setFont(f);
    }
    // Numbers the keys of the drops from 0 in the order received: two drops get
    // "shift-detail-drop-0" and "shift-detail-drop-1".
    int n = 0;
    for (const Json& drop : listOf(s, "cash_drops"))
        detailLine(body, col, QStringLiteral("shift-detail-drop-") + QString::number(n++),
                   QStringLiteral("Cash drop"),
                   tsh(field(drop, "amount")) + QStringLiteral(" · ") + toText(drop, "reason"));
    if (isPresent(s, "reconcile_notes"))
        detailLine(body, col, QStringLiteral("shift-detail-notes"), QStringLiteral("Notes"),
                   toText(s, "reconcile_notes"));
    if (offersReconcile(s)) {
        col->addSpacing(8);
        QLabel* label = plainLabel(body, {}, QStringLiteral("Notes (needed if the drawer is off)"));
        col->addWidget(label);
        notes_ = new QLineEdit(body);
        notes_->setObjectName(QStringLiteral("shift-reconcile-notes"));
        col->addWidget(notes_);
        error_ = plainLabel(body, QStringLiteral("shift-reconcile-error"), {});
        shiftui::setTextColour(error_, shiftui::toneColour(Tone::Red));
        error_->hide();
        col->addWidget(error_);
    }
    col->addStretch(1);
    // The scroll area becomes the owner of body, which was made without a parent.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(norix::tr(QStringLiteral("Close")), this);
    close_->setObjectName(QStringLiteral("shift-detail-close"));
    close_->setProperty("variant", QStringLiteral("text"));
    connect(close_, &QPushButton::clicked, this, &ShiftDetailDialog::reject);
    buttons->addWidget(close_);
    if (offersReconcile(s)) {
        reconcile_ = new QPushButton(norix::tr(QStringLiteral("Reconcile")), this);
        reconcile_->setObjectName(QStringLiteral("shift-reconcile"));
        // Enter in the notes field presses this button, as usual for a dialog's default button.
        reconcile_->setDefault(true);
        connect(reconcile_, &QPushButton::clicked, this,
                [this] { startDetached(reconcile(), QStringLiteral("reconcile shift")); });
        buttons->addWidget(reconcile_);
    }
    outer->addLayout(buttons);
}

// Applies busy_ to the controls and must be called after each change of it. The notes become
// read-only rather than disabled, so they can still be read while they are being sent.
void ShiftDetailDialog::updateControls() {
    close_->setEnabled(!busy_);
    if (reconcile_) reconcile_->setEnabled(!busy_);
    if (notes_) notes_->setReadOnly(busy_);
}

// Sends the notes once and ends the dialog as accepted on success. On failure the dialog stays
// open with the message and the typed notes, so the user can correct them and press again.
QCoro::Task<> ShiftDetailDialog::reconcile() {
    const std::optional<qint64> id = shiftId(shift_);
    // Without notes_ the shift was not offered for reconciling, and without a whole-number id
    // there is nothing to address. busy_ stops a second call before the first has its answer.
    if (busy_ || !id || !notes_) co_return;
    busy_ = true;
    updateControls();
    const QString notes = notes_->text().trimmed();
    // Both are made before the wait: afterwards the dialog may be gone, and parentWidget() could
    // not be asked any more.
    auto alive = stillShown(this);
    const OutcomeReport outcome(parentWidget());
    std::optional<QString> failure;
    try {
        co_await OpsApi::reconcileShift(*id, notes);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) {
        // The screen went while the answer was on its way.
        outcome.show(failure ? *failure : norix::tr(QStringLiteral("Shift reconciled")),
                     failure.has_value());
        co_return;
    }
    // Cleared before accept(), so the dialog is not left locked when it ends.
    busy_ = false;
    updateControls();
    if (failure) {
        error_->setText(*failure);
        error_->show();
        co_return;
    }
    // The only way this dialog ends as accepted on its own; open() takes that result as
    // "reconciled".
    accept();
}

void ShiftDetailDialog::reject() {
    // While "Reconcile" is being sent the dialog stays, so its answer is seen.
    if (busy_) return;
    QDialog::reject();
}

// Covers the window's own close button, as reject() covers Escape and "Close". Both are needed to
// hold the dialog during a send.
void ShiftDetailDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// --- ShiftReviewView ---

ShiftReviewView::ShiftReviewView(QWidget* parent)
    : QWidget(parent), model_(new ShiftListModel(this)) {
    setObjectName(QStringLiteral("shift-review"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    startDetached(load(), QStringLiteral("shift review load"));
}

ShiftReviewView::~ShiftReviewView() = default;

// Throws away the whole content and draws one of three states: busy, a message, or the list. The
// chips come first in each of them, so the filter can be changed while loading or after an error.
// It fetches nothing, so a rebuild for another language or theme costs no request.
void ShiftReviewView::buildView() {
    if (content_) {
        // The rebuild can be started by a click on a chip that lies inside content_, so the widget
        // may not be deleted on the spot. It is hidden now and deleted once the event loop runs
        // again.
        content_->hide();
        content_->deleteLater();
    }
    list_ = nullptr;
    // The old list still exists until then and still has this model. Emptying it here also allows
    // load() to replace state_.rows later.
    model_->reset(nullptr);
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 8, 0, 0);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(16, 0, 16, 8);
    const struct {
        const char* value;
        const char* key;
        const char* label;
    } filters[] = {{"closed", "closed", "Needs reconciling"},
                   {"open", "open", "Open"},
                   {"reconciled", "reconciled", "Reconciled"},
                   {"", "all", "All"}};
    for (const auto& f : filters) {
        auto* chip = new QPushButton(QString::fromLatin1(f.label), content_);
        const QString value = QString::fromLatin1(f.value);
        chip->setObjectName(QStringLiteral("review-filter-") + QString::fromLatin1(f.key));
        chip->setCheckable(true);
        chip->setProperty("chip", true);
        // The checked chip follows state_ and not the click, so pressing the chosen chip again
        // leaves it checked after the rebuild. At the start the filter is "closed", which checks
        // "Needs reconciling".
        chip->setChecked(state_.filter == value);
        connect(chip, &QPushButton::clicked, this, [this, value] { chooseFilter(value); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("review-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    // An error is shown before any rows, because a failed load leaves the earlier rows in state_.
    if (state_.error || state_.rows.empty()) {
        QLabel* label = state_.error
                            ? plainLabel(content_, QStringLiteral("review-error"), *state_.error)
                            : plainLabel(content_, QStringLiteral("review-empty"),
                                         norix::tr(QStringLiteral("No shifts")));
        label->setAlignment(Qt::AlignCenter);
        shiftui::setTextColour(label,
                               state_.error ? shiftui::toneColour(Tone::Red) : AppTheme::muted());
        col->addWidget(label, 1);
        return;
    }
    model_->reset(&state_.rows);
    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("review-list"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the list measure one row for all, which holds because the delegate's height depends on
    // the font alone.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setModel(model_);
    list_->setItemDelegate(new ShiftDelegate(list_));
    // Joined to both signals, for the mouse and for the keyboard. Where one press sends both, the
    // second call ends at opening_. The row is copied into open(), so a reload during the fetch
    // does not disturb it.
    const auto openRow = [this](const QModelIndex& index) {
        startDetached(open(model_->shift(index.row())), QStringLiteral("shift detail"));
    };
    connect(list_, &QListView::clicked, this, openRow);
    connect(list_, &QListView::activated, this, openRow);
    // Owned by list_ and attached to content_, so a rebuild replaces the action instead of adding
    // a second one for the same key.
    auto* refresh = new QAction(list_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("shift review load")); });
    content_->addAction(refresh);
    col->addWidget(list_, 1);
}

// Searches from the first row for a single exact match. An unknown key, or an empty model, gives
// an invalid index.
QModelIndex ShiftReviewView::rowOf(const QString& key) const {
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, key, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.first();
}

void ShiftReviewView::chooseFilter(const QString& filter) {
    state_.filter = filter;
    startDetached(load(), QStringLiteral("shift review load"));
}

QCoro::Task<> ShiftReviewView::load() {
    // Quick chip changes end with the rows of the chip chosen last.
    const int generation = ++loadGeneration_;
    state_.loading = true;
    state_.error.reset();
    // Run with loading set, this takes the rows away from the model before the wait begins.
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        // "All" asks with no status at all, never "status=".
        std::optional<QString> status;
        if (!state_.filter.isEmpty()) status = state_.filter;
        answer = co_await OpsApi::shifts(status);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // The life of the view is tested first, because the second test reads a member. An overtaken
    // load leaves without clearing loading, since the newer one still needs the busy sign.
    if (!alive || generation != loadGeneration_) co_return;
    state_.loading = false;
    if (failure)
        state_.error = failure;
    else
        state_.rows = listOf(answer, "data");
    buildView();
}

// The list row only supplies the id; the dialog shows the shift as fetched now, which may have
// changed since the list was loaded.
QCoro::Task<> ShiftReviewView::open(Json row) {
    if (opening_) co_return;
    const std::optional<qint64> id = shiftId(row);
    if (!id) co_return;
    // Set before the first wait and kept until the dialog has ended. The early returns above it
    // leave it untouched, and a failed fetch clears it so that the row can be pressed again.
    opening_ = true;
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json shift;
    try {
        shift = co_await OpsApi::shift(*id);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    if (failure) {
        opening_ = false;
        toast(this, *failure, true);
        co_return;
    }
    auto* dialog = new ShiftDetailDialog(shift, this);
    const int result = co_await awaitDialog(dialog);
    if (!alive) co_return;
    opening_ = false;
    // Closing the dialog without reconciling changed nothing, so there is no message and no
    // reload.
    if (result != QDialog::Accepted) co_return;
    toast(this, norix::tr(QStringLiteral("Shift reconciled")));
    // The rows still hold the shift as it was before, so the list is fetched again under the same
    // filter.
    startDetached(load(), QStringLiteral("shift review load"));
}

}  // namespace norix

/*
 * Shows the queue of sales whose fiscal receipts are still waiting, filters it by status and sends
 * sales again, singly or in one run. load() and loadMore() fill the parallel vectors of state_,
 * the model maps list rows to indices in them, and the delegate paints from there and passes
 * clicks back to retryRow(). buildView() recreates the widgets, while updateContent() only
 * refreshes their texts and visibility. Single retries and the run both go through retryOne(),
 * whose reply applyRetry() writes into the state. Code that resumes after a wait checks that the
 * screen is still shown before it touches members.
 */
#include "app/screens/shift/fiscal_queue_screen.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/shift/fiscal_queue_model.h"
#include "app/screens/shift/shift_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/records/sales_records.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

using shiftui::kKeyRole;
using shiftui::plainLabel;

// An empty filter lets all rows through; otherwise the status must equal it exactly, so the chip
// values have to be spelled as fiscal_status is.
bool FiscalQueueScreenState::passes(const FiscalQueueEntry& row) const {
    return filter.isEmpty() || toText(row, "fiscal_status") == filter;
}

// Copies the live rows whatever the filter says, so the result can be longer than that of
// visible().
std::vector<FiscalQueueEntry> FiscalQueueScreenState::current() const {
    std::vector<FiscalQueueEntry> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!gone[i]) out.push_back(rows[i]);
    return out;
}

// The live rows that pass the filter, in queue order. retryAll() takes its snapshot from here, so
// a run covers only what the chosen chip shows of the pages loaded so far.
std::vector<FiscalQueueEntry> FiscalQueueScreenState::visible() const {
    std::vector<FiscalQueueEntry> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!gone[i] && passes(rows[i])) out.push_back(rows[i]);
    return out;
}

// Empties the vectors and the index together, since they share their indices. The filter, the
// total and above all `retrying` stay: a sale still being sent when the list reloads must keep its
// button blocked on the new row.
void FiscalQueueScreenState::clear() {
    rows.clear();
    ids.clear();
    gone.clear();
    byId.clear();
    liveCount = 0;
}

// Keeps rows, ids and gone equally long, so one index serves all three. A row without a whole id
// is still listed but gets no entry in byId, and retryOne() turns it away.
void FiscalQueueScreenState::append(const FiscalQueueEntry& row) {
    const std::optional<qint64> id = wholeId(field(row, "id"));
    // Must come before the push_back, while rows.size() is still the index the new row will get.
    // An id that arrives twice, say at 3 and 20, collects both indices, so a reply reaches both
    // rows.
    if (id) byId[*id].push_back(rows.size());
    rows.push_back(row);
    ids.push_back(id);
    gone.push_back(false);
    ++liveCount;
}

// Asked again on painting, on a click and on updating the page, so the buttons and their handling
// follow one rule.
bool FiscalQueueScreenState::canRetry() {
    return Session::can(QStringLiteral("fiscal.manage"));
}

namespace {

// `value` is both the filter compared with fiscal_status and the end of the chip's object name;
// `label` is what the user reads. The empty value stands for no filter.
struct Chip {
    const char* value;
    const char* label;
};
constexpr Chip kChips[] = {
    {"", "All"}, {"pending", "Pending"}, {"offline", "Offline"}, {"failed", "Failed"}};

// Falls back to the raw filter text when no chip has that value, so the label of the retry-all
// button is not left blank.
QString chipLabel(const QString& filter) {
    for (const Chip& c : kChips)
        if (filter == QLatin1String(c.value)) return QString::fromLatin1(c.label);
    return filter;
}

// Orange and red are kept for the two statuses named here; any other, pending included, is grey.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("offline")) return shiftui::toneColour(Tone::Orange);
    if (status == QLatin1String("failed")) return shiftui::toneColour(Tone::Red);
    return shiftui::grey();
}

constexpr int kRetryWidth = 96;
constexpr int kRetryHeight = 30;

QRect cardRect(const QRect& row) {
    return row.adjusted(16, 4, -16, -4);
}

// Wide enough for the icon and the label in the font of the row: "Jaribu
// tena" is longer than "Retry".
int retryWidth(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return std::max(
        kRetryWidth,
        30 + QFontMetrics(bold).horizontalAdvance(norix::tr(QStringLiteral("Retry"))) + 8);
}

// Painting, click handling and pointOf() all take the button from here, so they agree as long as
// they pass the same row and font. For a row of 400 by 120 at the origin the card ends at 383 and
// 115, since QRect's right() is left + width - 1; a button 96 wide then starts at 275, 75.
QRect retryRect(const QRect& row, const QFont& font) {
    const QRect c = cardRect(row);
    const int w = retryWidth(font);
    return {c.right() - 12 - w, c.bottom() - 10 - kRetryHeight, w, kRetryHeight};
}

// What the delegate reads from. Both pointers are borrowed from the screen, and the state is const
// here: changes go through the screen.
struct DelegateContext {
    const FiscalQueueScreenState* state;
    const FiscalQueueModel* model;
};

class FiscalDelegate : public QStyledItemDelegate {
  public:
    FiscalDelegate(DelegateContext context, FiscalQueueScreen* screen, QObject* parent)
        : QStyledItemDelegate(parent), context_(context), screen_(screen) {}

    // Room for the four text lines that paint() stacks. With a font height of 16 the row is 108
    // high; card and inner margins take 24 and leave 84, of which the lines use 4 * 20 + 2 = 82.
    // The height depends on the font alone, which is what setUniformItemSizes() needs. A change to
    // the margins or lines in paint() has to be matched here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() * 4 + 44};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view's row counts only what is shown, while the state keeps registered rows in place
        // and marks them gone, so the row has to be translated before it can index the vectors.
        const std::optional<std::size_t> at = context_.model->stateRow(index.row());
        if (!at) return;
        const FiscalQueueEntry& e = context_.state->rows[*at];
        const std::optional<qint64> id = context_.state->ids[*at];
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = cardRect(option.rect);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 8, 8);
        p->fillPath(path, AppTheme::panel());
        p->setPen(AppTheme::border());
        p->drawPath(path);
        const QRect inner = card.adjusted(14, 8, -14, -8);
        const bool retries = FiscalQueueScreenState::canRetry();
        // The lines below the first stop short of the button, which sits at the bottom right. The
        // first line runs the full width, because the chip lies above the button.
        const int textWidth = inner.width() - (retries ? retryWidth(option.font) + 12 : 0);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const int line = option.fontMetrics.height() + 4;

        // invoice_no and the status chip.
        const QString status = toText(e, "fiscal_status");
        const QString chipText = status.toUpper();
        QFont chipFont = bold;
        chipFont.setPointSizeF(option.font.pointSizeF() * 0.85);
        const QFontMetrics cfm(chipFont);
        // The chip is measured before the invoice number is drawn, since the number gets only what
        // the chip leaves, less a gap of 8.
        const int chipW = cfm.horizontalAdvance(chipText) + 20;
        const QRect chip(inner.right() - chipW, inner.top(), chipW, cfm.height() + 8);
        p->setFont(bold);
        p->setPen(AppTheme::text());
        p->drawText(
            QRect(inner.left(), inner.top(), inner.width() - chipW - 8, line),
            Qt::AlignLeft | Qt::AlignVCenter,
            bfm.elidedText(toText(e, "invoice_no"), Qt::ElideRight, inner.width() - chipW - 8));
        const QColor colour = statusColour(status);
        QColor back = colour;
        back.setAlphaF(0.18);
        QPainterPath pill;
        // A radius of half the height makes the ends full half circles whatever the font size.
        pill.addRoundedRect(QRectF(chip), chip.height() / 2.0, chip.height() / 2.0);
        p->fillPath(pill, back);
        p->setFont(chipFont);
        p->setPen(colour);
        p->drawText(chip, Qt::AlignCenter, chipText);

        int y = inner.top() + line + 2;
        p->setFont(option.font);
        p->setPen(AppTheme::muted());
        p->drawText(
            QRect(inner.left(), y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
            eatTime(field(e, "created_at")) + QStringLiteral(" · ") + tsh(field(e, "grand_total")));
        y += line;
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.9);
        const QFontMetrics sfm(small);
        p->setFont(small);
        p->drawText(QRect(inner.left(), y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                    sfm.elidedText(fiscalAttemptsLine(e), Qt::ElideRight, textWidth));
        y += line;
        // The fourth line is drawn only when there is an error, but its space is reserved in any
        // case, so rows keep one height.
        if (!field(e, "fiscal_error").is_null()) {
            p->setPen(shiftui::toneColour(Tone::Orange));
            p->drawText(QRect(inner.left(), y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                        sfm.elidedText(toText(e, "fiscal_error"), Qt::ElideRight, textWidth));
        }

        if (retries) {
            // `mine` means this sale is being sent now, from its own button or by the run. During
            // a run the other buttons are greyed too, and editorEvent() ignores clicks under the
            // same two conditions.
            const bool mine = id && context_.state->retrying.contains(*id);
            const bool enabled = !mine && !context_.state->progress;
            const QRect button = retryRect(option.rect, option.font);
            const QColor fg = enabled ? AppTheme::accentText() : AppTheme::muted();
            const QRect iconBox(button.left() + 8, button.center().y() - 9, 18, 18);
            if (mine) {
                // A small turning-arc stand-in: the row is being retried.
                p->setPen(QPen(AppTheme::primary(), 2.2));
                // Qt counts arc angles in sixteenths of a degree, from three o'clock and
                // counter-clockwise. This one starts at twelve and goes clockwise for three
                // quarters, ending at nine.
                p->drawArc(iconBox.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
            } else {
                p->drawPixmap(iconBox, iconPixmap(QStringLiteral("replay"), 18, fg,
                                                  p->device()->devicePixelRatioF()));
            }
            p->setFont(bold);
            p->setPen(fg);
            p->drawText(button.adjusted(30, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        norix::tr(QStringLiteral("Retry")));
        }
        p->restore();
    }

    // The button is only painted, so its click is recognised here by position. False leaves the
    // event to the view, true marks it as handled.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease || !FiscalQueueScreenState::canRetry())
            return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!retryRect(option.rect, option.font).contains(at)) return false;
        const std::optional<std::size_t> row = context_.model->stateRow(index.row());
        if (!row) return false;
        const std::optional<qint64> id = context_.state->ids[*row];
        // A click on a greyed button is swallowed, so it has no other effect on the list.
        if (context_.state->progress || (id && context_.state->retrying.contains(*id))) return true;
        screen_->retryRow(index.row());
        return true;
    }

  private:
    DelegateContext context_;
    FiscalQueueScreen* screen_;
};

}  // namespace

FiscalQueueScreen::FiscalQueueScreen(QWidget* parent)
    : QWidget(parent), model_(new FiscalQueueModel(&state_, this)) {
    // The column has to exist before buildView(), which puts the content into it. QCoro starts a
    // task at once, so load() runs up to its first wait inside the constructor and already swaps
    // the content for the loading view.
    setObjectName(QStringLiteral("FiscalQueueScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("fiscal queue load"));
}

FiscalQueueScreen::~FiscalQueueScreen() = default;

// Replaces the whole content with one of three views: loading, error or the list. The state and
// the model belong to the screen and outlive the widgets, so a rebuild loses no rows.
void FiscalQueueScreen::buildView() {
    if (content_) {
        content_->hide();
        // Deleted later and not at once, because the call may come from a click on a chip or
        // button inside this very content, whose signal is still being handled.
        content_->deleteLater();
    }
    // These point into the old content. The loading and error views leave the list's widgets null,
    // and updateContent() and pointOf() take that as the sign that there is no list.
    refresh_ = nullptr;
    waiting_ = nullptr;
    retryAll_ = nullptr;
    list_ = nullptr;
    loadMore_ = nullptr;
    empty_ = nullptr;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("fiscal-screen"));
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar =
        new PageBar(content_, QStringLiteral("fiscal"), norix::tr(QStringLiteral("TRA receipts")));
    // While receipts are being registered the page stays.
    bar->setBusy([this] { return state_.progress.has_value(); });
    refresh_ =
        bar->addAction(QStringLiteral("refresh"), QString(), QStringLiteral("fiscal-refresh"));
    connect(refresh_, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("fiscal queue load")); });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("fiscal-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        updateContent();
        return;
    }
    if (state_.error) {
        QLabel* error = plainLabel(content_, QStringLiteral("fiscal-error"), *state_.error);
        error->setAlignment(Qt::AlignCenter);
        shiftui::setTextColour(error, shiftui::toneColour(Tone::Red));
        col->addWidget(error, 1);
        updateContent();
        return;
    }
    col->addWidget(summary(content_));

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(16, 8, 16, 8);
    for (const Chip& c : kChips) {
        const QString value = QString::fromLatin1(c.value);
        auto* chip = new QPushButton(QString::fromLatin1(c.label), content_);
        chip->setObjectName(QStringLiteral("fiscal-filter-") +
                            (value.isEmpty() ? QStringLiteral("all") : value));
        chip->setCheckable(true);
        chip->setProperty("chip", true);
        chip->setChecked(state_.filter == value);
        // The value is captured by copy, as it lives only for one pass of the loop while the click
        // comes later.
        connect(chip, &QPushButton::clicked, this, [this, value] { chooseFilter(value); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);

    retryAll_ = new QPushButton(content_);
    retryAll_->setObjectName(QStringLiteral("fiscal-retry-all"));
    retryAll_->setIcon(icon(QStringLiteral("replay"), 20, AppTheme::onPrimary()));
    retryAll_->setMinimumHeight(40);
    retryAll_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; "
                       "font-weight: bold; } QPushButton:disabled { background: %3; }")
            .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                 AppTheme::muted().name()));
    connect(retryAll_, &QPushButton::clicked, this,
            [this] { startDetached(retryAll(), QStringLiteral("fiscal retry all")); });
    auto* retryRow = new QHBoxLayout;
    retryRow->setContentsMargins(16, 0, 16, 8);
    retryRow->addWidget(retryAll_);
    col->addLayout(retryRow);

    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("fiscal-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setModel(model_);
    list_->setItemDelegate(new FiscalDelegate({&state_, model_}, this, list_));
    // The desktop's pull-to-refresh: unlike the app bar's button it stays
    // available while retry all runs.
    auto* pull = new QAction(content_);
    pull->setShortcut(QKeySequence(Qt::Key_F5));
    // The shortcut works while the focus is within the content. The action belongs to the list
    // view and goes with it, so while loading or after an error only the bar's button is there.
    pull->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(pull, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("fiscal queue load")); });
    content_->addAction(pull);
    col->addWidget(list_, 1);
    loadMore_ = new QPushButton(QStringLiteral("Load more"), content_);
    loadMore_->setObjectName(QStringLiteral("fiscal-load-more"));
    connect(loadMore_, &QPushButton::clicked, this,
            [this] { startDetached(loadMore(), QStringLiteral("fiscal queue page")); });
    col->addWidget(loadMore_, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    empty_ = plainLabel(content_, QStringLiteral("fiscal-empty"), {});
    empty_->setAlignment(Qt::AlignCenter);
    shiftui::setTextColour(empty_, AppTheme::muted());
    col->addWidget(empty_, 1);
    updateContent();
}

// Builds the card above the chips and sets waiting_, whose text and colour updateContent() fills
// in. Without a VAT summary, for want of permission or after a failed request, the waiting line
// stands alone.
QWidget* FiscalQueueScreen::summary(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("fiscal-summary"));
    panel->setProperty("role", QStringLiteral("card"));
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(16, 4, 16, 4);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(4);
    waiting_ = plainLabel(panel, QStringLiteral("fiscal-waiting"), {});
    QFont f = waiting_->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    waiting_->setFont(f);
    col->addWidget(waiting_);
    if (state_.summary) {
        const VatSummary& s = *state_.summary;
        col->addWidget(
            plainLabel(panel, QStringLiteral("fiscal-vat"),
                       trf(QStringLiteral("This month: output VAT :v1 on :v2 "
                                          "taxable sales"),
                           {tsh(field(s, "output_vat")), tsh(field(s, "taxable_sales_net"))})));
        col->addWidget(plainLabel(panel, QStringLiteral("fiscal-receipts"), receiptsLine(s)));
        if (const std::optional<QString> numbers = taxNumbersLine(s)) {
            QLabel* tax = plainLabel(panel, QStringLiteral("fiscal-tax-numbers"), *numbers);
            shiftui::setTextColour(tax, AppTheme::muted());
            col->addWidget(tax);
        }
    }
    // The wrapper exists for its margins: the card's own layout can only pad its inside, not keep
    // it off the edges of the page.
    auto* wrap = new QWidget(parent);
    wrap->setLayout(outer);
    outer->addWidget(panel);
    return wrap;
}

// Brings the existing widgets in line with the state and may be called in any view. Waiting counts
// the whole queue as state_.total has it, while `shown` counts the loaded rows that pass the
// filter, so the two numbers often differ.
void FiscalQueueScreen::updateContent() {
    const bool running = state_.progress.has_value();
    if (refresh_) refresh_->setEnabled(!running);
    if (waiting_) {
        waiting_->setText(waitingLine(state_.total));
        shiftui::setTextColour(waiting_,
                               shiftui::toneColour(state_.total > 0 ? Tone::Orange : Tone::Green));
    }
    if (!list_) return;
    const int shown = model_->rowCount();
    retryAll_->setVisible(FiscalQueueScreenState::canRetry() && shown > 0);
    retryAll_->setEnabled(!running);
    retryAll_->setText(
        running
            ? *state_.progress
            : retryAllLabel(state_.filter.isEmpty() ? QString() : chipLabel(state_.filter), shown));
    list_->setVisible(shown > 0);
    loadMore_->setVisible(shown > 0 && state_.currentPage < state_.lastPage);
    loadMore_->setEnabled(!state_.loadingMore);
    loadMore_->setText(state_.loadingMore ? QStringLiteral("Loading…")
                                          : QStringLiteral("Load more"));
    empty_->setVisible(shown == 0);
    // Tells an empty queue from a filter that hides everything: with five live rows, none of them
    // failed, the Failed chip gives "None with this status".
    empty_->setText(state_.liveCount == 0 ? QStringLiteral("Nothing waiting")
                                          : QStringLiteral("None with this status"));
}

void FiscalQueueScreen::chooseFilter(const QString& filter) {
    state_.filter = filter;
    // Only the chips change; nothing is asked of the back-end.
    buildView();
    // The model must take up the new filter before the rows are counted again. buildView() has
    // already called updateContent(), but that was ahead of this reset, hence the second call.
    model_->reset();
    updateContent();
}

// Fetches the first page and then, if the user may see it, the VAT summary, and replaces the list
// only when both are settled. After a failure the old rows stay in the state behind the error view
// until a later load succeeds.
QCoro::Task<> FiscalQueueScreen::load() {
    // Marks older requests as outdated, both loads and pages asked for by loadMore().
    const int generation = ++loadGeneration_;
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json page;
    std::optional<VatSummary> vat;
    try {
        page = co_await FiscalApi::queue(1);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!failure && alive && generation == loadGeneration_ &&
        Session::can(QStringLiteral("reports.tax"))) {
        try {
            const Json answer = co_await FiscalApi::vatSummary();
            if (answer.is_object()) vat = answer;
        } catch (const std::exception&) {
            // Without the summary the queue still shows.
        }
    }
    // Only the newest load may write. If load 1 answers after load 2 has started, it finds 1
    // against 2 and leaves, and the loading view stays until load 2 is done.
    if (!alive || generation != loadGeneration_) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
        buildView();
        co_return;
    }
    state_.clear();
    for (const Json& entry : listOf(page, "data")) state_.append(entry);
    // A reply without paging fields counts as a single page holding the whole queue: page 1 of 1,
    // with the total taken from the rows received. "Load more" is then hidden.
    state_.currentPage =
        isPresent(page, "current_page") ? static_cast<int>(toInt(page, "current_page")) : 1;
    state_.lastPage = isPresent(page, "last_page") ? static_cast<int>(toInt(page, "last_page")) : 1;
    state_.total =
        isPresent(page, "total") ? toInt(page, "total") : static_cast<qint64>(state_.rows.size());
    state_.summary = vat;
    // Before buildView(), because that ends in updateContent(), which asks the model how many rows
    // to show.
    model_->reset();
    buildView();
}

// Adds the next page to the rows already there. It reads the generation without raising it, so it
// never outdates a load but can be outdated by one.
QCoro::Task<> FiscalQueueScreen::loadMore() {
    if (state_.loadingMore) co_return;
    const int generation = loadGeneration_;
    const int asked = state_.currentPage + 1;
    state_.loadingMore = true;
    updateContent();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json page;
    try {
        page = co_await FiscalApi::queue(asked);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    // Cleared before the generation is compared; otherwise a page dropped as outdated would leave
    // the button disabled and block further pages.
    state_.loadingMore = false;
    // A page asked for before a reload belongs to a list that is gone.
    if (generation != loadGeneration_) {
        updateContent();
        co_return;
    }
    if (failure) {
        toast(this, *failure, true);
        updateContent();
        co_return;
    }
    // The index of the first new row, taken before appending, tells the model where the addition
    // begins.
    const std::size_t first = state_.rows.size();
    for (const Json& entry : listOf(page, "data")) state_.append(entry);
    state_.currentPage =
        isPresent(page, "current_page") ? static_cast<int>(toInt(page, "current_page")) : asked;
    if (isPresent(page, "last_page")) state_.lastPage = static_cast<int>(toInt(page, "last_page"));
    model_->appended(first);
    updateContent();
}

// Writes the answer for one sale into all its rows: registered, they leave the list; refused, they
// stay with the reply merged in. Rows are looked up by id, not by a remembered index, because a
// reload may have replaced them during the wait.
void FiscalQueueScreen::applyRetry(qint64 id, const Json& reply) {
    const auto it = state_.byId.find(id);
    if (registered(reply)) {
        // Noted before the lookup, so the run skips this sale even when a reload has already taken
        // its row off the list.
        if (runningAll_) registeredInRun_.insert(id);
        if (it == state_.byId.end()) return;
        bool removed = false;
        for (const std::size_t i : *it) {
            if (state_.gone[i]) continue;
            // The row is marked gone between the two model calls, as Qt wants a removal announced
            // before the data changes and closed after it. The entry stays in the vectors, so the
            // indices kept in byId remain right.
            model_->removing(i);
            state_.gone[i] = true;
            --state_.liveCount;
            model_->erased();
            removed = true;
        }
        state_.byId.erase(it);
        // The total drops only for a row that was on the list.
        if (removed && state_.total > 0) --state_.total;
    } else {
        if (it == state_.byId.end()) return;
        for (const std::size_t i : *it) {
            if (state_.gone[i]) continue;
            applyRetryReply(state_.rows[i], reply);
            model_->changed(i);
        }
    }
    updateContent();
}

// Sends one sale and gives back the reply, or nothing if it has no whole id or is already being
// sent. The row is taken by value because a reload may clear the state during the wait. A failed
// request is thrown on to the caller after clean-up; a refusal by the service is an ordinary
// reply. `quiet` leaves the messages to the run.
QCoro::Task<std::optional<Json>> FiscalQueueScreen::retryOne(FiscalQueueEntry row, bool quiet) {
    const std::optional<qint64> id = wholeId(field(row, "id"));
    // One sale is never sent twice at once.
    if (!id || state_.retrying.contains(*id)) co_return std::nullopt;
    state_.retrying.insert(*id);
    model_->repaint(*id);
    auto alive = stillShown(this);
    // Made before the wait, so that the outcome can still be told once the screen has been left.
    const OutcomeReport told(this);
    std::exception_ptr failure;
    std::optional<QString> failureMessage;
    Json reply;
    try {
        reply = co_await FiscalApi::retry(*id);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        failureMessage = failureText(e);
    }
    if (!alive) {
        // Left meanwhile: nothing to change, but a single retry still tells
        // what became of the sale.
        if (!quiet) {
            const Json& message = field(reply, "message");
            if (failure)
                told.show(*failureMessage, true);
            else
                told.show(message.is_null() ? QStringLiteral("Done") : toText(message),
                          !registered(reply));
        }
        if (failure) std::rethrow_exception(failure);
        co_return reply;
    }
    // Released on success and failure alike, and before the repaint; otherwise the row would keep
    // its arc and refuse further clicks.
    state_.retrying.remove(*id);
    if (failure) {
        model_->repaint(*id);
        if (!quiet) toast(this, *failureMessage, true);
        std::rethrow_exception(failure);
    }
    applyRetry(*id, reply);
    model_->repaint(*id);
    if (!quiet) {
        const Json& message = field(reply, "message");
        told.show(message.is_null() ? QStringLiteral("Done") : toText(message), !registered(reply));
    }
    co_return reply;
}

// The end of the line for a single retry: retryOne() rethrows for the sake of the run, and here
// there is no one left to act on it.
QCoro::Task<> FiscalQueueScreen::retryPressed(FiscalQueueEntry row) {
    try {
        QCoro::Task<std::optional<Json>> task = retryOne(std::move(row));
        co_await std::move(task);
    } catch (const std::exception&) {
        // Already shown in its message bar.
    }
}

// Takes a row as the list counts it and hands on a copy, so what happens to the list afterwards
// does not change which sale is sent.
void FiscalQueueScreen::retryRow(int visibleRow) {
    const std::optional<std::size_t> at = model_->stateRow(visibleRow);
    if (!at) return;
    startDetached(retryPressed(state_.rows[*at]), QStringLiteral("fiscal retry"));
}

// Sends the visible sales one after another, after a confirmation. It works from a fixed copy, so
// filtering, reloading or removing rows meanwhile does not shift the run. A refused sale does not
// end it; a failed request does.
QCoro::Task<> FiscalQueueScreen::retryAll() {
    if (runningAll_) co_return;
    // Each sale once, whatever the rows do while the run goes on.
    std::vector<FiscalQueueEntry> list;
    QSet<qint64> seen;
    for (const FiscalQueueEntry& r : state_.visible()) {
        const std::optional<qint64> id = wholeId(field(r, "id"));
        // Leaving out rows without a whole id also guarantees that the id read again in the loop
        // below has a value.
        if (!id || seen.contains(*id)) continue;
        seen.insert(*id);
        list.push_back(r);
    }
    if (list.empty()) co_return;
    // Set before the question is asked, so a second press while the dialog is open does nothing.
    // Each way out on a living screen has to clear it, or the run could not be started again.
    runningAll_ = true;
    // From here on: a single retry that registers a sale while the question
    // is still open counts as well, so the run does not send it again.
    registeredInRun_.clear();
    auto alive = stillShown(this);
    const int n = static_cast<int>(list.size());
    const QString title =
        trf(QStringLiteral("Retry :v1 receipt:v2?"), {n, n == 1 ? QString() : QStringLiteral("s")});
    QCoro::Task<bool> asking = confirmDialog(
        this, title,
        norix::tr(QStringLiteral("Each sale is sent to TRA again, one after another.")),
        norix::tr(QStringLiteral("Retry all")), norix::tr(QStringLiteral("Cancel")));
    const bool confirmed = co_await std::move(asking);
    if (!alive) co_return;
    if (!confirmed) {
        runningAll_ = false;
        co_return;
    }
    int sent = 0;
    int registeredCount = 0;
    std::optional<QString> stopped;
    for (int i = 0; i < n; ++i) {
        // The screen may have been left while the previous sale was being sent; the remaining ones
        // are then not sent.
        if (!alive) co_return;
        const qint64 id = *wholeId(field(list[static_cast<std::size_t>(i)], "id"));
        state_.progress = QStringLiteral("Retrying ") + QString::number(i + 1) +
                          QStringLiteral(" of ") + QString::number(n) + QStringLiteral("…");
        updateContent();
        model_->repaint(id);
        // Its own retry still runs, or one on this screen registered it
        // meanwhile: it is not sent again.
        if (state_.retrying.contains(id) || registeredInRun_.contains(id)) continue;
        // Counts only sales handed to retryOne(), while the progress text counts skipped ones too.
        // If one of five was registered by its own button and three of the others succeed, the
        // result reads "Registered 3 of 4".
        ++sent;
        try {
            QCoro::Task<std::optional<Json>> task =
                retryOne(list[static_cast<std::size_t>(i)], true);
            const std::optional<Json> reply = co_await std::move(task);
            if (reply && registered(*reply)) ++registeredCount;
        } catch (const std::exception& e) {
            stopped = failureText(e);
        }
        if (stopped) break;
    }
    if (!alive) co_return;
    runningAll_ = false;
    state_.progress.reset();
    updateContent();
    // The end of the run enables the buttons of all rows, so the whole viewport is repainted. The
    // list can be null here when a reload is still under way.
    if (list_) list_->viewport()->update();
    if (stopped) {
        toast(this, QStringLiteral("Stopped: ") + *stopped, true);
        co_return;
    }
    QString message = QStringLiteral("Registered ") + QString::number(registeredCount) +
                      QStringLiteral(" of ") + QString::number(sent);
    if (registeredCount < sent) message += QStringLiteral("; the rest are still waiting");
    toast(this, message, registeredCount < sent);
}

// Finds the centre of a row, or of its Retry button, in the coordinates of the list's viewport.
// Gives nothing when the list is absent or hidden, the key is unknown, or the user may not retry.
std::optional<QPoint> FiscalQueueScreen::pointOf(const QString& key) const {
    if (!list_ || list_->isHidden()) return std::nullopt;
    QString rowKey = key;
    const bool retry = key.startsWith(QStringLiteral("fiscal-retry-"));
    // The prefix is 13 characters long, so "fiscal-retry-42" becomes the row key "fiscal-42".
    if (retry) rowKey = QStringLiteral("fiscal-") + key.mid(13);
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, rowKey, 1, Qt::MatchExactly);
    if (found.isEmpty()) return std::nullopt;
    const QRect rect = list_->visualRect(found.first());
    if (retry) {
        if (!FiscalQueueScreenState::canRetry()) return std::nullopt;
        return retryRect(rect, list_->font()).center();
    }
    return rect.center();
}

}  // namespace norix

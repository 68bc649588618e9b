/*
 * Draws each queue row as a card and turns a mouse release on its Retry area into a call to the
 * screen. Retry is painted, not a widget: paint and editorEvent both take its place from
 * fiscalRetryRect, so the drawn and the reacting area agree. The delegate goes from list row
 * through the model to the state's row, and changes neither. The state's progress and retrying
 * decide whether Retry looks and acts enabled.
 */
#include "app/screens/shift/fiscal_queue_rows.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/screens/shift/fiscal_queue_model.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_views.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/records/sales_records.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

QColor statusColour(const QString& status) {
    if (status == QLatin1String("offline")) return shiftui::toneColour(Tone::Orange);
    if (status == QLatin1String("failed")) return shiftui::toneColour(Tone::Red);
    return shiftui::grey();
}

constexpr int kRetryWidth = 96;
constexpr int kRetryHeight = 30;

// The 4 px above and below leave a gap of 8 px between the cards of neighbouring rows.
QRect cardRect(const QRect& row) {
    return row.adjusted(16, 4, -16, -4);
}

// Wide enough for the icon and the label in the font of the row: "Jaribu
// tena" is longer than "Retry".
int retryWidth(const QFont& font) {
    // Measured in bold, as paint draws the label. The 30 is the label's offset inside the button
    // in paint and the 8 its right margin; change them together. A label of 40 px needs 78 and
    // gets the minimum of 96, one of 90 px gets 128.
    QFont bold = font;
    bold.setBold(true);
    return std::max(
        kRetryWidth,
        30 + QFontMetrics(bold).horizontalAdvance(norix::tr(QStringLiteral("Retry"))) + 8);
}

}  // namespace

// Anchors the button to the card's lower right corner. For a row of 400 by 120 at the origin the
// card's right is 383 and its bottom 115, so a 96 px button starts at 275, 75. The font must be
// the row's own, or painting and hit testing would differ.
QRect fiscalRetryRect(const QRect& row, const QFont& font) {
    const QRect c = cardRect(row);
    const int w = retryWidth(font);
    return {c.right() - 12 - w, c.bottom() - 10 - kRetryHeight, w, kRetryHeight};
}

namespace {

// Plain pointers without ownership: the state and the model must outlive the delegate's use of
// them.
struct DelegateContext {
    const FiscalQueueScreenState* state;
    const FiscalQueueModel* model;
};

class FiscalDelegate : public QStyledItemDelegate {
  public:
    FiscalDelegate(DelegateContext context, FiscalQueueScreen* screen, QObject* parent)
        : QStyledItemDelegate(parent), context_(context), screen_(screen) {}

    // Four text lines at 4 px extra each (16), the card's inset (8), the inner padding (16) and
    // the gap under the first line (2) make 42, and 2 are spare. A font height of 18 gives 116.
    // The error line's space is counted even when a row has no error, so rows of one font are
    // equally high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() * 4 + 44};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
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
        // The lower lines keep clear of the Retry button and its 12 px gap, and use the full width
        // where retrying is not offered. The invoice line reckons with the status chip instead.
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
        const int chipW = cfm.horizontalAdvance(chipText) + 20;
        const QRect chip(inner.right() - chipW, inner.top(), chipW, cfm.height() + 8);
        p->setFont(bold);
        p->setPen(AppTheme::text());
        p->drawText(
            QRect(inner.left(), inner.top(), inner.width() - chipW - 8, line),
            Qt::AlignLeft | Qt::AlignVCenter,
            bfm.elidedText(toText(e, "invoice_no"), Qt::ElideRight, inner.width() - chipW - 8));
        const QColor colour = statusColour(status);
        // The same colour at 18 % opacity, so the pill matches its text on a light or dark panel.
        QColor back = colour;
        back.setAlphaF(0.18);
        QPainterPath pill;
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
        if (!field(e, "fiscal_error").is_null()) {
            p->setPen(shiftui::toneColour(Tone::Orange));
            p->drawText(QRect(inner.left(), y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                        sfm.elidedText(toText(e, "fiscal_error"), Qt::ElideRight, textWidth));
        }

        if (retries) {
            // A row without an id cannot be matched with a running retry, so it never shows the
            // arc. While progress is set, the buttons of the other rows are muted as well.
            const bool mine = id && context_.state->retrying.contains(*id);
            const bool enabled = !mine && !context_.state->progress;
            const QRect button = fiscalRetryRect(option.rect, option.font);
            const QColor fg = enabled ? AppTheme::accentText() : AppTheme::muted();
            const QRect iconBox(button.left() + 8, button.center().y() - 9, 18, 18);
            if (mine) {
                // A small turning-arc stand-in: the row is being retried.
                p->setPen(QPen(AppTheme::primary(), 2.2));
                // Qt counts angles in sixteenths of a degree, and negative spans run clockwise:
                // this starts at twelve o'clock and covers three quarters of the circle.
                p->drawArc(iconBox.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
            } else {
                // The pixmap is made for the device's pixel ratio, so that the icon stays sharp on
                // high-density screens.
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

    // Returning true marks the event as handled; false leaves it to the view. Only a release
    // inside the Retry area is handled here, and other events fall through.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease || !FiscalQueueScreenState::canRetry())
            return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!fiscalRetryRect(option.rect, option.font).contains(at)) return false;
        const std::optional<std::size_t> row = context_.model->stateRow(index.row());
        if (!row) return false;
        const std::optional<qint64> id = context_.state->ids[*row];
        // A click on a muted button is swallowed without a second retry, so it does not count as a
        // click on the row.
        if (context_.state->progress || (id && context_.state->retrying.contains(*id))) return true;
        // Passes the list row, not the state's index used for the checks above.
        screen_->retryRow(index.row());
        return true;
    }

  private:
    DelegateContext context_;
    FiscalQueueScreen* screen_;
};

}  // namespace

// Item views do not own their delegates, so the parent given here decides how long this one lives.
QStyledItemDelegate* fiscalRowDelegate(const FiscalQueueScreenState* state,
                                       const FiscalQueueModel* model, FiscalQueueScreen* screen,
                                       QObject* parent) {
    return new FiscalDelegate({state, model}, screen, parent);
}

}  // namespace norix

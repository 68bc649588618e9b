/*
 * Shows a bottom sheet with one row per unit a product can be sold in and hands back the unit
 * picked. The coroutine builds the sheet, waits for it to close and then reads an index it shares
 * with the rows' click handlers. A click stores the row's position and accepts the sheet, and the
 * keyboard filter ends in that same click, so mouse and keys take one path. A sheet closed in
 * another way gives no unit.
 */
#include "app/widgets/pack_picker.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/dialogs.h"

namespace norix {

namespace {

const QColor kNavy = QColor(0x0B, 0x1A, 0x33);
const QColor kWarning = QColor(0xD3, 0x2F, 0x2F);

QLabel* plainLabel(const QString& text, const QString& key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    // Set before the text, so a name that holds markup such as "<b>" shows as it was typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // The row under it takes the click.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

void paint(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QString stockLine(const PackOption& option, double stock) {
    // These endings read the same in both languages.
    if (option.isBase) return qty(Json(stock)) + QStringLiteral(" in stock");
    return QString::number(option.availableFrom(stock)) + QStringLiteral(" available");
}

QPushButton* optionRow(const PackOption& option, int index, std::optional<double> stock,
                       QDialog* sheet) {
    const QString key = QStringLiteral("pack-option-%1").arg(index);
    auto* row = new QPushButton(sheet);
    row->setObjectName(key);
    row->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; with that off, Enter picks
    // a row only through RowKeys.
    row->setAutoDefault(false);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(stock ? 60 : 44);
    // The choice the arrow keys are on.
    row->setStyleSheet(QStringLiteral("QPushButton:focus { background-color: %1; border: 1px solid "
                                      "%2; border-radius: 8px; }")
                           .arg(AppTheme::panel2().name(), AppTheme::primary().name()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    auto* words = new QVBoxLayout();
    words->setSpacing(2);
    // The price right after the unit's name, where the eye reads them together.
    auto* heading = new QHBoxLayout();
    heading->setSpacing(12);
    auto* title = plainLabel(option.label(), key + QStringLiteral("-label"), row);
    paint(title, AppTheme::text());
    heading->addWidget(title);
    auto* price = plainLabel(tsh(Json(option.retail)), key + QStringLiteral("-price"), row);
    QFont bold = price->font();
    bold.setBold(true);
    price->setFont(bold);
    paint(price, QColor::fromRgba(AppTheme::kDefaultPrimary));
    heading->addWidget(price);
    heading->addStretch(1);
    words->addLayout(heading);
    if (stock) {
        auto* sub = plainLabel(stockLine(option, *stock), key + QStringLiteral("-stock"), row);
        // Red means the stock does not fill even one of this unit: with factor 12, a stock of 30
        // gives floor(2.5) = 2 and stays muted, while 10 gives 0 and turns red. The factor is
        // tested first, so a zero factor never divides and counts as none.
        const bool some = option.factor > 0 && std::floor(*stock / option.factor) > 0;
        paint(sub, some ? AppTheme::muted() : kWarning);
        words->addWidget(sub);
    }
    line->addLayout(words, 1);
    return row;
}

// Up and Down move the choice among the rows, Enter or Return picks it: a
// cashier at the keyboard never needs the mouse.
class RowKeys : public QObject {
  public:
    RowKeys(QList<QPushButton*> rows, QObject* parent) : QObject(parent), rows_(std::move(rows)) {
        // The rows are held as plain pointers. That works because the filter and the rows are
        // children of the same sheet and go with it.
        for (QPushButton* row : rows_) row->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int at = static_cast<int>(rows_.indexOf(watched));
        if (at < 0) return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
                // The choice stops at the ends and does not wrap. With three rows, Down on row 2
                // gives min(3, 2) = 2; the key is still consumed there, so nothing else acts on
                // it.
                rows_[std::max(at - 1, 0)]->setFocus(Qt::TabFocusReason);
                return true;
            case Qt::Key_Down:
                rows_[std::min(at + 1, static_cast<int>(rows_.size()) - 1)]->setFocus(
                    Qt::TabFocusReason);
                return true;
            case Qt::Key_Enter:
            case Qt::Key_Return:
                rows_[at]->click();
                return true;
            default:
                // Other keys, Escape among them, go on to the row and from there to the sheet.
                return false;
        }
    }

  private:
    QList<QPushButton*> rows_;
};

}  // namespace

// The list, name and stock come by value, so the coroutine owns them across the wait. `context` is
// used only to build the sheet, before the wait begins.
QCoro::Task<std::optional<PackOption>> showPackPicker(QWidget* context, PackList options,
                                                      QString productName,
                                                      std::optional<double> stock) {
    auto* sheet = new BottomSheet(context);
    sheet->setObjectName(QStringLiteral("pack-picker"));
    sheet->setWindowTitle(productName);
    QPalette back = sheet->palette();
    back.setColor(QPalette::Window, AppTheme::dark() ? kNavy : QColor(Qt::white));
    sheet->setPalette(back);

    auto* column = new QVBoxLayout(sheet->body());
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(4);
    auto* title = plainLabel(productName, QStringLiteral("pack-picker-title"), sheet);
    QFont heading = title->font();
    heading.setPointSize(18);
    heading.setBold(true);
    title->setFont(heading);
    paint(title, AppTheme::text());
    column->addWidget(title);
    auto* hint = plainLabel(norix::tr(QStringLiteral("Sell it by the…")),
                            QStringLiteral("pack-picker-hint"), sheet);
    paint(hint, AppTheme::muted());
    column->addWidget(hint);
    column->addSpacing(8);

    // Shared with the rows' handlers, which may outlive this frame's wait.
    auto chosen = std::make_shared<std::optional<int>>();
    QList<QPushButton*> rows;
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        QPushButton* row = optionRow(options[static_cast<std::size_t>(i)], i, stock, sheet);
        // The index is stored before the sheet is accepted, because the code after the wait reads
        // it as soon as the result is in.
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, chosen, i] {
            *chosen = i;
            sheet->accept();
        });
        column->addWidget(row);
        rows.append(row);
    }
    new RowKeys(rows, sheet);
    // The choice starts on the first unit, once the sheet is up (a dialog
    // gives the focus away as it opens).
    if (!rows.isEmpty()) {
        QPointer<QPushButton> first = rows.front();
        // The row is also the timer's context object, so a sheet destroyed before the timer fires
        // cancels the call.
        QTimer::singleShot(0, first, [first] {
            if (first) first->setFocus(Qt::OtherFocusReason);
        });
    }

    // A QObject guard: the wait may end while the sheet is being destroyed with
    // its window, when it is no longer a QDialog.
    QPointer<QObject> guard = sheet;
    const int result = co_await awaitDialog(sheet);
    if (guard) guard->deleteLater();
    // Both tests are needed: a sheet accepted without a row's click leaves the index empty, and
    // reading it would then be invalid.
    if (result != QDialog::Accepted || !*chosen) co_return std::nullopt;
    co_return options[static_cast<std::size_t>(**chosen)];
}

}  // namespace norix

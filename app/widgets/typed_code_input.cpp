#include "app/widgets/typed_code_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"

namespace norix {

namespace {

constexpr int kMaxWidth = 460;
constexpr int kIconPoints = 56;

// A barcode in the scanner frame, drawn in the given colour.
QPixmap scannerIcon(int size, const QColor& colour, qreal dpr) {
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(colour, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal a = s * 0.12, b = s * 0.88, c = s * 0.22;
    // Corner brackets.
    p.drawPolyline(QPolygonF({QPointF(a, a + c), QPointF(a, a), QPointF(a + c, a)}));
    p.drawPolyline(QPolygonF({QPointF(b - c, a), QPointF(b, a), QPointF(b, a + c)}));
    p.drawPolyline(QPolygonF({QPointF(a, b - c), QPointF(a, b), QPointF(a + c, b)}));
    p.drawPolyline(QPolygonF({QPointF(b - c, b), QPointF(b, b), QPointF(b, b - c)}));
    // Bars.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal widths[] = {0.05, 0.03, 0.07, 0.03, 0.05, 0.03, 0.06};
    qreal x = s * 0.26;
    for (qreal w : widths) {
        p.drawRect(QRectF(x, s * 0.3, s * w, s * 0.4));
        x += s * w + s * 0.035;
    }
    return pm;
}

}  // namespace

TypedCodeInput::TypedCodeInput(std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent), onSubmit_(std::move(onSubmit)) {
    const QColor grey = AppTheme::muted();

    auto* column = new QWidget(this);
    column->setMaximumWidth(kMaxWidth);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* icon = new QLabel(column);
    icon->setObjectName(kIconKey);
    icon->setAlignment(Qt::AlignCenter);
    // 56 points, in pixels at the screen's logical resolution.
    const int iconPx = qRound(kIconPoints * logicalDpiY() / 72.0);
    icon->setPixmap(scannerIcon(iconPx, grey, devicePixelRatioF()));
    col->addWidget(icon);

    auto* hint = new QLabel(column);
    hint->setObjectName(kHintKey);
    hint->setTextFormat(Qt::PlainText);
    hint->setText(norix::tr(
        QStringLiteral("Scan with a USB barcode scanner, or type the code and press Enter.")));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                            .arg(grey.red())
                            .arg(grey.green())
                            .arg(grey.blue())
                            .arg(grey.alpha()));
    col->addWidget(hint);

    auto* label = new QLabel(column);
    label->setTextFormat(Qt::PlainText);
    label->setText(norix::tr(QStringLiteral("Barcode")));

    field_ = new QLineEdit(column);
    field_->setObjectName(kFieldKey);
    field_->setPlaceholderText(norix::tr(QStringLiteral("Barcode")));
    field_->setAccessibleName(norix::tr(QStringLiteral("Barcode")));
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    label->setBuddy(field_);

    submitButton_ = new QToolButton(column);
    submitButton_->setObjectName(kSubmitKey);
    submitButton_->setText(QStringLiteral("\u2713"));
    submitButton_->setAccessibleName(norix::tr(QStringLiteral("Barcode")));
    submitButton_->setFocusPolicy(Qt::NoFocus);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addWidget(field_, 1);
    fieldRow->addWidget(submitButton_);
    col->addWidget(label);
    col->addLayout(fieldRow);

    auto* outer = new QHBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(column, 100, Qt::AlignVCenter);
    outer->addStretch(1);

    connect(field_, &QLineEdit::returnPressed, this, &TypedCodeInput::submit);
    connect(submitButton_, &QToolButton::clicked, this, &TypedCodeInput::submit);
}

void TypedCodeInput::submit() {
    const QString code = field_->text().trimmed();
    if (code.isEmpty()) return;
    field_->clear();
    // The action may close the screen that holds this field, so it runs from
    // a copy and the field is touched afterwards only if it still exists.
    QPointer<TypedCodeInput> alive(this);
    if (auto action = onSubmit_) action(code);
    if (alive) field_->setFocus(Qt::OtherFocusReason);
}

void TypedCodeInput::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace norix

/*
 * Lays out a centred column of icon, hint and code field, and hands each entered code to the
 * onSubmit_ callback. Enter in the field and a click on the check button both lead to submit(),
 * which clears the field, runs the callback and then takes the focus back. Showing the widget
 * focuses the field too, so typing can start without a click.
 */
#include "app/widgets/typed_code_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

constexpr int kMaxWidth = 460;
constexpr int kIconPoints = 56;

}  // namespace

TypedCodeInput::TypedCodeInput(std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent), onSubmit_(std::move(onSubmit)) {
    const QColor grey = AppTheme::muted();

    auto* column = new QWidget(this);
    column->setMaximumWidth(kMaxWidth);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* scanner = new QLabel(column);
    scanner->setObjectName(kIconKey);
    scanner->setAlignment(Qt::AlignCenter);
    // 56 points, in pixels at the screen's logical resolution.
    const int iconPx = qRound(kIconPoints * logicalDpiY() / 72.0);
    // At 96 dpi iconPx is 56 * 96 / 72 = 74.67, rounded to 75.
    scanner->setPixmap(
        iconPixmap(QStringLiteral("qr_code_scanner"), iconPx, grey, devicePixelRatioF()));
    col->addWidget(scanner);

    auto* hint = new QLabel(column);
    hint->setObjectName(kHintKey);
    hint->setTextFormat(Qt::PlainText);
    hint->setText(norix::tr(
        QStringLiteral("Scan with a USB barcode scanner, or type the code and press Enter.")));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    // The channels are written out to keep the colour's alpha, which a plain QColor::name() would
    // drop.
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
    // Codes are not words: an on-screen keyboard is asked for Latin letters and no word
    // prediction.
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    label->setBuddy(field_);

    submitButton_ = new QToolButton(column);
    submitButton_->setObjectName(kSubmitKey);
    submitButton_->setIcon(norix::icon(QStringLiteral("check"), 24, AppTheme::primary()));
    submitButton_->setIconSize(QSize(24, 24));
    submitButton_->setAccessibleName(norix::tr(QStringLiteral("Barcode")));
    // Clicking the button must not take the focus from the field.
    submitButton_->setFocusPolicy(Qt::NoFocus);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addWidget(field_, 1);
    fieldRow->addWidget(submitButton_);
    col->addWidget(label);
    col->addLayout(fieldRow);

    auto* outer = new QHBoxLayout(this);
    outer->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches kMaxWidth; the side
    // stretches share the rest. In 1000 pixels about 270 stay free on each side.
    outer->addWidget(column, 100, Qt::AlignVCenter);
    outer->addStretch(1);

    connect(field_, &QLineEdit::returnPressed, this, &TypedCodeInput::submit);
    connect(submitButton_, &QToolButton::clicked, this, &TypedCodeInput::submit);
}

void TypedCodeInput::submit() {
    const QString code = field_->text().trimmed();
    if (code.isEmpty()) return;
    // Cleared before the action runs, so text that arrives while it is running is not wiped
    // afterwards.
    field_->clear();
    // The action may close the screen that holds this field, so it runs from
    // a copy and the field is touched afterwards only if it still exists.
    QPointer<TypedCodeInput> alive(this);
    // An empty callback is skipped, since calling it would throw std::bad_function_call; the field
    // has been cleared by then all the same.
    if (auto action = onSubmit_) action(code);
    if (alive) field_->setFocus(Qt::OtherFocusReason);
}

void TypedCodeInput::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace norix

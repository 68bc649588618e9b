/*
 * Small builders for the widgets and colours that the stock screens share, plus a test that sorts
 * failures. Each builder creates a child of the given parent, and those that take a key set it as
 * the object name. Theme colours are written into the style sheets as text at the time of the
 * call, so a widget kept across a change of theme has to be built again to follow it.
 */
#include "app/screens/stock/stock_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/icons.h"

namespace norix::stock {

// Works at the end of the scope that holds the object. Qt keeps a widget hidden when it is added
// to a parent already on screen, so it needs its own show(). Under a hidden parent nothing is
// done, as the view appears together with the parent.
ShowWhenBuilt::~ShowWhenBuilt() {
    if (view_ && view_->parentWidget() && view_->parentWidget()->isVisible()) view_->show();
}

// Status colours: the dark theme gets lighter ones of the same hue.
QColor red() {
    return readableTone({0xc6, 0x28, 0x28});
}
QColor green() {
    return readableTone({0x2e, 0x7d, 0x32});
}
// This and amber() return a fixed colour, without the adjustment readableTone() makes for the
// others.
QColor orange() {
    return {0xef, 0x6c, 0x00};
}
QColor amber() {
    return {0xff, 0xa0, 0x00};
}
QColor blue() {
    return readableTone({0x19, 0x76, 0xd2});
}

QToolButton* iconButton(QWidget* parent, const QString& key, const QString& iconName,
                        const QString& tooltip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setIcon(icon(iconName, 22, AppTheme::text()));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    return b;
}

// The layout moves the caller's field into the new box, which owns it from then on. The parent
// must not be null, since its pixel ratio is read for the icon.
QWidget* searchBox(QWidget* parent, QLineEdit* field) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* glass = new QLabel(box);
    glass->setPixmap(
        iconPixmap(QStringLiteral("search"), 20, AppTheme::muted(), parent->devicePixelRatioF()));
    row->addWidget(glass);
    row->addWidget(field, 1);
    return box;
}

// One half of a joined pair: the first is rounded on the left, the other on the right. Checking
// one does not uncheck the other here; that is left to the caller.
QPushButton* segment(QWidget* parent, const QString& key, const QString& text, bool first) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setCheckable(true);
    b->setFixedHeight(36);
    QFont bold = b->font();
    bold.setBold(true);
    // Measured in bold because the checked state is bold; otherwise the button could grow when
    // pressed. The style sheet adds padding and border on top: a text 60 wide gives 76 + 2 * 18 +
    // 2 = 114.
    const int width = QFontMetrics(bold).horizontalAdvance(text) + 16;
    const QString radius = first ? QStringLiteral(
                                       "border-top-left-radius: 8px; "
                                       "border-bottom-left-radius: 8px;")
                                 : QStringLiteral(
                                       "border-top-right-radius: 8px; "
                                       "border-bottom-right-radius: 8px;");
    // The border colour is written with its alpha, which a plain name() would drop.
    b->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; padding: 0 18px; "
                       "background: %4; color: %5; min-height: 0; min-width: %7px; %6 }"
                       "QPushButton:checked { background: %2; color: %3; "
                       "border-color: %2; font-weight: bold; }")
            .arg(AppTheme::border().name(QColor::HexArgb), AppTheme::primary().name(),
                 AppTheme::onPrimary().name(), AppTheme::panel().name(), AppTheme::text().name(),
                 radius, QString::number(width)));
    return b;
}

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    // By default QLabel guesses the format and would render a text that looks like HTML as markup;
    // this shows it as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (colour.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return l;
}

QPushButton* primaryButton(QWidget* parent, const QString& key, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                    "border-radius: 8px; padding: 8px 18px; font-weight: bold; }"
                                    "QPushButton:disabled { background: %3; color: %4; }")
                         .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                              AppTheme::border().name(QColor::HexArgb), AppTheme::muted().name()));
    return b;
}

// True only for an ApiException that itself reports an answer. The cast is made on a pointer, so
// any other exception gives null and thus false instead of throwing.
bool answered(const std::exception& e) {
    const auto* api = dynamic_cast<const ApiException*>(&e);
    return api && api->answered();
}

}  // namespace norix::stock

/*
 * Offers two flat buttons that switch the application's language. A click only starts the change;
 * the new look follows from the subscription to the current language. Theme and text-scale changes
 * lead to the same redraw(), which sets the fonts, colours and cursors again from the values in
 * force.
 */
#include "app/widgets/language_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

const QString kEnglish = QStringLiteral("en");
const QString kSwahili = QStringLiteral("sw");

// The switch is drawn in white for the dark bars it was made for; on a light
// page white would vanish, so there it takes the page's text colour.
QColor inkColour() {
    return AppTheme::dark() ? QColor(Qt::white) : AppTheme::text();
}

// Style sheets take the alpha here as a whole number up to 255: 0.38 becomes 97, so white gives
// "rgba(255, 255, 255, 97)". `c` is a copy, and the caller's colour keeps its own alpha.
QString css(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QFont toggleFont(bool bold) {
    QFont f;
    f.setPointSizeF(AppTheme::textPoints(13.0));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

QPushButton* entry(const QString& key, const QString& label, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(key);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Tab still reaches the button, but a click does not take the focus from the field in use.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

}  // namespace

LanguageToggle::LanguageToggle(QWidget* parent)
    : QWidget(parent),
      english_(entry(kEnglishKey, QStringLiteral("EN"), this)),
      separator_(new QLabel(QStringLiteral("·"), this)),
      swahili_(entry(kSwahiliKey, QStringLiteral("SW"), this)) {
    setObjectName(kKey);
    separator_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(english_);
    row->addWidget(separator_);
    row->addWidget(swahili_);
    connect(english_, &QPushButton::clicked, this, [this] { choose(kEnglish); });
    connect(swahili_, &QPushButton::clicked, this, [this] { choose(kSwahili); });
    Lang::current().subscribe(this, [this](const QString&) { redraw(); });
    AppTheme::changes().listen(this, [this] { redraw(); });
    DisplayPrefs::textScale().subscribe(this, [this](double) { redraw(); });
    // This comes last, since it uses both buttons and the separator.
    redraw();
}

void LanguageToggle::choose(const QString& code) {
    if (Lang::current().value() == code) return;
    // The click handler does not wait for the change, and nothing is redrawn here: that happens
    // when Lang::current() reports the new code.
    startDetached(Lang::set(code), QStringLiteral("language choice"));
}

void LanguageToggle::redraw() {
    const QColor ink = inkColour();
    const QString current = Lang::current().value();
    for (auto [button, code] : {std::pair{english_, kEnglish}, std::pair{swahili_, kSwahili}}) {
        // When the current language is neither of the two, both buttons stay faint and clickable.
        const bool inUse = current == code;
        button->setProperty("current", inUse);
        button->setFont(toggleFont(inUse));
        // Only as wide as the label: the theme's 64-pixel button minimum is
        // for real buttons, not for a two-letter switch.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; min-width: 0px; "
                           "min-height: 32px; padding: 0px 4px; color: %1; }")
                .arg(css(ink, inUse ? 1.0 : 0.38)));
        // The arrow goes with the entry in use, whose click choose() ignores.
        button->setCursor(inUse ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    separator_->setFont(toggleFont(false));
    separator_->setStyleSheet(QStringLiteral("color: %1;").arg(css(ink, 0.24)));
}

}  // namespace norix

/*
 * A page that shows its route as a title, in the bar and in bold at its centre, with a note that
 * it is not available yet; the constructor makes the widgets once, and buildView() renews only
 * their font and texts.
 */
#include "app/screens/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

PlaceholderScreen::PlaceholderScreen(QString route, QWidget* parent)
    : QWidget(parent), route_(std::move(route)) {
    setObjectName(QStringLiteral("placeholder-screen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    bar_ = new PageBar(this, QStringLiteral("placeholder"), QString(),
                       QStringLiteral("placeholder-bar-title"));
    col->addWidget(bar_);
    // This stretch and its twin at the end share the spare height equally, which centres the two
    // labels.
    col->addStretch(1);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("placeholder-title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("placeholder-note"));
    note_->setTextFormat(Qt::PlainText);
    note_->setAlignment(Qt::AlignCenter);
    col->addWidget(note_);
    col->addStretch(1);
    buildView();
}

void PlaceholderScreen::buildView() {
    // Made on every build, so it follows the text scale.
    QFont f;
    f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.4));
    f.setBold(true);
    title_->setFont(f);
    title_->setText(norix::tr(route_));
    bar_->setTitle(title_->text());
    note_->setText(norix::tr(QStringLiteral("not available yet")));
}

// The builder keeps its own copy of route. The page is made without a parent, so the caller must
// take ownership of it.
std::function<QWidget*()> PlaceholderScreen::factory(const QString& route) {
    return [route] { return new PlaceholderScreen(route); };
}

}  // namespace norix

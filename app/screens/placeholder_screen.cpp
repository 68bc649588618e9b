#include "app/screens/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norix {

PlaceholderScreen::PlaceholderScreen(QString route, QWidget* parent)
    : QWidget(parent), route_(std::move(route)) {
    setObjectName(QStringLiteral("placeholder-screen"));
    auto* col = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("placeholder-title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    buildView();
}

void PlaceholderScreen::buildView() {
    title_->setText(route_);
}

std::function<QWidget*()> PlaceholderScreen::factory(const QString& route) {
    return [route] { return new PlaceholderScreen(route); };
}

}  // namespace norix

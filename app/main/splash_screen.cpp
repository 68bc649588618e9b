/*
 * Shows the brand for a fixed wait and then hands over to the route that the installed chooser
 * gives. The constructor builds the view and starts a one-shot timer, whose end starts checkAuth
 * as a detached task. The wait and the chooser are process-wide settings behind static functions,
 * so the chooser has to be installed before the timer ends, or the splash goes to the default
 * route. The view can be rebuilt meanwhile without touching the timer.
 */
#include "app/main/splash_screen.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/navigator.h"

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcStart, "norix.start")
}  // namespace

namespace {
std::chrono::milliseconds& waitRef() {
    static std::chrono::milliseconds w{2000};
    return w;
}
SplashScreen::RouteChooser& chooserRef() {
    static SplashScreen::RouteChooser c;
    return c;
}
const QString kDefaultRoute = QStringLiteral("/login");
}  // namespace

std::chrono::milliseconds SplashScreen::waitTime() {
    return waitRef();
}
// Affects only screens built afterwards, since the constructor reads the wait once when it starts
// the timer.
void SplashScreen::setWaitTime(std::chrono::milliseconds wait) {
    waitRef() = wait;
}
void SplashScreen::setRouteChooser(RouteChooser chooser) {
    chooserRef() = std::move(chooser);
}
bool SplashScreen::hasRouteChooser() {
    return static_cast<bool>(chooserRef());
}
void SplashScreen::resetHooks() {
    waitRef() = std::chrono::milliseconds(2000);
    chooserRef() = nullptr;
}

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("splash-screen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    // The wait belongs to the splash: a splash closed before it ends leaves
    // no task behind.
    QTimer::singleShot(waitTime(), this, [this] {
        startDetached(checkAuth(), QStringLiteral("splash: check sign-in"));
    });
}

void SplashScreen::buildView() {
    // Only content_ goes, and its child widgets go with it; the outer column and the running timer
    // stay, so a change of language or theme does not restart the wait. On the first build
    // content_ is null.
    if (content_) {
        column_->removeWidget(content_);
        delete content_;
    }
    // The page colour is read again on each build, so a theme change also reaches the background
    // that this widget fills itself.
    QPalette page = palette();
    page.setColor(QPalette::Window, AppTheme::bg());
    setPalette(page);
    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setSpacing(0);
    col->addStretch(1);

    // The shared logo view, which puts the mark on a plate in the dark theme:
    // its wordmark is dark and would vanish on the dark page.
    auto* logo = new BrandLogo(kLogoHeight, content_);
    logo->setObjectName(QStringLiteral("splash-logo"));
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    auto* tagline = new QLabel(content_);
    tagline->setObjectName(QStringLiteral("splash-tagline"));
    tagline->setTextFormat(Qt::PlainText);
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setText(norix::tr(QStringLiteral("Run Smarter. Grow Bigger.")));
    QFont f = tagline->font();
    f.setPointSizeF(AppTheme::textPoints(15));
    tagline->setFont(f);
    QPalette pal = tagline->palette();
    pal.setColor(QPalette::WindowText, AppTheme::muted());
    tagline->setPalette(pal);
    col->addWidget(tagline, 0, Qt::AlignHCenter);
    col->addSpacing(32);

    auto* busy = new BusyIndicator(content_);
    busy->setObjectName(QStringLiteral("splash-busy"));
    busy->setColor(kBusyColor);
    col->addWidget(busy, 0, Qt::AlignHCenter);
    col->addStretch(1);

    column_->addWidget(content_);
    // A rebuild while shown must not wait for the layout to show the new parts.
    content_->show();
}

QCoro::Task<> SplashScreen::checkAuth() {
    const auto alive = stillShown(this);
    QString next = kDefaultRoute;
    // A local copy of the chooser keeps the callable alive across the await, even if
    // setRouteChooser or resetHooks replaces the shared one meanwhile.
    if (const RouteChooser choose = chooserRef()) {
        try {
            next = co_await choose();
        } catch (const std::exception& e) {
            // Staying on the splash would leave the user nowhere to go.
            qCWarning(lcStart).noquote() << "choosing the home route failed -" << e.what();
            next = kDefaultRoute;
        } catch (...) {
            qCWarning(lcStart).noquote() << "choosing the home route failed";
            next = kDefaultRoute;
        }
        // The screen may have been destroyed during the await, so this check has to come before
        // anything that uses this. Without a chooser nothing was awaited and no check is needed.
        if (!alive) co_return;
    }
    Navigator* nav = Navigator::of(this);
    // If another screen has come on top during the wait, replacing now would take away that screen
    // instead of the splash.
    if (!nav || nav->currentScreen() != this) co_return;
    nav->replaceNamed(next);
}

}  // namespace norix

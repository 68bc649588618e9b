// The first screen: the brand, the tag line and a busy indicator while the
// saved sign-in is checked; then it gives way to the home route.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

#include "app/widgets/rebuildable.h"

class QLabel;
class QVBoxLayout;

namespace norix {

class BusyIndicator;

class SplashScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SplashScreen(QWidget* parent = nullptr);

    void buildView() override;

    // How long the splash stays before routing; 2 s unless a test shortens it.
    static std::chrono::milliseconds waitTime();
    static void setWaitTime(std::chrono::milliseconds wait);
    // Chooses the route that replaces the splash after the wait (reads the
    // saved sign-in again and decides); none set means "/login".
    using RouteChooser = std::function<QCoro::Task<QString>()>;
    static void setRouteChooser(RouteChooser chooser);
    static bool hasRouteChooser();
    static void resetHooks();

    static constexpr int kLogoHeight = 64;
    static inline const QColor kBusyColor{0xFF0757D8u};

  private:
    // Runs once, when the wait that starts with the screen has ended.
    QCoro::Task<> checkAuth();

    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace norix

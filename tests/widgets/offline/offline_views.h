// A window with the application's navigator, a signed-in user, the test
// back-end answering the health check and an empty catalogue, and helpers to
// put sales and changes on the device queues, for the tests of the sync strip
// and the waiting-items screens.
#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main/norix_app.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// How many pixels of the icon, drawn at `size`, are mostly opaque and near
// `colour`: an icon that is really drawn, in the colour asked for.
inline int inkOf(const QIcon& icon, int size, const QColor& colour) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

class OfflineViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        backend.answerJson("GET", "/health", 200, {{"status", "ok"}});
        backend.answerJson("GET", "/products", 200, {{"data", Json::array()}, {"last_page", 1}});
        backend.answerJson("GET", "/customers", 200, {{"data", Json::array()}});
        backend.answerJson("POST", "/pos/invoices", 201, {{"id", 900}});
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        // The application's routes, which the shared views open by name.
        nav->setRoutes(NorixApp::routeTable());
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(480, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        Navigator::setCurrent(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // A token and a user of business 3 with the given keys.
    void signInWith(const std::vector<std::string>& keys) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(
            Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}}));
    }

    static QueuedSale sale(const QString& ref, double total, const QString& summary,
                           const QString& status = QStringLiteral("queued"),
                           std::optional<QString> error = std::nullopt) {
        QueuedSale s;
        s.clientRef = ref;
        s.soldAt = QStringLiteral("2025-05-01T07:03:00Z");
        s.body = Json{{"items", Json::array({{{"product_id", 1}, {"quantity", 1}}})}};
        s.total = total;
        s.summary = summary;
        s.status = status;
        s.error = std::move(error);
        return s;
    }

    static QueuedAction change(const QString& ref, const QString& kind, const QString& summary,
                               const QString& status = QStringLiteral("queued"),
                               std::optional<QString> error = std::nullopt) {
        QueuedAction a;
        a.clientRef = ref;
        a.kind = kind;
        a.path = kind == QLatin1String("expense") ? QStringLiteral("/expenses")
                                                  : QStringLiteral("/inventory/bulk-stock");
        a.body = Json{{"client_ref", ref.toStdString()}, {"amount", 5000}};
        a.summary = summary;
        a.savedAt = QStringLiteral("2025-05-01T08:00:00Z");
        a.status = status;
        a.error = std::move(error);
        return a;
    }

    // Pushes a screen and gives it.
    template <class Screen>
    Screen* open(Screen* screen) {
        nav->push(screen);
        return screen;
    }

    // The bar showing now, or null.
    MessageBar* bar() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }

    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
};

}  // namespace norix::testing

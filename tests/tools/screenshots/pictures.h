// The pictures of norix-screenshots: one Pictures object drives the real
// screens offscreen against the demo shop and writes each picture; each area
// adds its round of pictures in a file of its own (screenshots_<area>.cpp).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/main/norix_app.h"
#include "app/screens/main_screen.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"

namespace norix::screenshots {

inline const char* const kPassword = "screenshots-demo-pass";
inline constexpr int kWaitMs = 10000;

class Pictures {
  public:
    explicit Pictures(QString out);
    ~Pictures() { closeWindow(); }

    int saved() const { return saved_; }

    void takeAll();

  private:
    // The owner's round: splash, sign-in, shell, sale and checkout, More,
    // record purchase and restock, shift, TRA receipts, an order, the
    // expense form and the products (screenshots_owner.cpp).
    void takeOne(const QString& language, const QString& theme);
    // Suppliers: a detail, an import's preview, the portal
    // (screenshots_suppliers.cpp).
    void takeSuppliers(const QString& language, const QString& theme);
    // The cashier's home and the back office (screenshots_office.cpp).
    void takeOthers(const QString& language, const QString& theme);
    // The till's dialogs and screens (screenshots_till.cpp).
    void takeTill(const QString& language, const QString& theme);
    // The stock screens (screenshots_stock.cpp).
    void takeStock();
    // (screenshots_scans.cpp)
    void takeScans();
    // The users list, form, invitation and profile (screenshots_users.cpp).
    void takeUsers();
    // My work's tabs, Team's sub-tabs, a payroll run, a staff profile and
    // its editor (screenshots_staff.cpp).
    void takeStaff();

    void signInAndShow(const char* email);
    void saveScreen(const QString& screen);
    static void waitFor(const std::function<bool()>& ready, const char* what);
    void startRoot(std::chrono::milliseconds splashWait);
    void closeWindow();
    void pushAndSave(QWidget* screen, const QString& name);
    void save(const QString& screen, QWidget* what = nullptr);
    void saveWithSheet(QWidget* sheet, const QString& screen);
    void saveOver(QWidget* dialog, const QString& screen);

    template <class Done>
    static void waitUntil(Done done, const char* what) {
        if (!QTest::qWaitFor(done, kWaitMs)) throw std::runtime_error(std::string("never ") + what);
    }

    template <class T>
    T* waitForScreen(const char* what) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(root_->navigator()->currentScreen());
                return found != nullptr;
            },
            kWaitMs);
        if (!shown) throw std::runtime_error(std::string("never reached ") + what);
        return found;
    }

    template <class T>
    T* waitForPage(MainScreen* shell, const char* what) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(shell->currentPage());
                if (!found && shell->currentPage()) found = shell->currentPage()->findChild<T*>();
                return found != nullptr && found->isVisible();
            },
            kWaitMs);
        if (!shown) throw std::runtime_error(std::string("never reached ") + what);
        return found;
    }

    template <class T>
    T* openTab(MainScreen* shell, const char* label) {
        const auto& tabs = shell->state().all;
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs[i].label == QLatin1String(label)) shell->selectTab(i);
        T* found = nullptr;
        waitUntil(
            [&] {
                found = qobject_cast<T*>(shell->currentPage());
                return found != nullptr;
            },
            label);
        return found;
    }

    // Lets layouts, rebuilds and first loads finish before the picture.
    static void settle() { QTest::qWait(300); }

    QString out_;
    TestBackend backend_;
    DemoShop shop_{kPassword};
    std::unique_ptr<QMainWindow> window_;
    NorixApp* root_ = nullptr;
    QString prefix_;
    int saved_ = 0;
};

}  // namespace norix::screenshots

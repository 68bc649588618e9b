// norix-screenshots [--out DIR]
// Pictures of the main screens for a person to look at: the splash, the
// sign-in screen, the owner's shell, the More page and the stock screens, in
// the light and the dark theme and in English and Swahili. The real screens are driven
// offscreen against the demo shop in this process; nothing is checked here.
// Files are "<language>-<theme>-<screen>.png" in DIR (default
// build/screenshots).
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

const char* const kPassword = "screenshots-demo-pass";
constexpr int kWaitMs = 10000;

class Pictures {
  public:
    explicit Pictures(QString out) : out_(std::move(out)) {
        shop_.mount(backend_);
        if (!ApiService::setBaseUrl(backend_.baseUrl()))
            throw std::runtime_error("the demo shop's address was refused");
        ShellHooks::showWelcomeTips = nullptr;
    }
    ~Pictures() { closeWindow(); }

    int saved() const { return saved_; }

    void takeAll() {
        for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
                takeOne(language, theme);
        }
    }

  private:
    void takeOne(const QString& language, const QString& theme) {
        prefix_ = language + u'-' + theme + u'-';
        const auto look = [&] {
            awaitTask(Lang::set(language, false));
            awaitTask(AppTheme::set(theme, false));
        };
        look();

        // The splash, held long enough to be seen.
        startRoot(10min);
        settle();
        save(QStringLiteral("splash"));

        // The sign-in screen, with a name typed in.
        startRoot(1ms);
        auto* login = waitForScreen<LoginScreen>("the sign-in screen");
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(DemoShop::kOwnerEmail));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        settle();
        save(QStringLiteral("sign-in"));

        // The owner's shell; the sign-in brought the owner's own look, so the
        // one pictured is chosen again.
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
        auto* shell = waitForScreen<MainScreen>("the shell");
        look();
        settle();
        save(QStringLiteral("shell"));

        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        waitForScreen<MoreScreen>("the More page");
        settle();
        save(QStringLiteral("more"));

        takeStock();

        awaitTask(ApiService::clearToken());
        closeWindow();
    }

    // The stock screens, each opened over the shell as the More page does.
    void takeStock() {
        Navigator* nav = root_->navigator();
        auto* inventory = new InventoryScreen();
        nav->push(inventory);
        waitFor([&] { return !inventory->state().loading; }, "the inventory");
        settle();
        save(QStringLiteral("inventory"));
        inventory->showTab(1);
        settle();
        save(QStringLiteral("inventory-low"));
        nav->pop();

        auto* bulk = new BulkStockScreen();
        nav->push(bulk);
        waitFor([&] { return bulk->state().sheet.has_value(); }, "the bulk stock sheet");
        bulk->setTyped(1, QStringLiteral("118"));
        bulk->setTyped(5, QStringLiteral("12"));
        settle();
        save(QStringLiteral("bulk-stock"));
        nav->pop();

        auto* expiry = new ExpiryScreen();
        nav->push(expiry);
        waitFor([&] { return expiry->state().report.has_value(); }, "the expiry list");
        settle();
        save(QStringLiteral("expiry"));
        nav->pop();

        auto* prices = new PurchasePricesScreen();
        nav->push(prices);
        waitFor([&] { return !prices->state().loading; }, "the purchase prices");
        settle();
        save(QStringLiteral("purchase-prices"));
        nav->pop();

        auto* reorder = new ReorderScreen();
        nav->push(reorder);
        waitFor([&] { return !reorder->state().loading; }, "the reorder suggestions");
        settle();
        save(QStringLiteral("reorder"));
        nav->pop();
    }

    static void waitFor(const std::function<bool()>& ready, const char* what) {
        if (!QTest::qWaitFor(ready, kWaitMs))
            throw std::runtime_error(std::string("never loaded ") + what);
    }

    void startRoot(std::chrono::milliseconds splashWait) {
        closeWindow();
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        installStartSteps();
        SplashScreen::setWaitTime(splashWait);
        std::function<void()> noRoot = [] {};
        awaitTask(StartSequence::run(std::move(noRoot)));
        window_ = std::make_unique<QMainWindow>();
        window_->resize(1280, 720);
        root_ = new NorixApp();
        window_->setCentralWidget(root_);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            throw std::runtime_error("the window was never shown");
    }

    void closeWindow() {
        if (!window_) return;
        window_.reset();
        root_ = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiService::onSessionEnded = nullptr;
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

    // Lets layouts, rebuilds and first loads finish before the picture.
    static void settle() { QTest::qWait(300); }

    void save(const QString& screen) {
        const QString path = saveScreenshot(window_.get(), prefix_ + screen);
        if (path.isEmpty())
            throw std::runtime_error("cannot write " + (prefix_ + screen).toStdString());
        std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
        ++saved_;
    }

    QString out_;
    TestBackend backend_;
    DemoShop shop_{kPassword};
    std::unique_ptr<QMainWindow> window_;
    NorixApp* root_ = nullptr;
    QString prefix_;
    int saved_ = 0;
};

int usage(const char* why) {
    std::fprintf(stderr, "norix-screenshots: %s\nusage: norix-screenshots [--out DIR]\n", why);
    return 2;
}

}  // namespace
}  // namespace norix

int main(int argc, char** argv) {
    QString out = QStringLiteral("build/screenshots");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.rfind("--out=", 0) == 0) {
            out = QString::fromLocal8Bit(arg.substr(6).c_str());
        } else if (arg == "--help" || arg == "-h") {
            norix::usage("pictures of the main screens in both themes and languages");
            return 0;
        } else {
            return norix::usage(("unknown argument " + arg).c_str());
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NORIX_TESTING", "1");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORIX-screenshots"));
    QApplication::setApplicationName(QStringLiteral("NORIX POS screenshots"));
    // Nothing of the person's own preferences or keyring is read or written.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir support;
    if (!support.isValid()) return norix::usage("no temporary folder");
    norix::Prefs::useFile(QDir(support.path()).filePath(QStringLiteral("preferences.ini")));
    norix::platform::Registry::set<norix::platform::SecureStorage>(
        std::make_shared<norix::platform::InMemorySecureStorage>());

    const QString dir = QDir(out).absolutePath();
    if (!QDir().mkpath(dir)) return norix::usage("cannot create the output folder");
    qputenv("NORIX_SCREENSHOT_DIR", dir.toLocal8Bit());

    try {
        norix::Pictures pictures(dir);
        pictures.takeAll();
        std::printf("%d pictures in %s\n", pictures.saved(), qPrintable(dir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norix-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The rounds in order, and what every round uses: the start, the sign-in,
// and the pictures as files.
#include "tests/tools/screenshots/pictures.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>

#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/services/app_theme.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The backend and the shop are members, so both exist before this body runs. The shop is mounted
// before the service gets the backend's address, and a refused address ends the run here, before a
// picture is tried.
Pictures::Pictures(QString out) : out_(std::move(out)) {
    shop_.addOfficeCatalogue();
    shop_.mount(backend_);
    if (!ApiService::setBaseUrl(backend_.baseUrl()))
        throw std::runtime_error("the demo shop's address was refused");
    ShellHooks::showWelcomeTips = nullptr;
}

// The one shop and backend serve all these rounds, so what an early round records is still there
// in a later one. The owner's round and the two after it in their loops run four times, in the
// order light English, light Swahili, dark English, dark Swahili; the suppliers' round runs in
// English alone, twice.
void Pictures::takeAll() {
    for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
            takeOne(language, theme);
    }
    for (const QString& theme : {AppTheme::kLight, AppTheme::kDark})
        takeSuppliers(QStringLiteral("en"), theme);
    for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
            takeOthers(language, theme);
    }
    // Past sales and their returns, for the returns list; seeded last so
    // the pictures before keep today's figures.
    shop_.seedSalesHistory();
    for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
            takeTill(language, theme);
    }
}

// Returns right after the click, without waiting for the answer. The caller waits for the shell it
// expects, which also turns a refused sign-in into an error after kWaitMs.
void Pictures::signInAndShow(const char* email) {
    startRoot(1ms);
    auto* login = waitForScreen<LoginScreen>("the sign-in screen");
    QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                     QString::fromUtf8(email));
    QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                     QString::fromUtf8(kPassword));
    QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                      Qt::LeftButton);
}

void Pictures::waitFor(const std::function<bool()>& ready, const char* what) {
    if (!QTest::qWaitFor(ready, kWaitMs))
        throw std::runtime_error(std::string("never loaded ") + what);
}

// Builds a fresh application root, so that one round's window and start state don't reach the
// next. The resets come before installStartSteps and setWaitTime, because run afterwards they
// could undo what those set.
void Pictures::startRoot(std::chrono::milliseconds splashWait) {
    closeWindow();
    StartSequence::reset();
    SplashScreen::resetHooks();
    resetSignInOnce();
    installStartSteps();
    SplashScreen::setWaitTime(splashWait);
    // The start sequence gets a root step that does nothing: the window and its NorixApp are made
    // below, once the sequence has ended.
    std::function<void()> noRoot = [] {};
    awaitTask(StartSequence::run(std::move(noRoot)));
    window_ = std::make_unique<QMainWindow>();
    window_->resize(1280, 720);
    // The window takes ownership as soon as this becomes its central widget; root_ only points at
    // it and is never deleted directly.
    root_ = new NorixApp();
    window_->setCentralWidget(root_);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
        throw std::runtime_error("the window was never shown");
}

// Does nothing without a window, so the first startRoot and the destructor can both call it
// freely.
void Pictures::closeWindow() {
    if (!window_) return;
    window_.reset();
    root_ = nullptr;
    // Objects given to deleteLater would otherwise wait for a later turn of the event loop and
    // could still be alive when the next root is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This hook is static and outlives the window, so it is emptied to keep it from calling into a
    // root that is gone.
    ApiService::onSessionEnded = nullptr;
}

// A screen opened over the current one, pictured once it has loaded.
void Pictures::pushAndSave(QWidget* screen, const QString& name) {
    // Takes any QWidget, so there is no loading state to ask for; a fixed pause of 800 ms stands
    // in for it. The pop leaves the navigator on the screen it had before.
    root_->navigator()->push(screen);
    QTest::qWait(800);
    save(name);
    root_->navigator()->pop();
    settle();
}

// Without a widget the whole main window is pictured. The count rises only after the file was
// written, so saved() never includes a failed picture.
void Pictures::save(const QString& screen, QWidget* what) {
    const QString path = saveScreenshot(what ? what : window_.get(), prefix_ + screen);
    if (path.isEmpty())
        throw std::runtime_error("cannot write " + (prefix_ + screen).toStdString());
    std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
    ++saved_;
}

// The sheet is a window of its own over the main one: the picture is
// the screen as the user sees it, both together.
void Pictures::saveScreen(const QString& screen) {
    QWidget* sheet = findByKey<QDialog>(QStringLiteral("order-sheet"));
    if (!sheet) {
        save(screen);
        return;
    }
    QPixmap picture = window_->grab();
    QPainter painter(&picture);
    // The first term is the sheet's place inside its own window, the second the distance between
    // the two windows. With the main window at (100, 50), the sheet's window at (400, 90) and the
    // sheet at its origin, it is drawn at (300, 40).
    painter.drawPixmap(sheet->mapTo(sheet->window(), QPoint(0, 0)) +
                           (sheet->window()->geometry().topLeft() - window_->geometry().topLeft()),
                       sheet->grab());
    painter.end();
    const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
    if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
    ++saved_;
}

// The window with the sheet over it: the sheet is a window of its own.
void Pictures::saveWithSheet(QWidget* sheet, const QString& screen) {
    QPixmap picture = window_->grab();
    {
        // The inner block ends the painter before the pixmap is saved.
        QPainter paint(&picture);
        paint.drawPixmap(sheet->geometry().topLeft() - window_->geometry().topLeft(),
                         sheet->grab());
    }
    const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
    if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
    ++saved_;
}

// The window with a dialog over it, dimmed, as a person sees it.
void Pictures::saveOver(QWidget* dialog, const QString& screen) {
    // The dialog is centred in the picture wherever it stands on the screen, unlike saveWithSheet,
    // which keeps the real offset.
    QPixmap picture = window_->grab();
    QPainter painter(&picture);
    // An alpha of 90 out of 255 darkens the window by about a third.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 90));
    const QPixmap over = dialog->grab();
    // A pixmap's width is in device pixels while the painter works in logical ones, hence the
    // division. At a ratio of 1, a 620 by 700 dialog over the 1280 by 720 window lands at (330,
    // 10).
    const QPoint at((picture.width() / picture.devicePixelRatio() - over.width()) / 2,
                    (picture.height() / picture.devicePixelRatio() - over.height()) / 2);
    painter.drawPixmap(at, over);
    painter.end();
    const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
    if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
    ++saved_;
}

}  // namespace norix::screenshots

// norix-screenshots [--out DIR]
// Pictures of the main screens for a person to look at: the splash, the
// sign-in screen, the owner's shell, the More page, the sale screen with a
// sale on the till and its checkout, recording a purchase, the till shift,
// the shift review, the TRA receipts, a purchase order, the expense form, the
// products, the stock screens and the suppliers, the cashier's home, the
// customers, the notifications, the daily summary, the purchase orders, the
// payables and the supplier forms, the till's held carts, unit picker,
// split-payment checkout, receipt and barcode scanner, the returns and the
// PIN lock, in the light and the dark theme and in
// English and Swahili. The real screens are driven
// offscreen against the demo shop in this process; nothing is checked here.
// Files are "<language>-<theme>-<screen>.png" in DIR (default
// build/screenshots).
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/services/preferences.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/support/fake_platform.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix {
namespace {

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
        norix::screenshots::Pictures pictures(dir);
        pictures.takeAll();
        std::printf("%d pictures in %s\n", pictures.saved(), qPrintable(dir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norix-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}

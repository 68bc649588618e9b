/*
 * Renders a widget to a PNG file in a folder it creates on demand; a null widget, a missing folder
 * or a failed write gives an empty path instead of failing the test.
 */
#include "tests/support/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtDebug>

namespace norix {

namespace {

QString screenshotDir() {
    const QString fromEnv = qEnvironmentVariable("NORIX_SCREENSHOT_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
}

// Turns any text into one plain file name. For example "../a b" becomes ".._a_b", then "_._a_b" as
// its first dot is replaced, and finally "_._a_b.png".
QString safeFileName(const QString& name) {
    QString out;
    for (const QChar c : name) {
        // Only ASCII letters and digits pass, so an accented letter becomes "_".
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        out += ok ? c : QChar(u'_');
    }
    while (out.startsWith(u'.')) out[0] = u'_';  // no hidden files, no ".."
    if (out.isEmpty()) out = QStringLiteral("screenshot");
    if (!out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) out += QStringLiteral(".png");
    return out;
}

}  // namespace

QString saveScreenshot(QWidget* widget, const QString& name) {
    if (!widget) return {};
    const QDir dir(screenshotDir());
    if (!dir.mkpath(QStringLiteral("."))) {
        qWarning() << "screenshot: cannot create" << dir.path();
        return {};
    }
    const QString path = dir.filePath(safeFileName(name));
    // The same name gives the same path, so a later picture replaces the earlier one.
    if (!widget->grab().save(path, "PNG")) {
        qWarning() << "screenshot: cannot write" << path;
        return {};
    }
    return path;
}

}  // namespace norix

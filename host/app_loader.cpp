#include "host/app_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace norix::host {

QString appLibraryPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/") +
           QString::fromLatin1(kAppLibraryName);
}

AppEntryFn loadAppEntry(const QString& path, QString* error) {
    auto fail = [error](const QString& why) -> AppEntryFn {
        if (error) *error = why;
        return nullptr;
    };
    // QLibrary would go looking elsewhere for a missing file; the application
    // code is only ever the one in our data folder.
    if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("the application code %1 does not exist").arg(path));
    }
    // The library stays loaded when this object goes: only unload() would
    // take it away.
    QLibrary library(path);
    if (!library.load()) {
        return fail(QStringLiteral("cannot load the application code %1: %2")
                        .arg(path, library.errorString()));
    }
    auto entry = reinterpret_cast<AppEntryFn>(library.resolve(kAppEntrySymbol));
    if (!entry) {
        return fail(QStringLiteral("the application code %1 has no entry point %2")
                        .arg(path, QString::fromLatin1(kAppEntrySymbol)));
    }
    return entry;
}

}  // namespace norix::host

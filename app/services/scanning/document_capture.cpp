/*
 * Gets page pictures from one of three sources and hands back their paths. scan() asks hasCamera
 * first: without a camera it goes to files(), with one it runs the scanner and turns to camera()
 * when the scanner throws a PlatformError that is not a cancel. The static hooks can be replaced,
 * and resetForTests() puts the defaults back.
 */
#include "app/services/scanning/document_capture.h"

#include <QImageReader>
#include <stdexcept>

#include "app/services/platform_caps.h"
#include "platform/platform_error.h"
#include "platform/registry.h"

namespace norix {

namespace {

// No camera here: a scanner or camera that is asked for anyway reports that
// it is missing, as the platform does.
QCoro::Task<QStringList> noScanner(int) {
    throw platform::PlatformError(QStringLiteral("not_available"),
                                  QString::fromLatin1(platform::kNotAvailable));
    // Not reached, but it makes the function a coroutine, so the exception is kept in the task and
    // rethrown where it is awaited.
    co_return QStringList();
}

QCoro::Task<std::optional<QString>> noCamera(int, int) {
    throw platform::PlatformError(QStringLiteral("not_available"),
                                  QString::fromLatin1(platform::kNotAvailable));
    co_return std::nullopt;
}

}  // namespace

DocumentCapture::Scanner DocumentCapture::scanner = noScanner;
DocumentCapture::CameraPhoto DocumentCapture::cameraPhoto = noCamera;
std::function<bool()> DocumentCapture::hasCamera = [] { return PlatformCaps::hasCamera(); };

platform::FileTypeFilter DocumentCapture::imagesFilter() {
    platform::FileTypeFilter filter{QStringLiteral("Images"), {}};
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        filter.extensions << QString::fromLatin1(format);
    return filter;
}

QCoro::Task<QStringList> DocumentCapture::scan(int pageLimit) {
    if (!hasCamera()) co_return co_await files(pageLimit);
    // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
    // camera is asked afterwards.
    bool fallBack = false;
    QStringList pages;
    try {
        // The copy keeps the callable alive while its task waits, even if the static hook is
        // replaced meanwhile.
        const Scanner run = scanner;
        pages = co_await run(pageLimit);
    } catch (const platform::PlatformError& e) {
        const QString said = (e.code() + u' ' + e.message()).toLower();
        // A cancel is known by its text, in the code or the message; it ends with no pages instead
        // of opening the camera.
        if (said.contains(QLatin1String("cancel"))) co_return QStringList();
        fallBack = true;
    }
    if (fallBack) co_return co_await camera();
    co_return pages;
}

QCoro::Task<QStringList> DocumentCapture::camera() {
    const CameraPhoto take = cameraPhoto;
    const std::optional<QString> photo = co_await take(kPhotoMaxWidth, kPhotoQuality);
    if (!photo) co_return QStringList();
    co_return QStringList{*photo};
}

QCoro::Task<QStringList> DocumentCapture::files(int pageLimit) {
    // Held across the wait: the registry may be refilled meanwhile.
    const auto selector = platform::Registry::find<platform::FileSelector>();
    if (!selector) throw std::logic_error("no file selector registered");
    QList<platform::FileTypeFilter> filters;
    filters.append(imagesFilter());
    QStringList chosen = co_await selector->openFiles(filters);
    // first() needs a count that is not negative, so a negative limit becomes 0 and gives an empty
    // list.
    if (pageLimit < 0) pageLimit = 0;
    if (chosen.size() > pageLimit) chosen = chosen.first(pageLimit);
    co_return chosen;
}

void DocumentCapture::resetForTests() {
    scanner = noScanner;
    cameraPhoto = noCamera;
    hasCamera = [] { return PlatformCaps::hasCamera(); };
}

}  // namespace norix

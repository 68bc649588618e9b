// The pictures of a paper document's pages for "Take photo". On a device with
// a camera the platform's document scanner takes them, falling back to one
// camera photo when the scanner is broken or missing; this desktop build has
// none, so the user chooses picture files. Gives paths only: nothing is
// edited or stored here.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/file_selector.h"

namespace norix {

class DocumentCapture {
  public:
    // The camera photo of the fallback: at most this wide, at this quality.
    static constexpr int kPhotoMaxWidth = 2400;
    static constexpr int kPhotoQuality = 85;

    // The document scanner (page limit -> page pictures). It throws
    // platform::PlatformError when it fails or is missing.
    using Scanner = std::function<QCoro::Task<QStringList>(int pageLimit)>;
    // One photo from the camera (largest width, JPEG quality); nothing when
    // the user takes none.
    using CameraPhoto =
        std::function<QCoro::Task<std::optional<QString>>(int maxWidth, int quality)>;

    static Scanner scanner;
    static CameraPhoto cameraPhoto;
    // PlatformCaps::hasCamera unless a test says otherwise.
    static std::function<bool()> hasCamera;

    // Page pictures in page order, at most `pageLimit`; empty when cancelled.
    static QCoro::Task<QStringList> scan(int pageLimit);

    // "Images" with the formats the picture reader knows.
    static platform::FileTypeFilter imagesFilter();

    static void resetForTests();

  private:
    static QCoro::Task<QStringList> camera();
    static QCoro::Task<QStringList> files(int pageLimit);
};

}  // namespace norix

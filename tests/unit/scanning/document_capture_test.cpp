// Document capture: on this desktop build "Take photo" chooses picture
// files, as many as the page limit allows; on a device with a camera a
// cancelled scanner gives nothing and a broken one falls back to one photo.
#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "tests/support/fake_platform.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// The fake selector takes the place of the platform's file chooser before each test, so no dialog
// opens and each request for files is recorded. The camera tests replace DocumentCapture's hooks
// instead.
class DocumentCaptureTest : public testing::ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        selector = std::make_shared<fakes::FakeFileSelector>();
        platform::Registry::set<platform::FileSelector>(selector);
    }
    // Shared with the registry, so a test can set the next answer and read the recorded requests
    // while the code under test uses the same object.
    std::shared_ptr<fakes::FakeFileSelector> selector;
};

TEST_F(DocumentCaptureTest, TheDesktopChoosesPicturesUpToThePageLimit) {
    const QStringList five = {"/p/1.jpg", "/p/2.png", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"};
    // (The fake hands its answer over once: set it before each choice.)
    selector->files = five;
    // The limit cuts the list after the choice and keeps its order: five files with limit 3 give
    // the first three, and with limit 10 all five.
    EXPECT_EQ(awaitTask(DocumentCapture::scan(3)), five.first(3));
    selector->files = five;
    EXPECT_EQ(awaitTask(DocumentCapture::scan(1)), QStringList{"/p/1.jpg"});
    selector->files = five;
    EXPECT_EQ(awaitTask(DocumentCapture::scan(10)), five);
    ASSERT_EQ(selector->requests.size(), 3);
    const auto& asked = selector->requests.front();
    EXPECT_EQ(asked.kind, fakes::FakeFileSelector::Kind::OpenFiles);
    ASSERT_EQ(asked.filters.size(), 1);
    EXPECT_EQ(asked.filters[0].label, QStringLiteral("Images"));
    EXPECT_TRUE(asked.filters[0].extensions.contains(QStringLiteral("jpg")));
    EXPECT_TRUE(asked.filters[0].extensions.contains(QStringLiteral("png")));

    // An empty choice is how a cancelled dialog shows itself, and it gives an empty list, not an
    // error.
    selector->files.clear();  // cancelled
    EXPECT_TRUE(awaitTask(DocumentCapture::scan(3)).isEmpty());
}

// Without a failure the scanner returns scanned; with one it throws it. The cancel cases still set
// photo, so a wrong fall back to the camera would show both in the pages and in cameraOpens.
struct CameraCase {
    const char* name;
    std::optional<std::pair<QString, QString>> failure;  // code, message
    QStringList scanned;
    std::optional<QString> photo;
    QStringList expected;
    int cameraOpens;
};

TEST_F(DocumentCaptureTest, WithACameraTheScannerOrOnePhotoGivesThePages) {
    const CameraCase cases[] = {
        {"scanned",
         std::nullopt,
         {"/c/1.jpg", "/c/2.jpg"},
         std::nullopt,
         {"/c/1.jpg", "/c/2.jpg"},
         0},
        {"cancel in the code",
         std::pair{QStringLiteral("CANCELED"), QStringLiteral("x")},
         {},
         QStringLiteral("/c/photo.jpg"),
         {},
         0},
        {"cancel in the message",
         std::pair{QStringLiteral("E1"), QStringLiteral("User CaNcElLed")},
         {},
         QStringLiteral("/c/photo.jpg"),
         {},
         0},
        {"broken scanner",
         std::pair{QStringLiteral("E2"), QStringLiteral("scanner crashed")},
         {},
         QStringLiteral("/c/photo.jpg"),
         {"/c/photo.jpg"},
         1},
        {"no scanner, no photo taken",
         std::pair{QStringLiteral("not_available"), QStringLiteral("")},
         {},
         std::nullopt,
         {},
         1},
    };
    for (const CameraCase& c : cases) {
        int opens = 0;
        int askedLimit = 0;
        std::pair<int, int> photoOptions;
        DocumentCapture::hasCamera = [] { return true; };
        // The hooks refer to this round's case and counters, so they are set anew for each case.
        DocumentCapture::scanner = [&c, &askedLimit](int limit) -> QCoro::Task<QStringList> {
            askedLimit = limit;
            if (c.failure) throw platform::PlatformError(c.failure->first, c.failure->second);
            co_return c.scanned;
        };
        DocumentCapture::cameraPhoto = [&c, &opens, &photoOptions](
                                           int width,
                                           int quality) -> QCoro::Task<std::optional<QString>> {
            ++opens;
            photoOptions = {width, quality};
            co_return c.photo;
        };
        EXPECT_EQ(awaitTask(DocumentCapture::scan(4)), c.expected) << c.name;
        EXPECT_EQ(askedLimit, 4) << c.name;
        EXPECT_EQ(opens, c.cameraOpens) << c.name;
        // The options are set only when the camera hook runs; in the other cases the pair is still
        // 0, 0.
        if (opens) {
            EXPECT_EQ(photoOptions, std::make_pair(2400, 85)) << c.name;
        }
    }
    // With a camera present the file chooser is never asked, not even when the scanner fails and
    // no photo is taken.
    EXPECT_TRUE(selector->requests.isEmpty());
}

TEST_F(DocumentCaptureTest, OtherFailuresAndAFailingCameraReachTheCaller) {
    DocumentCapture::hasCamera = [] { return true; };
    DocumentCapture::scanner = [](int) -> QCoro::Task<QStringList> {
        throw std::runtime_error("out of memory");
        // Never reached, but co_return makes the lambda a coroutine, so the exception is stored in
        // the task and thrown when it is awaited rather than at the call.
        co_return QStringList();
    };
    // This failure is not a PlatformError, so it does not lead to the camera and reaches the
    // caller as it is.
    EXPECT_THROW(awaitTask(DocumentCapture::scan(2)), std::runtime_error);

    DocumentCapture::scanner = [](int) -> QCoro::Task<QStringList> {
        throw platform::PlatformError(QStringLiteral("E3"), QStringLiteral("broken"));
        co_return QStringList();
    };
    DocumentCapture::cameraPhoto = [](int, int) -> QCoro::Task<std::optional<QString>> {
        throw platform::PlatformError(QStringLiteral("permission"),
                                      QStringLiteral("camera refused"));
        co_return std::nullopt;
    };
    // The broken scanner leads to the camera, and the camera's own error is passed on: a refused
    // permission must not look like a cancelled scan with no pages.
    EXPECT_THROW(awaitTask(DocumentCapture::scan(2)), platform::PlatformError);
}

}  // namespace
}  // namespace norix

// The pictures of the scanning screens.
#include <QAbstractButton>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "app/screens/scanning/scan_review_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/scanning/scan_queue.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using testing::awaitTask;

// The scan screen with two pages, the SmartScan list with a document on
// the device and one on the back-end, and that document's review.
void Pictures::takeScans() {
    Navigator* nav = root_->navigator();
    // The folder is removed when this method returns, so it has to outlive the last use of the
    // page files and of the queue that is pointed at it.
    QTemporaryDir folder;
    ScanQueue::useFolderForTests(folder.path());
    // The queue's uploader fails as if there were no network, so the document queued further down
    // stays on the device and shows as waiting in the list.
    ScanQueue::uploader = [](QStringList, QueuedScan) -> QCoro::Task<> {
        throw NetworkUnavailable();
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and comes out where the task is awaited, not at the call itself.
        co_return;
    };
    QStringList pages;
    for (const QColor& c : {QColor(250, 248, 240), QColor(235, 240, 250)}) {
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(c);
        // The number is the count of pages so far, so the two files become page-0.png and
        // page-1.png.
        const QString path = folder.filePath(QStringLiteral("page-%1.png").arg(pages.size()));
        if (!page.save(path)) throw std::runtime_error("a scan page was not written");
        pages << path;
    }
    auto files = std::make_shared<fakes::FakeFileSelector>();
    files->files = pages;
    // The fake selector must be registered before the gallery button is clicked, since it answers
    // with the two page files in place of a real file dialog.
    platform::Registry::set<platform::FileSelector>(files);
    auto* scan = new ScanScreen();
    nav->push(scan);
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("scan-gallery"), scan),
                      Qt::LeftButton);
    waitFor([scan] { return scan->state().pages.size() == 2; }, "the scan pages");
    settle();
    save(QStringLiteral("scan-document"));
    nav->pop();

    // A document on the back-end (its own bytes in every picture round),
    // read into review, and one waiting on the device.
    const QString sent = folder.filePath(QStringLiteral("sent.jpg"));
    QFile file(sent);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("no page to send");
    // The rounds share one demo shop, so the language and theme in the prefix keep this round's
    // bytes apart from the others'. The content is plain text under a .jpg name.
    file.write(("invoice " + prefix_).toUtf8());
    file.close();
    // This goes to ApiService directly and so is not stopped by the failing uploader set above.
    const Json up = awaitTask(ApiService::uploadScan({sent}, false, ScanQueue::newRef(),
                                                     QStringLiteral("invoice"), Json(11)));
    // The id the back-end gave the document is kept for opening its review below.
    const qint64 id = toInt(field(up, "data"), "id");
    awaitTask(ApiService::requestList(QStringLiteral("/scans")));
    awaitTask(ScanQueue::enqueue({{QByteArray("page"), QStringLiteral("jpg")}}, ScanQueue::newRef(),
                                 QStringLiteral("delivery_note"), 11));
    auto* list = new SmartScanScreen();
    nav->push(list);
    // Both conditions count: the list may have loaded while documents in it are still being
    // refreshed.
    waitFor([list] { return !list->state().loading && list->refreshing() == 0; },
            "the SmartScan list");
    settle();
    save(QStringLiteral("smartscan"));

    auto* review = new ScanReviewScreen(id);
    nav->push(review);
    waitFor([review] { return review->state().scan.has_value(); }, "the scan review");
    settle();
    save(QStringLiteral("scan-review"));
    nav->pop();
    nav->pop();
    // The uploader is static and outlives this method, so the real one is put back before the
    // queue is reset; otherwise later uploads would go on failing.
    ScanQueue::uploader = ScanQueue::upload;
    ScanQueue::resetForTests();
}

}  // namespace norix::screenshots

// A window with the application's navigator, a user of business 7 (shop 71)
// allowed to scan, review and import, the scan queue's pages in the test's
// own folder, and picture files to choose.
#pragma once

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/services/scanning/scan_queue.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix::testing {

// Gives the scan tests a shown window with a navigator, a signed-in user and fakes in place of the
// platform. Tests act by widget key: click() and choose() press what a user would, text(), shown()
// and enabled() read the result, and queued() and requestsTo() look behind the screen. Bar texts
// gather in shownBars, so a message can be found after its bar has gone. A derived SetUp calls
// this one before it uses any of them.
class ScanViewTest : public ScanningFixture {
  protected:
    void SetUp() override {
        fakes::installFakePlatform();
        ScanningFixture::SetUp();
        // Shared with the registry, so files set on it in a test answer the next chooser the
        // screen opens.
        selector = std::make_shared<fakes::FakeFileSelector>();
        platform::Registry::set<platform::FileSelector>(selector);
        signInAllowed({"smartscan.scan", "smartscan.review", "smartscan.import"});
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1100, 1000);
        window->show();
        // isVisible() is false for every child of a window not shown, and shown() and key() rest
        // on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The page the screens under test open over, as the shell is.
        auto* below = new QWidget();
        below->setObjectName(QStringLiteral("below"));
        nav->push(below);
        if (auto* host = MessageBarHost::forWindow(window.get()))
            QObject::connect(host, &MessageBarHost::barShown, host,
                             [this](const QString& text) { shownBars.append(text); });
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // Cleared before the window goes, since the window owns the navigator and deletes it.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Objects given to deleteLater() wait for an event loop, so their deletion is sent by
        // hand. Detached tasks, such as a save whose screen was left, then get up to five seconds
        // to end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::seconds(5));
        // The uploader is static and a test may have replaced it with a lambda that holds the
        // test. The real one goes back for the next test.
        ScanQueue::uploader = ScanQueue::upload;
        ScanningFixture::TearDown();
    }
    // The tenant is the business; the branch stays 71 for each of them. A test may call this again
    // to change the user in the middle of its work.
    void signInAllowed(const std::vector<std::string>& permissions, int tenant = 7) {
        Json perms = Json::array();
        for (const auto& p : permissions) perms.push_back(p);
        awaitTask(ApiService::setToken(QStringLiteral("tok-scan")));
        awaitTask(Session::save(
            Json{{"id", 1}, {"tenant_id", tenant}, {"branch_id", 71}, {"permissions", perms}}));
    }

    // A picture file of the given size under the test's folder.
    QString picture(const QString& name, QSize size = {40, 30}, QColor colour = Qt::red) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "JPG", 95);
        const QString path = supportDir() + QStringLiteral("/in/") + name;
        writeFile(path, bytes);
        return path;
    }
    // Writes the bytes as they are, whatever the extension says, which is how a broken .jpg is
    // made.
    QString fileWith(const QString& name, const QByteArray& bytes) {
        const QString path = supportDir() + QStringLiteral("/in/") + name;
        writeFile(path, bytes);
        return path;
    }

    // The one shown now: a rebuilt page's old views wait hidden for deletion.
    template <class T = QWidget>
    T* key(const QString& k) {
        // With no visible match the fallback may return a hidden widget; click() then gives it two
        // seconds to appear.
        const QList<T*> all = findAllByKey<T>(k, window.get());
        for (T* w : all)
            if (w->isVisible()) return w;
        return requireByKey<T>(k, window.get());
    }
    QString text(const QString& k) {
        QWidget* w = key(k);
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        // Another kind of widget gives an empty string, so a comparison fails instead of crashing.
        return {};
    }
    bool shown(const QString& k) {
        for (QWidget* w : findAllByKey<QWidget>(k, window.get()))
            if (w->isVisible()) return true;
        return false;
    }
    bool enabled(const QString& k) { return key(k)->isEnabled(); }
    void click(const QString& k) {
        auto* b = key<QAbstractButton>(k);
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->isVisible(); }, 2000)) << k.toStdString();
        // A page built a moment ago is laid out only once its events ran.
        QCoreApplication::processEvents();
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Picks the item whose data is `value` as a user does.
    void choose(const QString& k, const QVariant& value) {
        auto* box = key<QComboBox>(k);
        const int i = box->findData(value);
        ASSERT_GE(i, 0) << k.toStdString();
        box->setCurrentIndex(i);
        // Qt sends activated only for a user's choice, not for setCurrentIndex(), so it is emitted
        // by hand.
        Q_EMIT box->activated(i);
        QCoreApplication::processEvents();
    }

    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& r : backend.requests())
            if (r.method == method && r.path == path) found.push_back(r);
        return found;
    }
    QList<QueuedScan> queued(const QString& tenant = QStringLiteral("7")) const {
        QList<QueuedScan> out;
        const Json list = stored(ScanQueue::storeKey(tenant));
        // Records that fromJson() cannot read are skipped and do not count.
        for (const Json& r : listOf(list))
            if (auto q = QueuedScan::fromJson(r)) out << *q;
        return out;
    }
    // Matches a whole bar text, not a part of one.
    bool sawBar(const QString& t) const { return shownBars.contains(t); }

    std::shared_ptr<fakes::FakeFileSelector> selector;
    std::unique_ptr<QMainWindow> window;
    QStringList shownBars;
    Navigator* nav = nullptr;
};

}  // namespace norix::testing

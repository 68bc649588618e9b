// Links go to the handler the platform has for them, and the answer says
// whether one took the link.
#include "platform/url_launcher.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>

#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

// Records the links it is given. QDesktopServices calls the handler by its slot's name, so the
// class needs Q_OBJECT, and with it the moc include at the end.
class LinkCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public Q_SLOTS:
    void take(const QUrl& url) { urls << url; }
};

class DesktopUrlLauncherTest : public ::testing::Test {
  protected:
    // Handlers are registered per scheme for the whole program, so TearDown removes this one while
    // catcher_ still exists.
    void SetUp() override { QDesktopServices::setUrlHandler("norixtest", &catcher_, "take"); }
    void TearDown() override { QDesktopServices::unsetUrlHandler("norixtest"); }
    LinkCatcher catcher_;
};

TEST_F(DesktopUrlLauncherTest, HandsTheLinkToItsHandler) {
    DesktopUrlLauncher launcher;
    const QUrl link("norixtest://send?phone=255712345678&text=Asante%20sana");
    // Both sides are checked: the launcher's answer and the link that arrived, with its query and
    // %20 unchanged.
    EXPECT_TRUE(awaitTask(launcher.openExternal(link)));
    ASSERT_EQ(catcher_.urls.size(), 1);
    EXPECT_EQ(catcher_.urls.first(), link);
}

TEST_F(DesktopUrlLauncherTest, LinksWithoutSchemeAreRefused) {
    DesktopUrlLauncher launcher;
    // A relative link and an empty one both answer false, and neither reaches the catcher.
    EXPECT_FALSE(awaitTask(launcher.openExternal(QUrl("send?phone=255712345678"))));
    EXPECT_FALSE(awaitTask(launcher.openExternal(QUrl())));
    EXPECT_TRUE(catcher_.urls.isEmpty());
}

}  // namespace
}  // namespace norix::platform

#include "url_launcher_test.moc"

// The business profile against the test back-end: a failed load says why in
// place of the form, the save trims and sends empties as null, and the logo
// goes up unchanged and comes back as an image (or the grey symbol).
#include "app/screens/admin/business_profile_screen.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "platform/registry.h"
#include "tests/support/fake_platform.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

// Opens the screen with a canned answer for GET /business, works it through its keyed widgets,
// then compares what shows with the requests the back-end recorded. Answers are registered before
// the action that asks for them, and open() returns once the load has ended or its wait has run
// out. The decoding test needs none of this and calls decodeLogo directly. kProfile is the shared
// base record: its phone is a number, its website is null, and several form fields are missing
// from it.
const Json kProfile = {{"name", "Duka la Amina"}, {"email", "amina@duka.tz"}, {"phone", 255700},
                       {"website", nullptr},      {"tin", "123-456-789"},     {"has_logo", false},
                       {"logo_version", 1}};

// Encodes a real PNG in memory, filled with zero bits. The format matters for big pictures: 12000
// x 12000 in Format_Mono takes 18 MB while it is built, against 576 MB in RGB32.
QByteArray png(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class BusinessProfileTest : public testing::AdminViewTest {
  protected:
    // The answer must be in place before the push, as opening the screen starts the load. The loop
    // polls for at most 300 x 25 ms, or 7.5 s. A load that hangs is then reported, but the screen
    // is still returned. The last 10 ms let the event loop run once more after the flag falls.
    BusinessProfileScreen* open(const Answer& answer) {
        backend.answer("GET", "/business", answer);
        auto* s = new BusinessProfileScreen();
        nav->push(s);
        for (int i = 0; i < 300 && s->state().loading; ++i) QTest::qWait(25);
        EXPECT_FALSE(s->state().loading);
        QTest::qWait(10);
        return s;
    }
    static QString labelText(QWidget* root, const QString& key) {
        auto* l = findByKey<QLabel>(key, root);
        return l && l->isVisible() ? l->text() : QStringLiteral("<none>");
    }
    // Goes through key events as a user would. The Backspace is needed for an empty text:
    // keyClicks then sends nothing, so typing alone would leave the old value in the field.
    void retype(QWidget* root, const QString& key, const QString& text) {
        auto* edit = requireByKey<QLineEdit>(key, root);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(BusinessProfileTest, AFailedLoadShowsWhyInPlaceOfTheFormAndF5LoadsAgain) {
    struct Case {
        Answer answer;
        QString shown;
    };
    for (const Case& c :
         {Case{Answer::json(500, {{"message", "Server trouble"}}), "Server trouble"},
          Case{Answer::dropped(), "No connection"}}) {
        signInOwner();
        BusinessProfileScreen* s = open(c.answer);
        EXPECT_EQ(labelText(s, "bp-error"), c.shown);
        // A missing loading mark and a hidden one both count as false here.
        EXPECT_EQ(
            findByKey<QWidget>("bp-loading", s) && findByKey<QWidget>("bp-loading", s)->isVisible(),
            false);
        EXPECT_EQ(findByKey<QLineEdit>("bp-name", s), nullptr);
        // Replaces the failing answer before F5, so the second load is the one that builds the
        // form.
        backend.answerJson("GET", "/business", 200, kProfile);
        s->setFocus();
        QTest::keyClick(s, Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(findByKey<QLineEdit>("bp-name", s) != nullptr, 5000);
        EXPECT_EQ(findByKey<QLineEdit>("bp-name", s)->text(), "Duka la Amina");
        nav->pop();
    }
}

TEST_F(BusinessProfileTest, SaveTrimsAndSendsEmptiesAsNullButTheNameAsText) {
    signInOwner();
    // The answer is the old profile on purpose: the last check of this test can then tell whether
    // the fields were refilled from it.
    backend.answerJson("PUT", "/business", 200, kProfile);
    BusinessProfileScreen* s = open(Answer::json(200, kProfile));
    // The number 255700 from the record is shown as text, and the save below sends it back as
    // text.
    EXPECT_EQ(requireByKey<QLineEdit>("bp-phone", s)->text(), "255700");
    retype(s, "bp-name", "");
    retype(s, "bp-email", "   ");
    retype(s, "bp-tagline", "  Bei nafuu  ");
    QTest::mouseClick(requireByKey<QPushButton>("bp-save", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QString("Saved."), 5000);
    const auto sent = backend.requestsTo("PUT", "/business");
    ASSERT_EQ(sent.size(), 1u);
    // The body carries all nine fields, not just the edited ones. Address, vrn and registration_no
    // were missing from the record and go as null, as does the email of three spaces once trimmed.
    EXPECT_EQ(sent[0].json(), (Json{{"name", ""},
                                    {"email", nullptr},
                                    {"phone", "255700"},
                                    {"website", nullptr},
                                    {"address", nullptr},
                                    {"tin", "123-456-789"},
                                    {"vrn", nullptr},
                                    {"registration_no", nullptr},
                                    {"tagline", "Bei nafuu"}}));
    // Only the request is trimmed. The field keeps the spaces as typed, and the answer, which has
    // no tagline, does not clear it.
    QTRY_COMPARE(requireByKey<QLineEdit>("bp-tagline", s)->text(), QString("  Bei nafuu  "));
}

TEST_F(BusinessProfileTest, WithoutTheRightTheProfileIsShownButCannotBeChanged) {
    signInOwner({"sales.create"});
    BusinessProfileScreen* s = open(Answer::json(200, kProfile));
    EXPECT_FALSE(requireByKey<QLineEdit>("bp-name", s)->isEnabled());
    // Without the right these buttons are not built at all, while the name field above exists but
    // is disabled.
    for (const char* key : {"bp-save", "bp-upload", "bp-remove"})
        EXPECT_EQ(findByKey<QPushButton>(key, s), nullptr) << key;
    EXPECT_EQ(labelText(s, "bp-logo"), "No logo yet");
}

TEST_F(BusinessProfileTest, TheLogoGoesUpUnchangedShowsItsNewVersionAndCanBeRemoved) {
    signInOwner();
    QTemporaryDir dir;
    const QString path = dir.path() + "/logo.png";
    const QByteArray bytes = png(40, 30);
    {
        // The block ends the life of the file object, so the bytes are flushed to disk before the
        // screen reads them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    auto picker = std::make_shared<fakes::FakeFileSelector>();
    // The test keeps its own pointer to the picker, to read the requests made to it and to choose
    // a file later on.
    platform::Registry::set<platform::FileSelector>(picker);
    Json withLogo = kProfile;
    withLogo["has_logo"] = true;
    withLogo["logo_version"] = 2;
    backend.answerJson("POST", "/business/logo", 200, withLogo);
    backend.answer("GET", "/business/logo", Answer::text(200, bytes.toStdString(), "image/png"));
    backend.answerJson("DELETE", "/business/logo", 200, kProfile);
    BusinessProfileScreen* s = open(Answer::json(200, kProfile));

    // A cancelled dialog sends nothing.
    QTest::mouseClick(requireByKey<QPushButton>("bp-upload", s), Qt::LeftButton);
    // No file has been set on the picker yet, which stands for a cancelled dialog.
    QTRY_COMPARE(picker->requests.size(), qsizetype(1));
    EXPECT_EQ(picker->requests[0].filters.value(0).label, "Images");
    // Leaves time for a wrongly started upload to appear before checking that there is none.
    QTest::qWait(50);
    EXPECT_TRUE(backend.requestsTo("POST", "/business/logo").empty());

    picker->file = path;
    QTest::mouseClick(requireByKey<QPushButton>("bp-upload", s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(backend.requestsTo("POST", "/business/logo").size() == 1u, 5000);
    const auto up = backend.requestsTo("POST", "/business/logo")[0];
    ASSERT_EQ(up.parts.size(), 1u);
    EXPECT_EQ(up.parts[0].name, "logo");
    EXPECT_EQ(QByteArray::fromStdString(up.parts[0].content), bytes);
    QTRY_COMPARE_WITH_TIMEOUT(requireByKey<QLabel>("bp-logo", s)->property("shows").toString(),
                              QString("image"), 5000);
    // The 2 comes from the answer to the upload, as the profile first loaded had version 1.
    EXPECT_EQ(backend.requestsTo("GET", "/business/logo")[0].target, "/api/business/logo?v=2");

    QTest::mouseClick(requireByKey<QPushButton>("bp-remove", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(s, "bp-logo"), QString("No logo yet"), 5000);
    EXPECT_EQ(findByKey<QPushButton>("bp-remove", s) &&
                  findByKey<QPushButton>("bp-remove", s)->isVisible(),
              false);
}

TEST_F(BusinessProfileTest, ABadLogoShowsTheGreySymbol) {
    signInOwner();
    Json withLogo = kProfile;
    withLogo["has_logo"] = true;
    backend.answer("GET", "/business/logo", Answer::text(200, "not an image", "image/png"));
    BusinessProfileScreen* s = open(Answer::json(200, withLogo));
    // The logo state gets a value even when the bytes cannot be decoded, so this waits for the
    // download to be dealt with and not for a picture.
    QTRY_VERIFY_WITH_TIMEOUT(s->state().logo.has_value(), 5000);
    QTest::qWait(10);
    EXPECT_EQ(requireByKey<QLabel>("bp-logo", s)->property("shows").toString(), "symbol");
}

TEST(BusinessLogoDecode, AnImageTooLargeToDecodeGivesNothing) {
    EXPECT_TRUE(BusinessProfileScreen::decodeLogo(png(40, 30)).has_value());
    // The file is small because it is one flat colour, but it unpacks to 144 million pixels.
    EXPECT_FALSE(
        BusinessProfileScreen::decodeLogo(png(12000, 12000, QImage::Format_Mono)).has_value());
    // A known signature at the start is not enough when no image follows.
    EXPECT_FALSE(BusinessProfileScreen::decodeLogo("GIF89a junk").has_value());
}

}  // namespace
}  // namespace norix

// A window with a navigator and the demo shop on the test back-end, signed
// in as one of its users, for the purchase order and expense screens.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/services/api_service.h"
#include "tests/backend/demo_shop.h"
#include "tests/widgets/records/records_views.h"

namespace norix::testing {

class PurchasingViewTest : public RecordsViewTest {
  protected:
    void SetUp() override {
        RecordsViewTest::SetUp();
        // The receipts and their reloads wait on the demo's answers only.
        Dialogs::setTestResponder([this](const DialogRequest& r) {
            asked.push_back(r);
            return DialogAnswer{confirm, {}};
        });
    }
    void mountDemo() { shop.mount(backend); }
    void signInAs(const char* email) {
        ASSERT_TRUE(awaitTask(ApiService::signIn(QString::fromLatin1(email),
                                                 QString::fromStdString(demoPassword())))
                        .stored);
    }
    QString textOf(const char* key, QWidget* root = nullptr) {
        QCoreApplication::processEvents();
        auto* l = findByKey<QLabel>(QString::fromLatin1(key), root);
        return l && l->isVisible() ? l->text() : QString();
    }
    void press(const char* key) {
        auto* b = requireByKey<QPushButton>(QString::fromLatin1(key));
        ASSERT_TRUE(b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
        // A rebuilt view shows its new widgets from the event loop.
        QCoreApplication::processEvents();
    }
    void type(const QString& key, const QString& text) {
        auto* field = requireByKey<QLineEdit>(key);
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    void choose(const char* key, const QString& item) {
        auto* box = requireByKey<QComboBox>(QString::fromLatin1(key));
        const int index = box->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Runs the event loop until the condition holds, for at most `ms`.
    template <class F>
    static bool eventually(F condition, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms) return false;
            QTest::qWait(10);
        }
        return true;
    }
    QString barText() {
        MessageBar* b = bar();
        return b ? b->text() : QString();
    }

    DemoShop shop;
    bool confirm = true;
    std::vector<DialogRequest> asked;
};

}  // namespace norix::testing

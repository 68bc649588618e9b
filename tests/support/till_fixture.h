// The sale screen against the demo shop's till catalogue: signed in as the
// cashier, the local catalogue in a file of the test's own, and a short
// named limit so that a lookup nobody answers falls back quickly.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <memory>

#include "app/screens/selling/pos_screen.h"
#include "app/services/json.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix::testing {

class TillFixture : public ApiFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the till in a window of this size; true once its first load ended.
    bool open(int width = 1280, int height = 720);
    // Closes the till's window and lets what it started end.
    void close();
    // Takes the device off the network for the rest of the test.
    void offline();
    // A code typed into the scan box and ended with Enter.
    void scan(const QString& code);
    // The dialog with this key once it is shown, or null after `limitMs`.
    static QDialog* dialog(const char* name, int limitMs = 10000);
    // The text of the window's message bar, "" when none shows.
    QString lastBar() const;
    // True once the live cart holds `n` lines.
    static bool waitLines(std::size_t n);
    static const Json& line(std::size_t i);

    std::unique_ptr<DemoShop> shop;
    std::unique_ptr<QMainWindow> window;
    PosScreen* screen = nullptr;

  private:
    bool replacedNetwork_ = false;
};

}  // namespace norix::testing

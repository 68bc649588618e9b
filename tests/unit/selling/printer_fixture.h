// Printing tests: the fake platform (its Bluetooth link records writes), the
// preference store in a temporary folder, and no network printer left over.
#pragma once

#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/printer_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"

namespace norix::testing {

class PrinterFixture : public AppFixture {
  protected:
    void SetUp() override {
        fakes::installFakePlatform();
        AppFixture::SetUp();
        BluetoothPrinter::resetForTests();
        PrinterService::resetForTests();
    }
    void TearDown() override {
        PrinterService::resetForTests();
        BluetoothPrinter::resetForTests();
        AppFixture::TearDown();
    }
    fakes::FakePrinterLink& link() { return fakes::fake<fakes::FakePrinterLink>(); }
};

// The small receipt the golden byte streams are made of.
inline Json goldenRecord() {
    return Json{
        {"business_name", "Duka"},
        {"invoice_number", "R-1"},
        {"created_at", "2025-03-07 12:05"},
        {"items", Json::array({Json{{"name", "Sukari 1kg"}, {"qty", 2}, {"unit_price", 3500}}})},
        {"total", 7000},
        {"tax", 1068},
        {"grand_total", 7000}};
}

}  // namespace norix::testing

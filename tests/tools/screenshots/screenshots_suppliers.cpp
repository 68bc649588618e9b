// The pictures of the suppliers.
#include <QAbstractButton>
#include <QDialog>

#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// A supplier's detail, an import's preview and the supplier portal with
// one order open.
void Pictures::takeSuppliers(const QString& language, const QString& theme) {
    // The picture names are built from this prefix, so it must be set before the first save or
    // they would overwrite those of another round.
    prefix_ = language + u'-' + theme + u'-';
    // Language and theme are both awaited, so the chosen look is in force when this returns. It is
    // called again after each sign-in, which can bring the account's own look.
    const auto look = [&] {
        awaitTask(Lang::set(language, false));
        awaitTask(AppTheme::set(theme, false));
    };
    look();
    signInAndShow(DemoShop::kOwnerEmail);
    waitForScreen<MainScreen>("the shell");
    look();
    Navigator* nav = root_->navigator();
    auto* detail = new SupplierDetailScreen(1);
    nav->push(detail);
    waitUntil([detail] { return detail->state().record.has_value(); }, "the supplier");
    settle();
    save(QStringLiteral("supplier-detail"));

    // The folder and the list in it last until the method returns, well after the import has read
    // the file.
    QTemporaryDir folder;
    const QString csv = QDir(folder.path()).filePath(QStringLiteral("wasambazaji.csv"));
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the list");
    // The rows differ on purpose: a product given by SKU or by name alone, doubled quotes inside a
    // quoted name (which stand for one quote each), a quoted comma that stays within its field,
    // and a SKU with "Nothing here" beside it. One row opens a quote that is never closed, right
    // before the last row. The phone number split over two literals is joined by the compiler.
    file.write(
        "Supplier,Category,Contact person,Phone,SKU,Product,Purchase price\r\n"
        "Mwanza Traders,Vyakula,Halima Said,+255 711 000 111,SUK-1,,3000\r\n"
        "Mwanza Traders,,,,,Mchele,2550\r\n"
        "\"Arusha \"\"Agro\"\" Supplies\",Vyakula,Peter Mollel,+255 744 222 "
        "333,MAJ-500,,420\r\n"
        "Kilimanjaro Distributors,,,,SAB-1,,1000\r\n"
        "Dodoma Foods,,,,NOPE-9,Nothing here,100\r\n"
        "\"Tanga, Wholesale\",Vinywaji,Rehema,+255 755 444 555,MAF-1L,,5600\r\n"
        "\"Unclosed quote,SUK-1,,\r\n"
        "Morogoro Millers,Vyakula,Ally,+255 766 000 999,MCH-KG,,2400\r\n");
    // Closing writes out what is still buffered; the import opens the file by its path and must
    // find all of it.
    file.close();
    auto files = std::make_shared<fakes::FakeFileSelector>();
    files->file = csv;
    // The fake selector has to be in place before the button is clicked, as it hands over the list
    // without a dialog.
    platform::Registry::set<platform::FileSelector>(files);
    auto* import = new SupplierImportScreen();
    nav->push(import);
    settle();
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("choose-file"), import),
                      Qt::LeftButton);
    waitUntil([import] { return import->state().preview.has_value(); }, "the preview");
    settle();
    save(QStringLiteral("supplier-import-preview"));
    // The owner is signed out before the window goes, so that the next start ends at the sign-in
    // screen and the supplier can sign in.
    awaitTask(ApiService::clearToken());
    closeWindow();

    signInAndShow(DemoShop::kSupplierEmail);
    auto* portal = waitForScreen<SupplierPortalScreen>("the supplier portal");
    look();
    waitUntil([portal] { return !portal->state().loading; }, "the portal's reads");
    settle();
    save(QStringLiteral("supplier-portal"));
    auto* orders = requireByKey<RowList>(QStringLiteral("portal-orders"), portal);
    // The row is found by its key and not by its place in the list. No point comes back when there
    // is no such row, and the run then stops.
    const auto at = orders->pointOf(QStringLiteral("order-31"));
    if (!at) throw std::runtime_error("no order to open");
    // The click goes to the viewport, because that is the widget of a scrolling view that receives
    // the mouse.
    QTest::mouseClick(orders->viewport(), Qt::LeftButton, {}, *at);
    // Waiting for the total inside the sheet, and not just for the sheet, keeps a half-built sheet
    // out of the picture.
    waitUntil([] { return findByKey<QWidget>(QStringLiteral("order-sheet-total")) != nullptr; },
              "the order sheet");
    settle();
    saveScreen(QStringLiteral("supplier-portal-order"));
    // The sheet is closed before the window is torn down; the lookup may find none, and then there
    // is nothing to close.
    if (auto* sheet = findByKey<QDialog>(QStringLiteral("order-sheet"))) sheet->reject();
    settle();
    awaitTask(ApiService::clearToken());
    closeWindow();
}

}  // namespace norix::screenshots

/*
 * Runs the local catalogue's reads and writes as jobs that are handed an open Connection; each
 * caller awaits its job and then takes the outcome. Whole lists are saved entirely or refused,
 * while a refresh saves page by page and reports how many rows were left out. Pages are parsed on
 * the global thread pool first, since that needs no Connection. The counter raised by clearAll
 * ties the two together: a refresh passes the count it began with to each save, and a page from
 * before a clear is dropped.
 */
#include "app/services/offline/offline_database.h"

#include <qcoro/qcorofuture.h>

#include <QMutexLocker>
#include <exception>
#include <memory>

#include "app/services/offline/catalogue_file.h"
#include "app/services/offline/catalogue_rows.h"
#include "app/services/offline/offline_log.h"
#include "platform/connectivity.h"
#include "platform/registry.h"

namespace norix {

using namespace local_db;

namespace {

// A dropped page is an ordinary result with its first field false and nothing saved, not an
// exception.
PageSave notWritten(int lastPage, int skipped) {
    qCInfo(lcOffline) << "catalogue: the local catalogue was emptied since the refresh began; "
                         "the page is not written";
    return PageSave{false, 0, skipped, lastPage};
}

}  // namespace

// ---- the catalogue's operations ------------------------------------------------

namespace {

// One unusable record refuses the whole list before any row is written: of 500 products with one
// lacking a name, none is saved.
void writeWholeProductList(Connection& c, const ProductPage& page) {
    refuseIfTooNew(c);
    if (page.skipped > 0)
        throw OfflineDatabaseError(
            "A product without a whole-number id or a name cannot be "
            "saved; nothing of the list was saved.");
    writeProducts(c, page.rows, true);
}

}  // namespace

QCoro::Task<> OfflineDatabase::saveProducts(Json records) {
    auto job = submit([records = std::move(records)](Connection& c) {
        // Asked here as well as in writeWholeProductList, so no records are converted for a file
        // that will be refused anyway.
        refuseIfTooNew(c);
        writeWholeProductList(c, productRows(records));
    });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::saveProductList(ProductPage page) {
    auto job = submit([page = std::move(page)](Connection& c) { writeWholeProductList(c, page); });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::saveCustomers(Json records) {
    auto job = submit([records = std::move(records)](Connection& c) {
        refuseIfTooNew(c);
        const CustomerPage page = customerRows(records);
        // The same all-or-nothing rule as for products, checked before the first write.
        if (page.skipped > 0)
            throw OfflineDatabaseError(
                "A customer without a whole-number id or a name cannot be "
                "saved; nothing of the list was saved.");
        writeCustomers(c, page.rows, true);
    });
    co_await job.done;
    job.take();
}

QCoro::Task<Json> OfflineDatabase::getProducts() {
    auto job = submit(
        [](Connection& c) { return allRows(c, "SELECT * FROM products ORDER BY name", true); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<std::optional<Json>> OfflineDatabase::getProductByBarcode(QString code) {
    // An empty code would match every product whose code is empty.
    if (code.isEmpty()) co_return std::nullopt;
    auto job = submit([code](Connection& c) { return productByCode(c, code); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<Json> OfflineDatabase::getCustomers() {
    auto job = submit(
        [](Connection& c) { return allRows(c, "SELECT * FROM customers ORDER BY name", false); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<Json> OfflineDatabase::getLowStock() {
    auto job = submit([](Connection& c) {
        // A stock equal to the minimum counts as low, so 5 with a minimum of 5 is listed. A row
        // where either value is NULL is left out, since SQL does not treat that comparison as
        // true. The rows come in no promised order.
        return allRows(c, "SELECT * FROM products WHERE stock_level <= min_stock_level", false);
    });
    co_await job.done;
    co_return job.take();
}

// The id is turned into an SQL value before the job is submitted. An id that matches no row
// updates nothing.
QCoro::Task<> OfflineDatabase::setStock(Json productId, std::optional<double> stock) {
    auto job = submit([id = catalogue::sqlValue(productId), stock](Connection& c) {
        refuseIfTooNew(c);
        Stmt s(c, "UPDATE products SET stock_level = ?1 WHERE id = ?2");
        // No value is stored as NULL, which differs from 0: a product at 0 with a minimum of 2
        // shows in getLowStock, one with NULL does not.
        if (stock)
            s.real(1, *stock);
        else
            s.bind(1, std::monostate{});
        s.bind(2, id);
        s.run();
    });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::clearAll() {
    // Raised before the rows go, so a refresh that began earlier sees it
    // whenever it looks.
    ++clears;
    auto job = submit([](Connection& c) {
        // Also on a file of a newer version: only rows go, its schema stays,
        // and another business's catalogue must not stay behind.
        inTransaction(c, [&] {
            exec(c, "DELETE FROM products");
            exec(c, "DELETE FROM customers");
            exec(c, "DELETE FROM invoices");
            exec(c, "DELETE FROM sync_queue");
        });
        // Lives on the connection and not in the database, so the deletes do not touch it. It is
        // emptied only after they have gone through.
        c.table.clear();
    });
    co_await job.done;
    job.take();
}

// Tells whether the device has a network, not whether the back-end answers.
QCoro::Task<bool> OfflineDatabase::isOnline() {
    auto connectivity = platform::Registry::find<platform::Connectivity>();
    // Without the platform's service there is no way to tell: online.
    if (!connectivity) co_return true;
    const platform::NetworkStatus status = co_await connectivity->check();
    co_return platform::hasNetwork(status);
}

// ---- the catalogue refresh ---------------------------------------------------------

quint64 OfflineDatabase::clearCount() {
    // To be read before a refresh fetches its first page, then passed as the epoch to each save of
    // that refresh.
    return clears.load();
}

QCoro::Task<ProductPage> OfflineDatabase::readProductPage(QByteArray page) {
    // On the shared pool, so parsing a large page does not take up a database job.
    auto job = runOn(*QThreadPool::globalInstance(),
                     [page = std::move(page)] { return parseProductPage(page); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<CustomerPage> OfflineDatabase::readCustomerPage(QByteArray page) {
    auto job = runOn(*QThreadPool::globalInstance(),
                     [page = std::move(page)] { return parseCustomerPage(page); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveProductRows(std::vector<ProductRow> rows,
                                                       quint64 epoch) {
    auto job = submit([rows = std::move(rows), epoch](Connection& c) {
        // Compared inside the job, so a clearAll made while the job was waiting is noticed. A
        // refresh that began at count 3 and finds 4 writes nothing, and so does not put the
        // emptied rows back.
        if (clears.load() != epoch) return notWritten(1, 0);
        const int saved = writeProducts(c, rows, false);
        // The rows that writeProducts did not save count as skipped. The last page is given as 1
        // because bare rows carry no page count.
        return PageSave{true, saved, int(rows.size()) - saved, 1};
    });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveCustomerRows(std::vector<CustomerRow> rows,
                                                        quint64 epoch) {
    auto job = submit([rows = std::move(rows), epoch](Connection& c) {
        if (clears.load() != epoch) return notWritten(1, 0);
        const int saved = writeCustomers(c, rows, false);
        return PageSave{true, saved, int(rows.size()) - saved, 1};
    });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveProductPage(QByteArray page, quint64 epoch) {
    ProductPage read = co_await readProductPage(std::move(page));
    PageSave saved = co_await saveProductRows(std::move(read.rows), epoch);
    // Adds the records dropped in parsing to those dropped in writing: 3 and 2 give 5. The count
    // and the last page are set even when the page was not written, so the caller still learns how
    // many pages there are.
    saved.skipped += read.skipped;
    saved.lastPage = read.lastPage;
    co_return saved;
}

// Works as saveProductPage does; only the rows are moved out of the parsed page, so its counts can
// still be read afterwards.
QCoro::Task<PageSave> OfflineDatabase::saveCustomerPage(QByteArray page, quint64 epoch) {
    CustomerPage read = co_await readCustomerPage(std::move(page));
    PageSave saved = co_await saveCustomerRows(std::move(read.rows), epoch);
    saved.skipped += read.skipped;
    saved.lastPage = read.lastPage;
    co_return saved;
}

// ---- the file ------------------------------------------------------------------------

QString OfflineDatabase::filePath() {
    return currentPath();
}

bool OfflineDatabase::schemaTooNew() {
    return tooNewSeen.load();
}

void OfflineDatabase::useFile(const QString& path) {
    // Closed before the path changes, so the connection to the earlier file does not live on under
    // the new path. The lock covers only the path itself.
    onWorkerNow(closeConnection);
    QMutexLocker locked(&pathLock());
    chosenPath() = path;
}

bool OfflineDatabase::codeTableReady() {
    return codesReady.load();
}

void OfflineDatabase::readCodesFromRowsForTests(bool on) {
    codesFromRows = on;
}

void OfflineDatabase::resetForTests() {
    onWorkerNow(closeConnection);
    codesFromRows = false;
    {
        QMutexLocker locked(&pathLock());
        chosenPath().clear();
    }
    // The count starts again from 0, so an epoch taken before this call must not be used after it:
    // it could match by chance.
    clears = 0;
    tooNewSeen = false;
}

}  // namespace norix

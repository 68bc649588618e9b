#include "app/services/offline/offline_database.h"

namespace norix {

namespace {
[[noreturn]] void notYet() {
    throw OfflineDatabaseError("The local catalogue is not available yet.");
}
std::atomic<quint64> clears{0};
}  // namespace

QCoro::Task<> OfflineDatabase::saveProducts(Json) {
    notYet();
    co_return;
}
QCoro::Task<> OfflineDatabase::saveCustomers(Json) {
    notYet();
    co_return;
}
QCoro::Task<Json> OfflineDatabase::getProducts() {
    notYet();
    co_return Json();
}
QCoro::Task<std::optional<Json>> OfflineDatabase::getProductByBarcode(QString) {
    notYet();
    co_return std::nullopt;
}
QCoro::Task<Json> OfflineDatabase::getCustomers() {
    notYet();
    co_return Json();
}
QCoro::Task<Json> OfflineDatabase::getLowStock() {
    notYet();
    co_return Json();
}
QCoro::Task<> OfflineDatabase::setStock(Json, std::optional<double>) {
    notYet();
    co_return;
}
QCoro::Task<> OfflineDatabase::clearAll() {
    ++clears;
    notYet();
    co_return;
}
QCoro::Task<bool> OfflineDatabase::isOnline() {
    co_return true;
}
double OfflineDatabase::basePrice(const Json&) {
    return 0;
}
quint64 OfflineDatabase::clearCount() {
    return clears.load();
}
QCoro::Task<ProductPage> OfflineDatabase::readProductPage(QByteArray) {
    notYet();
    co_return ProductPage{};
}
QCoro::Task<CustomerPage> OfflineDatabase::readCustomerPage(QByteArray) {
    notYet();
    co_return CustomerPage{};
}
ProductPage OfflineDatabase::parseProductPage(const QByteArray&) {
    notYet();
}
CustomerPage OfflineDatabase::parseCustomerPage(const QByteArray&) {
    notYet();
}
ProductPage OfflineDatabase::productRows(const Json&) {
    notYet();
}
CustomerPage OfflineDatabase::customerRows(const Json&) {
    notYet();
}
QCoro::Task<PageSave> OfflineDatabase::saveProductRows(std::vector<ProductRow>, quint64) {
    notYet();
    co_return PageSave{};
}
QCoro::Task<PageSave> OfflineDatabase::saveCustomerRows(std::vector<CustomerRow>, quint64) {
    notYet();
    co_return PageSave{};
}
QCoro::Task<PageSave> OfflineDatabase::saveProductPage(QByteArray, quint64) {
    notYet();
    co_return PageSave{};
}
QCoro::Task<PageSave> OfflineDatabase::saveCustomerPage(QByteArray, quint64) {
    notYet();
    co_return PageSave{};
}
QString OfflineDatabase::filePath() {
    return QString();
}
bool OfflineDatabase::schemaTooNew() {
    return false;
}
void OfflineDatabase::useFile(const QString&) {}
void OfflineDatabase::resetForTests() {
    clears = 0;
}

}  // namespace norix

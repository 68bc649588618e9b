// The in-memory code table of the local catalogue: built on the worker a
// slice of rows at a time after the file opens, kept in step by every write.
#include "app/services/offline/catalogue_file.h"
#include "app/services/offline/catalogue_rows.h"
#include "app/services/offline/offline_log.h"

namespace norix::local_db {

namespace {

// About a few milliseconds of reading: the longest a caller waits behind it.
constexpr int kCodeSlice = 1000;

void codesUnavailable(Connection& c, const std::exception& e) {
    qCWarning(lcOffline) << "local catalogue: codes are looked up row by row:" << e.what();
    c.codes = Codes::Unavailable;
    c.table.clear();
    codesReady = false;
}

void queueCodeSlice(quint64 opening);

// Reads the codes of the next slice of rows, in id order, then queues the
// next slice behind whatever waits for the worker by then.
void readCodeSlice(quint64 opening) {
    Connection& c = connection();
    if (!c.db || c.opening != opening || c.codes != Codes::Building) return;
    try {
        Stmt rows(c, c.codesUpTo
                         ? "SELECT id, barcode, units FROM products WHERE id > ?1 ORDER BY id "
                           "LIMIT ?2"
                         : "SELECT id, barcode, units FROM products ORDER BY id LIMIT ?2");
        if (c.codesUpTo) rows.integer(1, *c.codesUpTo);
        rows.integer(2, kCodeSlice);
        int read = 0;
        while (rows.step()) {
            const std::int64_t id = rows.int64(0);
            if (!rows.isNull(1)) c.table.add(rows.textAt(1), catalogue::CodeKind::Own, id);
            if (!rows.isNull(2))
                for (const std::string& code : catalogue::unitCodesOfUnitsText(rows.textAt(2)))
                    c.table.add(code, catalogue::CodeKind::Unit, id);
            c.codesUpTo = id;
            ++read;
        }
        if (read < kCodeSlice) {
            c.codes = Codes::Ready;
            codesReady = true;
            return;
        }
    } catch (const std::exception& e) {
        codesUnavailable(c, e);
        return;
    }
    queueCodeSlice(opening);
}

void queueCodeSlice(quint64 opening) {
    worker().start([opening] { readCodeSlice(opening); });
}

}  // namespace

void startCodes(Connection& c) {
    static quint64 openings = 0;  // the worker's alone
    c.opening = ++openings;
    c.codes = Codes::Building;
    c.codesUpTo.reset();
    c.table.clear();
    codesReady = false;
    queueCodeSlice(c.opening);
}

// The codes of rows just committed. A row the build has not reached yet is
// left to it: it reads the row as it now is.
void noteCodes(Connection& c, const std::vector<const ProductRow*>& rows) {
    if (c.codes == Codes::Unavailable) return;
    try {
        std::unique_ptr<Stmt> stored;
        for (const ProductRow* r : rows) {
            if (c.codes == Codes::Building && (!c.codesUpTo || r->id > *c.codesUpTo)) continue;
            if (const auto* own = std::get_if<std::string>(&r->barcode)) {
                c.table.add(*own, catalogue::CodeKind::Own, r->id);
            } else if (!std::holds_alternative<std::monostate>(r->barcode)) {
                // A number: the file holds it as SQLite wrote it in text.
                if (!stored)
                    stored =
                        std::make_unique<Stmt>(c, "SELECT barcode FROM products WHERE id = ?1");
                stored->integer(1, r->id);
                if (stored->step() && !stored->isNull(0))
                    c.table.add(stored->textAt(0), catalogue::CodeKind::Own, r->id);
                stored->reset();
            }
            for (const std::string& u : r->unitCodes)
                c.table.add(u, catalogue::CodeKind::Unit, r->id);
        }
    } catch (const std::exception& e) {
        codesUnavailable(c, e);
    }
}

}  // namespace norix::local_db

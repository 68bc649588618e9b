/*
 * Type-checks a stored record's optional keys; a false result makes QueuedSale::fromJson reject
 * the whole record.
 */
#include "app/services/offline/queue_records.h"

namespace norix {

bool readOptionalText(const Json& record, const char* key, QString& out) {
    if (!record.contains(key)) return true;
    const Json& v = record[key];
    if (!v.is_string()) return false;
    out = toText(v);
    return true;
}

bool readOptionalError(const Json& record, std::optional<QString>& out) {
    if (!record.contains("error")) return true;
    const Json& e = record["error"];
    if (e.is_string())
        out = toText(e);
    else if (!e.is_null())
        return false;
    // A null also lands here with `out` untouched, not cleared, so pass in an empty optional.
    return true;
}

}  // namespace norix

// The signed-in user's record for the whole application: who the user is,
// which business and branch, which permission keys, which mode, and the
// business's brand colour. The record is kept whole as the back-end sent it
// (unknown keys included) and saved whole in the secure store under
// "session_user", so the application reopens signed in and works offline.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

class Session {
  public:
    // The record; an empty object when signed out. Replaced whole, never
    // changed in place.
    static Observable<Json>& user();

    // Reads the saved record. Nothing saved changes nothing; an unreadable
    // one signs out quietly.
    static QCoro::Task<> load();
    // Makes the record the session's and saves it. A refused secure write
    // reaches the caller; the record then stays in memory for this run.
    static QCoro::Task<> save(Json record);
    // Signs out locally: notifications, record, brand colour, saved record and
    // offline PIN, in that order.
    static QCoro::Task<> clear();
    // Re-reads the record from the back-end (GET "/auth/user"). True when the
    // back-end answered, an error answer included; false when it was not
    // heard from within kRevalidateLimit (no connection, no answer in time,
    // or no token so nothing was sent). Never throws; an answer that comes
    // after the limit is not saved.
    static QCoro::Task<bool> revalidate();
    static constexpr std::chrono::seconds kRevalidateLimit{20};
    // PUT "/auth/mode" and merges the answer into the record; failures reach
    // the caller.
    static QCoro::Task<> changeMode(QString mode);

    // Permission tests pass only on an exact key: no wildcard, no prefix, no
    // role that passes everything.
    static bool can(const QString& key);
    // At least one key passes; an empty list passes nothing.
    static bool canAny(const QStringList& keys);

    static QStringList permissions();
    static std::optional<QString> brandColor();
    // Only the JSON value true counts.
    static bool setupNeeded();
    static bool isSupplier();
    // "management" when the record names no mode.
    static QString mode();
    static bool isCashierMode();
    static QStringList modes();
    static bool canSwitchMode();

    // What clearing and saving reach in other services, filled by those
    // services when they are built; an empty hook is passed over.
    static std::function<void()> resetNotificationsHook;                // Notifications::reset
    static std::function<void(std::optional<QString>)> adoptBrandHook;  // AppTheme::adoptBrand
    static std::function<QCoro::Task<>()> forgetOfflinePinHook;         // OfflineAccess::forgetPin

    // Empty record and empty hooks.
    static void resetForTests();
};

}  // namespace norix

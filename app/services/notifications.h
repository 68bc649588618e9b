// The signed-in user's notifications: the unread count the shell polls for,
// the title of a newly arrived one, the list and the read marks.
#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

class Notifications {
  public:
    // Never below 0.
    static Observable<int>& unread();
    static qint64 lastSeenId;
    static bool hasPolled;

    // Reads the unread count; the title of the newest unread notification when
    // one arrived since the previous poll, else none (also on any failure).
    // The first poll after start or a reset only records the newest id. An
    // answer is applied only when no reset happened and no later-started
    // poll's answer was applied while it was on its way.
    static QCoro::Task<std::optional<QString>> poll();
    // GET "/notifications" (with "unread" = "1" when asked). Failures pass.
    static QCoro::Task<Json> list(bool unreadOnly = false);
    // POST "/notifications/{id}/read"; lowers the count by 1 on success. While
    // one mark of the id is on its way another sends nothing and gives false.
    static QCoro::Task<bool> markRead(Json id);
    // POST "/notifications/read-all"; the count becomes 0 on success.
    static QCoro::Task<> markAllRead();
    static void reset();
    // Sets the count from a back-end number (missing or negative gives 0).
    static void setUnread(const Json& count);

    static void resetForTests();

  private:
    static int resets_;
    static int pollsStarted_;
    static int pollApplied_;
    static QSet<QString> marking_;
};

}  // namespace norix

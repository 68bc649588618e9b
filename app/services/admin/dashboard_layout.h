// The management dashboard's tiles, which of them a user sees and in which
// order, and the user's own arrangement ("dashboard" in the user record:
// "order" and "hidden" lists of tile ids). The client never writes that key
// itself: a new arrangement arrives in the back-end's answer to the save and
// is merged into the user record.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/services/json.h"

namespace norix {

struct DashWidgetDef {
    QString id;
    QString title;            // an English text key, shown translated
    QStringList permissions;  // any one of them allows the tile; none allows it to all
    QString size;             // "s", "m" or "l"
};

// The eleven tiles, in their default order.
const std::vector<DashWidgetDef>& dashWidgets();
const DashWidgetDef* dashWidget(const QString& id);

// Whether the user record's "permissions" hold one of the tile's keys (or the
// tile asks for none).
bool tileAllowed(const DashWidgetDef& def, const Json& user);

// The ids to show, in order: the saved order (an id it repeats counts at its
// first place only), then the tiles it lacks in table order; unknown,
// forbidden and hidden ids left out.
QStringList visibleWidgets(const Json& user);

// The grid of tiles across a content area `width` wide: 4 columns from 1000,
// 3 from 640, else 2; a margin of 16 each side and 12 between boxes. An "s"
// box is one column wide, an "m" box two and the gap, an "l" box the whole
// inner width.
inline constexpr int kDashGap = 12;
inline constexpr int kDashMargin = 16;
int dashColumns(int width);
int dashTileWidth(const QString& size, int width);

// A number as it is, numeric text parsed; nothing for anything else.
std::optional<double> dashNumber(const Json& value);

// The customise sheet's working lists: every allowed tile in the user's order
// and the ids switched on, in the order they were switched on.
struct DashboardArrangement {
    QStringList order;
    QStringList shown;

    static DashboardArrangement of(const Json& user);
    // Drags the row at `from` into the gap before `to` (both counted before
    // the move).
    void move(int from, int to);
    // On appends the id to shown (once); off takes it out.
    void setShown(const QString& id, bool on);
    // {"order": [...], "shown": [...]}
    Json choice() const;
};

class DashboardPrefs {
  public:
    // Sends {"dashboard": choice} with PUT "/auth/preferences" and merges the
    // answer's keys into the user record, which is then saved; the answer is
    // dropped when another user has signed in meanwhile. False on any
    // failure (the record stays as it was).
    static QCoro::Task<bool> save(Json choice);
    static Json resetChoice() { return Json{{"reset", true}}; }
};

}  // namespace norix

/*
 * Draws the management dashboard: cards above a grid of tiles that the user can choose and
 * reorder. load() sends its requests side by side and stores the answers in state_; buildView()
 * makes a new body from state_ and swaps it for the old one, with buildTile() choosing the maker
 * of each tile and DashGrid placing them in rows. Network changes, the floating clock's setting
 * and customise() all lead back to buildView(). Code that resumes after a wait must first test
 * that the screen still stands, and a load must also still be the latest.
 */
#include "app/screens/admin/management_dashboard_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/screens/admin/dashboard_bits.h"
#include "app/screens/admin/dashboard_cards.h"
#include "app/services/admin/dashboard_layout.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/field/ops_api.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/smart_clock.h"
#include "app/widgets/theme_menu.h"
#include "platform/connectivity.h"
#include "platform/registry.h"

namespace norix {

namespace {

// These are opaque. Where a tint or a fade is wanted, a copy gets its own alpha and these stay as
// they are.
const QColor kBlue(0xFF2563EBu), kGreen(0xFF16A34Au), kLightBlue(0xFF0EA5E9u), kRed(0xFFDC2626u),
    kAmber(0xFFD97706u);

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

QLabel* label(QWidget* parent, const QString& key, const QString& text, qreal scale = 1.0,
              bool bold = false, std::optional<QColor> colour = std::nullopt) {
    // Names from the back-end pass through here, so the text is set as plain text: a product
    // called "<b>" shows those characters and is not read as markup. The scale multiplies the body
    // size, so 0.85 gives the small notes and 1.7 the large figures.
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * scale));
    f.setBold(bold);
    l->setFont(f);
    if (colour) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    return l;
}

QString moneyText(double v) {
    return tsh(Json(v));
}

// The numbers last shown per tile, so a tile rebuilt by a refresh counts from
// what was on screen.
std::map<QString, double>& lastShown() {
    // One map serves the whole process, not one screen, so a dashboard opened again also counts
    // from the figures last seen. The key is the tile's id; stat() writes an entry when it shows a
    // value and drops it when it has none.
    static std::map<QString, double> shown;
    return shown;
}

// A bar 7 high with rounded ends, filled to a fraction kept within 0 to 1.
class FractionBar : public QWidget {
  public:
    FractionBar(double fraction, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("branch-bar"));
        setFixedHeight(7);
        // A value that is not finite becomes 0 before the clamp, since std::clamp hands NaN back
        // unchanged. The result is kept as a property, which paintEvent() reads: 0.75 on a bar 200
        // wide fills 150.
        setProperty("fraction", std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::panel2());
        p.drawRoundedRect(rect(), 3.5, 3.5);
        const double f = property("fraction").toDouble();
        if (f <= 0) return;
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(0, 0, width() * f, height()), 3.5, 3.5);
    }
};

QString dayMonth(const Json& date) {
    // Ten characters hold an ISO date, so a time that follows it is cut off before parsing. Day 5
    // of month 3 gives "5/3", without leading zeros; text that is no valid date gives an empty
    // string.
    const QString text = toText(date).left(10);
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid()) return {};
    return QString::number(d.day()) + QStringLiteral("/") + QString::number(d.month());
}

constexpr int kMaxDayLabels = 62;

double revenueOf(const Json& row) {
    const Json& v = field(row, "revenue");
    // A number may arrive as text, so both forms are read. Anything else, and any value that is
    // not finite, counts as 0, which keeps NaN and infinity out of the chart's points and its axis
    // range.
    if (v.is_number() || v.is_string()) {
        const double d = toNum(v);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

}  // namespace

// --- the grid ---

DashGrid::DashGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dash-grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The layout around the grid asks heightForWidth() only when the size policy says so. Without
    // this flag the grid would get its height from sizeHint() alone, and wrapped rows could be cut
    // off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DashGrid::addTile(QWidget* tile, const QString& size) {
    // A widget given a new parent is hidden until shown again.
    if (tile->parentWidget() != this) tile->setParent(this);
    tile->show();
    // The order of the calls is the order on screen, as place() walks this list from front to
    // back. The size name is kept because the tile's width is worked out again for each new grid
    // width.
    tiles_.emplace_back(tile, size);
    updateGeometry();
}

int DashGrid::columns() const {
    // The widths in the tile rules include the page's margins on both sides, while the grid lies
    // inside them, so they are added back here and in place().
    return dashColumns(width() + 2 * kDashMargin);
}

// Lays the tiles out from left to right and returns the height they need; with apply false it only
// measures. Taking a gap of 12 and a width of 412, two tiles of 200 share a row: the second starts
// at 212 and ends at 412, which still fits. A third would start at 424, so it goes to x 0, below
// the tallest tile of the row plus the gap.
int DashGrid::place(int width, bool apply) const {
    const int contentWidth = width + 2 * kDashMargin;
    int x = 0, y = 0, rowHeight = 0;
    for (const auto& [tile, size] : tiles_) {
        const int w = dashTileWidth(size, contentWidth);
        // The test for x above 0 keeps a tile that is wider than the grid in the row it opens.
        // Without it such a tile would wrap from an empty row and leave a gap above itself.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + kDashGap;
            rowHeight = 0;
        }
        // The height is asked for at the width the tile will really get, since wrapped text grows
        // taller as the tile narrows. Tiles in one row keep their own heights and are not
        // stretched to match.
        const int h =
            tile->hasHeightForWidth() ? tile->heightForWidth(w) : tile->sizeHint().height();
        if (apply) tile->setGeometry(x, y, w, h);
        rowHeight = std::max(rowHeight, h);
        x += w + kDashGap;
    }
    // y is the top of the last row, so that row's height is still to be added. No gap follows it.
    return tiles_.empty() ? 0 : y + rowHeight;
}

int DashGrid::heightForWidth(int width) const {
    return place(width, false);
}

QSize DashGrid::sizeHint() const {
    return {width(), place(width(), false)};
}

void DashGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tiles are placed first and the height is compared afterwards. The layout is asked again
    // only when the two differ, so the round of resizing ends once the grid has the height its
    // tiles need.
    place(width(), true);
    // Its height follows its width.
    if (place(width(), false) != height()) updateGeometry();
}

// --- the screen ---

ManagementDashboardScreen::ManagementDashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ManagementDashboardScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    bar_ = new PageBar(this, QStringLiteral("dashboard"), T("Dashboard"));
    customiseButton_ =
        bar_->addAction(QStringLiteral("tune"), T("Customise"), QStringLiteral("customise"));
    connect(customiseButton_, &QToolButton::clicked, this,
            [this] { startDetached(customise(), QStringLiteral("dashboard customise")); });
    bell_ = new NotificationBell(bar_);
    for (QWidget* w : {static_cast<QWidget*>(bell_), static_cast<QWidget*>(new ThemeMenu(bar_)),
                       static_cast<QWidget*>(new LanguageToggle(bar_))}) {
        w->setProperty(FloatingClockLayer::kKeepClear, true);
        bar_->actions()->addWidget(w);
    }
    column_->addWidget(bar_);
    buildView();
    // The clock is either a tile or floating, never both, so a change of this setting needs a
    // rebuild to drop the tile or bring it back.
    FloatingClockPrefs::floating().subscribe(this, [this](const bool&) { buildView(); });
    // The platform may have no connectivity service. The online flag then keeps its initial value,
    // and neither the listener nor the check is set up.
    if (auto connectivity = platform::Registry::find<platform::Connectivity>()) {
        QPointer<ManagementDashboardScreen> self(this);
        networkListener_ = connectivity->changes().add([self](const platform::NetworkStatus& s) {
            if (!self) return;
            // Set before the comparison below, so that a report of the same state also counts as
            // newer than the answer of a check still under way.
            self->networkChanged_ = true;
            const bool online = platform::hasNetwork(s);
            if (online == self->state_.online) return;
            self->state_.online = online;
            self->buildView();
        });
        // Started after the listener is in place, so a change that comes while the check runs is
        // noticed and wins over it.
        startDetached(checkOnline(), QStringLiteral("dashboard network check"));
    }
    startDetached(load(), QStringLiteral("dashboard load"));
}

ManagementDashboardScreen::~ManagementDashboardScreen() {
    // The service outlives the screen and would keep the listener, so it is taken out here. The
    // registry is asked again because the constructor keeps no pointer to the service.
    if (networkListener_)
        if (auto connectivity = platform::Registry::find<platform::Connectivity>())
            connectivity->changes().remove(networkListener_);
}

QCoro::Task<> ManagementDashboardScreen::checkOnline() {
    auto connectivity = platform::Registry::find<platform::Connectivity>();
    if (!connectivity) co_return;
    auto alive = stillShown(this);
    // If the check throws, the status stays Unknown and hasNetwork() decides what that means for
    // the online flag.
    platform::NetworkStatus status = platform::NetworkStatus::Unknown;
    try {
        status = co_await connectivity->check();
    } catch (const std::exception&) {
    }
    // A change that came while the check ran is newer than its answer.
    if (!alive || networkChanged_) co_return;
    const bool online = platform::hasNetwork(status);
    if (online == state_.online) co_return;
    state_.online = online;
    buildView();
}

// Turns any failure into an empty optional, so that one failed request costs its own tile and does
// not end load(). The task is taken by value and lives in this coroutine until it has finished. An
// answer of JSON null is still an answer here; load() sorts those out.
QCoro::Task<std::optional<Json>> ManagementDashboardScreen::tryOrNull(QCoro::Task<Json> request) {
    std::optional<Json> answer;
    try {
        answer = co_await std::move(request);
    } catch (...) {
    }
    co_return answer;
}

namespace {

// A task that is already finished, so load() can await every result in the same way, whether or
// not it was asked for.
QCoro::Task<std::optional<Json>> none() {
    co_return std::nullopt;
}

// A plain function, not a coroutine: it either starts the request and hands back its task, or
// sends nothing at all when the tile or the permission is absent.
QCoro::Task<std::optional<Json>> getIf(bool wanted, const char* path,
                                       std::optional<QueryValues> query = std::nullopt) {
    if (!wanted) return none();
    return ManagementDashboardScreen::tryOrNull(
        ApiService::request(QStringLiteral("GET"), QString::fromLatin1(path), std::nullopt, query));
}

// Takes the function and not its task, because calling it would already start the request, wanted
// or not.
QCoro::Task<std::optional<Json>> callIf(bool wanted, QCoro::Task<Json> (*call)()) {
    if (!wanted) return none();
    return ManagementDashboardScreen::tryOrNull(call());
}

}  // namespace

QCoro::Task<> ManagementDashboardScreen::load() {
    // Each load takes a number. If F5 starts load 2 while load 1 is waiting, load 1 is no longer
    // the latest and its answers are dropped, whichever of them ends first.
    const int generation = loads_.start();
    auto alive = stillShown(this);
    const QStringList visible = visibleWidgets(Session::user().value());
    // One request feeds both tiles, so either of them being visible is enough, but the permission
    // is needed in any case. Without it both tiles show a dash.
    const bool profit = (visible.contains(QStringLiteral("gross_profit")) ||
                         visible.contains(QStringLiteral("expenses"))) &&
                        Session::can(QStringLiteral("reports.profit"));
    const QueryValues trendQuery{{QStringLiteral("days"), QStringLiteral("7")},
                                 {QStringLiteral("wrap"), QStringLiteral("1")}};
    // All eight are in flight together.
    auto summary = getIf(true, "/reports/dashboard");
    auto trend =
        getIf(visible.contains(QStringLiteral("sales_chart")), "/reports/sales-trend", trendQuery);
    auto pl = getIf(profit, "/reports/profit-loss");
    auto branches =
        getIf(visible.contains(QStringLiteral("branch_performance")), "/reports/branches");
    auto recent =
        callIf(visible.contains(QStringLiteral("recent_transactions")), &OpsApi::recentInvoices);
    auto shift = callIf(Session::can(QStringLiteral("shifts.open")), &OpsApi::currentShift);
    auto today = getIf(Session::can(QStringLiteral("reports.sales")), "/reports/today");
    auto onboarding = getIf(Session::can(QStringLiteral("users.manage")), "/onboarding");
    // The requests are already running, so waiting for them in turn takes about as long as the
    // slowest: answers after 300 and 500 ms are both here after about 500, not 800. Failures come
    // as empty optionals, so none of these waits throws for a failed request.
    std::optional<Json> a1 = co_await std::move(summary);
    std::optional<Json> a2 = co_await std::move(trend);
    std::optional<Json> a3 = co_await std::move(pl);
    std::optional<Json> a4 = co_await std::move(branches);
    std::optional<Json> a5 = co_await std::move(recent);
    std::optional<Json> a6 = co_await std::move(shift);
    std::optional<Json> a7 = co_await std::move(today);
    std::optional<Json> a8 = co_await std::move(onboarding);
    // Only the newest load stores its answers: an older one that ends later
    // never overwrites a refresh or the reload after a customisation.
    if (!alive || !loads_.isLatest(generation)) co_return;
    // An answer of another kind, such as a list or null, counts as none, so the tiles can read the
    // fields of an object without testing again. The content is moved out, and the source is not
    // to be read afterwards.
    auto objectOrNone = [](std::optional<Json>& a) -> std::optional<Json> {
        if (a && a->is_object()) return std::move(*a);
        return std::nullopt;
    };
    // Each part is replaced even when its request failed: after a refresh that lost an answer, the
    // tile shows its empty form and not the old figures.
    state_.summary = objectOrNone(a1);
    state_.trend = a2 ? listOf(*a2, "data") : Json::array();
    state_.profitLoss = objectOrNone(a3);
    state_.branches = objectOrNone(a4);
    Json rows = Json::array();
    if (a5) {
        // The service gives the "data" list; an answer object is read for it.
        const Json& list = a5->is_array() ? *a5 : listOf(*a5, "data");
        // At most six rows are kept, in the order sent; recentCard() draws all that it finds here.
        for (std::size_t i = 0; i < list.size() && i < 6; ++i) rows.push_back(list[i]);
    }
    state_.recent = std::move(rows);
    // Without the permission, after a failure or without a "shift" value this is false, so the
    // clock takes the shift as not open.
    state_.shiftOpen = a6 && a6->is_object() && isPresent(*a6, "shift");
    state_.today = objectOrNone(a7);
    state_.onboarding = objectOrNone(a8);
    state_.loading = false;
    // Only the summary decides on the error line. When another request fails, its tile or card
    // alone shows it, by a dash, an empty text or by staying away.
    if (state_.summary)
        state_.error.reset();
    else
        state_.error = T("Could not load the dashboard.");
    buildView();
}

void ManagementDashboardScreen::buildView() {
    // The old body goes only once the new one stands, so the floating clock,
    // which looks again for the bar's actions when the old ones leave, finds
    // the new ones.
    QWidget* old = content_;
    // The pointer moves to the new body at once, while the old one is still in the column; old
    // keeps it reachable for the swap at the end.
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The bar outlives the body's rebuilds.
    bar_->setTitle(T("Dashboard"));
    bar_->restyle();
    customiseButton_->setIcon(icon(QStringLiteral("tune"), 24, AppTheme::text()));
    customiseButton_->setToolTip(T("Customise"));
    // customise() changes the button directly while it saves. A rebuild in that time, from the
    // network or the clock, has to arrive at the same state.
    customiseButton_->setEnabled(!state_.saving);
    bell_->buildView();
    // The F5 action belongs to the body and not to the screen, so each rebuild makes one and the
    // former goes away with the old body.
    auto* refresh = new QAction(content_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("dashboard load")); });
    content_->addAction(refresh);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page has no parent yet. setWidget() further down hands it to the scroll area, which owns
    // it from then on.
    auto* page = new QWidget;
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    if (state_.error)
        body->addWidget(
            label(page, QStringLiteral("dashboard-error"), *state_.error, 1.0, false, kRed));
    if (GetStartedCard::shouldShow(state_.onboarding)) {
        // The card calls back later, after its own wait, when the screen may be gone.
        QPointer<ManagementDashboardScreen> self(this);
        body->addWidget(new GetStartedCard(
            *state_.onboarding,
            [self] {
                if (!self) return;
                // Clearing the record makes shouldShow() false, so the rebuild leaves the card
                // out. The card that makes this call is still intact when it returns, because
                // buildView() deletes the old body only later.
                self->state_.onboarding.reset();
                self->buildView();
            },
            page));
    }
    if (state_.today) body->addWidget(new TodayCard(*state_.today, page));

    grid_ = new DashGrid(page);
    QStringList tiles = visibleWidgets(Session::user().value());
    // Only this local list loses the clock. The user's arrangement keeps it, so it returns to its
    // old place when the clock stops floating.
    if (FloatingClockPrefs::floating().value()) tiles.removeAll(QStringLiteral("clock"));
    // Read before the loop and changed after it, so all tiles of one build are treated alike.
    const bool enter = !tilesShown_;
    int index = 0;
    for (const QString& id : tiles) {
        // Each visible id must have a definition here, as its size is needed to add the tile.
        const DashWidgetDef* def = dashWidget(id);
        QWidget* tile = nullptr;
        // The clock can be drawn without any answer, so it is shown while the other tiles are
        // still placeholders. The chart's placeholder is taller because its plot alone is 190
        // high.
        if (state_.loading && id != QLatin1String("clock")) {
            tile = new Skeleton(id == QLatin1String("sales_chart") ? 230 : 96, grid_);
            tile->setObjectName(QStringLiteral("skeleton-") + id);
        } else {
            QWidget* built = buildTile(id, grid_);
            built->setObjectName(QStringLiteral("tile-") + id);
            // Tiles enter once, after the placeholders; a refresh changes them in place.
            tile = enter ? new RiseIn(index, built, grid_) : built;
        }
        grid_->addTile(tile, def->size);
        ++index;
    }
    // A build made of placeholders does not count, or the first real tiles would appear without
    // their entrance.
    if (!state_.loading) tilesShown_ = true;
    body->addWidget(grid_);
    body->addSpacing(20);
    body->addStretch(1);
    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // Shown at once, whole, not at the next turn of the event loop: the new
    // body takes the old one's place in the same frame.
    if (isVisible()) content_->show();
    if (old) {
        // The old body lives until the event loop deletes it. Its names are cleared so that a
        // search by element key in the meantime finds the new widgets and not these.
        old->setObjectName(QString());
        for (QWidget* w : old->findChildren<QWidget*>()) w->setObjectName(QString());
        old->hide();
        // Deleted later and not at once, because a widget in the old body can be what started this
        // rebuild: the clock's onFloat changes the setting, and the subscription calls buildView()
        // before that call has returned.
        old->deleteLater();
    }
}

QWidget* ManagementDashboardScreen::buildTile(const QString& id, QWidget* parent) {
    if (id == QLatin1String("clock")) {
        auto* clock = new SmartClock(parent);
        clock->setOnline(state_.online);
        clock->setShiftOpen(state_.shiftOpen);
        // Needs no rebuild of its own: the change of the setting reaches the subscription made in
        // the constructor.
        clock->onFloat = [] { FloatingClockPrefs::setFloating(true); };
        // buildView() gives the returned widget the name "tile-clock". The holder takes that name,
        // so the clock inside keeps its own.
        auto* holder = new QWidget(parent);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(clock);
        return holder;
    }
    QWidget* inner = nullptr;
    if (id == QLatin1String("sales_chart"))
        inner = chart(parent);
    else if (id == QLatin1String("top_products"))
        inner = top(parent);
    else if (id == QLatin1String("branch_performance"))
        inner = branchCard(parent);
    else if (id == QLatin1String("recent_transactions"))
        inner = recentCard(parent);
    else
        inner = stat(id, parent);
    return new DashCard(inner, parent);
}

// GCC 12 at -O3 takes the engaged optional's payload below as maybe unset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
QWidget* ManagementDashboardScreen::stat(const QString& id, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    // Without an answer this is an empty value. The conditional yields a copy in either case,
    // which the reference keeps alive until the function ends, so the fields can be read without
    // further tests.
    const Json& s = state_.summary ? *state_.summary : Json();
    const Json& pl = state_.profitLoss ? *state_.profitLoss : Json();
    // Empty means that the figure is not known and shows as a dash. A known 0 is shown as 0.
    std::optional<double> value;
    QString note, iconName;
    QColor accent;
    bool money = true;
    if (id == QLatin1String("today_sales")) {
        value = dashNumber(field(s, "today_sales"));
        note =
            trf(QStringLiteral(":v1 orders"),
                {isPresent(s, "today_orders") ? toText(s, "today_orders") : QStringLiteral("0")});
        iconName = QStringLiteral("payments");
        accent = kBlue;
    } else if (id == QLatin1String("month_revenue")) {
        value = dashNumber(field(s, "month_sales"));
        note = T("This month");
        iconName = QStringLiteral("trending_up");
        accent = kGreen;
    } else if (id == QLatin1String("gross_profit")) {
        value = dashNumber(field(pl, "gross_profit"));
        // The warning comes before the margin: when the profit is marked partial, the percentage
        // is left out even if it was sent.
        if (isTrue(pl, "profit_is_partial"))
            note = T("Not complete: some sales have no purchase price");
        else if (isPresent(pl, "gross_margin_pct"))
            note = toText(pl, "gross_margin_pct") + QStringLiteral("%");
        else
            note = T("This month");
        iconName = QStringLiteral("savings");
        accent = kGreen;
    } else if (id == QLatin1String("expenses")) {
        // The test keeps "no answer" apart from "nothing spent": without the record the tile shows
        // a dash, with an empty list it shows 0. Amounts of 100 and 250 and a staff cost of 400
        // give 750; an amount that cannot be read adds 0.
        if (state_.profitLoss) {
            double sum = 0;
            for (const Json& e : listOf(pl, "expenses"))
                sum += dashNumber(field(e, "amount")).value_or(0);
            value = sum + dashNumber(field(pl, "staff_cost")).value_or(0);
        }
        if (isPresent(pl, "net_profit"))
            note = T("Net profit") + QStringLiteral(": ") + tsh(field(pl, "net_profit"));
        iconName = QStringLiteral("receipt_long");
        accent = kLightBlue;
    } else if (id == QLatin1String("customer_debts")) {
        value = dashNumber(field(s, "outstanding_debt"));
        iconName = QStringLiteral("request_quote");
        accent = kAmber;
    } else {
        // The last branch takes every id not named above. Its value is a count, so it is shown as
        // a whole number and not as money.
        value = dashNumber(field(s, "low_stock_count"));
        note = T("Products");
        iconName = QStringLiteral("inventory_2");
        accent = kRed;
        money = false;
    }
    // Infinity and NaN are treated as unknown. They have no useful text, and std::llround gives no
    // defined result for them.
    if (value && !std::isfinite(*value)) value.reset();
    auto* head = new QHBoxLayout;
    const DashWidgetDef* def = dashWidget(id);
    auto* title = label(w, QStringLiteral("tile-title"), norix::tr(def->title).toUpper(), 0.85,
                        true, AppTheme::muted());
    title->setWordWrap(true);
    // Room for two lines and 2 to spare: with a line spacing of 15 the limit is 32. The font is
    // set by label() before, so the metrics are those of the text as drawn; a third line would be
    // cut.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    head->addWidget(title, 1, Qt::AlignTop);
    auto* badge = new QLabel(w);
    QColor tint = accent;
    tint.setAlphaF(0.16);
    badge->setFixedSize(34, 34);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(iconPixmap(iconName, 20, accent));
    // HexArgb keeps the alpha of 0.16 in the text. The default form of name() leaves alpha out and
    // would give a solid badge that hides the icon, which has the same colour.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(tint.name(QColor::HexArgb)));
    head->addWidget(badge, 0, Qt::AlignTop);
    col->addLayout(head);
    if (value) {
        const double amount = *value;
        // The number passes through values between the old and the new one as it counts, so the
        // plain form rounds each to a whole: 3.6 shows as "4".
        CountUp::Format format =
            money ? CountUp::Format(moneyText)
                  : CountUp::Format([](double v) { return QString::number(std::llround(v)); });
        auto* number = new CountUp(format, w);
        number->setObjectName(QStringLiteral("tile-value"));
        QFont f = number->font();
        f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.7));
        f.setBold(true);
        number->setFont(f);
        // The first setValue() gives the starting point, the second the goal: with 1200 on screen
        // before and 1500 now, the tile counts from 1200. A tile without an entry gets only the
        // goal.
        const auto before = lastShown().find(id);
        if (before != lastShown().end()) number->setValue(before->second);
        number->setValue(amount);
        lastShown()[id] = amount;
        col->addWidget(number);
    } else {
        // Forgotten, so that the next known value does not count up from a figure that had already
        // left the screen.
        lastShown().erase(id);
        col->addWidget(label(w, QStringLiteral("tile-value"), QStringLiteral("—"), 1.7, true));
    }
    if (!note.isEmpty()) {
        auto* n = label(w, QStringLiteral("tile-note"), note, 0.85, false, AppTheme::muted());
        // With the width ignored, a long note is cut at the tile's edge and cannot force the tile
        // wider than the grid gave it.
        n->setMinimumWidth(0);
        n->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(n);
    }
    return w;
}
#pragma GCC diagnostic pop

QWidget* ManagementDashboardScreen::chart(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(label(w, QStringLiteral("tile-title"), T("Sales Trend"), 1.0, true));
    if (state_.trend.empty()) {
        auto* empty = label(w, QStringLiteral("chart-empty"), T("No sales yet"), 1.0, false,
                            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        empty->setFixedHeight(190);
        col->addWidget(empty);
        return w;
    }
    auto* line = new QLineSeries;
    // The lower edge of the filled area: a line along 0 with one point below each point of the
    // curve.
    auto* lower = new QLineSeries;
    double top = 0;
    QList<QPointF> points, base;
    points.reserve(static_cast<qsizetype>(state_.trend.size()));
    base.reserve(points.capacity());
    int i = 0;
    // x is the row's place in the list and not its date, so the points are evenly spaced and a day
    // absent from the answer leaves no gap.
    for (const Json& row : state_.trend) {
        const double y = revenueOf(row);
        points.append(QPointF(i, y));
        base.append(QPointF(i, 0));
        top = std::max(top, y);
        ++i;
    }
    line->replace(points);
    lower->replace(base);
    // One label per day; a trend far longer than a screen can label is drawn
    // without them.
    auto* xAxis = new QCategoryAxis;
    // By default a category's label stands in the middle between two limits; here it must stand
    // right under its point.
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    if (i <= kMaxDayLabels) {
        // Three rows that all read "5/3" become that text with none, one and two zero-width spaces
        // behind it. They look the same but count as different labels.
        QSet<QString> used;
        int n = 0;
        for (const Json& row : state_.trend) {
            // Category labels must differ: empty or repeated ones are padded apart.
            QString text = dayMonth(field(row, "date"));
            while (used.contains(text)) text += QChar(0x200B);
            used.insert(text);
            // The values 0, 1, 2 and so on match the x of the points made above, as both loops
            // walk the same rows.
            xAxis->append(text, n++);
        }
    }
    auto* area = new QAreaSeries(line, lower);
    QLinearGradient fade(0, 0, 0, 1);
    // The gradient runs from 0 to 1 within the shape's own box, so it fades from the top of the
    // area to its foot at any size of chart.
    fade.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor topColour = kBlue;
    topColour.setAlphaF(0.28);
    QColor bottomColour = kBlue;
    bottomColour.setAlphaF(0);
    fade.setColorAt(0, topColour);
    fade.setColorAt(1, bottomColour);
    area->setBrush(fade);
    area->setPen(Qt::NoPen);
    line->setPen(QPen(kBlue, 3));
    auto* c = new QChart;
    c->legend()->hide();
    c->setBackgroundVisible(false);
    c->setPlotAreaBackgroundVisible(false);
    c->setMargins(QMargins(0, 0, 0, 0));
    // The chart takes ownership of the series added to it. The line is also the area's upper edge,
    // so the two always show the same points.
    c->addSeries(area);
    c->addSeries(line);
    // The area does not own its lower line and the chart never holds it as
    // a series: the chart frees it last, after the area that draws from it.
    lower->setParent(c);
    auto* yAxis = new QValueAxis;
    // 15 percent of headroom keeps the thick line off the upper edge: a highest day of 200 gives
    // an axis up to 230. If no day has revenue the axis ends at 1, since a range from 0 to 0 has
    // no height.
    yAxis->setRange(0, top > 0 ? top * 1.15 : 1);
    yAxis->setLabelsVisible(false);
    yAxis->setLineVisible(false);
    yAxis->setGridLinePen(QPen(AppTheme::border(), 1));
    xAxis->setGridLineVisible(false);
    xAxis->setLineVisible(false);
    xAxis->setLabelsColor(AppTheme::muted());
    // A margin of 0.3 at each side leaves room for the first and last labels. Seven rows give -0.3
    // to 6.3, and a single row gives -0.3 to 0.3 with its point in the middle.
    xAxis->setRange(-0.3, std::max(0.3, i - 1 + 0.3));
    c->addAxis(xAxis, Qt::AlignBottom);
    c->addAxis(yAxis, Qt::AlignLeft);
    // A series can be attached only to an axis that its chart already holds, so this follows the
    // two addAxis() calls. Both series need both axes, or the area and the line would be drawn to
    // different scales.
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(area), static_cast<QAbstractSeries*>(line)}) {
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    }
    // One point alone makes no line, so it is drawn as a dot. From two points on, the line is
    // enough.
    line->setPointsVisible(i == 1);
    connect(line, &QLineSeries::hovered, this, [](const QPointF& p, bool state) {
        if (state) QToolTip::showText(QCursor::pos(), moneyText(p.y()));
    });
    c->setAnimationOptions(reduceMotion() ? QChart::NoAnimation : QChart::SeriesAnimations);
    c->setAnimationDuration(400);
    // The view takes over the chart, and with it the series and axes, so the whole drawing is
    // freed with the tile.
    auto* view = new QChartView(c, w);
    view->setObjectName(QStringLiteral("sales-chart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(190);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    col->addWidget(view);
    return w;
}

QWidget* ManagementDashboardScreen::top(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(label(w, QStringLiteral("tile-title"), T("Top Selling"), 1.0, true));
    const Json& list = state_.summary ? listOf(*state_.summary, "top_products") : listOf(Json());
    if (list.empty()) {
        col->addWidget(label(w, QStringLiteral("list-empty"), T("No sales yet"), 1.0, false,
                             AppTheme::muted()));
        return w;
    }
    // The first five rows are shown in the order sent. Nothing is sorted here, so the rank is
    // simply the place in the list, counted from 1.
    for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
        auto* row = new QWidget(w);
        row->setObjectName(QStringLiteral("top-row-") + QString::number(i + 1));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* rank = label(row, QStringLiteral("top-rank"), QString::number(i + 1), 0.85, true);
        rank->setFixedSize(26, 26);
        rank->setAlignment(Qt::AlignCenter);
        rank->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(AppTheme::panel2().name()));
        line->addWidget(rank);
        auto* name = label(row, QStringLiteral("top-name"), toText(list[i], "name"));
        // The name gives up its width first: a long one is cut, while the amount at the right
        // keeps its full text.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addWidget(label(row, QStringLiteral("top-amount"),
                              tsh(field(list[i], "total_revenue")), 1.0, true));
        col->addWidget(row);
    }
    return w;
}

QWidget* ManagementDashboardScreen::branchCard(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(label(w, QStringLiteral("tile-title"), T("Branch Performance"), 1.0, true));
    const Json& shops = state_.branches ? listOf(*state_.branches, "shops") : listOf(Json());
    if (shops.empty()) {
        col->addWidget(label(w, QStringLiteral("list-empty"), T("No shops yet"), 1.0, false,
                             AppTheme::muted()));
        return w;
    }
    // Starts at 1 so that the division below never has 0 under it. Bars are measured against the
    // best branch and not the total: sales of 400 and 100 give 1 and 0.25, and when no branch has
    // sales each bar is 0 / 1, thus empty.
    double most = 1;
    for (const Json& s : shops) {
        const double v = dashNumber(field(s, "month_sales")).value_or(0);
        // One infinite value would press every other bar to 0, so it does not count for the
        // maximum. FractionBar draws such a branch's own bar empty.
        if (std::isfinite(v)) most = std::max(most, v);
    }
    int i = 0;
    for (const Json& s : shops) {
        auto* row = new QWidget(w);
        row->setObjectName(QStringLiteral("branch-") + QString::number(i++));
        auto* rc = new QVBoxLayout(row);
        rc->setContentsMargins(0, 2, 0, 2);
        auto* line = new QHBoxLayout;
        auto* name = label(row, QStringLiteral("branch-name"), toText(s, "name"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addWidget(
            label(row, QStringLiteral("branch-amount"), tsh(field(s, "month_sales")), 1.0, true));
        rc->addLayout(line);
        rc->addWidget(new FractionBar(dashNumber(field(s, "month_sales")).value_or(0) / most, row));
        col->addWidget(row);
    }
    return w;
}

QWidget* ManagementDashboardScreen::recentCard(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(label(w, QStringLiteral("tile-title"), T("Recent Transactions"), 1.0, true));
    // An empty list stands for no sales as well as for a failed request, since load() stores an
    // empty list in both cases.
    if (state_.recent.empty()) {
        col->addWidget(label(w, QStringLiteral("list-empty"), T("No sales yet"), 1.0, false,
                             AppTheme::muted()));
        return w;
    }
    int i = 0;
    for (const Json& sale : state_.recent) {
        auto* row = new QWidget(w);
        row->setObjectName(QStringLiteral("recent-row-") + QString::number(i++));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* texts = new QVBoxLayout;
        auto* number = label(row, QStringLiteral("recent-number"), toText(sale, "invoice_number"));
        number->setFont(QFont(QStringLiteral("monospace")));
        texts->addWidget(number);
        texts->addWidget(label(row, QStringLiteral("recent-when"),
                               eatTime(field(sale, "created_at")) + QStringLiteral(" · ") +
                                   toText(sale, "customer_name"),
                               0.85, false, AppTheme::muted()));
        line->addLayout(texts, 1);
        line->addWidget(
            label(row, QStringLiteral("recent-total"), tsh(field(sale, "total")), 1.0, true));
        col->addWidget(row);
    }
    return w;
}

// --- customising ---

QCoro::Task<> ManagementDashboardScreen::customise() {
    if (state_.saving) co_return;
    auto alive = stillShown(this);
    // A working copy that lives in this coroutine. Ticks change it alone, so closing the sheet
    // without a choice leaves the user's arrangement as it was.
    DashboardArrangement arrangement = DashboardArrangement::of(Session::user().value());
    auto* sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("customise-sheet"));
    sheet->setHeightFraction(0.8);
    auto* col = new QVBoxLayout(sheet->body());
    col->addWidget(label(sheet->body(), QStringLiteral("cust-title"), T("Customise your dashboard"),
                         1.2, true));
    auto* list = new QListWidget(sheet->body());
    list->setObjectName(QStringLiteral("cust-list"));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setMinimumHeight(320);
    for (const QString& id : arrangement.order) {
        auto* item =
            new QListWidgetItem(iconPixmap(QStringLiteral("drag_indicator"), 20, AppTheme::muted()),
                                norix::tr(dashWidget(id)->title), list);
        // The first role holds the element key, the second the bare tile id. The id travels with
        // the item when it is dragged and is what gets read back on saving.
        item->setData(Qt::UserRole, QStringLiteral("cust-") + id);
        item->setData(Qt::UserRole + 1, id);
        // There is no drop flag on the items, so a dragged one lands between two others and cannot
        // be dropped onto one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                       Qt::ItemIsUserCheckable);
        item->setCheckState(arrangement.shown.contains(id) ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the list is filled, so setting the first ticks does not count as a change by
    // the user. The signal also comes for changes other than ticks, so the state is read and not
    // toggled. The sheet is the context, which ends the connection with it.
    connect(list, &QListWidget::itemChanged, sheet, [&arrangement](QListWidgetItem* item) {
        arrangement.setShown(item->data(Qt::UserRole + 1).toString(),
                             item->checkState() == Qt::Checked);
    });
    col->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(T("Restore default"), sheet->body());
    reset->setObjectName(QStringLiteral("cust-reset"));
    auto* save = new QPushButton(T("Save"), sheet->body());
    save->setObjectName(QStringLiteral("cust-save"));
    buttons->addWidget(reset, 1);
    buttons->addWidget(save, 1);
    col->addLayout(buttons);
    // 2 stands for the default and 1 for saving. Any other result, such as from closing the sheet,
    // leaves choice empty, and nothing is saved.
    connect(reset, &QPushButton::clicked, sheet, [sheet] { sheet->done(2); });
    connect(save, &QPushButton::clicked, sheet, [sheet] { sheet->done(1); });

    std::optional<Json> choice;
    // Has to run while the sheet still stands, because it reads the rows of its list. Dragging
    // changes only the list, so the order is gathered from the rows here, whereas the ticks are
    // already in the arrangement.
    const std::function<void(int)> read = [&](int result) {
        if (result == 2) {
            choice = DashboardPrefs::resetChoice();
        } else if (result == 1) {
            arrangement.order.clear();
            for (int r = 0; r < list->count(); ++r)
                arrangement.order.append(list->item(r)->data(Qt::UserRole + 1).toString());
            choice = arrangement.choice();
        }
    };
    QCoro::Task<int> asking = awaitDialog(sheet, read);
    // The sheet is gone once the wait ends.
    co_await std::move(asking);
    if (!choice || !alive) co_return;

    // Blocks a second call of customise() until the answer is in. The button is switched off by
    // hand, as no rebuild happens at this point.
    state_.saving = true;
    if (customiseButton_) customiseButton_->setEnabled(false);
    const bool saved = co_await DashboardPrefs::save(*choice);
    if (!alive) co_return;
    // Reset before the outcome is looked at, so that after a failure the user can open the sheet
    // and try again.
    state_.saving = false;
    if (customiseButton_) customiseButton_->setEnabled(true);
    if (!saved) {
        MessageBarOptions options;
        options.duration = std::chrono::seconds(4);
        MessageBarHost::showFor(this, T("Could not save. Try again."), options);
        co_return;
    }
    // Back to placeholders, with the entrance allowed once more: the new set of tiles rises in as
    // on the first visit.
    state_.loading = true;
    tilesShown_ = false;
    buildView();
    // A rebuild alone is not enough. load() requests only what the visible tiles need, so a tile
    // that was just switched on has no data yet.
    co_await load();
}

}  // namespace norix

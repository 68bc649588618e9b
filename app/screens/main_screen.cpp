#include "app/screens/main_screen.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/more_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/scan_queue.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/mode_switch_fab.h"
#include "app/widgets/navigator.h"
#include "app/widgets/scrollable_rail.h"
#include "app/widgets/toast.h"
#include "app/widgets/welcome_tips.h"

namespace norix {

// ---- tabs -------------------------------------------------------------------

bool AppTab::isVisible() const {
    return permissions.isEmpty() || Session::canAny(permissions);
}

namespace {

template <class Screen>
std::function<QWidget*()> make() {
    return [] { return new Screen(); };
}

std::function<QWidget*()> later(const QString& name, const QString& title) {
    return [name, title] { return LaterScreens::make(name, title); };
}

QList<AppTab> visibleOnly(const QList<AppTab>& table) {
    QList<AppTab> out;
    for (const AppTab& t : table)
        if (t.isVisible()) out.append(t);
    return out;
}

const QStringList kSellKeys = {QStringLiteral("sales.checkout"), QStringLiteral("sales.quote")};
const QStringList kSalesKeys = {QStringLiteral("sales.view"), QStringLiteral("sales.checkout"),
                                QStringLiteral("sales.quote")};
const QStringList kShiftKeys = {QStringLiteral("shifts.open"), QStringLiteral("reports.drawer")};
const QStringList kProductKeys = {QStringLiteral("inventory.view"),
                                  QStringLiteral("inventory.availability")};

}  // namespace

QList<AppTab> visibleTabs() {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    const QList<AppTab> table = {
        {S("Dashboard"),
         S("dashboard_outlined"),
         make<ManagementDashboardScreen>(),
         {S("reports.sales")}},
        {S("POS"), S("point_of_sale"), later(S("PosScreen"), S("POS")), kSellKeys},
        {S("Sales"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Deliveries"),
         S("local_shipping"),
         make<DeliveriesScreen>(),
         {S("delivery.view"), S("delivery.manage"), S("delivery.pack")}},
        {S("NORIX Field"), S("map_outlined"), make<FieldOverviewScreen>(), {S("field.access")}},
        {S("My work"), S("badge"), make<MyWorkScreen>(), {}},
        {S("Team"),
         S("groups"),
         make<TeamScreen>(),
         {S("staff.view"), S("attendance.view"), S("leave.approve"), S("payroll.manage"),
          S("payroll.approve")}},
        {S("Export to Excel"), S("file_download"), make<ExportsScreen>(), {S("data.export")}},
        {S("Users"), S("manage_accounts"), make<UsersScreen>(), {S("users.manage")}},
        {S("All shops"), S("storefront"), make<AllShopsScreen>(), {S("reports.sales")}},
        {S("Profit & loss"), S("trending_up"), make<ProfitLossScreen>(), {S("reports.profit")}},
        {S("TRA receipts"),
         S("verified_outlined"),
         make<FiscalQueueScreen>(),
         {S("fiscal.manage"), S("reports.tax")}},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Inventory"), S("warehouse"), make<InventoryScreen>(), {S("inventory.view")}},
        {S("Customers"),
         S("people"),
         later(S("CustomersScreen"), S("Customers")),
         {S("customers.view")}},
    };
    return visibleOnly(table);
}

QList<AppTab> cashierTabs(std::function<void()> onSell) {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    auto dashboard = [onSell]() -> QWidget* {
        if (auto build = LaterScreens::cashierDashboard) return build(onSell);
        return LaterScreens::make(QStringLiteral("CashierDashboardScreen"),
                                  QStringLiteral("Dashboard"));
    };
    const QList<AppTab> table = {
        {S("Dashboard"), S("home_outlined"), dashboard, kSellKeys},
        {S("Sell"), S("point_of_sale"), later(S("PosScreen"), S("Sell")), kSellKeys},
        {S("Orders"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Reports"), S("bar_chart"), make<AdminReportsScreen>(), {S("reports.sales")}},
    };
    return visibleOnly(table);
}

std::pair<QList<AppTab>, QList<AppTab>> splitTabs(const QList<AppTab>& tabs) {
    const qsizetype n = std::min<qsizetype>(4, tabs.size());
    return {tabs.mid(0, n), tabs.mid(n)};
}

QIcon tabIcon(const QString& name, const QColor& colour, int size) {
    // Drawn from symbols every desktop font carries, so no icon files ship.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("dashboard_outlined"), QStringLiteral("\u25A6")},
        {QStringLiteral("home_outlined"), QStringLiteral("\u2302")},
        {QStringLiteral("point_of_sale"), QStringLiteral("\u25A3")},
        {QStringLiteral("receipt_long"), QStringLiteral("\u2261")},
        {QStringLiteral("lock_clock"), QStringLiteral("\u25F7")},
        {QStringLiteral("local_shipping"), QStringLiteral("\u25B8")},
        {QStringLiteral("map_outlined"), QStringLiteral("\u25C8")},
        {QStringLiteral("badge"), QStringLiteral("\u25AD")},
        {QStringLiteral("groups"), QStringLiteral("\u2689")},
        {QStringLiteral("file_download"), QStringLiteral("\u2B73")},
        {QStringLiteral("manage_accounts"), QStringLiteral("\u263A")},
        {QStringLiteral("storefront"), QStringLiteral("\u25A4")},
        {QStringLiteral("trending_up"), QStringLiteral("\u2197")},
        {QStringLiteral("verified_outlined"), QStringLiteral("\u2714")},
        {QStringLiteral("inventory_2"), QStringLiteral("\u25A1")},
        {QStringLiteral("warehouse"), QStringLiteral("\u25B2")},
        {QStringLiteral("people"), QStringLiteral("\u263B")},
        {QStringLiteral("bar_chart"), QStringLiteral("\u2590")},
        {QStringLiteral("more_horiz"), QStringLiteral("\u22EF")},
        {QStringLiteral("chevron_right"), QStringLiteral("\u203A")},
        {QStringLiteral("logout"), QStringLiteral("\u21E5")},
        {QStringLiteral("send"), QStringLiteral("\u27A4")},
        {QStringLiteral("history"), QStringLiteral("\u21BA")},
        {QStringLiteral("person"), QStringLiteral("\u263A")},
        {QStringLiteral("printer"), QStringLiteral("\u2399")},
        {QStringLiteral("qr_code_scanner"), QStringLiteral("\u2317")},
        {QStringLiteral("chat"), QStringLiteral("\u2709")},
    };
    const int px = std::max(8, size);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = p.font();
    f.setPixelSize(px * 4 / 5);
    p.setFont(f);
    p.setPen(colour);
    const QString glyph = glyphs.value(name, name.left(1).toUpper());
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    p.end();
    return QIcon(pm);
}

// ---- later screens -------------------------------------------------------------

std::function<QWidget*(std::function<void()>)> LaterScreens::cashierDashboard;

namespace {
QMap<QString, LaterScreens::Factory>& laterFactories() {
    static QMap<QString, LaterScreens::Factory> map;
    return map;
}
}  // namespace

void LaterScreens::set(const QString& name, Factory factory) {
    if (factory)
        laterFactories().insert(name, std::move(factory));
    else
        laterFactories().remove(name);
}

QWidget* LaterScreens::make(const QString& name, const QString& title) {
    if (const auto it = laterFactories().constFind(name); it != laterFactories().constEnd())
        if (QWidget* w = (*it)()) return w;
    auto* stand = new PlaceholderScreen(title);
    stand->setObjectName(name);
    return stand;
}

void LaterScreens::resetForTests() {
    laterFactories().clear();
    cashierDashboard = nullptr;
}

// ---- hooks -------------------------------------------------------------------

namespace {
QueueHooks scanQueueDefaults() {
    return {[] { return ScanQueue::refreshCount(); }, [] { return ScanQueue::sync(); },
            [] { return ScanQueue::pending().value(); }};
}
QueueHooks offlineSalesDefaults() {
    return {[] { return OfflineSales::refreshCount(); },
            []() -> QCoro::Task<> { co_await OfflineSales::sync(); },
            [] { return OfflineSales::pending().value(); }};
}
QueueHooks offlineActionsDefaults() {
    return {[] { return OfflineActions::refreshCount(); },
            []() -> QCoro::Task<> { co_await OfflineActions::sync(); },
            [] { return OfflineActions::pending().value(); }};
}
constexpr std::chrono::milliseconds kTickPeriod{45000};

std::function<void(QWidget*)> welcomeTipsDefault() {
    return [](QWidget* shell) {
        startDetached(WelcomeTips::showOnce(shell), QStringLiteral("welcome tips"));
    };
}

std::function<QWidget*()> modeSwitchDefault() {
    return []() -> QWidget* { return new ModeSwitchFab(); };
}

int& runningTimerCount() {
    static int n = 0;
    return n;
}

// Counts, then uploads, one queue; nobody waits for it.
QCoro::Task<> countThenSync(QueueHooks queue) {
    if (queue.refreshCount) {
        QCoro::Task<> counting = queue.refreshCount();
        co_await std::move(counting);
    }
    if (queue.sync) {
        QCoro::Task<> syncing = queue.sync();
        co_await std::move(syncing);
    }
}

QCoro::Task<> pollOnce() {
    auto poll = ShellHooks::pollNotifications;
    QCoro::Task<std::optional<QString>> polling = poll();
    // The first poll only records the newest notification.
    co_await std::move(polling);
}
}  // namespace

QueueHooks ShellHooks::offlineSales = offlineSalesDefaults();
QueueHooks ShellHooks::offlineActions = offlineActionsDefaults();
QueueHooks ShellHooks::scanQueue = scanQueueDefaults();
std::function<QCoro::Task<>()> ShellHooks::refreshSession = [] {
    return ApiService::refreshSession();
};
std::function<QCoro::Task<std::optional<QString>>()> ShellHooks::pollNotifications;
std::function<QCoro::Task<>()> ShellHooks::startPush;
std::function<void()> ShellHooks::startSyncStatus;
std::function<void()> ShellHooks::stopSyncStatus;
std::function<void(QWidget*)> ShellHooks::showWelcomeTips = welcomeTipsDefault();
std::function<QWidget*()> ShellHooks::syncStrip;
std::function<QWidget*()> ShellHooks::modeSwitchButton = modeSwitchDefault();
std::function<QWidget*(QWidget*)> ShellHooks::floatingClockLayer;
std::chrono::milliseconds ShellHooks::tickPeriod = kTickPeriod;

void ShellHooks::resetForTests() {
    offlineSales = offlineSalesDefaults();
    offlineActions = offlineActionsDefaults();
    scanQueue = scanQueueDefaults();
    refreshSession = [] { return ApiService::refreshSession(); };
    pollNotifications = nullptr;
    startPush = nullptr;
    startSyncStatus = nullptr;
    stopSyncStatus = nullptr;
    showWelcomeTips = welcomeTipsDefault();
    syncStrip = nullptr;
    modeSwitchButton = modeSwitchDefault();
    floatingClockLayer = nullptr;
    tickPeriod = kTickPeriod;
}

// ---- the shell -------------------------------------------------------------------

bool MainScreen::openOnSell = false;

MainScreen::MainScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    hadParent_ = parent != nullptr;

    shellPage_ = new QWidget;
    shellPage_->setObjectName(QStringLiteral("main-page"));
    row_ = new QHBoxLayout(shellPage_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    railHolder_ = new QWidget(shellPage_);
    railHolder_->setObjectName(QStringLiteral("main-rail-holder"));
    auto* railCol = new QVBoxLayout(railHolder_);
    railCol->setContentsMargins(0, 0, 0, 0);
    row_->addWidget(railHolder_);

    auto* column = new QWidget(shellPage_);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    body_ = new QWidget(column);
    body_->setObjectName(kBodyKey);
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(0);
    if (ShellHooks::syncStrip) strip_ = ShellHooks::syncStrip();
    if (strip_) bodyColumn_->addWidget(strip_);
    columnLayout->addWidget(body_, 1);
    bottomHolder_ = new QWidget(column);
    bottomHolder_->setObjectName(QStringLiteral("main-bottom-holder"));
    auto* bottomCol = new QVBoxLayout(bottomHolder_);
    bottomCol->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(bottomHolder_);
    row_->addWidget(column, 1);

    QWidget* wrapped =
        ShellHooks::floatingClockLayer ? ShellHooks::floatingClockLayer(shellPage_) : nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(wrapped ? wrapped : shellPage_);

    if (ShellHooks::modeSwitchButton) fab_ = ShellHooks::modeSwitchButton();
    if (fab_) fab_->setParent(this);

    DisplayPrefs::iconSize().subscribe(this, [this](const double&) {
        if (!isWideLayout()) redraw(false);
    });

    open();
    redraw(false);
}

MainScreen::~MainScreen() {
    closeShell();
}

void MainScreen::open() {
    QPointer<MainScreen> self(this);
    state_.goSell = [self] {
        if (self) self->goSell();
    };
    const bool cashier = Session::isCashierMode() && !cashierTabs().isEmpty();
    state_.all = cashier ? cashierTabs(state_.goSell) : visibleTabs();
    state_.split = splitTabs(state_.all);
    for (const AppTab& t : state_.split.first) state_.screens.append(t.screen);
    const QList<AppTab> rest = state_.split.second;
    state_.screens.append([rest] { return new MoreScreen(rest); });

    if (openOnSell) {
        openOnSell = false;
        if (const int sell = sellIndex(); sell >= 0) state_.selected = std::clamp(sell, 0, 3);
    }

    startDetached(afterOpen(self), QStringLiteral("main shell: session refresh"));
    if (ShellHooks::startSyncStatus) ShellHooks::startSyncStatus();

    state_.timer = new QTimer(this);
    state_.timer->setInterval(ShellHooks::tickPeriod);
    connect(state_.timer, &QTimer::timeout, this, &MainScreen::tick);
    state_.timer->start();
    ++runningTimerCount();
}

QCoro::Task<> MainScreen::afterOpen(QPointer<MainScreen> shell) {
    if (auto refresh = ShellHooks::refreshSession) {
        try {
            QCoro::Task<> refreshing = refresh();
            co_await std::move(refreshing);
        } catch (const std::exception& e) {
            logTaskFailure(QStringLiteral("main shell: session refresh"),
                           QString::fromUtf8(e.what()));
        }
    }
    // A shell closed while the token was refreshed (signed out, switched
    // mode) leaves the uploads and the poll to the shell that follows.
    if (!shell || shell->closed_) co_return;
    startDetached(countThenSync(ShellHooks::offlineSales), QStringLiteral("offline sales"));
    startDetached(countThenSync(ShellHooks::offlineActions), QStringLiteral("offline actions"));
    startDetached(countThenSync(ShellHooks::scanQueue), QStringLiteral("scan queue"));
    if (ShellHooks::pollNotifications)
        startDetached(pollOnce(), QStringLiteral("notifications poll"));
    if (auto push = ShellHooks::startPush) startDetached(push(), QStringLiteral("push start"));
}

void MainScreen::tick() {
    if (closed_) return;
    const std::pair<const QueueHooks*, const char*> queues[] = {
        {&ShellHooks::offlineSales, "offline sales upload"},
        {&ShellHooks::offlineActions, "offline actions upload"},
        {&ShellHooks::scanQueue, "scan queue upload"},
    };
    for (const auto& [queue, what] : queues) {
        if (queue->pending && queue->sync && queue->pending() > 0)
            startDetached(queue->sync(), QString::fromLatin1(what));
    }
    if (ShellHooks::pollNotifications)
        startDetached(pollAndToast(QPointer<MainScreen>(this)),
                      QStringLiteral("notifications poll"));
}

QCoro::Task<> MainScreen::pollAndToast(QPointer<MainScreen> shell) {
    auto poll = ShellHooks::pollNotifications;
    QCoro::Task<std::optional<QString>> polling = poll();
    const std::optional<QString> title = co_await std::move(polling);
    // The title comes from the back-end: shown as it is, not translated.
    if (title && shell && !shell->closed_) toast(shell, *title);
}

void MainScreen::closeShell() {
    if (closed_) return;
    closed_ = true;
    if (state_.timer && state_.timer->isActive()) {
        state_.timer->stop();
        --runningTimerCount();
    }
    if (ShellHooks::stopSyncStatus) ShellHooks::stopSyncStatus();
}

bool MainScreen::timerRunning() const {
    return state_.timer && state_.timer->isActive();
}

int MainScreen::runningTimers() {
    return runningTimerCount();
}

void MainScreen::resetForTests() {
    openOnSell = false;
    ShellHooks::resetForTests();
    LaterScreens::resetForTests();
}

int MainScreen::sellIndex() const {
    for (int i = 0; i < state_.all.size(); ++i) {
        const QString& label = state_.all[i].label;
        if (label == QLatin1String("Sell") || label == QLatin1String("POS")) return i;
    }
    return -1;
}

void MainScreen::goSell() {
    const int sell = sellIndex();
    if (sell < 0) return;
    if (sell < state_.split.first.size()) selectTab(sell);
}

void MainScreen::selectTab(int index) {
    state_.selected = index;
    redraw(false);
}

bool MainScreen::isWideLayout() const {
    return width() >= kWideFrom;
}

void MainScreen::buildView() {
    redraw(true);
}

MainScreen::PageId MainScreen::pageFor(bool wide) const {
    const int selected = state_.selected;
    if (wide) {
        const int last = static_cast<int>(state_.all.size()) - 1;
        return {false, std::clamp(selected, 0, std::max(0, last))};
    }
    // A tab past the fourth chosen on the rail shows the More page, which
    // lists it, once the window is narrow.
    if (selected >= 0 && selected < state_.split.first.size()) return {false, selected};
    return {true, -1};
}

QWidget* MainScreen::makePage(const PageId& id) const {
    if (id.more) return state_.screens.last()();
    if (id.tab >= 0 && id.tab < state_.all.size()) return state_.all[id.tab].screen();
    return nullptr;
}

bool MainScreen::showPage(bool wide) {
    const PageId id = pageFor(wide);
    if (page_ && id == pageId_) return false;
    if (QWidget* old = page_) {
        // Leaves at once, deleted once the event that led here has run.
        bodyColumn_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    pageId_ = id;
    page_ = makePage(id);
    if (page_) {
        bodyColumn_->addWidget(page_, 1);
        page_->show();
    }
    return true;
}

namespace {
void clearHolder(QWidget* holder) {
    for (QWidget* w : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A bar or rail is rebuilt from within its own buttons' handlers.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}
}  // namespace

void MainScreen::redraw(bool rebuildChildren) {
    const bool wide = isWideLayout();
    builtWide_ = wide;
    built_ = true;
    clearHolder(railHolder_);
    clearHolder(bottomHolder_);
    if (wide)
        buildRail();
    else
        buildBottomBar();
    railHolder_->setVisible(wide);
    bottomHolder_->setVisible(!wide);
    const bool fresh = showPage(wide);
    if (rebuildChildren) {
        if (!fresh && page_) rebuildViews(page_);
        if (strip_) rebuildViews(strip_);
        if (fab_) rebuildViews(fab_);
    }
    placeFab();
}

void MainScreen::placeFab() {
    if (!fab_) return;
    fab_->adjustSize();
    const int below = builtWide_ ? 0 : bottomHolder_->sizeHint().height();
    fab_->move(width() - fab_->width() - 16, height() - fab_->height() - 16 - below);
    fab_->raise();
}

void MainScreen::buildRail() {
    QList<RailDestination> destinations;
    for (const AppTab& t : state_.all) {
        destinations.append({tabIcon(t.icon, AppTheme::text()),
                             tabIcon(t.icon, AppTheme::primary()), norix::tr(t.label)});
    }
    auto* more = new QToolButton;
    more->setObjectName(kRailMoreKey);
    more->setIcon(tabIcon(QStringLiteral("more_horiz"), AppTheme::text()));
    more->setToolTip(norix::tr(QStringLiteral("More")));
    more->setAccessibleName(norix::tr(QStringLiteral("More")));
    more->setAutoRaise(true);
    connect(more, &QToolButton::clicked, this, &MainScreen::openMorePage);
    const int last = static_cast<int>(state_.all.size()) - 1;
    auto* rail = new ScrollableRail(
        std::clamp(state_.selected, 0, std::max(0, last)),
        [self = QPointer<MainScreen>(this)](int i) {
            if (self) self->selectTab(i);
        },
        destinations, more, AppTheme::panel(), AppTheme::primary(), railHolder_);
    railHolder_->layout()->addWidget(rail);
}

void MainScreen::buildBottomBar() {
    auto* bar = new QWidget(bottomHolder_);
    bar->setObjectName(kBottomBarKey);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#%1 { background-color: %2; }")
                           .arg(kBottomBarKey, AppTheme::panel().name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    const int iconSize = static_cast<int>(DisplayPrefs::iconSize().value());
    const qsizetype first = state_.split.first.size();
    const int shown = static_cast<int>(std::min<qsizetype>(std::max(state_.selected, 0), first));
    const QColor grey = AppTheme::muted();
    const QColor chosen = AppTheme::primary();
    auto entry = [&](int index, const QString& key, const QString& icon, const QString& label) {
        auto* b = new QToolButton(bar);
        b->setObjectName(key);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setCheckable(true);
        const bool selected = index == shown;
        b->setChecked(selected);
        b->setIcon(tabIcon(icon, selected ? chosen : grey, iconSize));
        b->setIconSize(QSize(iconSize, iconSize));
        b->setText(label);
        b->setAccessibleName(label);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; }").arg((selected ? chosen : grey).name()));
        connect(b, &QToolButton::clicked, this, [self = QPointer<MainScreen>(this), index] {
            if (self) self->selectTab(index);
        });
        row->addWidget(b);
    };
    for (int i = 0; i < first; ++i) {
        const AppTab& t = state_.split.first[i];
        entry(i, kBottomTabPrefix + QString::number(i), t.icon, norix::tr(t.label));
    }
    entry(static_cast<int>(first), kBottomMoreKey, QStringLiteral("more_horiz"),
          norix::tr(QStringLiteral("More")));
    bottomHolder_->layout()->addWidget(bar);
}

void MainScreen::openMorePage() {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (nav) nav->push(new MoreScreen(QList<AppTab>{}));
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (built_ && isWideLayout() != builtWide_)
        redraw(false);
    else
        placeFab();
}

void MainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShown_) return;
    firstShown_ = true;
    // After the first frame, so the tips open over a drawn shell.
    QTimer::singleShot(0, this, [this] {
        if (!closed_ && ShellHooks::showWelcomeTips) ShellHooks::showWelcomeTips(this);
    });
}

bool MainScreen::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The navigator takes a closed route out of the window before it
        // deletes it; the shell stops its work at that moment.
        if (parentWidget())
            hadParent_ = true;
        else if (hadParent_)
            closeShell();
    }
    return QWidget::event(event);
}

}  // namespace norix

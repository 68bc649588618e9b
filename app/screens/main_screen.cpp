/*
 * Shows one page at a time, beside a rail in a wide window or above a bottom bar in a narrow one,
 * and keeps a periodic tick going until the shell closes. The constructor lays out the fixed
 * frame, open() then picks the tabs and starts the timer, and redraw() comes last because it reads
 * those tabs. A chosen tab, a new icon size or a crossed width limit leads back to redraw(), which
 * replaces the rail or bar but the page only when another one is due. The shell closes once and
 * for good: closed_ is never reset.
 */
#include "app/screens/main_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/more_screen.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/scrollable_rail.h"

namespace norix {

namespace {
// One count for the whole process: open() adds one, and closeShell() takes one off only if it
// stops a running timer, so the two stay paired.
int& runningTimerCount() {
    static int n = 0;
    return n;
}
}  // namespace

bool MainScreen::openOnSell = false;

MainScreen::MainScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // The base class is constructed before event() can be reached here, so a parent given at
    // construction has to be noted by hand.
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
    // The filter sits on the column, not on the body: a wider rail moves the column, while the
    // body keeps its place inside it.
    column->installEventFilter(this);
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(0);
    // Added before any page, so the strip stays on top; showPage() appends pages below it.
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
    clockLayer_ = wrapped;

    if (ShellHooks::modeSwitchButton) fab_ = ShellHooks::modeSwitchButton();
    // The button is in no layout: it floats over the frame as a direct child, and placeFab()
    // computes its position.
    if (fab_) {
        fab_->setParent(this);
        fab_->installEventFilter(this);
    }

    // The rail and the bar read the icon size only while being built, so they are built again; the
    // page stays.
    DisplayPrefs::iconSize().subscribe(this, [this](const double&) { redraw(false); });

    open();
    redraw(false);
}

// The timer is a child that the base class deletes later, so closeShell() can still stop it here.
MainScreen::~MainScreen() {
    closeShell();
}

void MainScreen::open() {
    // goSell is handed on to the cashier tabs, so it holds a guarded pointer and does nothing once
    // the shell is gone. It must be set before cashierTabs() receives it.
    QPointer<MainScreen> self(this);
    state_.goSell = [self] {
        if (self) self->goSell();
    };
    // Cashier mode with an empty cashier table falls back to the management tabs.
    const bool cashier = Session::isCashierMode() && !cashierTabs().isEmpty();
    state_.all = cashier ? cashierTabs(state_.goSell) : visibleTabs();
    state_.split = splitTabs(state_.all);
    for (const AppTab& t : state_.split.first) state_.screens.append(t.screen);
    const QList<AppTab> rest = state_.split.second;
    state_.screens.append([rest] { return new MoreScreen(rest); });

    // The flag is cleared before the tab is looked up, so a list without a selling tab uses it up
    // too and opens on the first tab.
    if (openOnSell) {
        openOnSell = false;
        if (const int sell = sellIndex(); sell >= 0) state_.selected = std::clamp(sell, 0, 3);
    }

    // Not waited for: the constructor goes on, and the steps get openCheck() to learn whether the
    // shell has closed meanwhile.
    startDetached(runShellOpenSteps(openCheck()), QStringLiteral("main shell: session refresh"));
    if (ShellHooks::startSyncStatus) ShellHooks::startSyncStatus();

    state_.timer = new QTimer(this);
    // The period is read once, so a later change of tickPeriod reaches only shells opened after
    // it.
    state_.timer->setInterval(ShellHooks::tickPeriod);
    connect(state_.timer, &QTimer::timeout, this, &MainScreen::tick);
    state_.timer->start();
    ++runningTimerCount();
}

// The returned check may outlive the shell: the guarded pointer is tested first, so closed_ is not
// read from a deleted object.
ShellOpen MainScreen::openCheck() {
    return [shell = QPointer<MainScreen>(this)] { return shell && !shell->closed_; };
}

void MainScreen::tick() {
    if (closed_) return;
    runShellTick(QPointer<QWidget>(this), openCheck());
}

void MainScreen::closeShell() {
    if (closed_) return;
    // Set before anything is stopped, so a second call, such as the destructor's after a
    // ParentChange, returns at once.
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
}

// Compares the stored label, which is translated only when drawn, so the language does not matter.
// The result is an index into the full list, or -1.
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
    // Only a tab with its own bottom-bar entry is selected; with four such tabs, index 2 is opened
    // and index 5 does nothing, even on the rail.
    if (sell < state_.split.first.size()) selectTab(sell);
}

// The index is stored unchecked and pageFor() makes it fit. With four bottom tabs, 4 means the
// More page in a narrow window but the fifth tab on the rail.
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

// With six tabs, four of them on the bottom bar, a selected 5 gives tab 5 when wide and the More
// page when narrow. The selection itself is not changed, so widening the window brings tab 5 back.
MainScreen::PageId MainScreen::pageFor(bool wide) const {
    const int selected = state_.selected;
    if (wide) {
        // Without tabs this is -1; the max() below keeps the clamp's upper bound from falling
        // under its lower one, and makePage() then returns null for tab 0.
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
    // A kept page keeps its typed text and scroll position: tab 2 has the same id in both layouts,
    // so crossing the width limit does not replace it. A page deleted elsewhere leaves page_ null
    // and is made anew.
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
    placeFab();
    return true;
}

namespace {
// Taking the old widgets out of the holder at once also keeps the next redraw() from finding a
// rail that only waits for its deletion.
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
    // Read before the holder is cleared. In the narrow layout no rail is found, so the last
    // position survives until the window is wide again.
    if (auto* old = railHolder_->findChild<ScrollableRail*>(QString(), Qt::FindDirectChildrenOnly))
        railScrolledTo_ = old->scrollArea()->verticalScrollBar()->value();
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
        // A page just made already has the current language and theme; only one that stayed needs
        // rebuilding.
        if (!fresh && page_) rebuildViews(page_);
        if (strip_) rebuildViews(strip_);
        if (fab_) rebuildViews(fab_);
        // The clock floats beside the page, not in it: its face follows a
        // change of theme or language too.
        if (auto* layer = qobject_cast<FloatingClockLayer*>(clockLayer_); layer && layer->clock())
            layer->clock()->buildView();
    }
    placeFab();
}

namespace {
// A page whose own main action sits in the bottom-right corner (the sale
// screen's "Complete Sale") says so; the page may be wrapped in a layer.
bool keepsBottomRight(QWidget* page) {
    if (!page) return false;
    if (page->property("keepsBottomRight").toBool()) return true;
    // Looks just one level down: a mark set deeper inside the page is not seen.
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("keepsBottomRight").toBool()) return true;
    return false;
}
}  // namespace

void MainScreen::placeFab() {
    // The page may mark actions of its own that the clock must keep off.
    if (auto* layer = qobject_cast<FloatingClockLayer*>(clockLayer_)) layer->placeClock();
    if (!fab_) return;
    // A changed size sends a Resize that comes back here through eventFilter(); the nested call
    // finds the size fitting and goes no further.
    fab_->adjustSize();
    // The hint is used because a bar built a moment ago has not been laid out yet. In a narrow 400
    // by 800 window, a 56 by 56 button over a 60 high bar lands at 328, 668.
    const int below = builtWide_ ? 0 : bottomHolder_->sizeHint().height();
    int x = width() - fab_->width() - 16;
    // Never over the page's own main action: then the page's bottom-left.
    if (keepsBottomRight(page_))
        if (auto* body = findChild<QWidget*>(kBodyKey))
            x = body->mapTo(this, QPoint(0, 0)).x() + 16;
    fab_->move(x, height() - fab_->height() - 16 - below);
    fab_->raise();
}

void MainScreen::buildRail() {
    const int iconSize = static_cast<int>(DisplayPrefs::iconSize().value());
    const QColor accent = AppTheme::accentText();
    QList<RailDestination> destinations;
    for (const AppTab& t : state_.all) {
        destinations.append({norix::icon(t.icon, iconSize, AppTheme::text()),
                             norix::icon(t.icon, iconSize, accent), norix::tr(t.label)});
    }
    auto* more = new QToolButton;
    more->setObjectName(kRailMoreKey);
    more->setIcon(norix::icon(QStringLiteral("more_horiz"), iconSize, AppTheme::text()));
    more->setIconSize(QSize(iconSize, iconSize));
    more->setToolTip(norix::tr(QStringLiteral("More")));
    more->setAccessibleName(norix::tr(QStringLiteral("More")));
    more->setAutoRaise(true);
    connect(more, &QToolButton::clicked, this, &MainScreen::openMorePage);
    const int last = static_cast<int>(state_.all.size()) - 1;
    // Clamped as in pageFor(), so the marked entry is the tab shown.
    auto* rail = new ScrollableRail(
        std::clamp(state_.selected, 0, std::max(0, last)),
        [self = QPointer<MainScreen>(this)](int i) {
            if (self) self->selectTab(i);
        },
        destinations, more, AppTheme::panel(), accent, railHolder_);
    railHolder_->layout()->addWidget(rail);
    // Until then the scroll bar has no range and would cut the value to 0. With the rail as
    // context, the call is dropped if the rail is deleted first.
    if (railScrolledTo_ > 0) {
        // Its height is known once its layout has run.
        QTimer::singleShot(0, rail, [rail, to = railScrolledTo_] {
            rail->scrollArea()->verticalScrollBar()->setValue(to);
        });
    }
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
    // Any selection past the bottom tabs marks the More entry: with four of them, a selected 6
    // becomes 4.
    const int shown = static_cast<int>(std::min<qsizetype>(std::max(state_.selected, 0), first));
    const QColor grey = AppTheme::muted();
    const QColor chosen = AppTheme::accentText();
    auto entry = [&](int index, const QString& key, const QString& iconName, const QString& label) {
        auto* b = new QToolButton(bar);
        b->setObjectName(key);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setCheckable(true);
        const bool selected = index == shown;
        // A click toggles a checkable button by itself, even the one already chosen; selectTab()
        // then builds a new bar, so the mark follows the selection again.
        b->setChecked(selected);
        b->setIcon(norix::icon(iconName, iconSize, selected ? chosen : grey));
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
    // Its index is one past the last bottom tab, which pageFor() answers with the More page.
    entry(static_cast<int>(first), kBottomMoreKey, QStringLiteral("more_horiz"),
          norix::tr(QStringLiteral("More")));
    bottomHolder_->layout()->addWidget(bar);
}

// Unlike the bottom bar's More entry, this opens a route over the shell and leaves the selected
// tab alone. The list is empty because the rail already shows all tabs; without a navigator
// nothing happens.
void MainScreen::openMorePage() {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (nav) nav->push(new MoreScreen(QList<AppTab>{}));
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the limit needs a redraw: 720 to 690 swaps the rail for the bar, 720 to 710
    // just moves the button. built_ holds this back until the first redraw() has run.
    if (built_ && isWideLayout() != builtWide_)
        redraw(false);
    else
        placeFab();
}

void MainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing the shell again does not bring the tips back.
    if (firstShown_) return;
    firstShown_ = true;
    // After the first frame, so the tips open over a drawn shell.
    QTimer::singleShot(0, this, [this] {
        if (!closed_ && ShellHooks::showWelcomeTips) ShellHooks::showWelcomeTips(this);
    });
}

bool MainScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fab_ && event->type() == QEvent::Resize) placeFab();
    // The body moves when the rail widens (a longer label in another
    // language): the button follows, so it never stands over the rail.
    if (body_ && watched == body_->parentWidget() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeFab();
    return QWidget::eventFilter(watched, event);
}

// The new parent is already in place when ParentChange arrives, so a move between two parents
// closes nothing. A shell that never had a parent is not closed here either, and one that was
// closed does not restart when it gets a parent again.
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

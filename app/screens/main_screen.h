// The signed-in home of every user who is not a supplier: a frame of tabs
// whose screens belong to the other areas. The tab list is chosen once, when
// the shell opens, from the management table or, in cashier mode, the
// cashier table; a change of permissions or mode takes effect with the next
// shell (every sign-in and every mode switch opens one).
//
// The shell also drives the background work of the signed-in session: the
// token refresh, the first count and upload of the three device queues, the
// first notification poll, push start, and a periodic tick that uploads what
// waits and polls notifications again.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "app/screens/app_tabs.h"
#include "app/screens/shell_hooks.h"
#include "app/widgets/rebuildable.h"

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace norix {

class MainScreenState {
  public:
    int selected = 0;
    QTimer* timer = nullptr;
    // Computed once, when the shell opens, and fixed for its life.
    QList<AppTab> all;
    std::pair<QList<AppTab>, QList<AppTab>> split;
    // The pages of the narrow layout: the first four tabs' screens, then the
    // More page given the rest.
    QList<std::function<QWidget*()>> screens;
    // The cashier dashboard's way to the selling tab.
    std::function<void()> goSell;
};

class MainScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("main-screen");
    static inline const QString kBodyKey = QStringLiteral("main-body");
    static inline const QString kRailMoreKey = QStringLiteral("rail-more");
    static inline const QString kBottomBarKey = QStringLiteral("bottom-bar");
    static inline const QString kBottomTabPrefix = QStringLiteral("bottom-tab-");
    static inline const QString kBottomMoreKey = QStringLiteral("bottom-tab-more");
    static constexpr int kWideFrom = 700;

    // Set by the first-run set-up wizard: the next shell opens on the selling
    // tab. The shell that reads it clears it, so later shells open as usual.
    static bool openOnSell;

    explicit MainScreen(QWidget* parent = nullptr);
    ~MainScreen() override;

    void buildView() override;

    const MainScreenState& state() const { return state_; }
    int selectedIndex() const { return state_.selected; }
    void selectTab(int index);
    void goSell();
    bool isWideLayout() const;
    // The screen the body shows now (a tab's screen or the More page).
    QWidget* currentPage() const { return page_; }

    bool timerRunning() const;
    // Shells whose tick is running, in the whole process.
    static int runningTimers();

    // Stops the tick and the sync status; the navigator taking the shell off
    // and its deletion both come here, and only the first call counts.
    void closeShell();

    // The next shell opens as usual; the hooks are emptied.
    static void resetForTests();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    // The mode button changes its own size (round or extended) as the
    // window narrows or widens: it is placed again whenever it does.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct PageId {
        bool more = false;
        int tab = -1;
        bool operator==(const PageId&) const = default;
    };

    void open();
    void tick();
    // Draws the bar or rail again and shows the page of the selected tab;
    // rebuildChildren also rebuilds the views that stay.
    void redraw(bool rebuildChildren);
    int sellIndex() const;
    // True while this shell exists and has not closed.
    ShellOpen openCheck();
    PageId pageFor(bool wide) const;
    QWidget* makePage(const PageId& id) const;
    // False when the page shown already is the one asked for.
    bool showPage(bool wide);
    void buildRail();
    void buildBottomBar();
    void openMorePage();
    void placeFab();

    MainScreenState state_;
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    QWidget* shellPage_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* railHolder_ = nullptr;
    // Where the rail was scrolled to; a redrawn rail (a tab chosen, a
    // rebuild) opens there again.
    int railScrolledTo_ = 0;
    QWidget* bottomHolder_ = nullptr;
    QWidget* strip_ = nullptr;
    QWidget* fab_ = nullptr;
    // The floating clock's layer over the page, when the hook gave one.
    QWidget* clockLayer_ = nullptr;
    QPointer<QWidget> page_;
    PageId pageId_;
    bool builtWide_ = false;
    bool built_ = false;
    bool closed_ = false;
    bool firstShown_ = false;
    bool hadParent_ = false;
};

}  // namespace norix

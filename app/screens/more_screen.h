// The menu page of the main shell: the tabs that do not fit in the narrow
// layout's bar, and the screens, reports, tools and account actions that are
// not tabs. Each entry shows only when the user may use it. The page keeps
// no state of its own: it is built from the session and its given tabs.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/app_tabs.h"
#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class Navigator;
class PageBar;

// What the page reaches in services of other areas; an empty hook is passed
// over.
class MoreHooks {
  public:
    // Tells the back-end to forget this device's push token when one is
    // known; never fails (Push::stop).
    static std::function<QCoro::Task<>()> forgetPushToken;
    // The daily-report actions, run on the page.
    static std::function<QCoro::Task<>(QWidget* page)> showDailyReport;
    static std::function<QCoro::Task<>(QWidget* page)> sendDailyReport;
    static std::function<QCoro::Task<>(QWidget* page)> shareSummary;
    static std::function<QCoro::Task<>(QWidget* page)> showReportHistory;
    // Puts the product the scanner returned into the live cart; true only
    // when it is there.
    static std::function<bool(const Json& product)> addToCart;
    // The views at the right of the title bar (bell, theme menu, language).
    static std::function<QList<QWidget*>()> titleBarViews;

    static void resetForTests();
};

// Signs out: ends the push registration, resets the notifications, forgets
// the token and the saved session (the session alone when the secure store
// refuses), then shows "/login" in place of every open screen, so nothing of
// the signed-in user stays below it. `fallback` is used when no navigator is
// current. Asks nothing; the callers ask first where they should.
QCoro::Task<> signOut(QPointer<Navigator> fallback);

class MoreScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("more-screen");
    static inline const QString kTitleKey = QStringLiteral("more-title");
    // Shown only when the page is a route of its own with one below it.
    static inline const QString kBackKey = QStringLiteral("more-back");
    // Rows are "more-" + the English title's slug ("more-record-purchase");
    // tab rows are "more-tab-" + the tab label's slug; headers are
    // "more-section-" + the section's slug.
    static QString slug(const QString& english);
    static QString rowKey(const QString& englishTitle);
    static QString tabRowKey(const QString& englishLabel);
    static QString sectionKey(const QString& section);

    explicit MoreScreen(QList<AppTab> extraTabs = {}, QWidget* parent = nullptr);

    void buildView() override;
    const QList<AppTab>& extraTabs() const { return extraTabs_; }

    // Asks, then forgets the push token, resets the notifications, clears the
    // token and the session, and leaves the sign-in screen as the only route.
    QCoro::Task<> logout();
    // Opens the scanner and waits for it; reports only what was really done
    // with a returned product.
    QCoro::Task<> showBarcodeScanner();
    void showPrinterSettings();
    void showAnalytics();
    QCoro::Task<> showDailyReport();
    QCoro::Task<> sendDailyReport();
    QCoro::Task<> shareSummary();
    QCoro::Task<> showReportHistory();

    // What the scanner gave back when it closed: nothing, or a product record
    // (a Json or a QVariantMap). Puts the product in the cart when it can and
    // says so only then.
    void takeScannedProduct(const QVariant& result);

    // The English key in capitals, small and bold, in the accent colour.
    static QWidget* buildSectionHeader(const QString& englishKey);
    QWidget* buildMenuItem(const QString& key, const QString& icon, const QString& title,
                           const QString& subtitle, std::function<void()> action,
                           std::optional<QColor> colour = std::nullopt);

  private:
    void push(QWidget* screen);
    void runReport(const std::function<QCoro::Task<>(QWidget*)>& hook, const QString& what);

    QList<AppTab> extraTabs_;
    QWidget* content_ = nullptr;
    PageBar* titleBar_ = nullptr;
};

}  // namespace norix

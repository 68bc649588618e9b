/*
 * Builds the menu page: a title bar that stays, above a scrolled column of rows that buildView
 * makes anew from the session's permissions, the language and the theme. A click runs the row's
 * stored action, which pushes a new screen on a navigator, shows a message or starts a coroutine
 * detached. Reports, cart and push registration are reached through the MoreHooks functions, which
 * may be empty. signOut stands outside the class, so it can finish after the page that asked for
 * it has gone.
 */
#include "app/screens/more_screen.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/admin/business_profile_screen.h"
#include "app/screens/admin/support_screens.h"
#include "app/screens/daily_report.h"
#include "app/screens/display_settings_screen.h"
#include "app/screens/offline/offline_access_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/screens/selling/printer_settings_screen.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/feature_access.h"
#include "app/services/lang.h"
#include "app/services/push.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/navigator.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/theme_menu.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcMore, "norix.more")
}  // namespace

std::function<QCoro::Task<>()> MoreHooks::forgetPushToken = [] { return Push::stop(); };
std::function<QCoro::Task<>(QWidget*)> MoreHooks::showDailyReport = [](QWidget* page) {
    return DailyReport::showDailyReport(page);
};
std::function<QCoro::Task<>(QWidget*)> MoreHooks::sendDailyReport = [](QWidget* page) {
    return DailyReport::sendDailyReport(page);
};
std::function<QCoro::Task<>(QWidget*)> MoreHooks::shareSummary = [](QWidget* page) {
    return DailyReport::shareSummary(page);
};
std::function<QCoro::Task<>(QWidget*)> MoreHooks::showReportHistory = [](QWidget* page) {
    return DailyReport::showReportHistory(page);
};
// Has no default: until something is assigned, takeScannedProduct adds nothing and shows no
// message.
std::function<bool(const Json&)> MoreHooks::addToCart;
namespace {
// Returns a maker, not the widgets. This runs during static initialisation, before main has made a
// QApplication, when no QWidget may be created; the views come into being when a MoreScreen is
// constructed.
std::function<QList<QWidget*>()> titleBarDefault() {
    return [] {
        return QList<QWidget*>{new NotificationBell(), new ThemeMenu(), new LanguageToggle()};
    };
}
}  // namespace

std::function<QList<QWidget*>()> MoreHooks::titleBarViews = titleBarDefault();

// Leaves the action hooks empty rather than at their start values, so a report row does nothing
// and signOut skips the push step until a test sets its own. The title bar alone gets its default
// back.
void MoreHooks::resetForTests() {
    forgetPushToken = nullptr;
    showDailyReport = nullptr;
    sendDailyReport = nullptr;
    shareSummary = nullptr;
    showReportHistory = nullptr;
    addToCart = nullptr;
    titleBarViews = titleBarDefault();
}

namespace {

const QColor kLogoutRed = QColor(0xFFF44336u);

// One entry: the whole row is the button.
class MenuRow : public QAbstractButton {
  public:
    explicit MenuRow(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Repaints the row when the pointer enters or leaves, which paintEvent needs because its
        // shade depends on underMouse().
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    // An idle row paints nothing, so the page background shows through. Otherwise a veil of the
    // theme's text colour is laid under the labels: alpha 18 of 255 is about 7 % under the
    // pointer, 40 of 255 about 16 % while pressed.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !isDown()) return;
        QPainter p(this);
        QColor shade = AppTheme::text();
        shade.setAlpha(isDown() ? 40 : 18);
        p.fillRect(rect(), shade);
    }
};

// Plain format makes markup characters show as typed. Mouse events pass through the label to the
// MenuRow behind it, so the row acts as one button.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Accepts two forms of scanner result. A Json is returned as it is; a QVariantMap is written out
// as compact JSON text and parsed again to become a Json. An invalid or null variant, or a value
// of another type, gives nullopt.
std::optional<Json> productOf(const QVariant& result) {
    if (!result.isValid() || result.isNull()) return std::nullopt;
    if (result.metaType() == QMetaType::fromType<Json>()) return result.value<Json>();
    if (result.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QJsonObject o = QJsonObject::fromVariantMap(result.toMap());
        return parseJson(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

}  // namespace

// Each run of characters outside a-z and 0-9 becomes one dash, and dashes at the ends are cut:
// "Purchasing & stock" is lowered, its " & " becomes "-", and the result is "purchasing-stock".
// Accented and non-Latin letters count as separators too, so a text with no a-z or digit gives an
// empty slug.
QString MoreScreen::slug(const QString& english) {
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]+"));
    QString s = english.toLower();
    s.replace(notWord, QStringLiteral("-"));
    while (s.startsWith(u'-')) s.remove(0, 1);
    while (s.endsWith(u'-')) s.chop(1);
    return s;
}

QString MoreScreen::rowKey(const QString& englishTitle) {
    return QStringLiteral("more-") + slug(englishTitle);
}

// Its own prefix keeps a tab apart from a menu row of the same title: "Purchases" is
// "more-tab-purchases" as a tab and "more-purchases" as a row.
QString MoreScreen::tabRowKey(const QString& englishLabel) {
    return QStringLiteral("more-tab-") + slug(englishLabel);
}

QString MoreScreen::sectionKey(const QString& section) {
    return QStringLiteral("more-section-") + slug(section);
}

MoreScreen::MoreScreen(QList<AppTab> extraTabs, QWidget* parent)
    : QWidget(parent), extraTabs_(std::move(extraTabs)) {
    setObjectName(kKey);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Built once: its views (the language toggle among them) start the
    // rebuilds themselves and must outlive them.
    // The page bar: opened from the rail the page is a route above the shell
    // and leads back.
    auto* appBar = new PageBar(this, QStringLiteral("more"), QString(), kTitleKey, kBackKey);
    appBar->setObjectName(QStringLiteral("more-title-bar"));
    titleBar_ = appBar;
    if (MoreHooks::titleBarViews)
        for (QWidget* w : MoreHooks::titleBarViews())
            if (w) appBar->actions()->addWidget(w);
    col->addWidget(titleBar_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("more-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(scroll, 1);

    // Comes last, because buildView needs titleBar_ and looks up the scroll area by its object
    // name.
    buildView();
}

QWidget* MoreScreen::buildSectionHeader(const QString& englishKey) {
    auto* l = new QLabel;
    l->setObjectName(sectionKey(englishKey));
    l->setTextFormat(Qt::PlainText);
    // Headers keep their English key in every language.
    l->setText(englishKey.toUpper());
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::accentText().name()));
    l->setContentsMargins(16, 16, 16, 4);
    return l;
}

// Lays out icon, two lines of text and chevron inside a MenuRow, each named from the row's key, as
// in "more-logout-icon". A given colour replaces the readable primary colour on the icon and tints
// the title; subtitle and chevron stay muted.
QWidget* MoreScreen::buildMenuItem(const QString& key, const QString& iconName,
                                   const QString& title, const QString& subtitle,
                                   std::function<void()> action, std::optional<QColor> colour) {
    auto* row = new MenuRow;
    row->setObjectName(key);
    row->setAccessibleName(title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(16);

    // At the user's icon size, like every icon of the page.
    const int iconSize = static_cast<int>(DisplayPrefs::iconSize().value());
    const qreal dpr = devicePixelRatioF();
    const QColor iconColour = colour.value_or(readablePrimary());
    auto* iconLabel = plainLabel(QString(), row);
    iconLabel->setObjectName(key + QStringLiteral("-icon"));
    iconLabel->setFixedSize(iconSize, iconSize);
    iconLabel->setPixmap(iconPixmap(iconName, iconSize, iconColour, dpr));
    line->addWidget(iconLabel);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = plainLabel(title, row);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    if (colour) titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    auto* subLabel = plainLabel(subtitle, row);
    subLabel->setObjectName(key + QStringLiteral("-subtitle"));
    subLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    texts->addWidget(titleLabel);
    texts->addWidget(subLabel);
    line->addLayout(texts, 1);

    auto* chevron = plainLabel(QString(), row);
    chevron->setObjectName(key + QStringLiteral("-chevron"));
    chevron->setFixedSize(iconSize, iconSize);
    chevron->setPixmap(
        iconPixmap(QStringLiteral("chevron_right"), iconSize, AppTheme::muted(), dpr));
    line->addWidget(chevron);

    connect(row, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    return row;
}

// Refreshes the title bar in place, then builds a whole new content widget and swaps it into the
// scroll area. Rows hold no state, so the scroll position is the one thing carried over from the
// old content.
void MoreScreen::buildView() {
    // The qualified norix::tr matters: inside a QObject class a plain tr would be QObject::tr.
    if (auto* title = findChild<QLabel*>(kTitleKey))
        title->setText(norix::tr(QStringLiteral("More")));
    titleBar_->restyle();
    for (QWidget* w : titleBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != titleBar_->title() && w != titleBar_->backButton()) rebuildViews(w);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("more-content"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);

    // T is for words to be translated. E only converts, for object names, permission keys, icon
    // names and text that stays English.
    const auto T = [](const char* s) { return norix::tr(QString::fromUtf8(s)); };
    const auto E = [](const char* s) { return QString::fromUtf8(s); };
    // The stored actions check this pointer, so one that runs after the page is deleted does
    // nothing.
    QPointer<MoreScreen> self(this);
    // Takes a factory, not a screen: the screen is constructed on the click, so building the menu
    // creates none of them.
    const auto opens = [self](auto makeScreen) {
        return [self, makeScreen] {
            if (self) self->push(makeScreen());
        };
    };
    const auto row = [&](const char* english, const char* icon, const QString& subtitle,
                         std::function<void()> action, bool translated = true,
                         std::optional<QColor> colour = std::nullopt) {
        const QString key = rowKey(E(english));
        col->addWidget(buildMenuItem(key, E(icon), translated ? T(english) : E(english), subtitle,
                                     std::move(action), colour));
    };
    // Turns a coroutine member into a click action. startDetached takes over the task, since a
    // click handler cannot wait for it.
    const auto report = [self](QCoro::Task<> (MoreScreen::*member)()) {
        return [self, member] {
            if (self) startDetached((self.data()->*member)(), QStringLiteral("more page report"));
        };
    };

    if (!extraTabs_.isEmpty()) {
        col->addWidget(buildSectionHeader(E("Sections")));
        for (const AppTab& tab : extraTabs_) {
            // The subtitle is built from the English label and stays English.
            col->addWidget(buildMenuItem(tabRowKey(tab.label), tab.icon, norix::tr(tab.label),
                                         QStringLiteral("Open ") + tab.label.toLower(),
                                         opens(tab.screen)));
        }
    }

    const bool sales = Session::can(E("reports.sales"));
    if (sales) {
        col->addWidget(buildSectionHeader(E("Reports")));
        row("Daily Report", "bar_chart", E("View today's sales summary"),
            report(&MoreScreen::showDailyReport));
        row("Sales Analytics", "trending_up", T("Charts and trends"), [self] {
            if (self) self->showAnalytics();
        });
    }

    // One of these seven keys is enough to bring up the header; the rows inside then make their
    // own tests. A user with inventory.view alone gets Stock Expiry but not Purchases, which needs
    // purchase.view or inventory.receive. A new row that depends on another key needs that key
    // here too, or its users may not see the section.
    const QStringList stockKeys = {
        E("purchase.view"),   E("inventory.receive"), E("purchase.create"),   E("inventory.adjust"),
        E("inventory.count"), E("inventory.view"),    E("bookkeeping.manage")};
    if (Session::canAny(stockKeys)) {
        col->addWidget(buildSectionHeader(E("Purchasing & stock")));
        const QStringList buying = {E("purchase.view"), E("inventory.receive")};
        if (Session::can(E("purchase.create")))
            row("Record Purchase", "shopping_cart_checkout",
                T("I bought stock: add it to the shop"),
                opens([] { return new QuickPurchaseScreen(); }));
        if (canRecordExpense())
            row("Record Expense", "payments", T("Rent, transport, salaries: works offline"),
                opens([] { return new ExpenseScreen(); }));
        if (Session::canAny(buying)) {
            row("Purchases", "local_shipping", T("Approve and receive goods"),
                opens([] { return new PurchasesScreen(); }));
            row("Suppliers & distributors", "store", T("Contacts, products and prices"),
                opens([] { return new SuppliersScreen(); }));
        }
        if (Session::canAny({E("bookkeeping.manage"), E("purchase.view")}))
            row("Supplier Payables", "request_quote", T("What we owe suppliers"),
                opens([] { return new PayablesScreen(); }));
        if (Session::canAny({E("purchase.view"), E("purchase.create")}))
            row("What to Buy", "add_shopping_cart", T("Stock running out, ready to order"),
                opens([] { return new ReorderScreen(); }));
        if (Session::can(E("inventory.view")))
            row("Stock Expiry", "hourglass_bottom", T("Expired and soon to expire"),
                opens([] { return new ExpiryScreen(); }));
        if (canFillPurchasePrices())
            row("Fill purchase prices", "sell", T("So profit can be counted"),
                opens([] { return new PurchasePricesScreen(); }));
        if (Session::canAny({E("inventory.adjust"), E("inventory.count")}))
            row("Bulk Edit Stock", "table_rows", T("Correct many quantities at once"),
                opens([] { return new BulkStockScreen(); }));
        if (canScanDocuments())
            row("SmartScan", "document_scanner", T("Scan documents, review them and import them"),
                opens([] { return new SmartScanScreen(); }), false);
    }

    col->addWidget(buildSectionHeader(E("Tools")));
    row("Offline access and security", "lock_clock", T("PIN, fingerprint and offline time limit"),
        opens([] { return new OfflineAccessScreen(); }));
    row("Text and icon size", "text_fields", T("Make text and icons bigger"),
        opens([] { return new DisplaySettingsScreen(); }));
    row("Help & support", "support_agent", T("Ask the NORIX team for help"),
        opens([] { return new SupportScreen(); }));
    row("Printer Settings", "print", T("Configure thermal printer"), [self] {
        if (self) self->showPrinterSettings();
    });
    row("Barcode Scanner", "qr_code_scanner", T("Scan product barcodes"),
        report(&MoreScreen::showBarcodeScanner));
    if (sales) {
        row("Send Daily Report", "send", T("Email & WhatsApp report"),
            report(&MoreScreen::sendDailyReport));
        row("Daily summary on WhatsApp", "chat_bubble",
            T("Today's takings, debts and stock alerts"), report(&MoreScreen::shareSummary));
        row("Report History", "history", T("View past reports"),
            report(&MoreScreen::showReportHistory));
    }

    col->addWidget(buildSectionHeader(E("Account")));
    row("Business profile", "store", T("Name, logo and registration details"),
        opens([] { return new BusinessProfileScreen(); }));
    row("Profile", "person", T("View and edit profile"), [self] {
        if (!self) return;
        Navigator* nav = Navigator::of(self);
        if (!nav) nav = Navigator::current();
        if (nav) nav->pushNamed(QStringLiteral("/profile"));
    });
    row("Logout", "logout", T("Sign out of the app"), report(&MoreScreen::logout), true,
        kLogoutRed);
    col->addStretch(1);

    // The scroll position has to be read before the swap, because setWidget puts the bar back to
    // 0.
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("more-scroll"));
    // A rebuild (language, theme, sizes) keeps the place the user scrolled to.
    const int scrolledTo = scroll->verticalScrollBar()->value();
    // takeWidget gives the old content back to us, where setWidget would delete it at once.
    // Deletion waits for the event loop, so a row stays valid should its own click have led to
    // this rebuild. On the first build there is nothing to take.
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll->setWidget(content);
    content_ = content;
    // A position of 240 is set again on the next turn of the event loop; if the new page is
    // shorter, the bar stops at its maximum. The timer is dropped if the scroll area is deleted
    // first.
    if (scrolledTo > 0) {
        // The new page's height is known once its layout has run.
        QTimer::singleShot(
            0, scroll, [scroll, scrolledTo] { scroll->verticalScrollBar()->setValue(scrolledTo); });
    }
}

// Takes ownership of the screen. It goes to the navigator that holds this page, or else to the
// current one; with neither it is deleted here, so callers may pass a fresh object without keeping
// it.
void MoreScreen::push(QWidget* screen) {
    if (!screen) return;
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (nav)
        nav->push(screen);
    else
        delete screen;
}

void MoreScreen::showPrinterSettings() {
    push(new PrinterSettingsScreen());
}

void MoreScreen::showAnalytics() {
    toast(this, norix::tr(QStringLiteral("Analytics coming soon")));
}

// Calling the hook starts the task, which then runs detached under the label in `what`. An empty
// hook is skipped without a message.
void MoreScreen::runReport(const std::function<QCoro::Task<>(QWidget*)>& hook,
                           const QString& what) {
    if (hook) startDetached(hook(this), what);
}

// Finishes once the report has been started, not when it is done, because runReport does not wait.
// The same holds for the three report methods that follow.
QCoro::Task<> MoreScreen::showDailyReport() {
    runReport(MoreHooks::showDailyReport, QStringLiteral("daily report"));
    co_return;
}

QCoro::Task<> MoreScreen::sendDailyReport() {
    runReport(MoreHooks::sendDailyReport, QStringLiteral("send daily report"));
    co_return;
}

QCoro::Task<> MoreScreen::shareSummary() {
    runReport(MoreHooks::shareSummary, QStringLiteral("daily summary"));
    co_return;
}

QCoro::Task<> MoreScreen::showReportHistory() {
    runReport(MoreHooks::showReportHistory, QStringLiteral("report history"));
    co_return;
}

// Pushes the scanner, waits until its route closes and passes the route's result on. Without a
// navigator no scanner is made.
QCoro::Task<> MoreScreen::showBarcodeScanner() {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new BarcodeScannerScreen());
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    // The page may have been deleted while the scanner was open, so this test comes before a
    // member is used again.
    if (!alive) co_return;
    takeScannedProduct(result);
}

// Says nothing until three tests have passed: the result holds a product, the product is a JSON
// object, and the hook returned true. With the name "Sugar" the English message is then "Added
// Sugar to cart".
void MoreScreen::takeScannedProduct(const QVariant& result) {
    const std::optional<Json> product = productOf(result);
    if (!product || !product->is_object()) return;
    // Only a product that is really in the cart is reported as added.
    const bool added = MoreHooks::addToCart && MoreHooks::addToCart(*product);
    if (!added) return;
    toast(this, trf(QStringLiteral("Added :v1 to cart"), {toText(*product, "name")}));
}

// After the question it uses local values only, so signing out goes on even if the page has been
// deleted meanwhile.
QCoro::Task<> MoreScreen::logout() {
    // Looked up before the wait, while the page is still there to search from; the QPointer turns
    // null if that navigator is deleted.
    QPointer<Navigator> own(Navigator::of(this));
    const QString title = norix::tr(QStringLiteral("Logout"));
    const QString message = norix::tr(QStringLiteral("Are you sure you want to logout?"));
    const QString cancel = norix::tr(QStringLiteral("Cancel"));
    QCoro::Task<bool> asking = confirmDestructive(this, title, message, title, cancel);
    const bool sure = co_await std::move(asking);
    if (!sure) co_return;

    QCoro::Task<> leaving = signOut(own);
    co_await std::move(leaving);
}

// Each awaited step has its own handler that logs the failure and goes on, so a step that throws a
// std::exception does not keep the later ones, or the change to the sign-in page, from running.
QCoro::Task<> signOut(QPointer<Navigator> fallback) {
    // The local copy lives in the coroutine's frame, so replacing the hook during the wait does
    // not destroy the function being run. This step comes before clearToken, while the sign-in
    // token has not yet been cleared.
    if (auto forget = MoreHooks::forgetPushToken) {
        try {
            QCoro::Task<> forgetting = forget();
            co_await std::move(forgetting);
        } catch (const std::exception& e) {
            // A sign-out without a connection still signs out.
            qCWarning(lcMore).noquote() << "forgetting the push token failed:" << e.what();
        }
    }
    if (auto reset = Session::resetNotificationsHook) reset();
    // Becomes true only when clearToken ends without an exception. The second attempt below
    // depends on this flag and does not sit in the handler, because co_await is not allowed inside
    // a catch block.
    bool cleared = false;
    try {
        QCoro::Task<> clearing = ApiService::clearToken();
        co_await std::move(clearing);
        cleared = true;
    } catch (const std::exception& e) {
        qCWarning(lcMore).noquote() << "clearing the token failed:" << e.what();
    }
    if (!cleared) {
        // The secure store refused to forget the token; the user record must
        // still go, or the next start would reopen this session.
        try {
            QCoro::Task<> clearing = Session::clear();
            co_await std::move(clearing);
        } catch (const std::exception& e) {
            qCWarning(lcMore).noquote() << "clearing the session failed:" << e.what();
        }
    }
    // Looked up after the waits, since another navigator may have become current meanwhile. The
    // current one comes first here and the caller's is the reserve, the reverse of push.
    Navigator* nav = Navigator::current();
    if (!nav) nav = fallback.data();
    if (nav) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

}  // namespace norix

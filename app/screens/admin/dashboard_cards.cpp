/*
 * Builds two dashboard cards from JSON records: the day's figures and the list of set-up steps.
 * Both lay out their contents in the constructor, and TodayCard adds most rows only when the
 * record holds their key. For GetStartedCard, shouldShow tells from the record whether there is
 * anything left to do; a click on an open step goes through open, which leads to a screen, a
 * message or a web link. Its Hide button runs hide, which tells the owner first and the server
 * afterwards.
 */
#include "app/screens/admin/dashboard_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/products/products_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/safe_link.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "platform/url_launcher.h"

namespace norix {

namespace {

// These accents are the same in both themes, unlike the surface, border and muted colours taken
// from AppTheme.
const QColor kBlue(0xFF2563EBu), kGreen(0xFF16A34Au), kLightBlue(0xFF0EA5E9u), kRed(0xFFDC2626u),
    kAmber(0xFFD97706u);

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// Plain text keeps names and notes from the server from being read as markup. Scale multiplies the
// body size, and without a colour no style sheet is set, so the label keeps the inherited one.
QLabel* label(QWidget* parent, const QString& key, const QString& text, qreal scale = 1.0,
              bool bold = false, std::optional<QColor> colour = std::nullopt) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    QFont f = l->font();
    f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * scale));
    f.setBold(bold);
    l->setFont(f);
    if (colour) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    return l;
}

void styleCard(QFrame* card, const QString& key) {
    card->setObjectName(key);
    // The selector names this one frame because QLabel is a QFrame too: a bare QFrame rule would
    // give every label in the card its own border and background. HexArgb keeps the border's
    // transparency, which plain name() would drop.
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                       "border-radius: 18px; }")
            .arg(key, AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
}

// A figure as sent: whole numbers without a fraction, others as written.
QString asSent(const Json& v) {
    if (v.is_null()) return QStringLiteral("0");
    return toText(v);
}

}  // namespace

// --- TodayCard ---

QString TodayCard::changeText(const Json& pct) {
    // Only the plus has to be added, since a negative figure brings its own minus: 5 gives "+5% ",
    // 0 gives "+0% " and -3 gives "-3% ". The trailing space parts it from the words the caller
    // appends.
    const bool up = toNum(pct) >= 0;
    return (up ? QStringLiteral("+") : QString()) + toText(pct) + QStringLiteral("% ");
}

TodayCard::TodayCard(const Json& s, QWidget* parent) : QFrame(parent) {
    styleCard(this, QStringLiteral("today-card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    col->addWidget(label(this, QStringLiteral("today-title"), T("Today at a glance"), 1.2, true));
    // Counts the rows really built, so a skipped row moves the later ones up: without a profit,
    // the cash row is today-row-2.
    int n = 0;
    auto row = [&](const QString& iconName, const QColor& accent, const QString& lab,
                   const QString& value, const QString& note, std::optional<QColor> noteColour) {
        auto* r = new QWidget(this);
        r->setObjectName(QStringLiteral("today-row-") + QString::number(++n));
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        auto* ic = new QLabel(r);
        ic->setPixmap(iconPixmap(iconName, 22, accent));
        line->addWidget(ic, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(
            label(r, QStringLiteral("today-label"), lab, 0.9, false, AppTheme::muted()));
        texts->addWidget(label(r, QStringLiteral("today-value"), value, 1.4, true));
        // An empty note gets no label, which would otherwise leave a blank line under the value.
        if (!note.isEmpty())
            texts->addWidget(label(r, QStringLiteral("today-note"), note, 0.9, false,
                                   noteColour ? noteColour : AppTheme::muted()));
        line->addLayout(texts, 1);
        col->addWidget(r);
    };
    // Reads like "12 sales · +5% vs yesterday"; the second half is left out when the record has no
    // comparison.
    QString note = asSent(field(s, "orders")) + QStringLiteral(" ") + T("sales");
    if (isPresent(s, "vs_yesterday_pct"))
        note +=
            QStringLiteral(" · ") + changeText(field(s, "vs_yesterday_pct")) + T("vs yesterday");
    row(QStringLiteral("payments"), kBlue, T("Sales today"), tsh(field(s, "sales")), note, {});
    // The key's presence decides, not its value: a profit of 0 still gets its row, and a record
    // without the key gets none.
    if (s.is_object() && s.contains("profit")) {
        // For a partial profit the note gives the amount of sales left out of it, in amber so that
        // the figure is not taken as complete.
        if (isTrue(s, "profit_is_partial"))
            row(QStringLiteral("savings"), kGreen, T("Profit today"), tsh(field(s, "profit")),
                trf(QStringLiteral("Sales of :v1 had no purchase price, so they are not counted "
                                   "in this profit."),
                    {tsh(field(s, "sales_without_cost"))}),
                kAmber);
        else
            row(QStringLiteral("savings"), kGreen, T("Profit today"), tsh(field(s, "profit")),
                T("After the cost of the goods sold"), {});
    }
    if (s.is_object() && s.contains("cash_in_drawers"))
        row(QStringLiteral("point_of_sale"), kLightBlue, T("Cash that should be in the drawers"),
            tsh(field(s, "cash_in_drawers")),
            asSent(field(s, "open_tills")) + QStringLiteral(" ") + T("tills open"), {});
    // The count and the names come from separate keys, so the note lists just the items sent, as
    // in "Sugar (2), Rice (0)", while the value shows low_stock_count.
    if (s.is_object() && s.contains("low_stock_count")) {
        const Json& count = field(s, "low_stock_count");
        const QString value = toNum(count) == 0
                                  ? T("Nothing is running out.")
                                  : asSent(count) + QStringLiteral(" ") + T("Products");
        QStringList items;
        for (const Json& item : listOf(s, "low_stock"))
            items.append(toText(item, "name") + QStringLiteral(" (") + toText(item, "left") +
                         QStringLiteral(")"));
        row(QStringLiteral("inventory_2"), kRed, T("Running out"), value,
            items.join(QStringLiteral(", ")), {});
    }
    if (s.is_object() && s.contains("customers_owe"))
        row(QStringLiteral("request_quote"), kAmber, T("Customers owe you"),
            tsh(field(s, "customers_owe")), QString(), {});
    if (toNum(s, "products_without_cost") > 0) {
        auto* fill = new QPushButton(icon(QStringLiteral("sell"), 18, AppTheme::primary()),
                                     trf(QStringLiteral(":v1 products need a purchase price"),
                                         {toText(s, "products_without_cost")}),
                                     this);
        fill->setObjectName(QStringLiteral("fill-prices"));
        connect(fill, &QPushButton::clicked, this, [this] {
            // The navigator is looked up at the click, when the card has its place in the widget
            // tree; without one the click does nothing.
            if (Navigator* nav = Navigator::of(this)) nav->push(new PurchasePricesScreen());
        });
        col->addWidget(fill, 0, Qt::AlignLeft);
    }
}

// --- GetStartedCard ---

bool GetStartedCard::shouldShow(const std::optional<Json>& record) {
    // A missing record, one that is no object and a hidden one all keep the card away. Otherwise 3
    // of 5 steps done shows it and 5 of 5 does not.
    if (!record || !record->is_object()) return false;
    if (isTrue(*record, "hidden")) return false;
    return toNum(*record, "done") < toNum(*record, "total");
}

std::optional<QUrl> GetStartedCard::linkOf(const Json& step) {
    const QString text = toText(step, "url");
    if (text.isEmpty()) return std::nullopt;
    // Strict mode makes malformed text an invalid URL where the default mode would try to repair
    // it. Whatever parses must still pass isWebLink, so a step with another kind of address has no
    // link.
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebLink(url)) return std::nullopt;
    return url;
}

GetStartedCard::GetStartedCard(const Json& record, std::function<void()> onHidden, QWidget* parent)
    : QFrame(parent), onHidden_(std::move(onHidden)) {
    styleCard(this, QStringLiteral("get-started"));
    const Json& steps = listOf(record, "steps");
    // A record without a total falls back to the number of steps it lists.
    const double total =
        isPresent(record, "total") ? toNum(record, "total") : static_cast<double>(steps.size());
    const double done = toNum(record, "done");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    auto* head = new QHBoxLayout;
    head->addWidget(label(this, QStringLiteral("get-started-title"),
                          T("Welcome! Let us get your business ready"), 1.2, true),
                    1);
    auto* hideButton = new QPushButton(T("Hide"), this);
    hideButton->setObjectName(QStringLiteral("get-started-hide"));
    hideButton->setFlat(true);
    connect(hideButton, &QPushButton::clicked, this,
            [this] { startDetached(hide(), QStringLiteral("hide onboarding")); });
    head->addWidget(hideButton);
    col->addLayout(head);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("get-started-progress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setRange(0, 1000);
    // The bar has 1000 parts for a finer fill than whole percents: 3 of 7 gives 428. The clamp
    // holds a done count above the total at full, and a total of 0 gives an empty bar instead of a
    // division by zero.
    bar->setValue(total > 0 ? static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 1000) : 0);
    col->addWidget(bar);
    // QString::number writes a whole double without a fraction, so 3.0 and 7.0 read "3 / 7 done".
    col->addWidget(label(this, QStringLiteral("get-started-count"),
                         QString::number(done) + QStringLiteral(" / ") + QString::number(total) +
                             QStringLiteral(" ") + T("done"),
                         0.9, false, AppTheme::muted()));
    for (const Json& step : steps) {
        const bool isDone = isTrue(step, "done");
        auto* r = new QPushButton(this);
        r->setObjectName(QStringLiteral("step-") + toText(step, "key"));
        r->setFlat(true);
        r->setEnabled(!isDone);
        // The row's contents lie inside the button; plain labels ignore mouse presses, so a click
        // on the text still reaches it.
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(4, 4, 4, 4);
        auto* mark = new QLabel(r);
        mark->setPixmap(iconPixmap(
            isDone ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), 20,
            isDone ? kGreen : AppTheme::muted()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* name = label(r, QStringLiteral("step-label"), toText(step, "label"), 1.0, false,
                           isDone ? AppTheme::muted() : AppTheme::text());
        if (isDone) {
            QFont f = name->font();
            f.setStrikeOut(true);
            name->setFont(f);
        }
        texts->addWidget(name);
        if (!isDone)
            texts->addWidget(label(r, QStringLiteral("step-help"), toText(step, "help"), 0.85,
                                   false, AppTheme::muted()));
        line->addLayout(texts, 1);
        // QPushButton works out its size from its own text and icon, not from a layout placed in
        // it, so the height is set here: 52 leaves room for the help line, 32 fits the label
        // alone.
        r->setMinimumHeight(isDone ? 32 : 52);
        // The step is captured by value, because the record passed to the constructor need not
        // live until the click.
        if (!isDone) connect(r, &QPushButton::clicked, this, [this, step] { open(step); });
        col->addWidget(r);
    }
}

// Keys with a place inside the app are handled first and return; any other key depends on the
// step's link, and without a usable one the click does nothing.
void GetStartedCard::open(const Json& step) {
    const QString key = toText(step, "key");
    Navigator* nav = Navigator::of(this);
    if (key == QLatin1String("products")) {
        if (nav) nav->push(new ProductsScreen());
        return;
    }
    if (key == QLatin1String("purchase_prices")) {
        if (nav) nav->push(new PurchasePricesScreen());
        return;
    }
    if (key == QLatin1String("first_sale")) {
        MessageBarOptions options;
        options.duration = std::chrono::seconds(4);
        MessageBarHost::showFor(this, T("Open the Sell tab and sell one item."), options);
        return;
    }
    const std::optional<QUrl> url = linkOf(step);
    if (!url) return;
    auto launcher = platform::Registry::find<platform::UrlLauncher>();
    if (!launcher) return;
    // The launcher and URL are parameters, not captures: a coroutine copies its parameters into
    // its own frame, while captures would die with this lambda when open returns, possibly before
    // the launch is finished.
    auto opening = [](std::shared_ptr<platform::UrlLauncher> l, QUrl u) -> QCoro::Task<> {
        co_await l->openExternal(u);
    };
    startDetached(opening(launcher, *url), QStringLiteral("onboarding link"));
}

QCoro::Task<> GetStartedCard::hide() {
    QPointer<GetStartedCard> alive(this);
    // The callback may destroy the card and onHidden_ with it, so a copy is called. After that
    // call no member may be touched.
    const std::function<void()> hidden = onHidden_;
    // The card leaves at once; the request's outcome changes nothing here.
    if (hidden) hidden();
    const QString method = QStringLiteral("POST"), path = QStringLiteral("/onboarding/hide");
    // A failed request is dropped, since the card has already been taken away and has nowhere to
    // show it; catching here also keeps the error from reaching startDetached.
    try {
        co_await ApiService::request(method, path);
    } catch (const std::exception&) {
    }
    Q_UNUSED(alive);
}

}  // namespace norix

/*
 * Shows sales figures for a chosen period and rebuilds its whole widget tree from state_ when that
 * state changes. A chip click marks the period and puts the spinner up; loadReports() then asks
 * for the daily report and the trend in turn, stores both or neither, and calls buildView() again.
 * Each load takes a number from loads_, so an answer overtaken by a newer load is dropped before
 * it touches state_. The trend goes to TrendStrip as finished columns, with the bar heights
 * already worked out, and the strip paints them itself.
 */
#include "app/screens/admin/admin_reports_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/screens/daily_report.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

// Text from the server, such as product names, goes through here, so the format is fixed to plain
// before the text is set and markup in a name shows as typed. The scale multiplies the body size;
// without a colour the label keeps the one it inherits.
QLabel* label(QWidget* parent, const QString& key, const QString& text, qreal scale = 1.0,
              bool bold = false, std::optional<QColor> colour = std::nullopt) {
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

QString failureOf(const std::exception& e) {
    // The server client's plain failures already read "Exception: ...".
    return QString::fromUtf8(e.what());
}

// "today" gives the bare path and another period is appended as it stands: "/reports/daily" with
// "week" becomes "/reports/daily?period=week". Nothing is escaped, so a new period value must
// already be fit for a URL.
QString withPeriod(const char* path, const QString& period) {
    QString p = QString::fromLatin1(path);
    if (period != QLatin1String("today")) p += QStringLiteral("?period=") + period;
    return p;
}

}  // namespace

// --- the trend strip ---

TrendStrip::TrendStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trend-strip-bars"));
}

void TrendStrip::setColumns(std::vector<Column> columns) {
    columns_ = std::move(columns);
    const int n = static_cast<int>(columns_.size());
    // The fixed width is what makes the surrounding scroll area scroll sideways: 30 columns need
    // 30 * 68 = 2040 pixels, however narrow the panel is.
    setFixedWidth(n > 0 ? n * (kColumnWidth + kColumnGap) : 0);
    update();
}

void TrendStrip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 0.75));
    p.setFont(small);
    const int line = QFontMetrics(small).height();
    const int step = kColumnWidth + kColumnGap;
    // Only the columns in view are drawn: a long trend costs what a screen
    // shows, not what the answer holds.
    const int first = std::max(0, event->rect().left() / step);
    // With an exposed area from x 200 to 500 and a step of 68, columns 2 to 7 are drawn. An empty
    // list gives last = -1, so the loop does not run.
    const int last = std::min(static_cast<int>(columns_.size()) - 1, event->rect().right() / step);
    for (int i = first; i <= last; ++i) {
        const Column& c = columns_[static_cast<std::size_t>(i)];
        const int x = i * step;
        // Laid out from the bottom up: at height 168, with a text line of 12 and a bar of 140, the
        // date starts at 156, the bar at 14 and the label at 0. A column without a bar has its
        // label just above the date.
        const int dateTop = height() - line;
        p.setPen(AppTheme::muted());
        p.drawText(QRect(x, dateTop, kColumnWidth, line), Qt::AlignCenter, c.date);
        const int barTop = dateTop - 2 - c.barHeight;
        if (c.barHeight > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::primary());
            p.drawRoundedRect(QRect(x, barTop, kColumnWidth, c.barHeight), 4, 4);
        }
        // The bar was filled with no pen, and text is drawn with the pen, so it must be set again
        // or the label would not appear.
        p.setPen(AppTheme::text());
        p.drawText(QRect(x, barTop - 2 - line, kColumnWidth, line), Qt::AlignCenter, c.label);
    }
}

AdminReportsScreen::AdminReportsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AdminReportsScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // state_.loading starts as true, so this first build shows the spinner until the load below
    // ends.
    buildView();
    startDetached(loadReports(), QStringLiteral("reports load"));
}

double AdminReportsScreen::barHeight(double total, double largest) {
    // Written as !(largest > 0) so that NaN is caught along with zero and negative values, before
    // the division. Otherwise the largest total gets 140 pixels and the rest their share: 50
    // against 200 gives 35. A negative total gives 0.
    if (!(largest > 0) || !std::isfinite(total)) return 0;
    return std::max(0.0, total / largest * 140);
}

void AdminReportsScreen::choosePeriod(const QString& period) {
    // A second click on the chip whose spinner is up starts nothing, while a different chip starts
    // a load that overtakes the running one. Clicking the marked chip after the spinner has gone
    // fetches its period again.
    if (state_.loading && state_.selected == period) return;
    state_.selected = period;
    // The spinner stands in for the figures until this period's load ends.
    state_.loading = true;
    buildView();
    startDetached(loadReports(), QStringLiteral("reports load"));
}

QCoro::Task<> AdminReportsScreen::loadReports() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    // Copied before the first co_await, because another chip may change state_.selected while the
    // requests run. Both requests and state_.shown must speak of the same period.
    const QString period = state_.selected;
    Json daily, trend;
    std::optional<QString> failure;
    // The answers go into locals first. If the second request fails, the first answer is discarded
    // with it, so the cards and the trend stay a pair from one load.
    try {
        const QString dailyPath = withPeriod("/reports/daily", period);
        daily = co_await ApiService::get(dailyPath);
        const QString trendPath = withPeriod("/reports/sales-trend", period);
        trend = co_await ApiService::get(trendPath);
    } catch (const std::exception& e) {
        failure = failureOf(e);
    }
    // alive is tested first because loads_ belongs to the screen, which may be gone by now. An
    // overtaken load leaves the spinner alone too: after Week and then Month, a late answer for
    // Week neither shows nor ends the wait for Month.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure) {
        // The figures keep what they held, and so does the chip that names them.
        state_.selected = state_.shown;
        buildView();
        MessageBarOptions options;
        options.error = true;
        options.duration = std::chrono::seconds(4);
        MessageBarHost::showFor(this, trf(QStringLiteral("Error: :v1"), {*failure}), options);
        co_return;
    }
    // The daily report is the answer's "data" object when it has one, else
    // the answer itself (the form the More page reads).
    const Json& wrapped = field(daily, "data");
    state_.daily = wrapped.is_object() ? wrapped : objectOf(daily);
    state_.trend = listOf(trend, "data");
    // Moves on success alone, since this is the period a later failed load falls back to.
    state_.shown = period;
    buildView();
}

void AdminReportsScreen::buildView() {
    // The old body lives on until the event loop deletes it, because the click that led here may
    // come from one of its own buttons. Its names are cleared at once, so that a search by object
    // name finds the new widgets and not the outgoing ones.
    if (content_) {
        content_->hide();
        content_->setObjectName(QString());
        for (QWidget* w : content_->findChildren<QWidget*>()) w->setObjectName(QString());
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(
        new PageBar(content_, QStringLiteral("reports"), norix::tr(QStringLiteral("Reports"))));
    // F5 loads the marked period without setting state_.loading, so figures already on screen stay
    // until the answer replaces them. The action belongs to content_ and goes with it, so each
    // build makes its own.
    auto* refresh = new QAction(content_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(loadReports(), QStringLiteral("reports load")); });
    content_->addAction(refresh);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Has no parent until scroll->setWidget(page) takes ownership, so a new early return has to
    // make that call first, as the loading branch does.
    auto* page = new QWidget;
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(10);

    auto* chips = new QHBoxLayout;
    const std::pair<const char*, const char*> kChips[] = {
        {"today", "Today"}, {"week", "Week"}, {"month", "Month"}};
    for (const auto& [period, text] : kChips) {
        auto* chip = new QPushButton(QString::fromLatin1(text), page);
        chip->setObjectName(QStringLiteral("chip-") + QString::fromLatin1(period));
        chip->setCheckable(true);
        // Marks the period asked for, not the one last shown, so the new chip is lit while its
        // load runs.
        chip->setChecked(state_.selected == QLatin1String(period));
        const QString p = QString::fromLatin1(period);
        connect(chip, &QPushButton::clicked, this, [this, p] { choosePeriod(p); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    body->addLayout(chips);

    if (state_.loading) {
        auto* busy = new BusyIndicator(page);
        busy->setObjectName(QStringLiteral("reports-loading"));
        busy->setColor(AppTheme::primary());
        body->addStretch(1);
        body->addWidget(busy, 0, Qt::AlignCenter);
        body->addStretch(1);
        scroll->setWidget(page);
        col->addWidget(scroll, 1);
        // Shown at once, whole, not at the next turn of the event loop: the new
        // body takes the old one's place in the same frame.
        if (isVisible()) content_->show();
        return;
    }

    // A reference into state_, valid through the build because nothing below changes state_.daily.
    const Json& d = state_.daily;
    body->addWidget(label(page, {}, QStringLiteral("Sales Summary"), 1.2, true));
    const QString tshPrefix = QStringLiteral("TSh ");
    struct Card {
        const char* key;
        const char* title;
        QString value;
        const char* icon;
        QColor accent;
    };
    const Card cards[] = {
        {"card-total", "Total Sales", tshPrefix + DailyReport::figureText(field(d, "total_sales")),
         "attach_money", QColor(0xFF16A34Au)},
        {"card-cash", "Cash Sales", tshPrefix + DailyReport::figureText(field(d, "cash_total")),
         "payments", QColor(0xFF2563EBu)},
        {"card-credit", "Credit Sales",
         tshPrefix + DailyReport::figureText(field(d, "credit_total")), "credit_card",
         QColor(0xFFEA580Cu)},
        {"card-invoices", "Invoices", DailyReport::figureText(field(d, "invoice_count")), "receipt",
         QColor(0xFF1E3A8Au)},
    };
    for (const Card& c : cards) {
        auto* card = new QFrame(page);
        card->setObjectName(QString::fromLatin1(c.key));
        // The selector names the card's own id. QLabel is a QFrame too, so a plain QFrame rule
        // would give the labels inside the same background and corners.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                                .arg(QString::fromLatin1(c.key), AppTheme::panel().name()));
        auto* line = new QHBoxLayout(card);
        auto* badge = new QLabel(card);
        QColor tint = c.accent;
        tint.setAlphaF(0.15);
        badge->setFixedSize(40, 40);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(iconPixmap(QString::fromLatin1(c.icon), 22, c.accent));
        // HexArgb keeps the alpha, which plain name() drops: the green accent at 0.15 becomes
        // #2616a34a, a pale tint behind the full-strength icon.
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(tint.name(QColor::HexArgb)));
        line->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(card, QStringLiteral("card-title"), QString::fromLatin1(c.title),
                               0.9, false, AppTheme::muted()));
        texts->addWidget(label(card, QStringLiteral("card-value"), c.value, 1.3, true));
        line->addLayout(texts, 1);
        body->addWidget(card);
    }

    body->addWidget(label(page, {}, QStringLiteral("Top Products"), 1.2, true));
    const Json& top = listOf(d, "top_products");
    if (top.empty()) {
        auto* none = label(page, QStringLiteral("top-empty"),
                           norix::tr(QStringLiteral("No data yet")), 1.0, false, AppTheme::muted());
        none->setAlignment(Qt::AlignCenter);
        body->addWidget(none);
    }
    // Takes the first five in the order the report gives; nothing is sorted here.
    for (std::size_t i = 0; i < top.size() && i < 5; ++i) {
        const Json& p = top[i];
        auto* row = new QWidget(page);
        row->setObjectName(QStringLiteral("top-") + QString::number(i));
        auto* line = new QHBoxLayout(row);
        auto* bag = new QLabel(row);
        bag->setPixmap(iconPixmap(QStringLiteral("shopping_bag"), 22, AppTheme::primary()));
        line->addWidget(bag);
        auto* texts = new QVBoxLayout;
        const QString name = isPresent(p, "name") ? toText(p, "name") : QStringLiteral("Unknown");
        texts->addWidget(label(row, QStringLiteral("top-name"), name, 1.0, true));
        texts->addWidget(label(
            row, QStringLiteral("top-sold"),
            trf(QStringLiteral(":v1 sold"), {DailyReport::figureText(field(p, "quantity_sold"))}),
            0.85, false, AppTheme::muted()));
        line->addLayout(texts, 1);
        line->addWidget(
            label(row, QStringLiteral("top-revenue"),
                  trf(QStringLiteral("TSh :v1"), {DailyReport::figureText(field(p, "revenue"))}),
                  1.0, true));
        body->addWidget(row);
    }

    body->addWidget(label(page, {}, QStringLiteral("Sales Trend"), 1.2, true));
    if (state_.trend.empty()) {
        auto* none =
            label(page, QStringLiteral("trend-empty"), norix::tr(QStringLiteral("No trend data")),
                  1.0, false, AppTheme::muted());
        none->setAlignment(Qt::AlignCenter);
        body->addWidget(none);
    } else {
        // The scale needs its own pass before the columns are made. NaN and infinite totals are
        // skipped, since one of them would spoil the height of the other bars. If no total is
        // above 0, largest stays 0 and barHeight() gives 0 for each column.
        double largest = 0;
        for (const Json& r : state_.trend) {
            const double t = toNum(r, "total");
            if (std::isfinite(t)) largest = std::max(largest, t);
        }
        auto* panel = new QFrame(page);
        panel->setObjectName(QStringLiteral("trend-panel"));
        panel->setFixedHeight(200);
        panel->setStyleSheet(
            QStringLiteral("QFrame#trend-panel { background: %1; border-radius: 12px; }")
                .arg(AppTheme::panel().name()));
        auto* panelCol = new QVBoxLayout(panel);
        panelCol->setContentsMargins(16, 16, 16, 16);
        auto* strip = new QScrollArea(panel);
        strip->setObjectName(QStringLiteral("trend-strip"));
        strip->setFrameShape(QFrame::NoFrame);
        // Resizable lets the strip take the viewport's height, which its paintEvent() measures
        // from, while the fixed width from setColumns() still stands.
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new TrendStrip(strip);
        std::vector<TrendStrip::Column> columns;
        columns.reserve(state_.trend.size());
        for (const Json& r : state_.trend) {
            const double total = toNum(r, "total");
            const double whole = std::isfinite(total) ? std::trunc(total) : 0;
            const QString date = toText(r, "date");
            // The label drops the fraction without rounding, so 1999.9 reads "TSh 1999", and a
            // total that is not finite reads 0. The date loses its first five characters, so
            // YYYY-MM-DD shows as MM-DD; a text of five characters or fewer leaves the date blank.
            columns.push_back({trf(QStringLiteral("TSh :v1"), {QString::number(whole, 'f', 0)}),
                               static_cast<int>(std::lround(barHeight(total, largest))),
                               date.size() > 5 ? date.mid(5) : QString()});
        }
        inner->setColumns(std::move(columns));
        strip->setWidget(inner);
        panelCol->addWidget(strip);
        body->addWidget(panel);
    }
    body->addStretch(1);
    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // Shown at once, whole, not at the next turn of the event loop: the new
    // body takes the old one's place in the same frame.
    if (isVisible()) content_->show();
}

}  // namespace norix

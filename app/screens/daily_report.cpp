/*
 * Runs the four report actions as coroutines on a page: show today's figures, list the reports
 * sent, share the summary text, and send the report. Three of them put up a waiting dialog, await
 * an ApiService call, close the waiting dialog whatever the outcome, and then show a result dialog
 * or a message bar. Since the page can be destroyed during an await, each action watches it
 * through a QPointer and checks that before touching it again. The helpers at the top build the
 * shared pieces: labels, rows, the dialog frame, its Close row and the bars.
 */
#include "app/screens/daily_report.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/whatsapp_send.h"

namespace norix {

namespace {

const QColor kGreen = QColor(0xFF4CAF50u);
const QColor kRed = QColor(0xFFF44336u);

std::chrono::milliseconds limit() {
    return ApiService::limitFor(
        std::chrono::duration_cast<std::chrono::milliseconds>(DailyReport::kRequestLimit));
}

// Plain text is set before the text itself, so server strings with markup characters appear
// literally instead of being read as rich text.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The waiting dialog: a progress circle that a tap outside does not close.
class WaitingDialog : public QDialog {
  public:
    // Opens itself, so creating one is enough to show it; it ends only through finish() or with
    // its page, which is its parent.
    explicit WaitingDialog(QWidget* page) : QDialog(page) {
        setObjectName(QStringLiteral("report-waiting"));
        setModal(true);
        auto* col = new QVBoxLayout(this);
        auto* busy = new BusyIndicator(this);
        busy->setColor(AppTheme::primary());
        col->addWidget(busy, 0, Qt::AlignCenter);
        open();
    }
    // QDialog routes Escape and the window's close button through reject(), so the empty body
    // keeps the dialog up while the request runs.
    void reject() override {}
    void finish() { QDialog::done(QDialog::Accepted); }
};

// The pointer is null once the page has taken its child dialog down with it, and then there is
// nothing to close. Otherwise the dialog is finished first and deleted when control is back in the
// event loop.
void closeWaiting(QPointer<WaitingDialog>& waiting) {
    if (!waiting) return;
    waiting->finish();
    waiting->deleteLater();
}

void errorBar(QWidget* page, const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    MessageBarOptions options;
    options.error = true;
    options.duration = std::chrono::seconds(4);
    MessageBarHost::showFor(page, trf(QStringLiteral("Error: :v1"), {text}), options);
}

void bar(QWidget* page, const QString& text, bool error) {
    MessageBarOptions options;
    options.error = error;
    options.duration = std::chrono::seconds(4);
    MessageBarHost::showFor(page, text, options);
}

// Builds the frame shared by the report and history dialogs, and passes its column back through
// the last parameter. The caller adds its content, then calls addClose(), then open(). The dialog
// deletes itself on closing, so nobody may keep the pointer past that.
QDialog* reportDialog(QWidget* page, const QString& key, const QString& title,
                      QVBoxLayout** column) {
    auto* dialog = new QDialog(page);
    dialog->setObjectName(key);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    auto* heading = plain(dialog, QStringLiteral("report-title"), title);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setBold(true);
    heading->setFont(f);
    col->addWidget(heading);
    *column = col;
    return dialog;
}

// Must come after the content, because the row goes to the end of the column. Its button accepts
// the dialog, which closes it and, with WA_DeleteOnClose set, frees it.
void addClose(QDialog* dialog, QVBoxLayout* col) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(norix::tr(QStringLiteral("Close")), dialog);
    setButtonRole(close, ButtonRole::Quiet);
    close->setObjectName(QStringLiteral("report-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    col->addLayout(row);
}

// One row of the report: the label in grey at the left, the value in bold.
QWidget* buildReportRow(QWidget* parent, const QString& label, const QString& value) {
    auto* row = new QWidget(parent);
    // The label is part of the key, so translating or rewording it also changes the name the row
    // is found by.
    row->setObjectName(QStringLiteral("report-row-") + label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* l = plain(row, QStringLiteral("report-label"), label);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    line->addWidget(l, 1);
    auto* v = plain(row, QStringLiteral("report-value"), value);
    QFont f = v->font();
    f.setBold(true);
    v->setFont(f);
    line->addWidget(v);
    return row;
}

}  // namespace

// Whole numbers keep their digits as they are. A fraction is written in the shortest digits that
// read back as the same double, without an exponent: 1250.5 gives "1250.5", and 1500.0 comes out
// as "1500" and gets ".0" added. Text, null and non-finite values all give "0".
QString DailyReport::figureText(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned())
        return QString::fromStdString(value.dump());
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!std::isfinite(v)) return QStringLiteral("0");
        // Enough for the longest double in fixed notation, about 330 characters for the tiniest
        // values, so the conversion cannot run out of room.
        char buf[400];
        const auto done = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        QString text = QString::fromLatin1(buf, static_cast<int>(done.ptr - buf));
        if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
        return text;
    }
    return QStringLiteral("0");
}

// After the request the waiting dialog is closed before the page is checked, as closeWaiting()
// copes with a dialog that has already gone. The error path follows the same order.
QCoro::Task<> DailyReport::showDailyReport(QWidget* page) {
    QPointer<QWidget> alive(page);
    QPointer<WaitingDialog> waiting(new WaitingDialog(page));
    std::optional<Json> answer;
    try {
        answer = co_await ApiService::getDailyReport(limit());
    } catch (const std::exception& e) {
        closeWaiting(waiting);
        if (alive) errorBar(page, e);
        co_return;
    }
    closeWaiting(waiting);
    if (!alive) co_return;
    const Json& r = *answer;
    QVBoxLayout* col = nullptr;
    QDialog* dialog = reportDialog(page, QStringLiteral("daily-report-dialog"),
                                   QStringLiteral("Daily Report"), &col);
    // Amounts carry this prefix and counts do not: total sales of 1500 read "TSh 1500", while 12
    // invoices read "12".
    const QString tsh = QStringLiteral("TSh ");
    col->addWidget(buildReportRow(dialog, QStringLiteral("Total Sales"),
                                  tsh + figureText(field(r, "total_sales"))));
    col->addWidget(
        buildReportRow(dialog, QStringLiteral("Invoices"), figureText(field(r, "invoice_count"))));
    col->addWidget(
        buildReportRow(dialog, QStringLiteral("Cash"), tsh + figureText(field(r, "cash_total"))));
    col->addWidget(buildReportRow(dialog, QStringLiteral("Credit"),
                                  tsh + figureText(field(r, "credit_total"))));
    col->addWidget(
        buildReportRow(dialog, QStringLiteral("Items Sold"), figureText(field(r, "items_sold"))));
    addClose(dialog, col);
    dialog->open();
}

QCoro::Task<> DailyReport::showReportHistory(QWidget* page) {
    QPointer<QWidget> alive(page);
    QPointer<WaitingDialog> waiting(new WaitingDialog(page));
    std::optional<Json> answer;
    try {
        answer = co_await ApiService::getReportHistory(limit());
    } catch (const std::exception& e) {
        closeWaiting(waiting);
        if (alive) errorBar(page, e);
        co_return;
    }
    closeWaiting(waiting);
    if (!alive) co_return;
    QVBoxLayout* col = nullptr;
    QDialog* dialog = reportDialog(page, QStringLiteral("report-history-dialog"),
                                   norix::tr(QStringLiteral("Report History")), &col);
    const Json& history = listOf(*answer, "history");
    if (history.empty()) {
        auto* empty = plain(dialog, QStringLiteral("report-history-empty"),
                            norix::tr(QStringLiteral("No reports sent yet")));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        col->addWidget(empty);
    }
    for (const Json& entry : history) {
        auto* card = new QFrame(dialog);
        card->setObjectName(QStringLiteral("report-entry"));
        auto* line = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout;
        texts->addWidget(plain(card, QStringLiteral("report-entry-date"), toText(entry, "date")));
        const bool email = isTrue(entry, "email_sent");
        const bool whatsapp = isTrue(entry, "whatsapp_sent");
        const QString sent = QStringLiteral("Sent"), no = QStringLiteral("No");
        auto* flags = plain(card, QStringLiteral("report-entry-flags"),
                            trf(QStringLiteral("Email: :v1 | WhatsApp: :v2"),
                                {email ? sent : no, whatsapp ? sent : no}));
        flags->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        texts->addWidget(flags);
        line->addLayout(texts, 1);
        // One channel is enough for the green check: email sent and WhatsApp not reads "Email:
        // Sent | WhatsApp: No" in English and still gets ✔. Only an entry with neither gets the
        // red mark.
        const bool any = email || whatsapp;
        auto* mark = plain(card, QStringLiteral("report-entry-mark"),
                           any ? QStringLiteral("✔") : QStringLiteral("!"));
        mark->setProperty("sent", any);
        mark->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold;").arg((any ? kGreen : kRed).name()));
        line->addWidget(mark);
        col->addWidget(card);
    }
    addClose(dialog, col);
    dialog->open();
}

QCoro::Task<> DailyReport::shareSummary(QWidget* page) {
    QPointer<QWidget> alive(page);
    std::optional<Json> answer;
    // The outcome leaves the try block in these two: an answer, a refusal to show, or neither when
    // the session has ended or the request failed otherwise.
    std::optional<QString> refusal;
    try {
        answer = co_await ApiService::request(QStringLiteral("GET"),
                                              QStringLiteral("/reports/daily-summary"));
    } catch (const ApiException& e) {
        // A 401 has already ended the session.
        if (e.status() != 401) refusal = e.message();
    } catch (const std::exception&) {
        // No connection: nothing to say beyond the sync strip.
    }
    // The page must be on screen as well as alive, so a late answer opens nothing for a page the
    // user has left.
    if (!alive || !isOnScreen(alive)) co_return;
    if (refusal) {
        bar(alive, *refusal, false);
        co_return;
    }
    if (!answer) co_return;
    const QString text = toText(*answer, "text");
    const QString title = norix::tr(QStringLiteral("Daily summary on WhatsApp"));
    co_await sendViaWhatsApp(alive, text, title);
}

QCoro::Task<> DailyReport::sendDailyReport(QWidget* page) {
    QPointer<QWidget> alive(page);
    auto* form = new QDialog(page);
    form->setObjectName(QStringLiteral("send-report-dialog"));
    form->setWindowTitle(norix::tr(QStringLiteral("Send Daily Report")));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(24, 20, 24, 16);
    col->addWidget(plain(form, QStringLiteral("report-title"), form->windowTitle()));
    auto* email = new QLineEdit(form);
    email->setObjectName(QStringLiteral("send-report-email"));
    email->setPlaceholderText(norix::tr(QStringLiteral("Email (optional)")));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    col->addWidget(email);
    auto* whatsapp = new QLineEdit(form);
    whatsapp->setObjectName(QStringLiteral("send-report-whatsapp"));
    whatsapp->setPlaceholderText(norix::tr(QStringLiteral("WhatsApp (optional)")));
    whatsapp->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    col->addWidget(whatsapp);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), form);
    setButtonRole(cancel, ButtonRole::Quiet);
    cancel->setObjectName(QStringLiteral("send-report-cancel"));
    auto* send = new QPushButton(norix::tr(QStringLiteral("Send")), form);
    send->setObjectName(QStringLiteral("send-report-send"));
    // Enter in a field sends, as the button does; it never cancels.
    send->setDefault(true);
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(send);
    col->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, form, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, form, &QDialog::accept);

    // These outlive the form: the callback fills them by reference, and they stay in the
    // coroutine's frame across the await. An empty field leaves its optional unset, so with only
    // the email typed the request gets the email and no WhatsApp number.
    std::optional<QString> typedEmail, typedWhatsapp;
    const std::function<void(int)> readFields = [&typedEmail, &typedWhatsapp, email,
                                                 whatsapp](int result) {
        if (result != QDialog::Accepted) return;
        if (!email->text().isEmpty()) typedEmail = email->text();
        if (!whatsapp->text().isEmpty()) typedWhatsapp = whatsapp->text();
    };
    QCoro::Task<int> asking = awaitDialog(form, readFields);
    const int result = co_await std::move(asking);
    // Cancelling ends here without a message. With the page known to be alive and no await in
    // between, the raw pointer may be used for the waiting dialog below.
    if (result != QDialog::Accepted || !alive) co_return;

    QPointer<WaitingDialog> waiting(new WaitingDialog(page));
    std::optional<Json> answer;
    try {
        answer = co_await ApiService::sendDailyReport(typedEmail, typedWhatsapp, limit());
    } catch (const std::exception& e) {
        closeWaiting(waiting);
        if (alive) errorBar(page, e);
        co_return;
    }
    closeWaiting(waiting);
    if (!alive) co_return;
    // A request that went through can still report failure, so the answer's own flag decides which
    // bar shows.
    if (isTrue(*answer, "success"))
        bar(page, QStringLiteral("Report sent!"), false);
    else
        bar(page, QStringLiteral("Failed to send"), true);
}

}  // namespace norix

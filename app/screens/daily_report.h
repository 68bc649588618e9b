// The owner's daily summary on the More page: today's report, the history of
// sent reports and sending the report now. Each action runs on the page; it
// shows a waiting dialog (a child of the page) while its request runs and does
// nothing more when the page is gone once the request ends.
//
// Element keys: "report-waiting" (the waiting dialog), "daily-report-dialog"
// with one row "report-row-" + label ("report-row-Total Sales") holding
// "report-label" and "report-value"; "report-history-dialog" with
// "report-history-empty" or one "report-entry" per entry holding
// "report-entry-date", "report-entry-flags" and "report-entry-mark" (its
// "sent" property true for the green check); "send-report-dialog" with
// "send-report-email", "send-report-whatsapp", "send-report-cancel" and
// "send-report-send"; "report-close" closes a dialog.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>

#include "app/services/json.h"

class QWidget;

namespace norix {

class DailyReport {
  public:
    // The report, history and send requests give up after this long.
    static constexpr std::chrono::seconds kRequestLimit{20};

    static QCoro::Task<> showDailyReport(QWidget* page);
    static QCoro::Task<> showReportHistory(QWidget* page);
    static QCoro::Task<> sendDailyReport(QWidget* page);
    // Fetches the day's prepared text and hands it to the chat-link dialog.
    // No waiting dialog; a refusal shows its message, no connection nothing.
    static QCoro::Task<> shareSummary(QWidget* page);

    // A figure as the answer wrote it: digits for a whole number, a decimal
    // point for one written with a fraction, never an exponent; 0 when
    // missing or not a number.
    static QString figureText(const Json& value);
};

}  // namespace norix

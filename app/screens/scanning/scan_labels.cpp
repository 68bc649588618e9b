/*
 * Turns document type and status keys into labels, colours and a chip, using two fixed tables
 * built on first use. Status lookups run in a chain: the key gives an English label, the label
 * gives the colour, and only the badge translates the label for display.
 */
#include "app/screens/scanning/scan_labels.h"

#include <QLabel>

#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/status_chip.h"

namespace norix {

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}
}  // namespace

// Built once and returned by reference, which stays valid for the life of the program. The labels
// are left in English for the caller to translate.
const std::vector<std::pair<QString, QString>>& scanDocumentTypes() {
    static const std::vector<std::pair<QString, QString>> types = {
        {S("auto"), S("Detect automatically")},
        {S("invoice"), S("Supplier invoice")},
        {S("receipt"), S("Purchase receipt")},
        {S("delivery_note"), S("Delivery note")},
        {S("daily_sales"), S("Daily sales report")},
        {S("expense_receipt"), S("Expense receipt")},
        {S("stock_list"), S("Stock list")},
        {S("stocktake"), S("Stock count sheet")},
        {S("customer_payment"), S("Customer payment record")},
        {S("financial_statement"), S("Financial statement")},
        {S("attendance"), S("Attendance sheet")},
        {S("other"), S("Other document")},
    };
    return types;
}

// The translation happens on each call, so the shared table never holds text in one particular
// language.
QString scanDocTypeLabel(const QString& key) {
    for (const auto& [k, label] : scanDocumentTypes())
        if (k == key) return norix::tr(label);
    return norix::tr(S("Other document"));
}

// Several statuses share a label: uploaded, queued and processing all give "Processing", and
// confirmed reads as "Needs Review". The result must stay untranslated because scanStatusColor
// compares it with these English texts.
QString scanStatusLabel(const QString& status) {
    static const std::vector<std::pair<QString, QString>> labels = {
        {S("saved_offline"), S("Saved Offline")}, {S("waiting_sync"), S("Waiting to Sync")},
        {S("uploaded"), S("Processing")},         {S("queued"), S("Processing")},
        {S("processing"), S("Processing")},       {S("review"), S("Needs Review")},
        {S("confirmed"), S("Needs Review")},      {S("ready"), S("Ready to Import")},
        {S("imported"), S("Imported")},           {S("failed"), S("Failed")},
        {S("cancelled"), S("Cancelled")},         {S("expired"), S("Expired")},
    };
    for (const auto& [s, label] : labels)
        if (s == status) return label;
    return status;
}

// A label reworded in scanStatusLabel must be reworded here too, or its status falls back to grey,
// the colour left for cancelled, expired and unknown statuses. For example, confirmed gives "Needs
// Review" and so orange.
QColor scanStatusColor(const QString& status) {
    const QString label = scanStatusLabel(status);
    QColor colour(0x9E, 0x9E, 0x9E);  // grey
    if (label == QLatin1String("Saved Offline") || label == QLatin1String("Waiting to Sync"))
        colour = QColor(0x60, 0x7D, 0x8B);  // blue grey
    else if (label == QLatin1String("Processing"))
        colour = QColor(0x21, 0x96, 0xF3);  // blue
    else if (label == QLatin1String("Needs Review"))
        colour = QColor(0xFF, 0x98, 0x00);  // orange
    else if (label == QLatin1String("Ready to Import") || label == QLatin1String("Imported"))
        colour = QColor(0x4C, 0xAF, 0x50);  // green
    else if (label == QLatin1String("Failed"))
        colour = QColor(0xF4, 0x43, 0x36);  // red
    return readableTone(colour);
}

// A label passed in is shown as given, without translation, while the colour still comes from
// status.
QLabel* scanStatusBadge(QWidget* parent, const QString& status, const QString& label) {
    const QString text = label.isEmpty() ? norix::tr(scanStatusLabel(status)) : label;
    QLabel* chip = statusChip(text, scanStatusColor(status), parent);
    chip->setObjectName(S("status-") + status);
    return chip;
}

}  // namespace norix

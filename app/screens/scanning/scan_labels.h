// The labels and colours the document screens share: document types, the
// statuses of device and server documents, and the status chip.
#pragma once

#include <QColor>
#include <QString>
#include <utility>
#include <vector>

class QLabel;
class QWidget;

namespace norix {

// The document types in the chooser's order: key and English label.
const std::vector<std::pair<QString, QString>>& scanDocumentTypes();
// The translated label of a document type; "Other document" for an unknown key.
QString scanDocTypeLabel(const QString& key);

// The English label of a status; a status not known is its own label.
QString scanStatusLabel(const QString& status);
// The status colour, picked by its label, readable on the page in either
// theme.
QColor scanStatusColor(const QString& status);

// The translated label on a tinted chip in the status colour, keyed
// "status-" + status.
QLabel* scanStatusBadge(QWidget* parent, const QString& status, const QString& label = {});

}  // namespace norix

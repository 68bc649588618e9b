// Small pieces shared by the sales history and the returns screens.
#pragma once

#include <QColor>
#include <QString>

#include "app/services/records/sales_records.h"

class QLabel;
class QWidget;

namespace norix::records {

// The role under which a list row gives its element key.
inline constexpr int kKeyRole = Qt::UserRole + 1;

QColor toneColour(Tone tone);
// A plain-text label with an element key.
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text);

}  // namespace norix::records

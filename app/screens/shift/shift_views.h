// Small pieces the till-shift and fiscal-queue screens share.
#pragma once

#include <QColor>
#include <QString>
#include <exception>
#include <optional>

#include "app/services/records/sales_records.h"

class QLabel;
class QWidget;

namespace norix {

namespace shiftui {

// The role under which a list row gives its element key.
inline constexpr int kKeyRole = Qt::UserRole + 1;

QColor toneColour(std::optional<Tone> tone);  // nothing: grey
QColor grey();
// A plain-text label with an element key; back-end text never renders as rich text.
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text);
QLabel* heading(QWidget* parent, const QString& key, const QString& text, double scale = 1.4);
void setTextColour(QLabel* label, const QColor& colour);

}  // namespace shiftui
}  // namespace norix

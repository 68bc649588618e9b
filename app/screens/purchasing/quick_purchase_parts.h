// The small views the record purchase screen's parts share: the element
// keys of a line, its number fields and icon buttons, and the label colours.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace norix::quickpurchase {

inline QColor orange() {
    return QColor(0xEF, 0x6C, 0x00);
}
inline QColor red() {
    return QColor(0xD3, 0x2F, 0x2F);
}

void paint(QLabel* label, const QColor& colour);
QToolButton* iconButton(const QString& key, const QString& iconName, const QString& hint,
                        QWidget* parent);
QLineEdit* numberField(const QString& key, const QString& label, const QString& text,
                       QWidget* parent);
// "purchase-row-<index>", and "-<part>" after it when given.
QString rowKey(int index, const char* part = nullptr);

}  // namespace norix::quickpurchase

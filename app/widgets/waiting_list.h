// The pieces both waiting-items screens are made of: the bar with its back
// button and title, the cards, and the texts and buttons on them.
#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace norix::waiting {

inline const QColor kRed = QColor(0xFFF44336u);
inline const QColor kOrange = QColor(0xFFFF9800u);

// "color: rgba(...)" for a style sheet.
QString colourCss(const QColor& colour);

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text = {});
// Small type in a colour.
QLabel* smallLabel(QWidget* parent, const QString& key, const QString& text, const QColor& colour);

// The page bar: the back arrow ("<prefix>-back", shown while there is a page
// to go back to) and the title ("<prefix>-title").
QWidget* appBar(QWidget* screen, const QString& prefix, const QString& title);

// A card of one entry, with its column of rows.
QFrame* card(QWidget* parent, const QString& key, QVBoxLayout** column);

QPushButton* redButton(QWidget* parent, const QString& key, const QString& text);

// The error of a queue that could not be read, with its "Try again" button.
QWidget* loadError(QWidget* parent, const QString& prefix, const QString& message,
                   QPushButton** tryAgain);

}  // namespace norix::waiting

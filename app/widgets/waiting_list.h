// The page both waiting-items screens are built from (the sales waiting to
// upload, the other changes saved on the device): the bar with its back arrow
// and title, then one of the loading mark, the error of a queue that could
// not be read with its "Try again", the empty text, or the main action above
// the cards of the entries; and the cards and the texts and buttons on them.
//
// Element keys, under the page's prefix: prefix + "-back", "-title",
// "-loading", "-error", "-try-again", "-empty"; the main action and the cards
// carry the keys the page gives them.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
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

// A card of one entry, with its column of rows.
QFrame* card(QWidget* parent, const QString& key, QVBoxLayout** column);

QPushButton* redButton(QWidget* parent, const QString& key, const QString& text);

// What one waiting-items page shows now.
struct WaitingListPage {
    QString prefix;
    QString title;
    bool loading = true;
    // The queue could not be read: shown in place of the list, never as an
    // empty one.
    std::optional<QString> loadError;
    std::function<void()> onTryAgain;
    // Shown when the queue holds nothing.
    QString emptyText;
    // The main action above the cards ("Upload now", "Send now").
    QString actionKey;
    QString actionText;
    bool actionEnabled = true;
    std::function<void()> onAction;
    // How many entries there are, and the card of each.
    int count = 0;
    std::function<QWidget*(int index, QWidget* list)> buildCard;
};

// Builds the page into `column` of `content`; `screen` is the page the bar
// belongs to.
void buildWaitingList(QWidget* screen, QWidget* content, QVBoxLayout* column,
                      const WaitingListPage& page);

}  // namespace norix::waiting

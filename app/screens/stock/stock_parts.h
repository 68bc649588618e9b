// Pieces the stock screens share: icon buttons, the search box, plain
// labels, and the status colours.
#pragma once

#include <QColor>
#include <QString>
#include <exception>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class QWidget;

namespace norix::stock {

// A tool button with an icon and a tooltip.
QToolButton* iconButton(QWidget* parent, const QString& key, const QString& iconName,
                        const QString& tooltip);
// The search field with its magnifier in front.
QWidget* searchBox(QWidget* parent, QLineEdit* field);
// One half of a two-part switch.
QPushButton* segment(QWidget* parent, const QString& key, const QString& text, bool first);
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text,
                   const QColor& colour = {});
QPushButton* primaryButton(QWidget* parent, const QString& key, const QString& text);
// True when the back-end answered (an ApiException that was sent).
bool answered(const std::exception& e);

// Shows a view once it is built whole, so that it appears with all its parts
// at once rather than piece by piece from the event loop.
class ShowWhenBuilt {
  public:
    explicit ShowWhenBuilt(QWidget* view) : view_(view) {}
    ~ShowWhenBuilt();
    ShowWhenBuilt(const ShowWhenBuilt&) = delete;
    ShowWhenBuilt& operator=(const ShowWhenBuilt&) = delete;

  private:
    QWidget* view_;
};

QColor red();
QColor green();
QColor orange();
QColor amber();
QColor blue();

}  // namespace norix::stock

// The main shell's side navigation in wide windows: a vertical rail of tab
// destinations, always labelled, that scrolls when they do not fit, with a
// trailing view (the shell's "More" button) at the bottom of the free space.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QScrollArea;
class QToolButton;

namespace norix {

struct RailDestination {
    QIcon icon;
    QIcon selectedIcon;
    QString label;
};

class ScrollableRail : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kRailKey = QStringLiteral("scrollable-rail");
    // Each destination is kDestinationKeyPrefix + its index.
    static inline const QString kDestinationKeyPrefix = QStringLiteral("rail-destination-");

    ScrollableRail(int selectedIndex, std::function<void(int)> onDestinationSelected,
                   QList<RailDestination> destinations, QWidget* trailing, QColor backgroundColor,
                   QColor selectedIconTheme, QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    // Marks another destination as selected; the rail does not change it by
    // itself when one is tapped, the shell does.
    void setSelectedIndex(int index);

    QToolButton* destinationButton(int index) const;
    QScrollArea* scrollArea() const { return scroll_; }

  private:
    void refreshSelection();

    int selectedIndex_;
    std::function<void(int)> onDestinationSelected_;
    QList<RailDestination> destinations_;
    QColor selectedColour_;
    QList<QToolButton*> buttons_;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace norix

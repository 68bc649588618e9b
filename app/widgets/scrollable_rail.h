// The main shell's side navigation in wide windows: a vertical rail of tab
// destinations, always labelled, that scrolls when they do not fit, with a
// trailing view (the shell's "More" button) at the bottom of the free space.
// A label wraps onto a second line rather than being cut; the rail is as
// wide as its longest word needs.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;

namespace norix {

struct RailDestination {
    QIcon icon;
    QIcon selectedIcon;
    QString label;
};

// One destination: its icon over its label, the whole entry the button.
class RailEntry : public QAbstractButton {
    Q_OBJECT
  public:
    RailEntry(const RailDestination& destination, int iconSize, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    // The entry's look for the selected state and colours.
    void showAs(bool selected, const QColor& text, const QColor& accent);
    // Breaks the label into the lines the selected (bolder) weight needs at
    // the entry's width, once: choosing the entry then never moves a word
    // to another line or changes the entry's height.
    void fixLines(int entryWidth);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RailDestination destination_;
    int iconSize_;
    QColor accent_;
    QLabel* icon_;
    QLabel* label_;
};

class ScrollableRail : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kRailKey = QStringLiteral("scrollable-rail");
    // Each destination is kDestinationKeyPrefix + its index; its label that
    // key + kLabelSuffix.
    static inline const QString kDestinationKeyPrefix = QStringLiteral("rail-destination-");
    static inline const QString kLabelSuffix = QStringLiteral("-label");

    ScrollableRail(int selectedIndex, std::function<void(int)> onDestinationSelected,
                   QList<RailDestination> destinations, QWidget* trailing, QColor backgroundColor,
                   QColor selectedIconTheme, QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    // Marks another destination as selected; the rail does not change it by
    // itself when one is tapped, the shell does.
    void setSelectedIndex(int index);

    RailEntry* destinationButton(int index) const;
    QScrollArea* scrollArea() const { return scroll_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refreshSelection();
    // The entries' width: each label in at most two lines, no word cut.
    int entryWidth() const;
    void fitWidth();

    int selectedIndex_;
    std::function<void(int)> onDestinationSelected_;
    QList<RailDestination> destinations_;
    QColor selectedColour_;
    QList<RailEntry*> buttons_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    int entryWidth_ = 0;
};

}  // namespace norix

// "Text and icon size": the text scale and icon size of this device. The
// screen holds no state of its own: each control shows the value of
// DisplayPrefs and redraws when it changes, so the whole application (which
// the root view scales) and the preview follow at once.
//
// Element keys: "display-back" (the bar's back button, while there is a page
// to go back to), "text-scale-0.9", "text-scale-1", "text-scale-1.15",
// "text-scale-1.3" (the text-size segments), "icon-size-24", "icon-size-28",
// "icon-size-32" (the icon-size segments), "display-preview" (the preview
// card) and "display-reset" ("Back to the usual size").
#pragma once

#include <QString>
#include <QWidget>

#include "app/widgets/rebuildable.h"

class QToolButton;
class QVBoxLayout;

namespace norix {

class DisplaySettingsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit DisplaySettingsScreen(QWidget* parent = nullptr);

    void buildView() override;

    static QString textScaleKey(double scale);
    static QString iconSizeKey(double size);

  private:
    QWidget* content_ = nullptr;
    QToolButton* back_ = nullptr;
    QVBoxLayout* column_;
};

}  // namespace norix

// The bell of the bars: the unread count as a badge ("99+" from 100 on),
// hidden at 0; pressing it opens the notifications screen.
//
// Element keys: "notification-bell" (the button), "notification-badge".
#pragma once

#include <QToolButton>

#include "app/widgets/rebuildable.h"

class QLabel;

namespace norix {

class NotificationBell : public QToolButton, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("notification-bell");
    explicit NotificationBell(QWidget* parent = nullptr);
    // The badge's text for a count; empty for 0.
    static QString badgeText(int count);
    // The icon and tooltip again, after a change of theme or language.
    void buildView() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showCount(int count);
    QLabel* badge_;
};

}  // namespace norix

// The badge button the sale screen puts in its app bar: while sales wait to
// be uploaded it shows their number and opens the pending-sales screen; with
// none waiting it is hidden and takes no room.
//
// Element key "pending-sales-button"; its "badge" property is the number.
#pragma once

#include <QToolButton>

namespace norix {

class PendingSalesButton : public QToolButton {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("pending-sales-button");

    explicit PendingSalesButton(QWidget* parent = nullptr);

    // "3 sales waiting to upload"; English in both languages.
    static QString tooltipFor(int count);

  protected:
    bool event(QEvent* event) override;

  private:
    void follow(int count);
};

}  // namespace norix

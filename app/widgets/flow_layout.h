// A layout that sets its widgets side by side and starts a new row where the
// width runs out, as words wrap on a line: a row of chips whose labels are
// longer in one language than in another keeps every chip whole and in
// sight instead of widening its window or hiding behind a scroll bar.
#pragma once

#include <QLayout>
#include <QList>

namespace norix {

class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    // Each row centred in the width instead of starting at the left.
    void setCentred(bool centred) { centred_ = centred; }

  private:
    // The height the items take in `rect`; places them when `place` is set.
    int arrange(const QRect& rect, bool place) const;
    int gap() const;

    QList<QLayoutItem*> items_;
    bool centred_ = false;
};

}  // namespace norix

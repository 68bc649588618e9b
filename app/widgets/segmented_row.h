// A single-choice row of segments, as a settings screen shows a small set of
// values (text size, icon size, paper width). Exactly one segment is shown
// as chosen: the one whose value the row was last told (none when no
// segment has that value). A press asks `onChoose` for the value and does not
// itself move the choice: the row follows the value it is told, so a refused
// or ignored choice never leaves it showing something that is not so.
//
// The segments carry the "segment" property, which the theme draws: the
// chosen one filled in the primary colour, the others outlined.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/observable.h"

class QAbstractButton;
class QButtonGroup;

namespace norix {

struct Segment {
    QString label;  // shown as given: translate before
    QString key;    // the segment's element key
    double value = 0;
};

class SegmentedRow : public QWidget {
    Q_OBJECT

  public:
    explicit SegmentedRow(QList<Segment> segments, QWidget* parent = nullptr);

    // Shows the segment of this value as chosen, every other as not.
    void showChosen(double value);
    // The value shown as chosen, if any.
    std::optional<double> chosen() const;
    // Keeps showing the value of `value` as it changes, for the row's life.
    void follow(Observable<double>& value);

    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(segments_.size()); }

    std::function<void(double)> onChoose;

  private:
    QList<Segment> segments_;
    QButtonGroup* group_;
    std::optional<double> shown_;
};

}  // namespace norix

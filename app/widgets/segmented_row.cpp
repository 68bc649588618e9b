#include "app/widgets/segmented_row.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <cmath>

namespace norix {

namespace {
bool same(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}
}  // namespace

SegmentedRow::SegmentedRow(QList<Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Exclusive only as far as the row is concerned: which one is checked is
    // always set from the value, never left to the click.
    group_->setExclusive(false);
    for (int i = 0; i < count(); ++i) {
        const Segment& s = segments_[i];
        auto* b = new QPushButton(s.label, this);
        b->setObjectName(s.key);
        b->setProperty("segment", true);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(b, i);
        row->addWidget(b);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int i) {
        // The click toggled the button; put back what the value says first.
        if (shown_)
            showChosen(*shown_);
        else
            segment(i)->setChecked(false);
        if (onChoose) onChoose(segments_[i].value);
    });
}

void SegmentedRow::showChosen(double value) {
    shown_ = value;
    for (int i = 0; i < count(); ++i) segment(i)->setChecked(same(segments_[i].value, value));
}

std::optional<double> SegmentedRow::chosen() const {
    for (int i = 0; i < count(); ++i)
        if (segment(i)->isChecked()) return segments_[i].value;
    return std::nullopt;
}

void SegmentedRow::follow(Observable<double>& value) {
    showChosen(value.value());
    value.subscribe(this, [this](const double& v) { showChosen(v); });
}

QAbstractButton* SegmentedRow::segment(int index) const {
    return group_->button(index);
}

}  // namespace norix

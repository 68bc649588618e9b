// A view that can build itself again in place: after a change of language,
// theme or brand colour every open screen runs its buildView() once more and
// keeps its state (loaded data, busy flag, typed text, navigation).
#pragma once

class QWidget;

namespace norix {

class Rebuildable {
  public:
    virtual ~Rebuildable() = default;
    virtual void buildView() = 0;
};

// Rebuilds the first rebuildable widget on every branch below and including
// `root`. A rebuildable view rebuilds what it holds itself, so the walk stops
// there; plain containers (wrappers, stacks) are passed through.
void rebuildViews(QWidget* root);

}  // namespace norix

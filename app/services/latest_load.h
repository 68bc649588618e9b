// When loads of one view overlap, only the most recently started one applies
// its answer: an older answer that ends later is dropped.
#pragma once

namespace norix {

class LatestLoad {
  public:
    // Starts a load; its answer applies only while isLatest(its number).
    int start() { return ++generation_; }
    bool isLatest(int generation) const { return generation == generation_; }
    // The number of the most recently started load (0 before the first): work
    // that rests on the list as loaded keeps it, and is dropped once a reload
    // has started.
    int latest() const { return generation_; }

  private:
    int generation_ = 0;
};

}  // namespace norix

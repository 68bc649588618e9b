// The device queue of scanned documents of the signed-in business. The main
// shell counts it and starts uploads; capture and upload of the documents
// themselves arrive with document scanning.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/services/observable.h"

namespace norix {

class ScanQueue {
  public:
    // Documents in the queue, whatever their status.
    static Observable<int>& pending();
    // Reads the stored queue of the current business and counts it.
    static QCoro::Task<> refreshCount();
    // Uploads waiting documents; one run at a time, a second call returns at
    // once.
    static QCoro::Task<> sync();
    // "scan_queue:" followed by the signed-in business's id, or "0".
    static QString storeKey();
    static void resetForTests();
};

}  // namespace norix

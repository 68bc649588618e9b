#include "app/services/tasks.h"

namespace norix {

void logTaskFailure(const QString& what, const QString& message) {
    qWarning().noquote() << "task failed:" << what << "-" << message;
}

}  // namespace norix

#include "app/services/tasks.h"

#include "app/services/logging.h"

namespace norix {

void logTaskFailure(const QString& what, const QString& message) {
    qCWarning(lcTasks).noquote() << "failed:" << what << "-" << message;
}

}  // namespace norix

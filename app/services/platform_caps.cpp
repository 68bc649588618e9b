/*
 * Detects a test run by the mere presence of an environment variable.
 */
#include "app/services/platform_caps.h"

#include <QtGlobal>

namespace norix {

bool PlatformCaps::underTest() {
    return qEnvironmentVariableIsSet(kTestRunnerVariable);
}

}  // namespace norix

// Files the application writes in place go through the platform layer's one
// helper over QSaveFile (platform/atomic_file.h), which the platform's own
// writers use too. The preference store needs none: QSettings saves its
// file the same way.
#pragma once

#include "platform/atomic_file.h"

namespace norix {

using platform::FileFiller;
using platform::FileWrite;
using platform::writeFileAtomically;

}  // namespace norix

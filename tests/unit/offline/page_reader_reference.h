// The product page reader as it was, for comparing the rows of today's.
#pragma once

#include <QByteArray>

#include "app/services/offline/offline_database.h"

namespace norix::testing {

ProductPage referenceProductPage(const QByteArray& page);

}  // namespace norix::testing

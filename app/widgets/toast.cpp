/*
 * Passes a message to MessageBarHost::showFor, with the error flag as its only option.
 */
#include "app/widgets/toast.h"

#include "app/widgets/message_bar.h"

namespace norix {

void toast(QWidget* view, const QString& text, bool error) {
    MessageBarOptions options;
    options.error = error;
    MessageBarHost::showFor(view, text, options);
}

}  // namespace norix

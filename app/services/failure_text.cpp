/*
 * Turns a caught exception into the text shown to a person. The one-argument failureText asks for
 * each known type in turn and reads what() last, while the other overload first decides whether
 * the view's fallback takes its place.
 */
#include "app/services/failure_text.h"

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/lang.h"

namespace norix {

bool isNoConnection(const std::exception& e) {
    return dynamic_cast<const TransportFailure*>(&e) != nullptr ||
           dynamic_cast<const NetworkUnavailable*>(&e) != nullptr;
}

QString failureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->message();
    if (const auto* plain = dynamic_cast<const PlainFailure*>(&e)) return plain->message();
    if (const auto* transport = dynamic_cast<const TransportFailure*>(&e))
        return transport->message();
    if (const auto* none = dynamic_cast<const NetworkUnavailable*>(&e)) return none->message();
    QString text = QString::fromUtf8(e.what());
    // The prefix is exactly 11 characters, so "Exception: Disk full" becomes "Disk full"; the same
    // words further inside the text stay.
    if (text.startsWith(QStringLiteral("Exception: "))) text.remove(0, 11);
    return text;
}

QString failureText(const std::exception& e, const QString& fallback, FallbackFor when) {
    switch (when) {
    case FallbackFor::AnyButApiAnswer:
        // An ApiException leaves the switch and reaches the one-argument overload below, which
        // returns its message; everything else ends here with the fallback.
        if (dynamic_cast<const ApiException*>(&e) == nullptr) return fallback;
        break;
    case FallbackFor::NoConnection:
        if (isNoConnection(e)) return fallback;
        break;
    }
    return failureText(e);
}

QString FailureFallback::couldNotLoad() {
    return norix::tr(
        QStringLiteral("Could not load. Check the internet connection and try again."));
}

QString FailureFallback::couldNotSave() {
    return norix::tr(
        QStringLiteral("Could not save. Check the internet connection and try again."));
}

QString FailureFallback::noConnection() {
    return norix::tr(QStringLiteral("No connection"));
}

}  // namespace norix

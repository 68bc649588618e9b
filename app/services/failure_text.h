// The text a person is shown for a failure: the back-end's own words when it
// answered, otherwise the failure's own text or the view's own fallback for a
// load or save that never got an answer.
#pragma once

#include <QString>
#include <exception>

namespace norix {

// The back-end was not reached: a transport failure or a passed time limit.
bool isNoConnection(const std::exception& e);

// The failure's own words: an ApiException's message (the back-end's, or the
// client's refusal before sending, "Not signed in"), the message of a plain,
// transport or no-connection failure, otherwise what() without the leading
// "Exception: " of the older operations.
QString failureText(const std::exception& e);

// Which failures take a view's fallback in place of their own words.
enum class FallbackFor {
    // Every failure but an ApiException: the view words anything the
    // back-end did not.
    AnyButApiAnswer,
    // Only a failure that never reached the back-end (isNoConnection); any
    // other keeps its own words.
    NoConnection,
};

QString failureText(const std::exception& e, const QString& fallback,
                    FallbackFor when = FallbackFor::AnyButApiAnswer);

// The fallbacks the views use, translated.
struct FailureFallback {
    // "Could not load. Check the internet connection and try again."
    static QString couldNotLoad();
    // "Could not save. Check the internet connection and try again."
    static QString couldNotSave();
    // "No connection"
    static QString noConnection();
};

}  // namespace norix

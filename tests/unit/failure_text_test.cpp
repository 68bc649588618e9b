// The text a person is shown for a failure: the back-end's words when it
// answered, otherwise the failure's own text or the view's fallback, each
// caller with its own rule for which failures take the fallback.
#include "app/services/failure_text.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"

namespace norix {
namespace {

using Make = std::function<std::unique_ptr<std::exception>()>;

// A failure with the name it is traced by and the means to make it. The table of cases refers to
// these constants, which live as long as the program.
struct Failure {
    const char* name;
    // Returns a pointer to the base class, so the exception keeps its real type and is not cut
    // down to std::exception when passed on.
    Make make;
};

// The back-end answered with 422, so its words are shown even where the caller offers a fallback.
const Failure kRefused{"a refusal", [] {
                           return std::make_unique<ApiException>(
                               QStringLiteral("Insufficient stock"), 422);
                       }};
// The final false sets this apart from an answered refusal, yet it is the same exception type and
// keeps its own words under all three calls.
const Failure kNotSent{"a call never sent", [] {
                           return std::make_unique<ApiException>(
                               QStringLiteral("Not signed in"), 401, std::nullopt, false);
                       }};
// Nothing was answered, so the technical text appears only when the caller gives no fallback.
const Failure kTransport{"no answer at all", [] {
                             return std::make_unique<TransportFailure>(
                                 QStringLiteral("Connection refused"),
                                 QNetworkReply::ConnectionRefusedError);
                         }};
// Made without a text of its own; the table expects the standard sentence about the server from
// it.
const Failure kLimit{"a passed time limit",
                     [] { return std::make_unique<NetworkUnavailable>(); }};
// The rules part here: the fallback is shown under the default rule, but not under NoConnection,
// because this failure does not say the connection was missing.
const Failure kPlain{"an older operation's failure", [] {
                         return std::make_unique<PlainFailure>(
                             QStringLiteral("Not authenticated"));
                     }};
const Failure kOther{"anything else",
                     [] { return std::make_unique<std::runtime_error>("disk full"); }};

// One row per failure, with the expected text for each of the three ways of calling failureText().
struct Case {
    const Failure& failure;
    const char* ownWords;          // failureText(e)
    const char* anyButApiAnswer;   // failureText(e, "Fallback")
    const char* noConnectionOnly;  // failureText(e, "Fallback", FallbackFor::NoConnection)
};

TEST(FailureTextTest, EachFailureShowsItsOwnWordsOrTheFallbackByTheCallersRule) {
    const Case cases[] = {
        {kRefused, "Insufficient stock", "Insufficient stock", "Insufficient stock"},
        {kNotSent, "Not signed in", "Not signed in", "Not signed in"},
        {kTransport, "Connection refused", "Fallback", "Fallback"},
        {kLimit, "No connection to the server.", "Fallback", "Fallback"},
        {kPlain, "Not authenticated", "Fallback", "Not authenticated"},
        {kOther, "disk full", "Fallback", "disk full"},
    };
    const QString fallback = QStringLiteral("Fallback");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.name);
        // Passed on below as a plain std::exception, so failureText() has to tell the kinds apart
        // by their real type.
        const auto e = c.failure.make();
        EXPECT_EQ(failureText(*e).toStdString(), c.ownWords);
        EXPECT_EQ(failureText(*e, fallback).toStdString(), c.anyButApiAnswer);
        EXPECT_EQ(failureText(*e, fallback, FallbackFor::NoConnection).toStdString(),
                  c.noConnectionOnly);
    }
}

TEST(FailureTextTest, OnlyTheLeadingExceptionMarkOfAnOlderOperationIsRemoved) {
    // what() of a plain failure is "Exception: " + its message; a message
    // that itself holds the word keeps it.
    const PlainFailure plain(QStringLiteral("Exception: twice"));
    // Here what() reads "Exception: Exception: twice". One mark is taken off and the second, part
    // of the message, stays.
    EXPECT_EQ(failureText(plain), QStringLiteral("Exception: twice"));
    const std::runtime_error other("Exception: Server error");
    // The mark is also removed from an exception of another type when the text begins with it.
    EXPECT_EQ(failureText(other), QStringLiteral("Server error"));
    const std::runtime_error inside("No Exception: here");
    // The mark stands after "No ", not at the start, so the text is left whole.
    EXPECT_EQ(failureText(inside), QStringLiteral("No Exception: here"));
}

TEST(FailureTextTest, TheNamedFallbacksAreTheViewsMessagesInTheChosenLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Preferences are moved to a file in the temporary folder before the language is reset and
    // changed.
    Prefs::useFile(dir.filePath(QStringLiteral("preferences.ini")));
    Lang::resetForTests();
    EXPECT_EQ(FailureFallback::couldNotLoad(),
              QStringLiteral("Could not load. Check the internet connection and try again."));
    EXPECT_EQ(FailureFallback::couldNotSave(),
              QStringLiteral("Could not save. Check the internet connection and try again."));
    EXPECT_EQ(FailureFallback::noConnection(), QStringLiteral("No connection"));

    // The fallbacks are read again after the switch, so they must follow the current language and
    // not keep the words from their first use.
    Lang::current().set(QStringLiteral("sw"));
    EXPECT_EQ(FailureFallback::couldNotLoad(),
              QStringLiteral("Imeshindwa kupakia. Angalia intaneti kisha jaribu tena."));
    EXPECT_EQ(FailureFallback::noConnection(), QStringLiteral("Hakuna mtandao"));
    // Language and preferences are shared by the whole process. Both are put back so that later
    // tests do not start in Swahili or with a file in a folder that is about to be removed.
    Lang::resetForTests();
    Prefs::reset();
}

}  // namespace
}  // namespace norix

/*
 * Keeps one process-wide table of named steps and runs it before the root view. The table is
 * created on first use with the order fixed and the hooks empty; setHook and reset change only the
 * hooks. run then awaits the filled ones one after another, logs a failure and calls the root view
 * at the end.
 */
#include "app/main/start_sequence.h"

#include <QLoggingCategory>
#include <exception>

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcStart, "norix.start")
}  // namespace

std::vector<StartStep>& StartSequence::steps() {
    static std::vector<StartStep> table = [] {
        std::vector<StartStep> t;
        for (const QString& n : {kLangLoad, kThemeLoad, kDisplayPrefsLoad, kFloatingClockLoad,
                                 kDevicePolicyInit, kSessionLoad, kOfflineAccessLoad,
                                 kOfflineAccessOnStart, kRecordBrightness, kInstallCallbacks}) {
            t.push_back({n, {}});
        }
        return t;
    }();
    return table;
}

QStringList StartSequence::stepNames() {
    QStringList out;
    for (const auto& s : steps()) out.append(s.name);
    return out;
}

bool StartSequence::setHook(const QString& name, std::function<QCoro::Task<>()> run) {
    for (auto& s : steps()) {
        if (s.name == name) {
            // A second call for the same name replaces the earlier hook; the step keeps its place.
            s.run = std::move(run);
            return true;
        }
    }
    qCWarning(lcStart).noquote() << "no step named" << name;
    return false;
}

bool StartSequence::hasHook(const QString& name) {
    for (const auto& s : steps()) {
        if (s.name == name) return static_cast<bool>(s.run);
    }
    return false;
}

void StartSequence::reset() {
    for (auto& s : steps()) s.run = nullptr;
}

namespace {
void logStepFailure(const QString& name, const QString& message) {
    qCWarning(lcStart).noquote() << "step" << name << "failed -" << message << "- going on";
}
}  // namespace

// The copy also keeps each callable alive while its task is suspended, as a coroutine lambda needs
// its captures until it ends. A hook filled during the run therefore takes effect only in the next
// run.
QCoro::Task<> StartSequence::run(std::function<void()> runRootView) {
    // Copy the table: a hook may refill hooks while the start runs.
    const std::vector<StartStep> table = steps();
    for (const auto& step : table) {
        if (!step.run) continue;
        try {
            co_await step.run();
        } catch (const std::exception& e) {
            logStepFailure(step.name, QString::fromUtf8(e.what()));
        } catch (...) {
            logStepFailure(step.name, QStringLiteral("unknown failure"));
        }
    }
    if (runRootView) runRootView();
}

}  // namespace norix

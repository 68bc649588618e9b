// The start of the application code: the steps that everything the first
// screen depends on needs, in a fixed order, each awaited before the next.
// Each step is a named hook that the service behind it fills; an empty hook
// is passed over. A failing step is logged and the start goes on: the root
// view still runs and the process never ends on it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace norix {

struct StartStep {
    QString name;
    std::function<QCoro::Task<>()> run;
};

class StartSequence {
  public:
    // Step names, in the order they run.
    static inline const QString kLangLoad = QStringLiteral("Lang::load");
    static inline const QString kThemeLoad = QStringLiteral("AppTheme::load");
    static inline const QString kDisplayPrefsLoad = QStringLiteral("DisplayPrefs::load");
    static inline const QString kFloatingClockLoad = QStringLiteral("FloatingClockPrefs::load");
    static inline const QString kDevicePolicyInit = QStringLiteral("DevicePolicy::init");
    static inline const QString kSessionLoad = QStringLiteral("Session::load");
    static inline const QString kOfflineAccessLoad = QStringLiteral("OfflineAccess::load");
    static inline const QString kOfflineAccessOnStart = QStringLiteral("OfflineAccess::onStart");
    static inline const QString kRecordBrightness = QStringLiteral("AppTheme::system");
    // Installs Lang::onLocaleChanged, AppTheme::onThemeChanged,
    // SmartClock::onClockFormatChanged, then ApiService::onSessionEnded
    // (body: openSignInOnce). Last, so that nothing of the start is sent
    // back to the back-end and no 401 during the start navigates.
    static inline const QString kInstallCallbacks = QStringLiteral("install callbacks");

    static QStringList stepNames();
    // Fills the named hook; false for a name that is not a step.
    static bool setHook(const QString& name, std::function<QCoro::Task<>()> run);
    static bool hasHook(const QString& name);
    // Empties every hook again (between tests).
    static void reset();

    // Runs every filled hook in order, then `runRootView`.
    static QCoro::Task<> run(std::function<void()> runRootView);

  private:
    static std::vector<StartStep>& steps();
};

}  // namespace norix

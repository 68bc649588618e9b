// The desktop's own light or dark setting, read while the application runs.
// Qt 6.4 has no colour-scheme hint and no change signal, so we ask the
// desktop directly: the desktop portal's "color-scheme" on Linux, the
// personalisation setting "AppsUseLightTheme" on Windows.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <memory>

#include "platform/listeners.h"

class QObject;

namespace norix::platform {

enum class SchemePreference { none, dark, light };

class DesktopColorScheme {
  public:
    virtual ~DesktopColorScheme() = default;

    // The setting as last learned: none before the desktop first answered,
    // and where it cannot be asked or states no preference.
    SchemePreference current() const { return current_; }

    // Asks the desktop and waits at most `limit` for the answer; an answer
    // that comes later still arrives through changes(). Never fails.
    virtual QCoro::Task<SchemePreference> refresh(std::chrono::milliseconds limit) = 0;

    // Every change of current(), whether an answer to refresh() or the
    // desktop's own notice.
    ListenerList<SchemePreference>& changes() { return changes_; }

  protected:
    void learn(SchemePreference preference);

  private:
    SchemePreference current_ = SchemePreference::none;
    ListenerList<SchemePreference> changes_;
};

// The running desktop's setting: the portal on Linux, the registry on Windows.
std::shared_ptr<DesktopColorScheme> makeDesktopColorScheme();

#ifndef _WIN32
// The freedesktop desktop portal's setting "color-scheme" of
// "org.freedesktop.appearance" (0 no preference, 1 dark, 2 light) on the
// session bus, and its notice SettingChanged.
class PortalColorScheme : public DesktopColorScheme {
  public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");

    // `service` is the bus name the portal is reached at.
    explicit PortalColorScheme(const QString& service = kService);
    ~PortalColorScheme() override;

    QCoro::Task<SchemePreference> refresh(std::chrono::milliseconds limit) override;

    // Whether there is a session bus to ask at all.
    bool hasBus() const;

  private:
    friend class PortalReceiver;
    void read(bool legacy);

    QString service_;
    std::unique_ptr<QObject> receiver_;  // gets the notices; ends our calls' callbacks with us
};
#endif

}  // namespace norix::platform

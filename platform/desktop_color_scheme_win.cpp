// The colour scheme on Windows: "AppsUseLightTheme" of the current user's
// personalisation key (0 dark, 1 light; missing on systems before dark mode),
// read again when Windows broadcasts WM_SETTINGCHANGE for "ImmersiveColorSet".
#ifdef _WIN32
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <cwchar>

#include "platform/desktop_color_scheme.h"

namespace norix::platform {
namespace {

const wchar_t* const kPersonalize =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

SchemePreference readRegistry() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme",
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return SchemePreference::none;
    return value == 0 ? SchemePreference::dark : SchemePreference::light;
}

class RegistryColorScheme : public DesktopColorScheme, public QAbstractNativeEventFilter {
  public:
    RegistryColorScheme() {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RegistryColorScheme() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // A registry read takes microseconds; no need to leave the UI thread.
    QCoro::Task<SchemePreference> refresh(std::chrono::milliseconds) override {
        learn(readRegistry());
        co_return current();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE || msg->lParam == 0) return false;
        const auto* area = reinterpret_cast<const wchar_t*>(msg->lParam);
        if (std::wcscmp(area, L"ImmersiveColorSet") != 0) return false;
        // Every top-level window gets the broadcast; learn() reports a change once.
        QTimer::singleShot(0, &context_, [this] { learn(readRegistry()); });
        return false;
    }

  private:
    QObject context_;
};

}  // namespace

std::shared_ptr<DesktopColorScheme> makeDesktopColorScheme() {
    return std::make_shared<RegistryColorScheme>();
}

}  // namespace norix::platform
#endif

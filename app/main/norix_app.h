// The root view: owns the application's navigator with its named routes and
// rebuilds every open screen in place when the language, theme or brand
// colour changes, keeping the navigation stack and each screen's state.
#pragma once

#include <QMap>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/widgets/navigator.h"

namespace norix {

class NorixApp : public QWidget {
    Q_OBJECT

  public:
    explicit NorixApp(QWidget* parent = nullptr);
    ~NorixApp() override;

    Navigator* navigator() const { return navigator_; }

    // The named routes: "/" (the splash, the initial route), "/login",
    // "/main", "/returns", "/profile", "/settings".
    static QMap<QString, Navigator::Factory> routeTable();

    // Builds the view of every open screen again.
    void rebuild();

    // language-theme-dark-ARGB; a change of any part rebuilds every screen.
    static QString identityKeyFor(const QString& language, const QString& themePref, bool dark,
                                  std::optional<QRgb> brand);
    static inline const QString kNoBrand = QStringLiteral("none");
    QString identityKey() const { return identityKey_; }
    // Rebuilds when the key differs from the present one.
    void setIdentityKey(const QString& key);

  private:
    Navigator* navigator_;
    QString identityKey_;
};

}  // namespace norix

// The business's identity as printed on its documents, and its logo. Every
// signed-in user sees it; only "system.settings" may change it. A load that
// fails shows why in place of the form, and F5 loads again.
//
// Element keys: "business-profile" (the screen), "bp-loading", "bp-error" with
// "bp-retry" (a failed load), "bp-logo" (the box) holding "bp-logo-image" or
// "bp-no-logo", "bp-upload", "bp-remove", "bp-note", "bp-form-error", one
// field "bp-" + key per text key, "bp-save".
#pragma once

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct BusinessProfileScreenState {
    QMap<QString, QString> fields;
    std::optional<Json> profile;
    bool loading = true;
    bool busy = false;
    std::optional<QString> loadError;
    std::optional<QString> error;
    // The logo as last fetched, for the version it was fetched for.
    std::optional<QString> logoVersion;
    std::optional<QImage> logo;
};

class BusinessProfileScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("business-profile");
    // Decoding a logo may take at most this much memory; a larger image
    // shows the grey symbol.
    static constexpr int kLogoAllocationMb = 64;

    explicit BusinessProfileScreen(QWidget* parent = nullptr);
    void buildView() override;
    const BusinessProfileScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> pickLogo();
    QCoro::Task<> removeLogo();

    // The image in the bytes, decoded within the allocation limit; nothing
    // for bytes that are no image or one too large.
    static std::optional<QImage> decodeLogo(const QByteArray& bytes);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void takeProfile(const Json& profile);
    QCoro::Task<> fetchLogo(QString version);

    BusinessProfileScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix

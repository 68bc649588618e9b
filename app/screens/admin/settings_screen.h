// The business's settings as the back-end keeps them, loaded and saved whole.
// Nothing can be saved until a load has given the record: a save after a
// failed load would put blanks and defaults over the real settings.
//
// Element keys: "settings" (the screen), "settings-save", "settings-saving",
// "settings-loading", "settings-error" with "settings-retry", one control per
// key named "settings-" + the key ("settings-tax_rate", "settings-currency",
// "settings-printer_enabled" ...), "settings-test-print".
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;
class QFormLayout;

namespace norix {

struct SettingsScreenState {
    Json record = Json::object();
    bool loading = true;
    bool saving = false;
    bool testing = false;
    // A load has given the record; only then may the screen save.
    bool loaded = false;
    std::optional<QString> error;
    // The ten text fields, by their keys.
    QMap<QString, QString> texts;
    QString currency = QStringLiteral("TZS");
    QString timezone = QStringLiteral("Africa/Dar_es_Salaam");
    QString language = QStringLiteral("en");
    bool printerEnabled = true;
    QString printerType = QStringLiteral("network");
};

class SettingsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("settings");

    explicit SettingsScreen(QWidget* parent = nullptr);
    void buildView() override;
    const SettingsScreenState& state() const { return state_; }

    QCoro::Task<> loadSettings();
    QCoro::Task<> saveSettings();
    QCoro::Task<> testPrinter();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildSection(QVBoxLayout* col, const QString& heading);
    void buildTextField(QVBoxLayout* col, const QString& label, const QString& key,
                        const QString& hint = {}, int maxLines = 1);
    void buildDropdown(QVBoxLayout* col, const QString& label, const QString& key, QString* current,
                       const QStringList& values, const QMap<QString, QString>& displayMap = {});
    std::optional<Json> body();

    SettingsScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix

// One document the back-end holds: its status, what the reading service made
// of it (lines, warnings, where it will be imported, totals) and the text it
// read page by page. A reviewer corrects the lines and approves; an importer
// imports; a document not read is sent for reading again. Every decision is
// the back-end's: the screen shows its answers and sends the user's choices.
//
// A line correction the back-end refuses keeps the texts as typed, so the
// user can mend them instead of typing everything again.
//
// Element keys: "scan-status", "scan-error", "scan-loading", "scan-reread",
// "scan-imported", "scan-destination", "scan-total", "scan-validation-error",
// "scan-use-web", "scan-ack", "scan-approve", "scan-import", "scan-line-" and
// "scan-conf-" + line id, the line fields "scan-line-" + id + "-name",
// "-quantity", "-price", the tabs "scan-tabs", "scan-transcription".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct ScanReviewScreenState {
    std::optional<Json> scan;
    std::optional<QString> error;
    bool busy = false;
    bool confirmFlags = false;
    QString importToken;
    // By line id: "name", "quantity", "unit_cost", "selling_price".
    std::map<qint64, std::array<QString, 4>> lineFields;
};

class ScanReviewScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kTickMs = 3000;

    explicit ScanReviewScreen(qint64 id, QWidget* parent = nullptr);
    ~ScanReviewScreen() override;

    void buildView() override;
    const ScanReviewScreenState& state() const { return state_; }
    qint64 id() const { return id_; }
    // Loads in flight.
    int loading() const { return loading_; }

    QCoro::Task<> load();
    QCoro::Task<> approve();
    QCoro::Task<> import();
    QCoro::Task<> reread();
    // What the 3-second timer does.
    void tick();

    // Sixteen lower-case hexadecimal digits from the secure random source.
    static QString newImportToken();

  private:
    enum class Keep { Nothing, LineTexts };
    QCoro::Task<bool> loadScan(Keep keep = Keep::Nothing);
    void adopt(const Json& scan, Keep keep = Keep::Nothing);
    void failed(const std::exception& e);
    QWidget* dataTab(QWidget* parent);
    QWidget* transcriptionTab(QWidget* parent);
    QWidget* lineCard(QWidget* parent, const Json& line, bool editable, bool sales);

    qint64 id_;
    ScanReviewScreenState state_;
    LatestLoad loads_;
    int loading_ = 0;
    int tab_ = 0;
    QTimer timer_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix

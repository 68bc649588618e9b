#include "app/screens/admin/setup_screen.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <functional>

#include "app/screens/main_screen.h"
#include "app/services/amounts.h"
#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/theme_menu.h"

namespace norix {

namespace {

struct TypeChoice {
    const char* value;
    const char* label;
};
const TypeChoice kTypes[] = {{"retail", "Retail Shop"},         {"supermarket", "Supermarket"},
                             {"wholesale", "Wholesale"},        {"hardware", "Hardware"},
                             {"electronics", "Electronics"},    {"auto_parts", "Automotive Parts"},
                             {"agri", "Agricultural Supplies"}, {"other", "Other"}};

// A number as the owner typed it, thousands separators allowed; a whole one
// goes as a whole number.
std::optional<Json> productNumber(const QString& text) {
    const auto value = readAmount(text.trimmed());
    if (!value) return std::nullopt;
    if (std::floor(*value) == *value && std::fabs(*value) < 9.0e15)
        return Json(static_cast<qint64>(*value));
    return Json(*value);
}

QString textOfAnswer(const Json& answers, const char* key, const QString& missing) {
    const Json& v = field(answers, key);
    return v.is_null() ? missing : toText(v);
}

}  // namespace

SetupScreen::SetupScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    addRow();
    buildView();
    startDetached(load(), QStringLiteral("setup load"));
}

int SetupScreen::effectiveStep(int step) {
    return step >= 1 && step <= 4 ? step : 5;
}

void SetupScreen::addRow() {
    state_.rows.append(SetupProductRow{});
}

QCoro::Task<> SetupScreen::load() {
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/setup"));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    if (answer) {
        state_.state = *answer;
        state_.step = int(toInt(*answer, "step"));
        const Json& answers = objectOf(*answer, "answers");
        state_.businessName = textOfAnswer(answers, "business_name", {});
        state_.businessType = textOfAnswer(answers, "business_type", QStringLiteral("retail"));
        state_.category = textOfAnswer(answers, "business_type_other", {});
        state_.branches = textOfAnswer(answers, "branches", QStringLiteral("one"));
        state_.locale = textOfAnswer(answers, "locale", QStringLiteral("sw"));
    }
    state_.error = failure;
    buildView();
}

SetupScreen::Body SetupScreen::body(int step) const {
    const auto S = [](const QString& s) { return s.toStdString(); };
    Json b = Json::object();
    switch (effectiveStep(step)) {
        case 1:
            b["business_name"] = S(state_.businessName.trimmed());
            break;
        case 2:
            b["business_type"] = S(state_.businessType);
            if (state_.businessType == QLatin1String("other"))
                b["business_type_other"] = S(state_.category.trimmed());
            break;
        case 3: {
            b["branches"] = S(state_.branches);
            if (state_.branches == QLatin1String("multiple")) {
                Json names = Json::array();
                for (const QString& n : state_.branchNames)
                    if (!n.trimmed().isEmpty()) names.push_back(S(n.trimmed()));
                b["branch_names"] = names;
            }
            break;
        }
        case 4:
            b["locale"] = S(state_.locale);
            break;
        default: {
            b["choice"] = S(state_.choice);
            if (state_.choice != QLatin1String("manual")) break;
            Json items = Json::array();
            for (const SetupProductRow& row : state_.rows) {
                const QString name = row.name.trimmed();
                if (name.isEmpty()) continue;
                const auto refuse = [&name](const char* label) {
                    const QString what =
                        name + QStringLiteral(" (") + norix::tr(QString::fromLatin1(label)) + u')';
                    return Body{std::nullopt,
                                norix::trf(QStringLiteral(":v1: enter a number."), {what})};
                };
                Json item = Json::object();
                item["name"] = S(name);
                const auto price = productNumber(row.price);
                if (!price) return refuse("Selling price");
                item["price"] = *price;
                // A field of blanks is an empty one, and an empty cost or
                // quantity is left out.
                if (!row.cost.trimmed().isEmpty()) {
                    const auto cost = productNumber(row.cost);
                    if (!cost) return refuse("Cost price");
                    item["cost"] = *cost;
                }
                if (!row.qty.trimmed().isEmpty()) {
                    const auto qty = productNumber(row.qty);
                    if (!qty) return refuse("Opening quantity");
                    item["qty"] = *qty;
                }
                if (!row.unit.isEmpty()) item["unit"] = S(row.unit.trimmed());
                items.push_back(item);
            }
            b["items"] = items;
        }
    }
    return Body{b, {}};
}

QCoro::Task<> SetupScreen::next() {
    if (state_.saving || state_.done) co_return;
    // The answer advances from the step that was sent, whatever "Back" did
    // meanwhile (it is off while saving).
    const int sent = effectiveStep(state_.step);
    const Body built = body(sent);
    if (!built.body) {
        state_.error = built.refusal;
        buildView();
        co_return;
    }
    state_.saving = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("PUT"),
                                              QStringLiteral("/setup/%1").arg(sent), *built.body);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    if (answer) {
        state_.state = *answer;
        if (sent < 5)
            state_.step = sent + 1;
        else
            state_.done = true;
    }
    state_.error = failure;
    if (answer && sent == 4) {
        // The switch rebuilds every open view, this wizard on step 5 among
        // them.
        buildView();
        const QString locale = state_.locale;
        try {
            co_await Lang::set(locale);
        } catch (const std::exception&) {
            // The answer is saved; the language stays as it was.
        }
        if (!alive) co_return;
    }
    state_.saving = false;
    buildView();
}

QCoro::Task<> SetupScreen::startSelling() {
    if (state_.saving) co_return;
    state_.saving = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    bool finished = false;
    try {
        try {
            co_await ApiService::request(QStringLiteral("POST"), QStringLiteral("/setup/complete"));
        } catch (const ApiException& e) {
            // The answer is not read: an empty 2xx is an accepted one.
            if (e.status() < 200 || e.status() > 299) throw;
        }
        const Json answer =
            co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/auth/user"));
        const Json& inner = field(answer, "data");
        const Json& fresh = inner.is_object() ? inner : answer;
        Json record = Session::user().value();
        if (!record.is_object()) record = Json::object();
        if (fresh.is_object() && isPresent(fresh, "id")) {
            for (auto it = fresh.begin(); it != fresh.end(); ++it) record[it.key()] = it.value();
        } else {
            // The set-up is complete on the back-end: the wizard must not
            // come back at the next start.
            record["setup_needed"] = false;
        }
        co_await Session::save(record);
        finished = true;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // No connection: nothing is shown, and the button is there again.
    }
    if (!alive) co_return;
    state_.saving = false;
    state_.error = failure;
    if (finished) {
        if (Navigator* nav = Navigator::current()) {
            MainScreen::openOnSell = true;
            nav->pushAndRemoveAll(new MainScreen());
            co_return;
        }
    }
    buildView();
}

void SetupScreen::stepBody(QVBoxLayout* col, QWidget* parent) {
    const int step = effectiveStep(state_.step);
    const QString questions[] = {QStringLiteral("What is your business name?"),
                                 QStringLiteral("What type of business do you operate?"),
                                 QStringLiteral("Do you operate one shop or multiple branches?"),
                                 QStringLiteral("Which language would you prefer?"),
                                 QStringLiteral("Would you like to add your products now?")};
    auto* question = new QLabel(norix::tr(questions[step - 1]), parent);
    question->setObjectName(QStringLiteral("setup-question"));
    question->setWordWrap(true);
    QFont qf = question->font();
    qf.setBold(true);
    qf.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.4));
    question->setFont(qf);
    col->addWidget(question);

    const auto field = [this, parent, col](const QString& key, const QString& label,
                                           QString* text) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(key);
        edit->setPlaceholderText(norix::tr(label));
        edit->setText(*text);
        connect(edit, &QLineEdit::textEdited, this, [text](const QString& t) { *text = t; });
        col->addWidget(edit);
        return edit;
    };
    const auto option = [this, parent, col](const QString& key, const QString& label,
                                            QString* current, const QString& value) {
        auto* card = new QPushButton(label, parent);
        card->setObjectName(key);
        card->setCheckable(true);
        card->setChecked(*current == value);
        connect(card, &QPushButton::clicked, this, [this, current, value] {
            *current = value;
            buildView();
        });
        col->addWidget(card);
    };
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());

    switch (step) {
        case 1:
            field(QStringLiteral("setup-business-name"), QStringLiteral("Business name"),
                  &state_.businessName);
            break;
        case 2: {
            for (const TypeChoice& t : kTypes) {
                auto* radio = new QRadioButton(norix::tr(QString::fromLatin1(t.label)), parent);
                const QString value = QString::fromLatin1(t.value);
                radio->setObjectName(QStringLiteral("setup-type-") + value);
                radio->setChecked(state_.businessType == value);
                connect(radio, &QRadioButton::clicked, this, [this, value] {
                    state_.businessType = value;
                    buildView();
                });
                col->addWidget(radio);
            }
            if (state_.businessType == QLatin1String("other"))
                field(QStringLiteral("setup-category"), QStringLiteral("Your business category"),
                      &state_.category);
            break;
        }
        case 3:
            option(QStringLiteral("setup-branches-one"), norix::tr(QStringLiteral("One Shop")),
                   &state_.branches, QStringLiteral("one"));
            option(QStringLiteral("setup-branches-multiple"),
                   norix::tr(QStringLiteral("Multiple Branches")), &state_.branches,
                   QStringLiteral("multiple"));
            if (state_.branches == QLatin1String("multiple")) {
                auto* hint = new QLabel(
                    norix::tr(QStringLiteral("Add other branches now, or later in Settings.")),
                    parent);
                hint->setStyleSheet(grey);
                col->addWidget(hint);
                for (int i = 0; i < 2; ++i)
                    field(QStringLiteral("setup-branch-%1").arg(i), QStringLiteral("Branch name"),
                          &state_.branchNames[i]);
            }
            break;
        case 4:
            option(QStringLiteral("setup-locale-sw"), QStringLiteral("Kiswahili"), &state_.locale,
                   QStringLiteral("sw"));
            option(QStringLiteral("setup-locale-en"), QStringLiteral("English"), &state_.locale,
                   QStringLiteral("en"));
            break;
        default: {
            option(QStringLiteral("setup-choice-manual"),
                   norix::tr(QStringLiteral("Add Products Manually")), &state_.choice,
                   QStringLiteral("manual"));
            option(QStringLiteral("setup-choice-import"),
                   norix::tr(QStringLiteral("Import from Excel")), &state_.choice,
                   QStringLiteral("import"));
            option(QStringLiteral("setup-choice-skip"), norix::tr(QStringLiteral("Skip for Now")),
                   &state_.choice, QStringLiteral("skip"));
            if (state_.choice == QLatin1String("import")) {
                auto* hint = new QLabel(
                    norix::tr(QStringLiteral("Import your Excel file from the web admin panel "
                                             "after this step.")),
                    parent);
                hint->setObjectName(QStringLiteral("setup-import-note"));
                hint->setWordWrap(true);
                hint->setStyleSheet(grey);
                col->addWidget(hint);
            }
            if (state_.choice != QLatin1String("manual")) break;
            for (int i = 0; i < state_.rows.size(); ++i) {
                SetupProductRow& row = state_.rows[i];
                const QString prefix = QStringLiteral("setup-row-%1").arg(i);
                field(prefix + QStringLiteral("-name"), QStringLiteral("Product name"), &row.name);
                auto* pair1 = new QHBoxLayout();
                auto* pair2 = new QHBoxLayout();
                col->addLayout(pair1);
                col->addLayout(pair2);
                const auto numberField = [&](QHBoxLayout* into, const QString& key,
                                             const QString& label, QString* text) {
                    QLineEdit* edit = field(key, label, text);
                    col->removeWidget(edit);
                    into->addWidget(edit);
                };
                numberField(pair1, prefix + QStringLiteral("-price"),
                            QStringLiteral("Selling price"), &row.price);
                numberField(pair1, prefix + QStringLiteral("-cost"), QStringLiteral("Cost price"),
                            &row.cost);
                numberField(pair2, prefix + QStringLiteral("-qty"),
                            QStringLiteral("Opening quantity"), &row.qty);
                numberField(pair2, prefix + QStringLiteral("-unit"),
                            QStringLiteral("Unit (e.g. piece, kg)"), &row.unit);
            }
            auto* add = new QPushButton(norix::tr(QStringLiteral("Add a product")), parent);
            add->setObjectName(QStringLiteral("setup-add-row"));
            add->setFlat(true);
            connect(add, &QPushButton::clicked, this, [this] {
                addRow();
                buildView();
            });
            col->addWidget(add, 0, Qt::AlignLeft);
        }
    }
}

void SetupScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("setup-body"));
    auto* bar =
        new PageBar(content_, QStringLiteral("setup"), norix::tr(QStringLiteral("Quick Setup")));
    bar->actions()->addWidget(new ThemeMenu(bar));
    bar->actions()->addWidget(new LanguageToggle(bar));
    page->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget(scroll);
    auto* centre = new QHBoxLayout(outer);
    auto* inner = new QWidget(outer);
    inner->setMaximumWidth(560);
    centre->addWidget(inner);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    scroll->setWidget(outer);
    page->addWidget(scroll, 1);

    const int steps =
        state_.state && isPresent(*state_.state, "steps") ? int(toInt(*state_.state, "steps")) : 5;
    if (!state_.done) {
        auto* progressText =
            new QLabel(norix::trf(QStringLiteral("Step :v1 of :v2"), {state_.step, steps}), inner);
        progressText->setObjectName(QStringLiteral("setup-progress-text"));
        col->addWidget(progressText);
        auto* progress = new QProgressBar(inner);
        progress->setObjectName(QStringLiteral("setup-progress"));
        progress->setRange(0, std::max(steps, 1));
        progress->setValue(std::clamp(state_.step, 0, std::max(steps, 1)));
        progress->setTextVisible(false);
        progress->setFixedHeight(6);
        col->addWidget(progress);
        stepBody(col, inner);
    } else {
        auto* check = new QLabel(inner);
        check->setPixmap(
            icon(QStringLiteral("check_circle"), 64, QColor(0xFF4ECCA3u)).pixmap(64, 64));
        col->addWidget(check, 0, Qt::AlignHCenter);
        auto* title = new QLabel(norix::tr(QStringLiteral("Your business is ready")), inner);
        title->setObjectName(QStringLiteral("setup-done-title"));
        QFont f = title->font();
        f.setBold(true);
        f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.5));
        title->setFont(f);
        col->addWidget(title, 0, Qt::AlignHCenter);
        col->addWidget(
            new QLabel(norix::tr(QStringLiteral("You can change any of this later in Settings.")),
                       inner),
            0, Qt::AlignHCenter);
        const bool noProducts = !state_.state || toNum(*state_.state, "product_count") == 0;
        if (noProducts && state_.choice != QLatin1String("import")) {
            auto* first = new QLabel(
                norix::tr(QStringLiteral("Add your first product so you can sell.")), inner);
            first->setObjectName(QStringLiteral("setup-first-product"));
            col->addWidget(first, 0, Qt::AlignHCenter);
        }
    }
    if (state_.error) {
        auto* error = new QLabel(*state_.error, inner);
        error->setObjectName(QStringLiteral("setup-error"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #E53935;"));
        col->addWidget(error);
    }
    const QString mainText = state_.done                      ? QStringLiteral("START SELLING")
                             : effectiveStep(state_.step) < 5 ? QStringLiteral("Next")
                                                              : QStringLiteral("Finish");
    auto* main = new QPushButton(norix::tr(mainText), inner);
    main->setObjectName(QStringLiteral("setup-next"));
    main->setEnabled(!state_.saving);
    connect(main, &QPushButton::clicked, this, [this] {
        if (state_.done)
            startDetached(startSelling(), QStringLiteral("setup complete"));
        else
            startDetached(next(), QStringLiteral("setup step"));
    });
    col->addWidget(main);
    if (!state_.done && state_.step > 1) {
        auto* back = new QPushButton(norix::tr(QStringLiteral("Back")), inner);
        back->setObjectName(QStringLiteral("setup-back"));
        back->setFlat(true);
        // Off while a step is saved: its answer advances from the step sent.
        back->setEnabled(!state_.saving);
        connect(back, &QPushButton::clicked, this, [this] {
            if (state_.saving) return;
            state_.step = effectiveStep(state_.step) - 1;
            state_.error.reset();
            buildView();
        });
        col->addWidget(back);
    }
    col->addStretch(1);
}

}  // namespace norix

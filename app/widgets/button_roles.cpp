/*
 * Marks push buttons with dynamic properties that a style sheet can select on, and reads a role
 * back from them. The role lives only in the button's property, so there is no second record to
 * keep in step. Changing a role polishes the button again, while chips and segments get their
 * property once, when they are created.
 */
#include "app/widgets/button_roles.h"

#include <QPushButton>
#include <QStyle>

#include "app/services/app_theme.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

const char* const kVariant = "variant";

// A button not yet polished needs nothing here: its first polish reads the properties it has by
// then.
void restyle(QPushButton* button) {
    // A polished button keeps its old look until the style sees it again.
    if (!button->testAttribute(Qt::WA_WState_Polished)) return;
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

// The check mark of a chosen chip, in the colour of its label there.
void showCheck(QPushButton* chip, bool checked) {
    chip->setIcon(checked ? icon(QStringLiteral("check"), 18, AppTheme::onPrimary()) : QIcon());
}

}  // namespace

QString variantOf(ButtonRole role) {
    switch (role) {
        case ButtonRole::Main:
            return {};
        case ButtonRole::Other:
            return QStringLiteral("outlined");
        case ButtonRole::Quiet:
            return QStringLiteral("text");
        case ButtonRole::Danger:
            return QStringLiteral("danger");
        case ButtonRole::DangerText:
            return QStringLiteral("danger-text");
    }
    // Reached only by a value outside the enumeration, which then counts as Main.
    return {};
}

void setButtonRole(QPushButton* button, ButtonRole role) {
    if (!button) return;
    const QString variant = variantOf(role);
    // An invalid QVariant removes a dynamic property, so Main leaves the button without a variant
    // instead of with an empty one.
    button->setProperty(kVariant, variant.isEmpty() ? QVariant() : QVariant(variant));
    restyle(button);
}

// Compares the property with variantOf for each named role, so the names are written in one place.
// A null button, a missing property and an unknown name all read as Main.
ButtonRole buttonRole(const QPushButton* button) {
    const QString variant = button ? button->property(kVariant).toString() : QString();
    for (ButtonRole r :
         {ButtonRole::Other, ButtonRole::Quiet, ButtonRole::Danger, ButtonRole::DangerText})
        if (variant == variantOf(r)) return r;
    return ButtonRole::Main;
}

QPushButton* roleButton(ButtonRole role, const QString& text, QWidget* parent, const QString& key) {
    auto* b = new QPushButton(text, parent);
    if (!key.isEmpty()) b->setObjectName(key);
    setButtonRole(b, role);
    return b;
}

QPushButton* chipButton(const QString& text, QWidget* parent, const QString& key) {
    auto* b = new QPushButton(text, parent);
    if (!key.isEmpty()) b->setObjectName(key);
    b->setProperty("chip", true);
    b->setCheckable(true);
    // Push buttons in a dialog are auto-default, and Enter could then press the chip instead of
    // the dialog's main button.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    // toggled also fires when code changes the checked state, which clicked would miss, so the
    // check mark follows both.
    QObject::connect(b, &QPushButton::toggled, b, [b](bool on) { showCheck(b, on); });
    return b;
}

QPushButton* segmentButton(const QString& text, QWidget* parent, const QString& key) {
    auto* b = new QPushButton(text, parent);
    if (!key.isEmpty()) b->setObjectName(key);
    b->setProperty("segment", true);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace norix

// The code field that stands in for a camera scanner: a USB barcode scanner
// that acts as a keyboard types the code and presses Enter, or the user types
// it by hand. After each code the field is empty and focused again, so the
// scanner can send the next one at once.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace norix {

class TypedCodeInput : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kFieldKey = QStringLiteral("typed-code-field");
    static inline const QString kSubmitKey = QStringLiteral("typed-code-submit");
    static inline const QString kHintKey = QStringLiteral("typed-code-hint");
    static inline const QString kIconKey = QStringLiteral("typed-code-icon");

    explicit TypedCodeInput(std::function<void(const QString&)> onSubmit,
                            QWidget* parent = nullptr);

    // Hands the field's code on, trimmed; an empty or blank field is left as
    // it is.
    void submit();

    QLineEdit* field() const { return field_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::function<void(const QString&)> onSubmit_;
    QLineEdit* field_ = nullptr;
    QToolButton* submitButton_ = nullptr;
};

}  // namespace norix

// The two-entry language switch of the bars: "EN · SW". The entry of the
// language in use is bold and does nothing; the other switches the whole
// application to its language. It holds no state of its own and redraws
// whenever the language changes.
//
// Element keys: "language-toggle" (the switch), "lang-en" and "lang-sw" (its
// entries); an entry's "current" property tells whether it is in use.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace norix {

class LanguageToggle : public QWidget {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("language-toggle");
    static inline const QString kEnglishKey = QStringLiteral("lang-en");
    static inline const QString kSwahiliKey = QStringLiteral("lang-sw");

    explicit LanguageToggle(QWidget* parent = nullptr);

  private:
    void redraw();
    void choose(const QString& code);

    QPushButton* english_;
    QLabel* separator_;
    QPushButton* swahili_;
};

}  // namespace norix

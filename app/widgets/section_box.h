// A titled section of a detail page: a full-width rounded panel with a small
// grey bold title over its lines. Each line is a grey label in a fixed
// column and a value; an absent value shows "-" in grey.
//
// Element keys: the panel is the given key, its title key + "-title"; a
// line's value is the line's key, its label the line's key + "-label".
#pragma once

#include <QFrame>
#include <QString>

class QVBoxLayout;
class QLabel;

namespace norix {

class SectionBox : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kLabelWidth = 110;

    SectionBox(QWidget* parent, const QString& key, const QString& title);

    // A label and a value; an empty value shows "-" in grey.
    QLabel* addLine(const QString& key, const QString& label, const QString& value);
    // The column under the title, for content that is not a line.
    QVBoxLayout* column() const { return column_; }

  private:
    QVBoxLayout* column_;
};

}  // namespace norix

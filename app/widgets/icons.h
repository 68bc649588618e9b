// Every icon of the application, drawn from the Material Icons font that is
// built into the library, by the name the screens give it ("point_of_sale",
// "cloud_off"). An unknown name gives an empty icon and a logged warning,
// never a box or a stand-in shape.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>
#include <optional>

namespace norix {

// The font's code point for a name, or none when the font has no such icon.
std::optional<char32_t> iconCodepoint(QStringView name);

// The family of the icon font, loaded from the resources on first use;
// empty when it could not be loaded.
QString iconFontFamily();

// The icon in one colour, `size` logical pixels square by default and sharp
// at any size and pixel density it is drawn at. Disabled, it is drawn at
// 38 % opacity.
QIcon icon(const QString& name, int size, const QColor& colour);

// The same icon as a pixmap for a label, at the given pixel density; a null
// pixmap for an unknown name.
QPixmap iconPixmap(const QString& name, int size, const QColor& colour, qreal dpr = 1.0);

}  // namespace norix

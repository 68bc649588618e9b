/*
 * Turns an icon name into a QIcon that draws a font glyph on demand. The name is found in a
 * built-in table by binary search, the font is loaded once on first need, and the glyph goes to an
 * engine that paints it afresh for the rectangle it is given. An unknown name or a font that did
 * not load ends in a null icon, which iconPixmap() passes on as a null pixmap.
 */
#include "app/widgets/icons.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <string_view>

Q_LOGGING_CATEGORY(lcIcons, "norix.icons")

namespace norix {

namespace {

// The table of these must stay in byte order of the names, or the binary search in iconCodepoint()
// misses entries.
struct IconCodepoint {
    std::string_view name;
    char32_t codepoint;
};

// Sorted by name when it is made.
constexpr IconCodepoint kCodepoints[] = {
#include "icon_codepoints.inc"
};

const QString kFontResource = QStringLiteral(":/icons/MaterialIcons-Regular.ttf");

// Draws the glyph into whatever rectangle it is asked for, so the icon is
// sharp at every size and pixel density.
class FontIconEngine : public QIconEngine {
  public:
    FontIconEngine(QString glyph, QColor colour, int size)
        : glyph_(std::move(glyph)), colour_(std::move(colour)), size_(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The glyph gets the largest centred square: a 24x16 rectangle gives 16 pixels, starting 4
        // in from the left.
        const int px = std::min(rect.width(), rect.height());
        if (px <= 0) return;
        QFont font(iconFontFamily());
        font.setPixelSize(px);
        font.setHintingPreference(QFont::PreferNoHinting);
        // Without this, Qt could take a glyph that the font lacks from another font.
        font.setStyleStrategy(QFont::NoFontMerging);
        QColor c = colour_;
        // Multiplied rather than set, so a colour already at 0.5 goes down to 0.19.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38f);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(c);
        const QRect square(rect.x() + (rect.width() - px) / 2, rect.y() + (rect.height() - px) / 2,
                           px, px);
        painter->drawText(square, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        // Painting has to end before the pixmap is handed out.
        p.end();
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Asked with no size in mind, the icon has the size it was made at.
        if (!size.isValid() || size.isEmpty()) return QSize(size_, size_);
        return size;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(size_, size_)};
    }

    QIconEngine* clone() const override { return new FontIconEngine(glyph_, colour_, size_); }
    QString key() const override { return QStringLiteral("norix-font-icon"); }

  private:
    QString glyph_;
    QColor colour_;
    int size_;
};

void warnUnknown(const QString& name) {
    // Once per name: a list redrawn many times must not flood the log.
    static QSet<QString> warned;
    if (warned.contains(name)) return;
    warned.insert(name);
    qCWarning(lcIcons).noquote() << "no icon named" << name << "in the icon font";
}

}  // namespace

std::optional<char32_t> iconCodepoint(QStringView name) {
    // Kept in a variable because the key below only views its bytes.
    const QByteArray utf8 = name.toUtf8();
    const std::string_view key(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const auto* end = std::end(kCodepoints);
    const auto* it = std::lower_bound(
        std::begin(kCodepoints), end, key,
        [](const IconCodepoint& entry, std::string_view k) { return entry.name < k; });
    // The search gives the first entry not less than the key, so a name that is only the start of
    // a longer one still lands on an entry; the equality test turns it away.
    if (it == end || it->name != key) return std::nullopt;
    return it->codepoint;
}

QString iconFontFamily() {
    // A failed load is remembered too: it is logged once and not tried again. Qt's font database
    // needs the application object, so the first call must come after that exists.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(kFontResource);
        const QStringList families =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            qCWarning(lcIcons).noquote()
                << "the icon font could not be loaded from" << kFontResource;
            return QString();
        }
        return families.first();
    }();
    return family;
}

QIcon icon(const QString& name, int size, const QColor& colour) {
    const std::optional<char32_t> cp = iconCodepoint(name);
    if (!cp) {
        warnUnknown(name);
        return QIcon();
    }
    // With an empty family the engine would draw the glyph in some default font, so no icon is
    // made.
    if (iconFontFamily().isEmpty()) return QIcon();
    const char32_t codepoint = *cp;
    // A code point above U+FFFF becomes two UTF-16 units here, which is why the glyph is a string.
    // The QIcon takes ownership of the engine.
    return QIcon(new FontIconEngine(QString::fromUcs4(&codepoint, 1), colour, size));
}

QPixmap iconPixmap(const QString& name, int size, const QColor& colour, qreal dpr) {
    const QIcon i = icon(name, size, colour);
    if (i.isNull()) return QPixmap();
    // The size is in logical pixels: 16 at a density of 2.0 gives a pixmap of 32x32 pixels.
    return i.pixmap(QSize(size, size), dpr);
}

}  // namespace norix

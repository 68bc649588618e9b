#include "app/screens/selling/pos_product_grid.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/release_on_worker.h"
#include "app/services/selling/packs.h"
#include "app/widgets/icons.h"
#include "app/widgets/shown_text.h"

namespace norix {

namespace {

constexpr int kSpacing = 8;
constexpr double kCardAspect = 0.85;  // width / height

QString firstPicture(const Json& product) {
    const Json& images = listOf(product, "images");
    if (images.empty()) return {};
    const QString address = toText(images.front());
    return address.startsWith(QStringLiteral("http")) ? address : QString();
}

PackList unitsOf(const Json& product) {
    try {
        return packOptions(product);
    } catch (const PackDataError&) {
        return {};
    }
}

}  // namespace

QString tilePrice(const Json& product) {
    const PackList units = unitsOf(product);
    if (units.empty()) return QStringLiteral("N/A");
    const PackOption unit = startingPack(product, units).value_or(units.front());
    const QString money = tsh(Json(unit.retail));
    if (units.size() == 1) return money;
    return money + QStringLiteral(" / ") + unit.name;
}

QString stockText(const Json& product, bool fromCache) {
    const QString figure = isPresent(product, "stock_level") ? qty(field(product, "stock_level"))
                                                             : QStringLiteral("N/A");
    return trf(fromCache ? QStringLiteral("Stock (estimate): :v1") : QStringLiteral("Stock: :v1"),
               QStringList{figure});
}

QString inPacks(const Json& product) {
    const PackList units = unitsOf(product);
    if (units.size() < 2) return {};
    const QString text = stockInPacks(units, toNum(product, "stock_level"));
    return text.isEmpty() ? QString() : QStringLiteral(" = ") + text;
}

QStringList cardPriceLines(const QString& price, const QFontMetrics& metrics, int width) {
    const qsizetype cut = price.indexOf(QStringLiteral(" / "));
    if (metrics.horizontalAdvance(price) <= width || cut < 0)
        return {metrics.elidedText(price, Qt::ElideRight, width)};
    return {metrics.elidedText(price.left(cut), Qt::ElideRight, width),
            metrics.elidedText(price.mid(cut + 1), Qt::ElideRight, width)};
}

int gridColumns(int paneWidth) {
    return std::clamp(paneWidth / 150, 2, 6);
}

ProductGridModel::ProductGridModel(QObject* parent) : QAbstractListModel(parent) {}

ProductGridModel::~ProductGridModel() {
    releaseOnWorker(std::move(products_));
}

void ProductGridModel::setRows(std::shared_ptr<const std::vector<Json>> products,
                               std::vector<int> rows, bool fromCache) {
    beginResetModel();
    // The list this grid showed may be its last owner: a large one is freed
    // on a worker.
    if (products != products_) releaseOnWorker(std::exchange(products_, std::move(products)));
    rows_ = std::move(rows);
    fromCache_ = fromCache;
    endResetModel();
}

void ProductGridModel::refreshAll() {
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const Json& ProductGridModel::productAt(int row) const {
    return (*products_)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json& p = productAt(index.row());
    // The card shows the name as far as it can be shown: a name of any
    // length costs a paint no more than a short one.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return shownText(toText(p, "name"));
    if (role == Qt::ToolTipRole) return shownText(tilePrice(p));
    return {};
}

QPixmap ProductGridModel::picture(const QString& address) const {
    if (address.isEmpty()) return {};
    const auto found = pictures_.constFind(address);
    if (found != pictures_.cend()) return *found;
    fetch(address);
    return {};
}

void ProductGridModel::fetch(const QString& address) const {
    if (asked_.contains(address)) return;
    asked_.insert(address);
    // A bare request: no token, no device or tenant headers.
    QNetworkRequest request{QUrl(address)};
    QNetworkReply* reply = ApiService::network().get(request);
    QPointer<const ProductGridModel> self(this);
    QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, address] {
        reply->deleteLater();
        if (!self || reply->error() != QNetworkReply::NoError) return;
        QPixmap pixmap;
        if (!pixmap.loadFromData(reply->readAll())) return;
        auto* model = const_cast<ProductGridModel*>(self.data());
        model->pictures_.insert(address, pixmap);
        model->refreshAll();
    });
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    if (!model) return;
    const Json& p = model->productAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card =
        option.rect.adjusted(kSpacing / 2, kSpacing / 2, -kSpacing / 2, -kSpacing / 2);
    const QPalette& pal = option.palette;
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(pal.color(QPalette::Mid), 1));
    painter->setBrush(hovered ? pal.color(QPalette::AlternateBase) : pal.color(QPalette::Base));
    painter->drawRoundedRect(card, 10, 10);

    const QRect inner = card.adjusted(8, 8, -8, -8);
    QFont bold = option.font;
    bold.setBold(true);
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics smallMetrics(small);
    const QString price = shownText(tilePrice(p));
    const QStringList priceLines = cardPriceLines(price, boldMetrics, inner.width());
    const QString stock = shownText(stockText(p, model->fromCache()) + inPacks(p));
    const int nameHeight = boldMetrics.lineSpacing() * 2;
    const int priceHeight = boldMetrics.lineSpacing() * static_cast<int>(priceLines.size());
    // The stock in packs may take a third line at a large text size; the
    // picture gives way for it.
    const int stockNeeds = smallMetrics
                               .boundingRect(QRect(0, 0, inner.width(), 10000),
                                             Qt::AlignHCenter | Qt::TextWordWrap, stock)
                               .height();
    const int stockHeight =
        std::clamp(stockNeeds, smallMetrics.lineSpacing() * 2, smallMetrics.lineSpacing() * 3);
    const int pictureHeight =
        std::max(0, inner.height() - nameHeight - priceHeight - stockHeight - 8);
    const QRect pictureRect(inner.left(), inner.top(), inner.width(), pictureHeight);

    const QPixmap pixmap = model->picture(firstPicture(p));
    if (!pixmap.isNull()) {
        const QPixmap scaled =
            pixmap.scaled(pictureRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap(pictureRect.center() - scaled.rect().center(), scaled);
    } else {
        // A faint inventory box where the picture would be.
        const int side = std::min(pictureRect.width(), pictureRect.height()) / 2;
        QColor faint = pal.color(QPalette::Text);
        faint.setAlpha(60);
        if (side > 0) {
            const QPixmap box = iconPixmap(QStringLiteral("inventory_2"), side, faint,
                                           painter->device()->devicePixelRatioF());
            QRect target(0, 0, side, side);
            target.moveCenter(pictureRect.center());
            painter->drawPixmap(target, box);
        }
    }

    int y = pictureRect.bottom() + 4;
    painter->setPen(pal.color(QPalette::Text));
    painter->setFont(bold);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawText(QRect(inner.left(), y, inner.width(), nameHeight),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                      boldMetrics.elidedText(name, Qt::ElideRight, inner.width() * 2 - 10));
    y += nameHeight + 2;
    // The theme's accent for text: the primary colour itself is too dark to
    // read on a dark card.
    painter->setPen(AppTheme::accentText());
    for (const QString& priceLine : priceLines) {
        painter->drawText(QRect(inner.left(), y, inner.width(), boldMetrics.lineSpacing()),
                          Qt::AlignHCenter, priceLine);
        y += boldMetrics.lineSpacing();
    }
    painter->setFont(small);
    painter->setPen(AppTheme::muted());
    // Unit names come from outside as well.
    painter->drawText(QRect(inner.left(), y, inner.width(), stockHeight),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, stock);
    painter->restore();
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return card_;
}

ProductGridView::ProductGridView(QWidget* parent)
    : QListView(parent), delegate_(new ProductCardDelegate(this)) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // A large shop's cards are laid out a slice at a time between events:
    // all at once, 100,000 of them hold the till for longer than a frame.
    setLayoutMode(QListView::Batched);
    setBatchSize(1000);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setItemDelegate(delegate_);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The cards end above a strip along the bottom, where the shell's mode
    // button stands: no card is ever under it, scrolled or not.
    setViewportMargins(0, 0, 0, kBottomRoom);
}

void ProductGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayout();
}

void ProductGridView::relayout() {
    const int width = viewport()->width();
    columns_ = gridColumns(width);
    // The cell holds the card and half the gap on each side. Room for the
    // scroll bar is kept whether it shows or not, so that a list that needs
    // one does not wrap a column away.
    const int room = width - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int cell = std::max(40, (room - 2) / columns_);
    const int height = static_cast<int>(std::lround((cell - kSpacing) / kCardAspect)) + kSpacing;
    const QSize size(cell, height);
    if (size == gridSize()) return;
    delegate_->setCardSize(size);
    setGridSize(size);
}

}  // namespace norix

/*
 * Shows products as a grid of picture cards and reports taps and downward pulls. setProducts
 * resets the model, relayout derives the card size from the width and hands it to the delegate,
 * and the delegate paints each card. While painting, it asks the shared CardPictures for the
 * picture; one that is not at hand is fetched in the background and the placeholder is drawn
 * meanwhile. When it arrives, a signal makes the view repaint and the next request finds it in the
 * cache.
 */
#include "tab/product_grid.h"

#include "diagnostics/safe_run.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "utils/food_category_icons.h"
#include "utils/money.h"
#include "widgets/product_network_image.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Asked for again at each use instead of being kept, so a repaint picks up whatever theme is
// current then.
const AppTheme& gridTheme()
{
    return ThemeApplier::current();
}

constexpr int kGridMargin = 8;
constexpr int kGridGap = 12;
// How far down the pointer must move from the press, in the view's own coordinates, before a drag
// counts as a pull.
constexpr double kPullDistance = 60;
// Decoded pictures kept for painting; the bytes stay in the process's picture memory.
constexpr int kDecodedPictures = 120;

const QImage& placeholderIcon()
{
    // Read and decoded once, on first use. If the asset cannot be read the null image is kept as
    // well, and the placeholder is then just a plain surface.
    static const QImage icon = [] {
        QImage img;
        if (const auto bytes = platform::assets().read(QStringLiteral("images/kavro_icon.png"))) {
            img.loadFromData(*bytes);
        }
        return img;
    }();
    return icon;
}

CardPictures::Fetch defaultPictureFetch()
{
    return [](QUrl url) { return product_pictures::fetch(url); };
}

QImage decodePicture(const QByteArray& bytes)
{
    return product_pictures::decode(bytes);
}

} // namespace

// ---- pictures ----

CardPictures& CardPictures::instance()
{
    static CardPictures pictures;
    // A static initialiser runs once, so the reset hook is registered a single time however often
    // instance() is called. It stands after pictures because the hook uses that object.
    static const bool hooked = [] {
        platform::onReset([] { pictures.forget(); });
        return true;
    }();
    (void)hooked;
    return pictures;
}

// Starting state and reset state are the same, so construction goes through forget().
CardPictures::CardPictures()
{
    forget();
}

void CardPictures::forget()
{
    m_images.clear();
    // Entries are inserted with QCache's default cost of 1, so the maximum cost is a number of
    // pictures, not of bytes.
    m_images.setMaxCost(kDecodedPictures);
    m_pending.clear();
    m_failed.clear();
    m_requested.clear();
    m_fetch = defaultPictureFetch();
}

// Called from painting, so it never waits: it returns the decoded picture, or decodes bytes held
// in memory, or starts a load and returns a null image. An address that failed is not fetched
// again until forget() clears the list, though bytes that turn up in memory are still used.
QImage CardPictures::picture(const QString& address)
{
    if (address.isEmpty()) {
        return {};
    }
    if (const QImage* decoded = m_images.object(address)) {
        return *decoded;
    }
    // Bytes the process already holds are decoded without the disk or the network.
    if (const std::optional<QByteArray> held = ProductImageMemory::instance().get(address)) {
        const QImage image = decodePicture(*held);
        if (!image.isNull()) {
            // The cache owns the heap copy and may delete it when it needs room. QImage shares its
            // pixels, so the returned image stays valid after that.
            m_images.insert(address, new QImage(image));
            return image;
        }
    }
    if (!m_pending.contains(address) && !m_failed.contains(address)) {
        // Marked before the load starts, so repaints during the wait do not start a second one.
        // Marking it afterwards would also leave the address pending for good if the load finished
        // at once.
        m_pending.insert(address);
        m_requested << address;
        diagnostics::safeRun([address] { return load(address); });
    }
    return {};
}

// The address is taken by value because the coroutine runs on after the caller's reference may be
// gone.
QCoro::Task<void> CardPictures::load(QString address)
{
    CardPictures& self = instance();
    const QUrl url(address);
    // Copied into the coroutine, since forget() can replace m_fetch while this load is suspended.
    const Fetch fetch = self.m_fetch;
    const std::optional<QByteArray> bytes = co_await fetch(url);
    self.m_pending.remove(address);
    QImage image;
    if (bytes) {
        image = decodePicture(*bytes);
    }
    // Covers both a fetch without bytes and bytes that do not decode. No signal is sent, so the
    // card keeps its placeholder.
    if (image.isNull()) {
        self.m_failed.insert(address);
        co_return;
    }
    // The bytes are stored only once they have proved to decode. The picture enters the cache
    // before the signal, so the repaint that follows finds it there.
    ProductImageMemory::instance().put(address, *bytes);
    self.m_images.insert(address, new QImage(image));
    emit self.arrived(address);
}

// ---- model ----

void ProductGridModel::setProducts(const QList<product>& products, const QString& symbol)
{
    // The whole change sits between begin and end, as Qt requires, so the view drops its old
    // indexes before rows point at other products.
    beginResetModel();
    m_products = products;
    m_symbol = symbol;
    endResetModel();
}

int ProductGridModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a product, and products have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_products.size());
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.size()) {
        return {};
    }
    const product& p = m_products.at(index.row());
    // The delegate paints from the product itself; these roles serve other readers, such as screen
    // readers and tooltips.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return p.name;
    }
    if (role == Qt::ToolTipRole) {
        return ProductCardDelegate::priceLabel(m_symbol, p);
    }
    return {};
}

// ---- card ----

ProductCardDelegate::ProductCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Both sizeHint and paint read these values, so they must be set before the view lays out its
// items; relayout keeps that order.
void ProductCardDelegate::setSpec(const register_look::GridSpec& spec, QSize cardSize)
{
    m_spec = spec;
    m_card = cardSize;
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_card;
}

// A product without a price gives empty text, not a zero; paint then draws the chip with nothing
// in it.
QString ProductCardDelegate::priceLabel(const QString& symbol, const product& p)
{
    const std::optional<double> price = p.price();
    return price ? symbol + money::wire(*price) : QString();
}

void paintImagePlaceholder(QPainter& painter, const QRectF& area)
{
    const AppTheme& theme = gridTheme();
    painter.fillRect(area, theme.surface);
    const QImage& icon = placeholderIcon();
    if (icon.isNull()) {
        return;
    }
    // At most 64 wide, less when the area is smaller, so the icon stays inside it.
    const double side = std::min({64.0, area.width(), area.height()});
    const QRectF target(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    QImage tinted(icon.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter t(&tinted);
    t.drawImage(0, 0, icon);
    // SourceIn keeps the icon's transparency and replaces its colours, which turns any icon into a
    // faint silhouette in the theme's text colour.
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), withOpacity(textRoles(theme).onSurface, 0.3));
    t.end();
    painter.drawImage(target, tinted);
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    // Noted before the model check, so the row is recorded even when nothing gets drawn.
    m_painted.insert(index.row());
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    if (!model) {
        return;
    }
    const product& p = model->at(index.row());
    const AppTheme& theme = gridTheme();
    const ThemeTextRoles roles = textRoles(theme);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card in the middle of its cell, whatever room the view gives the item.
    QRectF cell(option.rect);
    QRectF card(QPointF(0, 0), QSizeF(std::min<double>(m_card.width(), cell.width()),
                                      std::min<double>(m_card.height(), cell.height())));
    card.moveCenter(cell.center());
    // Half a pixel inwards on all sides puts the one-pixel border on pixel centres, where it draws
    // sharp and stays within the card.
    card.adjust(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, 12, 12);
    // A faint shadow below, then the surface with its thin border.
    painter->fillPath(outline.translated(0, 2), withOpacity(theme.shadow, 0.08));
    painter->fillPath(outline, theme.surface);
    painter->setPen(QPen(withOpacity(theme.outline, 0.2), 1));
    painter->drawPath(outline);

    const double parts = m_spec.pictureParts + m_spec.textParts;
    // The two parts are shares of the height: with 3 for the picture and 2 for the text, a card
    // 200 high gives the picture 120.
    const double pictureHeight = card.height() * m_spec.pictureParts / parts;
    const QRectF pictureArea(card.left(), card.top(), card.width(), pictureHeight);
    painter->save();
    QPainterPath top;
    // The rounded shape reaches 12 below the picture and is then cut back to the picture's area,
    // so the top corners are round and the lower edge is straight.
    top.addRoundedRect(pictureArea.adjusted(0, 0, 0, 12), 12, 12);
    painter->setClipPath(top.intersected([&] {
        QPainterPath r;
        r.addRect(pictureArea);
        return r;
    }()));
    const QImage picture = p.imageUrl.isEmpty() ? QImage() : CardPictures::instance().picture(p.imageUrl);
    if (picture.isNull()) {
        paintImagePlaceholder(*painter, pictureArea);
    } else {
        // Cover: scaled to fill, cropped, never stretched.
        const QSizeF scaled = QSizeF(picture.size()).scaled(pictureArea.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overflow is cut equally on both sides: a 400 by 300 picture in a 100 by
        // 100 area is drawn about 133 by 100 and loses about 17 left and right.
        const QRectF target(pictureArea.center().x() - scaled.width() / 2,
                            pictureArea.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height());
        painter->drawImage(target, picture);
    }
    painter->restore();

    const int m = m_spec.innerMargin;
    const QRectF text(card.left() + m, pictureArea.bottom() + m, card.width() - 2 * m,
                      card.bottom() - pictureArea.bottom() - 2 * m);
    QFont nameFont = kitFont(QString(), m_spec.textSize, 600);
    QFont priceFont = kitFont(QString(), m_spec.textSize, 700);
    const QFontMetricsF priceMetrics(priceFont);
    const double chipHeight = priceMetrics.height() + 4;
    // The price chip is fixed to the bottom first and the name gets what remains above it, less a
    // gap of 4. On a very low card that remainder is floored at zero.
    const QRectF chip(text.left(), text.bottom() - chipHeight, text.width(), chipHeight);
    const QRectF nameArea(text.left(), text.top(), text.width(),
                          std::max(0.0, chip.top() - 4 - text.top()));
    painter->setFont(nameFont);
    painter->setPen(roles.onSurface);
    const QFontMetricsF nameMetrics(nameFont);
    // At most two lines, the second cut with an ellipsis.
    QString shown = p.name;
    const int lines = nameArea.height() >= 2 * nameMetrics.lineSpacing() ? 2 : 1;
    if (nameMetrics.horizontalAdvance(shown) > nameArea.width() * lines) {
        // The text is cut to the width of all its lines less a tenth of one, which allows for
        // space lost where words wrap: two lines of 100 leave 190.
        shown = nameMetrics.elidedText(shown, Qt::ElideRight, nameArea.width() * lines - nameArea.width() * 0.1);
    }
    painter->drawText(nameArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);

    const QString price = priceLabel(model->currencySymbol(), p);
    QPainterPath chipPath;
    chipPath.addRoundedRect(chip, 6, 6);
    painter->fillPath(chipPath, withOpacity(theme.primary, 0.1));
    painter->setFont(priceFont);
    painter->setPen(toneTextOnSurfaces(theme, theme.primary));
    painter->drawText(chip, Qt::AlignCenter, priceMetrics.elidedText(price, Qt::ElideRight, chip.width()));
    painter->restore();
}

// ---- view ----

ProductGridView::ProductGridView(QWidget* parent)
    : QListView(parent)
    , m_model(new ProductGridModel(this))
    , m_delegate(new ProductCardDelegate(this))
{
    setObjectName(QStringLiteral("productGrid"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid cells carry the gaps (a card and 12 around it); the list adds no spacing.
    setSpacing(0);
    // A cell has 6 of free space around its card, so a margin of 2 here puts the outer cards 8
    // from the edge.
    setViewportMargins(kGridMargin - kGridGap / 2, kGridMargin - kGridGap / 2,
                       kGridMargin - kGridGap / 2, kGridMargin - kGridGap / 2);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) {
            emit productTapped(i.row());
        }
    });
    // Repaints the whole viewport, since several cards may share one address and the view keeps no
    // map from address to row.
    connect(&CardPictures::instance(), &CardPictures::arrived, this,
            [this] { viewport()->update(); });
}

void ProductGridView::setWindowWidth(int width)
{
    if (width == m_windowWidth) {
        return;
    }
    m_windowWidth = width;
    relayout();
}

void ProductGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    relayout();
}

void ProductGridView::relayout()
{
    // The window's width chooses the layout once it is known; until then the view's own width
    // stands in.
    m_spec = register_look::gridSpec(m_windowWidth > 0 ? m_windowWidth : width());
    // The view's own width less its margins and a scroll bar: the viewport itself may not have
    // followed a resize yet.
    const QScrollBar* bar = verticalScrollBar();
    // The list keeps room for its scroll bar when it wraps, shown or not.
    const int barRoom = bar ? std::max(bar->sizeHint().width(),
                                       style()->pixelMetric(QStyle::PM_ScrollBarExtent))
                            : 0;
    // Worked through for a width of 800, no frame and a bar of 16: 800 - 4 - 16 - 1 = 779. Four
    // columns give 779 / 4 - 12 = 182 per card, and four cells of 194 take 776, which fits.
    // Leaving out the bar's room could push the last column onto the next row.
    const int available =
        width() - 2 * frameWidth() - 2 * (kGridMargin - kGridGap / 2) - barRoom - 1;
    const int cols = std::max(1, m_spec.columns);
    const int cardWidth = std::max(40, available / cols - kGridGap);
    // The aspect is width over height, so a card 182 wide with an aspect of 0.7 is 260 high.
    const int cardHeight = static_cast<int>(std::round(cardWidth / m_spec.cardAspect));
    m_cardSize = QSize(cardWidth, cardHeight);
    // The delegate gets the new size before the layout runs, or the items would be placed with the
    // old one.
    m_delegate->setSpec(m_spec, m_cardSize);
    setGridSize(QSize(cardWidth + kGridGap, cardHeight + kGridGap));
    doItemsLayout();
}

bool ProductGridView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressAt = static_cast<QMouseEvent*>(event)->position();
        m_pullFired = false;
        break;
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // A pull needs the left button held, the list already at its top and enough downward
        // travel: pressed at 100, it fires at 160. m_pullFired limits it to one signal per press.
        if (m_pressAt && (e->buttons() & Qt::LeftButton) && !m_pullFired &&
            verticalScrollBar()->value() == verticalScrollBar()->minimum() &&
            e->position().y() - m_pressAt->y() >= kPullDistance) {
            // The pull ends at once; the reload runs on its own.
            m_pullFired = true;
            emit pulled();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressAt.reset();
        if (m_pullFired) {
            m_pullFired = false;
            // Returning true keeps the release from QListView, so no click follows and no product
            // is tapped.
            return true; // a pull is no tap
        }
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

// The parent owns the panel. Colours are written into the style sheets as it is built, so a later
// theme change needs a new panel.
QWidget* buildEmptyState(QWidget* parent)
{
    const AppTheme& theme = gridTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("productsEmptyState"));
    auto* layout = new QVBoxLayout(panel);
    // Equal stretches here and at the end keep the content in the vertical middle.
    layout->addStretch(1);
    auto* icon = new QLabel(panel);
    icon->setAlignment(Qt::AlignCenter);
    const QIcon box =
        FoodCategoryIcons::icon(QStringLiteral("inventory_2"), withOpacity(roles.onSurface, 0.3), 64);
    icon->setPixmap(box.pixmap(64, 64));
    layout->addWidget(icon);
    layout->addSpacing(16);
    auto* title = new QLabel(QStringLiteral("No products found"), panel);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(kitFont(QString(), 18, 600));
    // HexArgb keeps the opacity in the colour text; the default form of name() would drop it and
    // show the title at full strength.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(roles.onSurface, 0.7).name(QColor::HexArgb)));
    layout->addWidget(title);
    layout->addSpacing(8);
    auto* hint = new QLabel(QStringLiteral("Select a category to view products"), panel);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(kitFont(QString(), 14, 400));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(roles.onSurfaceMuted, 1.0).name(QColor::HexArgb)));
    layout->addWidget(hint);
    layout->addStretch(1);
    return panel;
}

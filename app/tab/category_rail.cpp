/*
 * Lays the categories out as painted tiles in a scroll area and reports taps and long presses by
 * index. A changed input makes the rail compute the metrics, resolve one Look per category and
 * replace all tiles at once. A tile paints from its Look and never goes back to the category row.
 * There are two forms: a single column that looks up icons, and a two-column grid without icons
 * that needs the qsr flag. Tile signals are passed on as the rail's own, so callers need not
 * connect to tiles that a rebuild deletes.
 */
#include "tab/category_rail.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "utils/food_category_icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kLongPressMs = 500;

// A field added to Input has to be compared here too, or a change in it alone would not rebuild
// the rail. The sizes are compared with 1 added because qFuzzyCompare is relative and does not
// work when one side is 0.
bool sameInput(const CategoryRail::Input& a, const CategoryRail::Input& b)
{
    return a.categories == b.categories && a.selectedIndex == b.selectedIndex && a.qsr == b.qsr &&
           a.qsrCategoryCount == b.qsrCategoryCount &&
           a.qsrCategoryColumns == b.qsrCategoryColumns && a.qsrCategoryCaps == b.qsrCategoryCaps &&
           qFuzzyCompare(a.height + 1, b.height + 1) && qFuzzyCompare(a.width + 1, b.width + 1);
}
} // namespace

CategoryTile::CategoryTile(int index, Look look, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_look(std::move(look))
    , m_hold(new QTimer(this))
{
    setObjectName(QStringLiteral("categoryTile"));
    setAccessibleName(m_look.label);
    setCursor(Qt::PointingHandCursor);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    // The flag is set before the signal goes out, so the release that ends this press is no longer
    // taken for a tap.
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_held = true;
        emit longPressed(m_index);
    });
}

// The base class is not called, because it would ignore the event and let it pass to the parent.
void CategoryTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_held = false;
        m_hold->start();
    }
}

// A release after 300 ms stops the timer and counts as a tap. One after 600 ms finds m_held set
// and emits nothing more. A release outside the tile is not a tap either.
void CategoryTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_hold->stop();
    if (!m_held && rect().contains(event->position().toPoint())) {
        emit tapped(m_index);
    }
    m_held = false;
}

// Paints from back to front, so the order of the steps matters: background, border, icon box,
// icon, label.
void CategoryTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = ThemeApplier::current();
    // The border pen is 2 wide and centred on the path, so it reaches 1 pixel outwards. This inset
    // keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, m_look.radius, m_look.radius);
    if (m_look.glow) {
        p.fillPath(path.translated(0, 0), withOpacity(theme.primary, 0.35));
    }
    p.fillPath(path, m_look.fill);
    if (m_look.border) {
        p.setPen(QPen(*m_look.border, 2));
        p.drawPath(path);
    }
    const register_look::RailMetrics& m = m_look.metrics;
    QRectF content = r.adjusted(m.padH, 0, -m.padH, 0);
    if (!m_look.iconName.isEmpty()) {
        // The box is the icon plus padding on both sides, centred vertically: an icon of 20 with a
        // pad of 4 gives 28.
        const double box = m.iconSize + 2 * m.iconPad;
        const QRectF boxRect(content.left(), r.center().y() - box / 2, box, box);
        QPainterPath boxPath;
        boxPath.addRoundedRect(boxRect, m.radius / 2, m.radius / 2);
        p.fillPath(boxPath, m_look.iconBox);
        const QIcon icon = FoodCategoryIcons::icon(m_look.iconName, m_look.iconColor,
                                                   static_cast<int>(m.iconSize));
        icon.paint(&p, boxRect.adjusted(m.iconPad, m.iconPad, -m.iconPad, -m.iconPad).toRect());
        // The label gets only the width right of the icon, and the shortening below measures
        // against that.
        content.setLeft(boxRect.right() + m.iconGap);
    }
    QFont f = kitFont(QString(), m_look.labelSize, m_look.weight);
    p.setFont(f);
    p.setPen(m_look.labelColor);
    const QFontMetricsF fm(f);
    QString text = m_look.label;
    // The label may wrap, so about two lines' worth of text is allowed. With a content width of
    // 100, a text 190 wide stays whole and one 230 wide is cut to 190. The factor stays below 2
    // because a line broken between words is seldom filled completely.
    if (fm.horizontalAdvance(text) > content.width() * 2) {
        text = fm.elidedText(text, Qt::ElideRight, content.width() * 1.9);
    }
    const Qt::Alignment align =
        (m_look.iconName.isEmpty() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    p.drawText(content, align | Qt::TextWordWrap, text);
}

CategoryRail::CategoryRail(QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(QStringLiteral("Categories"), this))
    , m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("categoryRail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("categoryRailTitle"));
    layout->addWidget(m_title);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);
}

// m_built lets the first call through even when its input equals the default one.
void CategoryRail::setInput(const Input& in)
{
    if (m_built && sameInput(in, m_in)) {
        return;
    }
    m_in = in;
    m_built = true;
    rebuild();
}

void CategoryRail::rebuild()
{
    const AppTheme& theme = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(theme);
    const int count = static_cast<int>(m_in.categories.size());
    const register_look::RailMetrics metrics =
        register_look::railMetrics(m_in.height, count, m_in.qsr, m_in.qsrCategoryCount);
    // Only exactly 2 together with qsr gives the grid. Any other column count, or 2 without qsr,
    // gives a single column.
    const bool twoColumns = m_in.qsr && m_in.qsrCategoryColumns == 2;
    const register_look::RailGridMetrics grid = register_look::railGridMetrics(
        m_in.height, m_in.width, count, m_in.qsrCategoryCount);
    // The size before any category's own setting. It feeds categoryLabelSize() below and is what
    // automaticLabelSize() returns.
    m_autoLabelSize = twoColumns ? grid.labelSize : metrics.labelSize;

    m_title->setFont(kitFont(QString(), metrics.titleSize, 700));
    m_title->setContentsMargins(0, 0, 0, static_cast<int>(metrics.titleGap));

    // The old tiles still live in the old holder until setWidget() at the end, so the list is
    // emptied first and refilled with the new ones.
    m_tiles.clear();
    m_holder = new QWidget;
    auto* layout = new QGridLayout(m_holder);
    layout->setContentsMargins(m_in.qsr && !twoColumns ? 2 : 0, 0, m_in.qsr && !twoColumns ? 2 : 0, 0);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(static_cast<int>(twoColumns ? grid.rowGap : metrics.gap));
    for (int i = 0; i < count; ++i) {
        const DbRow& c = m_in.categories.at(i);
        const bool selected = i == m_in.selectedIndex;
        CategoryTile::Look look;
        look.metrics = metrics;
        look.selected = selected;
        QString name = c.value(QStringLiteral("name")).toString();
        if (m_in.qsr && m_in.qsrCategoryCaps) {
            name = name.toUpper();
        }
        look.label = name;
        // The icon is looked up by the name as stored, not by the upper-case form that the label
        // may have.
        look.iconName = twoColumns ? QString() : FoodCategoryIcons::getCategoryIcon(c.value(QStringLiteral("name")).toString());
        look.radius = twoColumns ? grid.radius : metrics.radius;
        look.labelSize = register_look::categoryLabelSize(c, m_autoLabelSize);
        const bool bold = c.value(QStringLiteral("is_bold")).toString() == QLatin1String("1");
        // is_bold wins over selection with 900. Otherwise a selected tile gets 700 in the grid or
        // 600 in the single column, and the rest get 500.
        look.weight = bold ? 900 : selected ? (twoColumns ? 700 : 600) : 500;
        const QString colorText = c.value(QStringLiteral("color")).toString();
        const bool tinted = m_in.qsr && !colorText.trimmed().isEmpty();
        bool darkFill = false;
        // Without qsr the fill shows the selection and the category's colour is not used. With qsr
        // the fill is that colour, or the theme surface when the colour is blank.
        if (!m_in.qsr) {
            look.fill = selected ? theme.primary : theme.surface;
        } else if (tinted) {
            look.fill = register_look::colorFromHex(colorText);
            look.border = withOpacity(look.fill, 0.6);
            darkFill = register_look::isDarkColor(colorText);
        } else {
            look.fill = theme.surface;
        }
        look.glow = m_in.qsr && selected;
        const bool selectedClassic = !m_in.qsr && selected;
        // A forced colour beats the contrast choice, but for the label only: the icon still
        // follows the fill.
        if (const std::optional<QColor> forced = register_look::forcedLabelColor(c)) {
            look.labelColor = *forced;
        } else if (darkFill || selectedClassic) {
            look.labelColor = Qt::white;
        } else {
            look.labelColor = roles.onSurface;
        }
        look.iconColor = selectedClassic || darkFill ? QColor(Qt::white) : theme.primary;
        look.iconBox = withOpacity(look.iconColor, 0.12);
        auto* tile = new CategoryTile(i, look, m_holder);
        if (twoColumns) {
            tile->setFixedHeight(static_cast<int>(grid.tileHeight));
            // Fills row by row: index 5 goes to row 2, column 1.
            layout->addWidget(tile, i / 2, i % 2);
        } else {
            tile->setFixedHeight(static_cast<int>(metrics.tileHeight));
            layout->addWidget(tile, i, 0);
        }
        connect(tile, &CategoryTile::tapped, this, &CategoryRail::categoryTapped);
        connect(tile, &CategoryTile::longPressed, this, &CategoryRail::categoryLongPressed);
        m_tiles << tile;
    }
    // The first row after the tiles takes the spare height and keeps them at the top. Five tiles
    // in two columns use rows 0 to 2, so row (5 + 1) / 2 = 3 stretches.
    layout->setRowStretch(twoColumns ? (count + 1) / 2 : count, 1);
    const bool scrolls = twoColumns ? grid.scrolls : metrics.scrolls;
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_holder); // deletes the previous holder
}

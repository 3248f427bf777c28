/*
 * Shows the rows as cards and turns one tap into the dialog's result. The constructor builds a
 * card per row inside a wrapping grid, or just a message with a Close button when there are no
 * rows. A tap goes through selectVariation, which stores the id, starts the highlight animation
 * and pops the route after a short delay; the other buttons go through closeWith. The stored id is
 * the shared guard: once it is set, later taps and closeWith do nothing.
 */
#include "ui_widgets/select_variation.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/dialog_cards.h"
#include "ui_widgets/painted_glyph.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kWrapGap = 12;
constexpr double kCardsShare = 0.4;
constexpr int kHighlightMs = 150;
constexpr int kHighlightStepMs = 15;
constexpr std::chrono::milliseconds kCloseDelay(200);

// Linear mix channel by channel, alpha included: t = 0 gives from, t = 1 gives to, and 0.2 mixed
// towards 0.7 at t = 0.1 gives 0.25.
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Lays its children left to right, wrapping onto further lines, 12 apart both ways.
class VariationWrap : public QWidget {
public:
    using QWidget::QWidget;
    void addItem(QWidget* w)
    {
        w->setParent(this);
        m_items << w;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {400, arrange(400, false)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // As many columns as the widest tile allows, every tile of a row sharing the row's width.
    int arrange(int width, bool place) const
    {
        if (m_items.isEmpty()) {
            return 0;
        }
        width = std::max(1, width);
        int cell = 1;
        int cellHeight = 0;
        for (QWidget* w : m_items) {
            const QSize s = w->sizeHint();
            // Capping at the width lets a tile wider than the area shrink to one full-width column
            // instead of overflowing.
            cell = std::max(cell, std::min(s.width(), width));
            cellHeight = std::max(cellHeight, s.height());
        }
        // The extra gap in the numerator makes up for the one the last column doesn't need. With
        // width 400 and cell 120 that is 412 / 132 = 3 columns of (400 - 24) / 3 = 125 each; seven
        // items then take three rows, and at a cell height of 84 the result is 3 * 84 + 24 = 276.
        const int columns = std::max(1, (width + kWrapGap) / (cell + kWrapGap));
        const int tile = (width - (columns - 1) * kWrapGap) / columns;
        const int rows = (int(m_items.size()) + columns - 1) / columns;
        if (place) {
            for (int i = 0; i < m_items.size(); ++i) {
                const int r = i / columns;
                const int c = i % columns;
                m_items[i]->setGeometry(c * (tile + kWrapGap), r * (cellHeight + kWrapGap), tile, cellHeight);
            }
        }
        return rows * cellHeight + (rows - 1) * kWrapGap;
    }

    QList<QWidget*> m_items;
};

// Falls back to the 1-based position when the name is null or empty, so an unnamed third row
// becomes "Variation 3".
QString cardTitle(const DbRow& row, int position)
{
    const QVariant name = row.value(QStringLiteral("var_name"));
    if (!name.isNull() && !name.toString().isEmpty()) {
        return name.toString();
    }
    return QStringLiteral("Variation ") + QString::number(position);
}

// A null price gives no price line at all. Other values are shown as stored, without rounding or
// padding: 4.5 becomes $4.5.
std::optional<QString> cardPrice(const DbRow& row)
{
    const QVariant price = row.value(QStringLiteral("price"));
    if (price.isNull()) {
        return std::nullopt;
    }
    return u'$' + price.toString();
}

} // namespace

VariationCard::VariationCard(const QString& title, std::optional<QString> price, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_price(std::move(price))
{
    setObjectName(QStringLiteral("kb_variation_card"));
    setText(title);
    setCursor(Qt::PointingHandCursor);
}

// While a tick is pending only the flag changes; the running chain reads it at its next step and
// turns round from the current progress, so two timer chains never run at once.
void VariationCard::setHighlighted(bool on)
{
    if (m_highlighted == on) {
        return;
    }
    m_highlighted = on;
    if (m_timer == 0) {
        step();
    }
}

void VariationCard::step()
{
    // 15 / 150 moves the progress by 0.1 a step. The clamp lands it exactly on 0 or 1, which is
    // what lets the comparisons below end the chain.
    const double delta = static_cast<double>(kHighlightStepMs) / kHighlightMs;
    m_progress = std::clamp(m_progress + (m_highlighted ? delta : -delta), 0.0, 1.0);
    update();
    const bool done = m_highlighted ? m_progress >= 1.0 : m_progress <= 0.0;
    if (done) {
        m_timer = 0;
        return;
    }
    m_timer = platform::clock().singleShot(std::chrono::milliseconds(kHighlightStepMs), this, [this] {
        m_timer = 0;
        step();
    });
}

QSize VariationCard::sizeHint() const
{
    // Measured in the heavier weight of the highlighted state, so the name still fits when it
    // turns bolder.
    const QFontMetricsF name(kitFont(QString(), 15, 600));
    const double width = std::max(120.0, name.horizontalAdvance(m_title) + 40);
    // The last 28 is reserved whether or not the check mark shows, so picking a card does not
    // shift the grid: 84 high without a price, 104 with one.
    const int height = 56 + (m_price ? 20 : 0) + 28;
    return {qRound(width), height};
}

void VariationCard::paintEvent(QPaintEvent*)
{
    const AppTheme& t = ThemeApplier::current();
    const double k = m_progress;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = 1 + k;
    // Half the pen width keeps the stroke inside the widget and 2 more leaves room around it; at
    // full highlight the border is 2 and the inset 3.
    const QRectF frame = QRectF(rect()).adjusted(border / 2 + 2, border / 2 + 2, -border / 2 - 2, -border / 2 - 2);
    if (k > 0) {
        // The soft shadow of the highlighted card.
        OverlayShadow shadow{withOpacity(t.primary, 0.25 * k), QPointF(0, 2), 6, 12};
        paintSoftShadow(p, frame, shadow);
    }
    p.setBrush(blend(t.surface, t.primary, k));
    const ThemeTextRoles roles = textRoles(t);
    p.setPen(QPen(blend(roles.outline, t.primary, k), border));
    p.drawRoundedRect(frame, 12, 12);

    const QColor text = blend(roles.onSurface, roles.onPrimary, k);
    const QFont nameFont = kitFont(QString(), 15, m_highlighted ? 600 : 500);
    const QFont priceFont = kitFont(QString(), 12, 400);
    const QFontMetricsF nm(nameFont);
    const QFontMetricsF pm(priceFont);
    // The check mark and the heavier font switch on at once with the flag, while colours, border
    // and shadow follow the progress.
    const double glyph = m_highlighted ? 24 : 0;
    const double block = glyph + (glyph > 0 ? 6 : 0) + nm.height() + (m_price ? 4 + pm.height() : 0);
    double y = (height() - block) / 2;
    if (m_highlighted) {
        paintGlyph(p, Glyph::CheckCircle, QRectF((width() - glyph) / 2, y, glyph, glyph), text);
        y += glyph + 6;
    }
    p.setPen(text);
    p.setFont(nameFont);
    p.drawText(QRectF(8, y, width() - 16, nm.height()), Qt::AlignCenter, m_title);
    y += nm.height();
    if (m_price) {
        y += 4;
        p.setFont(priceFont);
        p.setPen(blend(roles.onSurfaceMuted, roles.onPrimary, k));
        p.drawText(QRectF(8, y, width() - 16, pm.height()), Qt::AlignCenter, *m_price);
    }
}

SelectVariation::SelectVariation(DbRows variations, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Select Variation"), std::nullopt, true, parent),
      m_variations(std::move(variations))
{
    setObjectName(QStringLiteral("kb_select_variation"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    // This branch leaves m_buttons and m_cardsArea null and m_cards empty, so their users must
    // allow for that, as placeIn does.
    if (m_variations.isEmpty()) {
        ButtonOptions full;
        full.isPrimary = true;
        full.width = DialogComponents::kInfinite;
        m_closeOnly = DialogComponents::button([this] { closeWith(QVariant()); }, QStringLiteral("Close"), full);
        QWidget* none = emptyStateMessage(QStringLiteral("No Variations Available"),
                                          QStringLiteral("This product doesn't have any variations to choose from."));
        none->setObjectName(QStringLiteral("kb_no_variations"));
        none->layout()->addWidget(m_closeOnly);
        col->addWidget(none);
        return;
    }
    auto* header = new IconHeaderCard(Glyph::Tune, QStringLiteral("Choose Product Variation"),
                                      QStringLiteral("Select from ") + QString::number(m_variations.size()) +
                                          QStringLiteral(" available variations"));
    header->setObjectName(QStringLiteral("kb_variation_header"));
    header->subtitleLabel()->setObjectName(QStringLiteral("kb_variation_count"));
    col->addWidget(header);
    auto* wrap = new VariationWrap;
    for (int i = 0; i < m_variations.size(); ++i) {
        const DbRow& row = m_variations.at(i);
        auto* card = new VariationCard(cardTitle(row, i + 1), cardPrice(row));
        const QString id = row.value(QStringLiteral("id")).toString();
        connect(card, &QAbstractButton::clicked, this, [this, id] { selectVariation(id); });
        card->setProperty("variationId", id);
        wrap->addItem(card);
        m_cards << card;
    }
    auto* scroll = new FitScrollArea(wrap);
    scroll->setObjectName(QStringLiteral("kb_variation_cards"));
    m_cardsArea = scroll;
    col->addWidget(scroll);
    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Skip Selection"), [this] { closeWith(QVariant()); },
        [this] { closeWith(QVariant::fromValue(m_variations)); });
    col->addWidget(m_buttons);
}

QCoro::Task<QVariant> SelectVariation::open(QWidget* context, DbRows variations)
{
    std::function<QWidget*()> builder = [variations] { return new SelectVariation(variations); };
    const QVariant v = co_await showResponsiveModalValue(context, builder, false);
    co_return v;
}

void SelectVariation::selectVariation(const QString& id)
{
    // Only the first tap counts: the dialog closes once, with that id.
    if (m_selectedId) {
        return;
    }
    m_selectedId = id;
    // Cards are matched by the id property set in the constructor, so rows that share an id light
    // up together.
    for (VariationCard* card : std::as_const(m_cards)) {
        card->setHighlighted(card->property("variationId").toString() == id);
    }
    // Blocks the dialog's own close button during the delay; Cancel and Skip Selection are stopped
    // by the check in closeWith.
    if (closeButton()) {
        closeButton()->setEnabled(false);
    }
    // The delay leaves the highlight, which takes about 150 ms, time to finish before the dialog
    // goes. The route is looked up when the timer fires, as the dialog may have left it by then.
    platform::clock().singleShot(kCloseDelay, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop(*m_selectedId);
        }
    });
}

void SelectVariation::closeWith(const QVariant& value)
{
    if (m_selectedId) {
        return; // a pick is closing the dialog already
    }
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

QRect SelectVariation::placeIn(const QSize& area)
{
    // Caps the card list before the base class places the dialog, so a long list scrolls: an area
    // 800 high allows it 320.
    if (m_cardsArea) {
        m_cardsArea->setMaximumHeight(qRound(area.height() * kCardsShare));
    }
    return ResponsiveDialog::placeIn(area);
}

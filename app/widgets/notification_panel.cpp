/*
 * Builds and paints the panel that lists pending order notifications. The constructor lays out a
 * fixed header, a divider and a scroll area, then hands the first list to setNotifications, which
 * later updates use as well. Each update refreshes the count and the button and rebuilds the entry
 * rows from scratch. The owner asks wantedHeight how tall the panel would like to be and sets the
 * geometry itself.
 */
#include "widgets/notification_panel.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QWidget* panelDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the alpha of the divider colour, which a plain name() would drop.
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(ThemeApplier::current().divider().name(QColor::HexArgb)));
    return line;
}
} // namespace

NotificationPanel::NotificationPanel(QList<OrderNotification> notifications, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NotificationPanel"));
    const AppTheme& theme = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(theme);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    auto* bell = new QLabel(header);
    bell->setPixmap(asset_icons::icon(QStringLiteral("bell"), roles.accent, 24).pixmap(24, 24));
    row->addWidget(bell);
    auto* title = new QLabel(QStringLiteral("Order Notifications"), header);
    title->setObjectName(QStringLiteral("notificationTitle"));
    title->setFont(kitFont(QString(), 16, 600));
    setTextColour(title, roles.onSurface);
    row->addWidget(title);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("notificationCount"));
    m_count->setFont(kitFont(QString(), 12, 700));
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setMinimumWidth(24);
    m_count->setFixedHeight(22);
    m_count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;"
                                          " padding: 2px 8px;")
                               .arg(theme.primary.name(), roles.onPrimary.name()));
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and so pushes "Clear All" to the right edge.
    row->addStretch(1);
    auto* clearAll = new KitButton(QStringLiteral("Clear All"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, header);
    clearAll->setObjectName(QStringLiteral("clearAll"));
    // A light tap on a phone; nothing to feel on a desktop.
    clearAll->setAction([] { NotificationManager::instance().clearAll(); });
    m_clearAll = clearAll;
    row->addWidget(clearAll);
    col->addWidget(header);
    m_header = header;
    col->addWidget(panelDivider(this));

    // Created without a parent because setWidget below passes ownership to the scroll area.
    m_entries = new QWidget;
    m_entriesLayout = new QVBoxLayout(m_entries);
    m_entriesLayout->setContentsMargins(0, 0, 0, 0);
    m_entriesLayout->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the entries follow the width of the viewport, which the wrapped body texts need to
    // break their lines.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_entries);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    col->addWidget(m_scroll, 1);
    // Has to come last: it writes to the count label, the button and the entries layout made
    // above.
    setNotifications(std::move(notifications));
}

void NotificationPanel::setNotifications(QList<OrderNotification> notifications)
{
    m_list = std::move(notifications);
    m_count->setText(QString::number(m_list.size()));
    m_clearAll->setVisible(m_list.size() > 1);
    rebuildEntries();
}

QString NotificationPanel::countText() const
{
    return m_count->text();
}

void NotificationPanel::rebuildEntries()
{
    // takeAt hands over the layout item but not its widget, so the two are freed separately. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_entriesLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    for (int i = 0; i < m_list.size(); ++i) {
        // Dividers go between entries, so three entries get two and a single entry gets none.
        if (i > 0) {
            m_entriesLayout->addWidget(panelDivider(m_entries));
        }
        const OrderNotification& n = m_list.at(i);
        auto* entry = new QWidget(m_entries);
        entry->setObjectName(QStringLiteral("notificationEntry"));
        auto* v = new QVBoxLayout(entry);
        v->setContentsMargins(16, 10, 16, 10);
        v->setSpacing(2);
        auto* t = new QLabel(n.title, entry);
        t->setFont(kitFont(QString(), 14, 600));
        setTextColour(t, roles.onSurface);
        v->addWidget(t);
        // An empty body adds no label, so the entry is just as tall as its title needs.
        if (!n.body.isEmpty()) {
            auto* b = new QLabel(n.body, entry);
            b->setWordWrap(true);
            b->setFont(kitFont(QString(), 13, 400));
            setTextColour(b, roles.onSurfaceMuted);
            v->addWidget(b);
        }
        m_entriesLayout->addWidget(entry);
    }
}

// Adds up the parts the constructor stacks: the header, 1 pixel for its divider, the entries, and
// the column's bottom margin of 16 with 4 to spare. A header of 50 and entries of 120 give 51 +
// 120 + 20 = 191. Wrapped bodies make the entries' height depend on the width, so the caller must
// pass the width it will really set.
int NotificationPanel::wantedHeight(int width) const
{
    const int header = m_header->sizeHint().height() + 1;
    const int entries = m_entriesLayout->hasHeightForWidth()
                            ? m_entriesLayout->heightForWidth(width)
                            : m_entriesLayout->sizeHint().height();
    // The scroll area's frame and a little slack, so a list that fits never scrolls.
    return header + entries + 16 + 4;
}

void NotificationPanel::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeApplier::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the top edge up by 16, the corner radius, puts the upper rounded corners outside the
    // widget, so the panel looks attached to the window's edge. The bottom edge stops 8 pixels
    // short to leave room for the shadow: a widget 200 high paints from -16 to 192.
    const QRectF r = QRectF(rect()).adjusted(0, -16, 0, -8);
    paintSoftShadow(p, r, OverlayShadow{QColor(0, 0, 0, 26), QPointF(0, 4), 10, 16});
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(theme.surface, 0.95));
    p.drawRoundedRect(r, 16, 16);
}

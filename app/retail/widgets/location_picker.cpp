/*
 * Draws the location chip and its menu over the one shared RetailLocationScope, keeping no copy of
 * the selection. Choosing an entry only calls select on the scope; the chip's own text, arrow and
 * tooltip change in rebuild, which runs once at construction and again on the scope's changed
 * signal. A click opens a menu built afresh from the scope, so its tick and entries match the
 * state at that moment.
 */
#include "retail/widgets/location_picker.h"

#include "retail/widgets/picker_menu_row.h"

#include "retail/services/retail_locations.h"
#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace {

constexpr int kScopeEntryHeight = 40;
constexpr int kScopeMenuDrop = 34;
const QColor kScopeCheck(0x25, 0x63, 0xEB);

// The callback captures the id by value because it runs long after this call has returned. The
// tick and the bold name both come from `selected`; other rows get an empty mark.
void addScopeEntry(QMenu* menu, qint64 value, const QString& name, const QString& second,
                   bool selected)
{
    PickerMenuRow row;
    row.value = value;
    row.mark = selected ? QStringLiteral("\u2713") : QString();
    row.markColour = kScopeCheck;
    row.name = name;
    row.bold = selected;
    row.second = second;
    row.height = kScopeEntryHeight;
    addPickerMenuRow(menu, row, [value] { RetailLocationScope::instance().select(value); });
}

} // namespace

RetailLocationPicker::RetailLocationPicker(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("retail-location-picker"));
    setFixedHeight(30);
    setMaximumWidth(210);
    // A plain QWidget subclass does not paint a style sheet's border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#retail-location-picker{border:1px solid "
                                 "rgba(255,255,255,0.16);border-radius:8px;}"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(6);
    const QColor text = RetailTheme::navText();
    auto* pin = new QLabel;
    pin->setPixmap(asset_icons::icon(QStringLiteral("push_pin"), text, 14).pixmap(14, 14));
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("scope-label"));
    m_text->setStyleSheet(QStringLiteral("color:%1;font-size:12.5px;").arg(text.name()));
    m_arrow = new QLabel(QStringLiteral("\u25BE"));
    m_arrow->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(text.name()));
    h->addWidget(pin);
    h->addWidget(m_text, 1);
    h->addWidget(m_arrow);
    connect(&RetailLocationScope::instance(), &RetailLocationScope::changed, this,
            &RetailLocationPicker::rebuild);
    rebuild();
}

QString RetailLocationPicker::chipText() const
{
    return m_text->text();
}

void RetailLocationPicker::rebuild()
{
    const RetailLocationScope& scope = RetailLocationScope::instance();
    const int count = static_cast<int>(scope.locations().size());
    // Shown only inside its bar: the chip never becomes a window of its own.
    if (count == 0) {
        // With no locations the chip disappears; with one it shows the label but no arrow, and
        // with two or more it becomes clickable.
        hide();
    } else if (parentWidget()) {
        show();
    }
    m_hasMenu = count > 1;
    m_text->setText(scope.label());
    m_arrow->setVisible(m_hasMenu);
    setCursor(m_hasMenu ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(m_hasMenu ? QStringLiteral("Which location Inventory, Reports and the Dashboard "
                                          "show.\nSales always post to this till's own location.")
                         : QString());
}

QMenu* RetailLocationPicker::buildMenu(QWidget* parent) const
{
    const RetailLocationScope& scope = RetailLocationScope::instance();
    const QList<PermittedLocation> locations = scope.locations();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("retail-location-menu"));
    // The first entry carries kAll in place of a location's id, and its second text is the count,
    // such as "3 locations".
    addScopeEntry(menu, RetailLocationScope::kAll, QStringLiteral("All locations"),
                  QString::number(locations.size()) + QStringLiteral(" locations"),
                  scope.selectedId() == RetailLocationScope::kAll);
    menu->addSeparator();
    for (const PermittedLocation& l : locations) {
        addScopeEntry(menu, l.id, l.name, l.locationId.trimmed(), scope.selectedId() == l.id);
    }
    return menu;
}

void RetailLocationPicker::openMenu()
{
    // Checked here and not in the mouse handler, so direct callers are held to the same rule.
    if (!m_hasMenu) {
        return;
    }
    QMenu* menu = buildMenu(this);
    // popup returns at once, so the menu has to outlive this function. It deletes itself on
    // closing; otherwise each click would leave another child on the chip.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The chip is 30 high, so a drop of 34 leaves a gap of 4.
    menu->popup(mapToGlobal(QPoint(0, kScopeMenuDrop)));
}

void RetailLocationPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        openMenu();
    }
    QWidget::mousePressEvent(event);
}

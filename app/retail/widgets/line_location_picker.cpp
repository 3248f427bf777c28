/*
 * Shows the warehouse a document line draws from and its stock there, and reports a move to
 * another one. The inputs are fixed at construction and a pick only goes out through the callback,
 * so the chip keeps its old location until the host builds a new picker. Stock figures are not
 * stored: each draw reads them from the stock service, whose notices redraw both the chip and an
 * open menu. Listening starts on show and ends on hide or destruction, with m_listening keeping
 * the two calls paired.
 */
#include "retail/widgets/line_location_picker.h"

#include "retail/services/retail_fmt.h"
#include "retail/services/retail_stock_service.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/picker_menu_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>

#include <algorithm>

namespace {

const QColor kLocationRed(0xC2, 0x2F, 0x2F);
const QColor kLocationGreen(0x0B, 0x8A, 0x5C);
const QColor kLocationGrey(0x6B, 0x74, 0x90);
const QString kNoFigure = QStringLiteral("\u2014");

// A menu row's stock figure: "—" when unknown, green above 0, red at 0 or below.
std::pair<QString, QColor> menuFigure(std::optional<double> qty)
{
    if (!qty) {
        return {kNoFigure, kLocationGrey};
    }
    return {RetailFmt::qty(*qty), *qty > 0 ? kLocationGreen : kLocationRed};
}

} // namespace

namespace line_location {

qint64 effectiveId(const LineLocationInputs& in)
{
    // Only a missing id falls back: with till location 3, none gives 3 and 5 stays 5. An id of 0
    // counts as present and is used as it stands.
    return in.lineLocationId.value_or(in.locations.tillLocationId);
}

QList<std::pair<qint64, QString>> ordered(const RetailLocations& locations)
{
    QList<std::pair<qint64, QString>> out;
    for (auto it = locations.names.cbegin(); it != locations.names.cend(); ++it) {
        out.append({it.key(), it.value()});
    }
    // Names that differ only in case compare as equal; the stable sort leaves them in the order in
    // which the container gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.second, b.second, Qt::CaseInsensitive) < 0;
    });
    return out;
}

bool outOfStock(std::optional<double> qty)
{
    // Unknown stock is not treated as out of stock, so a line without a figure is never drawn in
    // red.
    return qty && *qty <= 0;
}

} // namespace line_location

// The stock service is borrowed and must outlive the picker, whose destructor may still call it.
// The final render() fills the labels, so chipName() and chipStock() can be read before the widget
// is first shown.
LineLocationPicker::LineLocationPicker(const LineLocationInputs& inputs, OnChanged onChanged,
                                       QWidget* parent, RetailStockService* stock)
    : QWidget(parent),
      m_in(inputs),
      m_onChanged(std::move(onChanged)),
      m_stock(stock ? stock : &RetailStockService::instance())
{
    setObjectName(QStringLiteral("line-location-picker"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_chip = new QWidget;
    m_chip->setObjectName(QStringLiteral("line-location-chip"));
    m_chip->setAttribute(Qt::WA_StyledBackground);
    auto* h = new QHBoxLayout(m_chip);
    h->setContentsMargins(8, 2, 6, 2);
    h->setSpacing(5);
    m_icon = new QLabel(QStringLiteral("\u2302"));
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("line-location-name"));
    m_qty = new QLabel;
    m_qty->setObjectName(QStringLiteral("line-location-qty"));
    m_arrow = new QLabel(QStringLiteral("\u25BE"));
    h->addWidget(m_icon);
    h->addWidget(m_name);
    h->addWidget(m_qty);
    h->addWidget(m_arrow);
    outer->addWidget(m_chip);
    setToolTip(QStringLiteral("Warehouse this line is drawn from"));
    setCursor(Qt::PointingHandCursor);
    render();
}

LineLocationPicker::~LineLocationPicker()
{
    // Needed besides hideEvent: once this destructor has run, a hide no longer reaches this class,
    // and the service would keep a callback holding a dead pointer.
    if (m_listening) {
        m_stock->removeListener(this);
    }
}

std::optional<double> LineLocationPicker::qtyAt(qint64 locationId) const
{
    // A line without a stock item has no figure at any location, which is not the same as a figure
    // of 0.
    if (!m_in.variationId) {
        return std::nullopt;
    }
    return m_stock->qtyAt(*m_in.variationId, locationId);
}

QString LineLocationPicker::chipName() const
{
    return m_name->text();
}

QString LineLocationPicker::chipStock() const
{
    // Empty while the stock is unknown, where a menu row shows a dash instead.
    return m_qty->text();
}

bool LineLocationPicker::outOfStockHere() const
{
    return line_location::outOfStock(qtyAt(line_location::effectiveId(m_in)));
}

void LineLocationPicker::render()
{
    // Without locations there is nothing to name or choose, so the picker shrinks to nothing and
    // its labels stay blank. openMenu() makes the same test.
    if (m_in.locations.names.isEmpty()) {
        m_chip->hide();
        setFixedSize(0, 0);
        return;
    }
    const qint64 here = line_location::effectiveId(m_in);
    const std::optional<double> qty = qtyAt(here);
    const bool red = line_location::outOfStock(qty);
    m_name->setText(m_in.locations.nameOf(here));
    m_qty->setText(qty ? RetailFmt::qty(*qty) : QString());
    m_qty->setVisible(qty.has_value());
    const QString nameColour = red ? kLocationRed.name() : QStringLiteral("#4A5168");
    const QString mutedColour = red ? kLocationRed.name() : kLocationGrey.name();
    m_chip->setProperty("outOfStock", red);
    // The selector names the chip's object name, so the border and background do not spread to the
    // labels inside it.
    m_chip->setStyleSheet(
        red ? QStringLiteral("QWidget#line-location-chip{background:#FCEBEB;border:1px solid "
                             "rgba(194,47,47,0.5);border-radius:6px;}")
            : QStringLiteral("QWidget#line-location-chip{background:#F7F8FB;border:1px solid "
                             "#D5D9E2;border-radius:6px;}"));
    m_icon->setStyleSheet(QStringLiteral("color:%1;").arg(mutedColour));
    m_name->setStyleSheet(QStringLiteral("color:%1;").arg(nameColour));
    m_qty->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(mutedColour));
    m_arrow->setStyleSheet(QStringLiteral("color:%1;font-size:10px;").arg(mutedColour));
}

QMenu* LineLocationPicker::buildMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("line-location-menu"));
    const qint64 here = line_location::effectiveId(m_in);
    const qint64 till = m_in.locations.tillLocationId;
    // The rows capture a copy of the callback and not the picker itself.
    const OnChanged report = m_onChanged;
    for (const auto& [id, name] : line_location::ordered(m_in.locations)) {
        const bool chosen = id == here;
        const auto [figure, colour] = menuFigure(qtyAt(id));
        PickerMenuRow row;
        row.value = id;
        row.mark = chosen ? kPickerRadioOn : kPickerRadioOff;
        row.markColour = chosen ? RetailTheme::primary() : kLocationGrey;
        row.name = name;
        row.bold = chosen;
        row.after = id == till ? QStringLiteral("(this till)") : QString();
        row.right = figure;
        row.rightColour = colour;
        // The till's own location is reported as none and not by its id, so the line follows the
        // till. With till 3, row 3 reports none and row 5 reports 5.
        const std::optional<qint64> picked =
            id == till ? std::nullopt : std::optional<qint64>(id);
        addPickerMenuRow(menu, row, [report, picked] {
            if (report) {
                report(picked);
            }
        });
    }
    return menu;
}

// Updates an open menu in place, so the user does not lose it when stock changes. It finds each
// location id in the action's data and the figure by the label name "picker-right"; rows built by
// addPickerMenuRow have to keep both.
void LineLocationPicker::refreshMenuFigures()
{
    if (!m_menu) {
        return;
    }
    for (QAction* action : m_menu->actions()) {
        auto* wa = qobject_cast<QWidgetAction*>(action);
        QLabel* right = wa ? wa->defaultWidget()->findChild<QLabel*>(QStringLiteral("picker-right"))
                           : nullptr;
        if (!right) {
            continue;
        }
        const auto [figure, colour] = menuFigure(qtyAt(action->data().toLongLong()));
        right->setText(figure);
        right->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(colour.name()));
    }
}

void LineLocationPicker::openMenu()
{
    if (m_in.locations.names.isEmpty()) {
        return;
    }
    QMenu* menu = buildMenu(this);
    // The menu deletes itself on closing, which also clears the QPointer m_menu, so a later stock
    // notice finds no menu to update.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void LineLocationPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events can repeat, for example when a minimised window returns; the flag prevents a
    // second registration.
    if (!m_listening) {
        m_listening = true;
        m_stock->addListener(this, [this] {
            render();
            refreshMenuFigures();
        });
        // Notices were missed while the chip was hidden, so it is redrawn at once with the present
        // figure.
        render();
    }
}

void LineLocationPicker::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_listening) {
        m_listening = false;
        m_stock->removeListener(this);
    }
}

void LineLocationPicker::mousePressEvent(QMouseEvent* event)
{
    // A left press stops here; other buttons go to QWidget, which ignores them and so passes them
    // on to the parent.
    if (event->button() == Qt::LeftButton) {
        openMenu();
        return;
    }
    QWidget::mousePressEvent(event);
}

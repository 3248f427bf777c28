/*
 * Shows a line's tax rate in a narrow cell and offers the catalog's rates as a menu. The functions
 * in line_tax turn the inputs into text, colour and tooltip; the constructor applies them once,
 * and also decides there whether the picker has a menu. A pick goes to the host through the
 * callback and leaves the cell unchanged. The menu reads the catalog afresh when it is built, and
 * again for the percent when a rate is clicked.
 */
#include "retail/widgets/line_tax_picker.h"

#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/picker_menu_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace {

const QColor kTaxRed(0xC2, 0x2F, 0x2F);
const QColor kTaxAmber(0xB4, 0x53, 0x09);
const QColor kTaxGrey(0x6B, 0x74, 0x90);

bool lineHasNoTaxId(const LineTaxInputs& in)
{
    // None and 0 both mean no tax, so either one marks the "No tax" row in the menu.
    return !in.taxId || *in.taxId == 0;
}

} // namespace

namespace line_tax {

QList<TaxRateInfo> sortedRates(const QHash<qint64, TaxRateInfo>& catalog)
{
    QList<TaxRateInfo> rates = catalog.values();
    std::sort(rates.begin(), rates.end(), [](const TaxRateInfo& a, const TaxRateInfo& b) {
        const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        // Hash order is arbitrary and std::sort is not stable, so the id settles equal names and
        // keeps the menu order the same each time.
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    return rates;
}

bool noRateSet(const LineTaxInputs& in, const QList<TaxRateInfo>& rates)
{
    // A named rate counts as set even at 0 percent. An unknown rate is left out as well, since it
    // has its own red state.
    if (in.unknownRate || in.taxPct > 0 || !in.taxName.isEmpty()) {
        return false;
    }
    // In a company whose rates are all 0 percent, an untaxed line is normal and gets no amber
    // warning.
    return std::any_of(rates.begin(), rates.end(),
                       [](const TaxRateInfo& r) { return r.percent > 0; });
}

// The name wins over the percent, which then appears in the tooltip if it is above 0. An unknown
// rate shows "?" even when the line carries a name or percent.
QString label(const LineTaxInputs& in)
{
    if (in.unknownRate) {
        return QStringLiteral("?");
    }
    if (!in.taxName.isEmpty()) {
        return in.taxName;
    }
    if (in.taxPct > 0) {
        return RetailFmt::pct(in.taxPct);
    }
    return QStringLiteral("\u2014");
}

QColor colour(const LineTaxInputs& in, const QList<TaxRateInfo>& rates)
{
    if (in.unknownRate) {
        return kTaxRed;
    }
    return noRateSet(in, rates) ? kTaxAmber : kTaxGrey;
}

QString tooltip(const LineTaxInputs& in, const QList<TaxRateInfo>& rates)
{
    // This case must come before the plain unknown one: a document line can name an unsynced rate
    // yet still carry the percent it recorded, and is then charged, not untaxed.
    if (in.unknownRate && in.taxPct > 0) {
        return QStringLiteral("This line names a tax rate this till has not synced yet. It is "
                              "charged at ") +
               RetailFmt::pct(in.taxPct) +
               QStringLiteral(" \u2014 the rate the document recorded \u2014 and saved unchanged. "
                              "Pick a rate here, or sync first.");
    }
    if (in.unknownRate) {
        return QStringLiteral("This product uses a tax rate this till has not synced yet, so it "
                              "is being charged NO tax. Pick a rate here, or sync first.");
    }
    if (noRateSet(in, rates)) {
        return QStringLiteral("No tax rate is set on this product, so it is being sold UNTAXED. "
                              "Pick the correct rate \u2014 it applies to this line only.");
    }
    if (in.taxPct > 0) {
        return RetailFmt::pct(in.taxPct) +
               QStringLiteral(" \u2014 tap to change for this line only");
    }
    // Reached at 0 percent when the line has a named zero rate or the catalog has no taxable rate.
    return QStringLiteral("No tax on this line \u2014 tap to change");
}

double pickedPercent(const QHash<qint64, TaxRateInfo>& catalog, qint64 id)
{
    const auto it = catalog.constFind(id);
    return it == catalog.constEnd() ? 0.0 : it->percent;
}

} // namespace line_tax

LineTaxPicker::LineTaxPicker(const LineTaxInputs& inputs, OnChanged onChanged, QWidget* parent,
                             QWidget* face)
    : QWidget(parent), m_in(inputs), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("line-tax-picker"));
    const QList<TaxRateInfo> rates = line_tax::sortedRates(TaxCatalog::instance().rates());
    // Decided once: a catalog that fills up later does not turn a read-only picker into one with a
    // menu.
    m_hasMenu = !rates.isEmpty() && m_in.enabled && m_onChanged;
    const QColor colour = line_tax::colour(m_in, rates);
    const bool strong = m_in.unknownRate || line_tax::noRateSet(m_in, rates);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(2);
    m_text = line_tax::label(m_in);
    m_label = new QLabel(m_text);
    m_label->setObjectName(QStringLiteral("line-tax-label"));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                               .arg(colour.name())
                               .arg(strong ? 800 : 400));
    // With no minimum width and an ignored width hint, a long rate name cannot widen the column;
    // eventFilter() shortens the text to the width the cell gets.
    m_label->setMinimumWidth(0);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Keeps a rate name that contains markup from being drawn as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->installEventFilter(this);
    if (m_hasMenu && face) {
        m_label->hide();
        h->addWidget(face, 1);
    } else {
        h->addWidget(m_label, 1);
        // The picker takes ownership of the face even when it cannot use it, so a read-only picker
        // deletes it; deleting null does nothing.
        delete face;
    }
    // The arrow goes only beside the label; a custom face gets none.
    if (m_hasMenu && h->indexOf(m_label) >= 0) {
        auto* arrow = new QLabel(QStringLiteral("\u25BE"));
        arrow->setObjectName(QStringLiteral("line-tax-arrow"));
        arrow->setStyleSheet(QStringLiteral("color:%1;font-size:10px;").arg(colour.name()));
        h->addWidget(arrow);
    }
    setToolTip(line_tax::tooltip(m_in, rates));
    setToolTipDuration(-1);
    if (m_hasMenu) {
        setCursor(Qt::PointingHandCursor);
        // Lets Tab and clicks reach the cell so that keyPressEvent() can open the menu. A
        // read-only picker keeps QWidget's default and takes no focus.
        setFocusPolicy(Qt::StrongFocus);
    }
}

QMenu* LineTaxPicker::buildMenu(QWidget* parent) const
{
    if (!m_hasMenu) {
        return nullptr;
    }
    const QHash<qint64, TaxRateInfo> catalog = TaxCatalog::instance().rates();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("line-tax-menu"));
    const OnChanged report = m_onChanged;
    const QColor primary = RetailTheme::primary();
    for (const TaxRateInfo& rate : line_tax::sortedRates(catalog)) {
        // A rate the catalog does not hold matches no row, and its non-zero id does not mark "No
        // tax" either, so the menu then opens with nothing selected.
        const bool chosen = m_in.taxId && *m_in.taxId == rate.id;
        PickerMenuRow row;
        row.value = rate.id;
        row.mark = chosen ? kPickerRadioOn : kPickerRadioOff;
        row.markColour = chosen ? primary : kTaxGrey;
        row.name = rate.name;
        row.bold = chosen;
        row.after = rate.isGroup ? QStringLiteral("group") : QString();
        row.right = RetailFmt::pct(rate.percent);
        const qint64 id = rate.id;
        addPickerMenuRow(menu, row, [report, id] {
            // The percent is looked up at the click and not taken from the row, because the
            // catalog may have changed while the menu was open.
            report(id, line_tax::pickedPercent(TaxCatalog::instance().rates(), id));
        });
    }
    menu->addSeparator();
    const bool none = lineHasNoTaxId(m_in);
    PickerMenuRow noTax;
    // The -1 only labels the row; what the host receives is none and 0.
    noTax.value = -1;
    noTax.mark = none ? kPickerRadioOn : kPickerRadioOff;
    noTax.markColour = none ? primary : kTaxGrey;
    noTax.name = QStringLiteral("No tax");
    noTax.bold = none;
    addPickerMenuRow(menu, noTax, [report] { report(std::nullopt, 0.0); });
    return menu;
}

void LineTaxPicker::openMenu()
{
    QMenu* menu = buildMenu(this);
    if (!menu) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void LineTaxPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_hasMenu) {
        openMenu();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool LineTaxPicker::eventFilter(QObject* watched, QEvent* event)
{
    // One line, cut with an ellipsis when the cell is narrow.
    if (watched == m_label && event->type() == QEvent::Resize) {
        // Shortens from the full m_text and not from the label's present text, so a cell that
        // widens again gets its whole name back.
        m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight,
                                                           std::max(0, m_label->width())));
    }
    return QWidget::eventFilter(watched, event);
}

void LineTaxPicker::keyPressEvent(QKeyEvent* event)
{
    // These keys are consumed here, so Down opens the menu and does not travel on to the parent.
    if (m_hasMenu && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down)) {
        openMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

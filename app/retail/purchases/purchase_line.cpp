/*
 * Parses the quantity and cost from their edit texts at each call, so no stored number can fall
 * behind what was typed, and keeps each field's focus mark and selection in step.
 */
#include "retail/purchases/purchase_line.h"

#include "retail/sales/invoice_customer_rules.h"

double purchaseTypedNumber(const QString& text)
{
    // The same reading as the sales editor's rate box.
    return customer_block::parseRate(text);
}

_PLine::_PLine(qint64 productId, qint64 variationId, const QString& name, const QString& sku,
               bool serialised)
    : productId(productId), variationId(variationId), name(name), sku(sku), serialised(serialised)
{
    qtyCtrl.set(QStringLiteral("1"));
}

double _PLine::qty() const
{
    return purchaseTypedNumber(qtyCtrl.text);
}

double _PLine::cost() const
{
    return purchaseTypedNumber(costCtrl.text);
}

void _PLine::_selectAll(PText& text, const PFocus& focus)
{
    if (focus.focused) {
        text.selectAll();
    }
}

void _PLine::setQtyFocused(bool focused)
{
    qtyFocus.focused = focused;
    // Cleared on gain and loss alike, so one request is served once.
    qtyFocus.requested = false;
    _selectAll(qtyCtrl, qtyFocus);
}

void _PLine::setCostFocused(bool focused)
{
    costFocus.focused = focused;
    costFocus.requested = false;
    _selectAll(costCtrl, costFocus);
}

void _PLine::dispose()
{
    // Only contents are reset: other holders of the shared pointer can still ask disposed().
    qtyCtrl = {};
    costCtrl = {};
    descCtrl = {};
    lotCtrl = {};
    qtyFocus = {};
    costFocus = {};
    m_disposed = true;
}

/*
 * Keeps the purchase editor's state for the whole process in two parts. The hand-over is the
 * current document with its flags, replaced by open and duplicate and ended by clear. The open
 * bills are a map by id, a list of the order they were first opened in, and the last opened id;
 * open adds to these three and forgetBill removes from them, and they have to change together.
 */
#include "retail/purchases/retail_purchase_editing.h"

#include "platform/platform_services.h"

RetailPurchaseEditing& RetailPurchaseEditing::instance()
{
    static RetailPurchaseEditing editing;
    // A fresh start of the platform services (a new session, a test) forgets the open bills too.
    static const bool hooked = [] {
        platform::onReset([] {
            editing.clear();
            editing.m_bills.clear();
            editing.m_billOrder.clear();
            editing.m_lastBillId.reset();
        });
        return true;
    }();
    (void)hooked;
    return editing;
}

void RetailPurchaseEditing::clear()
{
    m_current.reset();
    m_purchaseOrder = false;
    m_duplicating = false;
    m_keepDate = false;
}

void RetailPurchaseEditing::open(const QVariantMap& document, bool purchaseOrder)
{
    m_current = document;
    m_purchaseOrder = purchaseOrder;
    m_duplicating = false;
    const QString id = idOf(document);
    if (!purchaseOrder && !id.isEmpty()) {
        // Reopening a bill replaces its document but keeps its place in the order: after 7, 9, 7
        // the order is 7, 9 and the last id is 7.
        if (!m_bills.contains(id)) {
            m_billOrder << id;
        }
        m_bills.insert(id, document);
        m_lastBillId = id;
    }
}

void RetailPurchaseEditing::duplicate(const QVariantMap& document, bool purchaseOrder,
                                      bool keepDate)
{
    m_current = document;
    m_purchaseOrder = purchaseOrder;
    m_duplicating = true;
    m_keepDate = keepDate;
}

std::optional<QVariantMap> RetailPurchaseEditing::current() const
{
    return m_current;
}

std::optional<QVariantMap> RetailPurchaseEditing::billFor(const std::optional<QString>& id) const
{
    if (!id || id->isEmpty() || !m_bills.contains(*id)) {
        return std::nullopt;
    }
    return m_bills.value(*id);
}

void RetailPurchaseEditing::forgetBill(const QString& id)
{
    if (!m_bills.remove(id)) {
        return;
    }
    // Must come before the fallback below, which takes the last entry of the order and would
    // otherwise find the bill being dropped.
    m_billOrder.removeAll(id);
    if (m_lastBillId == id) {
        m_lastBillId =
            m_billOrder.isEmpty() ? std::nullopt : std::optional<QString>(m_billOrder.last());
    }
    const bool wasCurrent = m_current && !m_purchaseOrder && idOf(*m_current) == id;
    if (wasCurrent) {
        // With 7 and 9 open and 9 current, forgetting 9 makes 7 both the last opened and the
        // current bill.
        if (m_billOrder.isEmpty()) {
            m_current.reset();
        } else {
            m_current = m_bills.value(m_billOrder.last());
        }
    }
}

QString RetailPurchaseEditing::idOf(const QVariantMap& document)
{
    const QVariant id = document.value(QStringLiteral("id"));
    // Ids become trimmed text so that a number 42 and a text " 42 " give the same key.
    return id.isValid() && !id.isNull() ? id.toString().trimmed() : QString();
}

/*
 * Builds the refused and recorded outcomes of a charge and compares the charged total with the
 * stored one. Callers tell the two apart by the refused message, which only failure sets.
 */
#include "retail/sales/retail_charge_result.h"

#include "retail/services/closing_password.h"

#include <cmath>

RetailChargeResult RetailChargeResult::failure(const QString& message)
{
    // Every refusal passes through here, so building a failure has this side effect and is not
    // just a matter of filling fields.
    ClosingPassword::offer(message);
    RetailChargeResult r;
    r.m_refusedMessage = message;
    return r;
}

RetailChargeResult RetailChargeResult::success(const QString& hasInvoice, bool online,
                                               const QString& orderID,
                                               std::optional<double> storedTotal,
                                               std::optional<double> chargedTotal,
                                               bool pendingRecord)
{
    RetailChargeResult r;
    r.m_hasInvoice = hasInvoice;
    r.m_online = online;
    r.m_orderID = orderID;
    r.m_storedTotal = storedTotal;
    r.m_chargedTotal = chargedTotal;
    r.m_pendingRecord = pendingRecord;
    return r;
}

bool RetailChargeResult::totalsDisagree() const
{
    // An unknown total is not a disagreement. Known totals of 10.004 and 10.00 both round to 1000
    // cents and agree.
    if (!m_storedTotal || !m_chargedTotal) {
        return false;
    }
    // Whole cents, half away from zero.
    const auto cents = [](double v) { return std::llround(v * 100.0); };
    return std::llabs(cents(*m_storedTotal) - cents(*m_chargedTotal)) >= 1;
}

/*
 * Works out what a correction to a saved invoice means in money: what to collect or refund and
 * what stays due. of() gathers the inputs once and no method changes them, so the getters can be
 * called in any order. moneyDelta() builds on payState() and diff(), and untouched() on
 * moneyDelta().
 */
#include "retail/sales/edit_correction.h"

#include "retail/sales/retail_editing_invoice.h"

#include <cmath>

namespace {
constexpr double kHalfCent = 0.005;
}

EditCorrection::EditCorrection(double paid, double savedFinalTotal,
                               std::optional<double> openingTotal, double total)
    : m_editing(true), m_paid(paid), m_savedFinalTotal(savedFinalTotal),
      m_openingTotal(openingTotal), m_total(total)
{
}

EditCorrection EditCorrection::of(const RetailEditingInvoice* invoice,
                                  std::optional<double> openingTotal, double total)
{
    if (!invoice) {
        return {};
    }
    bool ok = false;
    double saved = invoice->tx.value(QStringLiteral("final_total")).toString().toDouble(&ok);
    if (!ok || !std::isfinite(saved)) {
        saved = 0;
    }
    return EditCorrection(invoice->paid, saved, openingTotal, total);
}

double EditCorrection::cents(double value)
{
    // A value such as -0.001 becomes "-0.00", which reads back as negative zero.
    const double rounded = QString::number(value, 'f', 2).toDouble();
    return rounded == 0 ? 0.0 : rounded; // no negative zero
}

QString EditCorrection::payState() const
{
    if (!m_editing) {
        return QStringLiteral("paid");
    }
    if (m_paid <= kHalfCent) {
        return QStringLiteral("due");
    }
    if (m_savedFinalTotal > m_paid + kHalfCent) {
        return QStringLiteral("partial");
    }
    return QStringLiteral("paid");
}

double EditCorrection::diff() const
{
    if (!m_editing) {
        return 0;
    }
    return cents(m_total - m_openingTotal.value_or(m_paid));
}

double EditCorrection::moneyDelta() const
{
    if (!m_editing) {
        return 0;
    }
    // A paid invoice moves the change in total: opened at 100, now 120, gives 20 to collect.
    // Others only refund what was overpaid: 40 paid and a total of 30 gives -10, while a total of
    // 150 gives 0 and the rest stays due.
    if (payState() == QStringLiteral("paid")) {
        return diff();
    }
    const double over = cents(m_paid - m_total);
    return over > kHalfCent ? -over : 0.0;
}

double EditCorrection::balanceAfter() const
{
    if (!m_editing) {
        return 0;
    }
    const double balance = cents(m_total - m_paid);
    return balance > 0 ? balance : 0.0;
}

double EditCorrection::unreconciled() const
{
    if (!m_editing || !m_openingTotal) {
        return 0;
    }
    return cents(*m_openingTotal - m_paid);
}

bool EditCorrection::untouched() const
{
    return m_editing && m_openingTotal && std::abs(moneyDelta()) <= kHalfCent;
}

/*
 * Redraws a payment form from its state: a changed structure swaps the whole view, and the figures
 * are then refreshed in whichever view stands.
 */
#include "retail/payments/payment_form_page.h"

#include "retail/widgets/r_kit_style.h"
#include "widgets/overlay_layer.h"

#include <QVBoxLayout>

#include <chrono>

PaymentFormPage::PaymentFormPage(QWidget* parent) : QWidget(parent)
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(16, 12, 16, 12);
}

void PaymentFormPage::toast(const QString& t, bool error)
{
    if (m_gone) {
        return;
    }
    m_lastToast = t;
    showSnackBar(this, t, std::chrono::seconds(4), error ? r_kit::danger() : r_kit::success());
}

bool PaymentFormPage::leave()
{
    return payform::leaveForm(this);
}

void PaymentFormPage::rebuild()
{
    // A redraw asked for while one is running is dropped, not queued.
    if (m_gone || m_rebuilding || m_quiet) {
        return;
    }
    m_rebuilding = true;
    const QString structure = viewStructure();
    // The guarded pointer turns null if the view is deleted elsewhere, which also forces a build.
    if (structure != m_structure || !m_view) {
        m_structure = structure;
        buildView();
    }
    if (showsForm()) {
        refreshFigures();
    }
    m_rebuilding = false;
}

void PaymentFormPage::showView(QWidget* next)
{
    payform::swapView(m_root, m_view, next);
}

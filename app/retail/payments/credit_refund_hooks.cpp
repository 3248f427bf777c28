// The refund of credit on account attached to the Receive Payment form through its hooks.
#include "retail/payments/credit_refund.h"

#include "retail/payments/receive_payment_page.h"
#include "retail/payments/receive_payment_state.h"

#include <QObject>

namespace {

// One form's refund of credit, kept as long as the form: its write key outlives a failed try.
class _CreditOnAccountOfPage : public QObject {
public:
    // The page is the QObject parent and deletes this object with itself. creditOf searches by the
    // object name, so the two strings must stay equal.
    explicit _CreditOnAccountOfPage(ReceivePaymentPage* page)
        : QObject(page), credit(page->state(), hostFor(page))
    {
        setObjectName(QStringLiteral("credit-on-account-of-page"));
    }
    CreditOnAccount credit;

private:
    // Keeps the right and the dialog of the general host, swaps its open test and messages for the
    // page's own, and adds the two functions that host leaves unset.
    static CreditRefundHost hostFor(ReceivePaymentPage* page)
    {
        // A running refund keeps these functions and may call them after the page is gone, so each
        // tests this pointer first.
        const QPointer<ReceivePaymentPage> p(page);
        CreditRefundHost host = creditRefundHostFor(page);
        host.isOpen = [p] { return p && p->isOpen(); };
        host.showError = [p](QString text) {
            if (p) {
                p->toast(text, true);
            }
        };
        host.showSuccess = [p](QString text) {
            if (p) {
                p->toast(text, false);
            }
        };
        host.setBusy = [p](bool on) {
            if (p) {
                p->setBusy(on);
            }
        };
        host.recorded = [p] {
            if (p && p->params().onRecorded) {
                p->params().onRecorded();
            }
        };
        return host;
    }
};

CreditOnAccount* creditOf(ReceivePaymentPage* page)
{
    if (!page || !page->state()) {
        return nullptr;
    }
    // Made on the first load or refund and found again later, so a retry meets the kept write key.
    // The class has no Q_OBJECT, so the name, not the type, tells it from other children.
    auto* kept = page->findChild<_CreditOnAccountOfPage*>(
        QStringLiteral("credit-on-account-of-page"), Qt::FindDirectChildrenOnly);
    if (!kept) {
        kept = new _CreditOnAccountOfPage(page);
    }
    return &kept->credit;
}

QCoro::Task<void> loadFor(QPointer<ReceivePaymentPage> page)
{
    // A page that is already gone arrives here as null, and creditOf answers null.
    CreditOnAccount* credit = creditOf(page);
    if (!credit) {
        co_return;
    }
    co_await credit->load();
}

QCoro::Task<void> refundFor(QPointer<ReceivePaymentPage> page)
{
    CreditOnAccount* credit = creditOf(page);
    if (!credit) {
        co_return;
    }
    co_await credit->refund();
}

} // namespace

void installCreditOnAccountRefund()
{
    ReceivePaymentPage::CreditOnAccountHooks hooks;
    hooks.load = &loadFor;
    hooks.refund = &refundFor;
    ReceivePaymentPage::setCreditOnAccountHooks(hooks);
}

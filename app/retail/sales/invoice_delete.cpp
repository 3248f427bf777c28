/*
 * Takes an invoice deletion through its gates in a fixed order: permission, payments,
 * confirmation, then the delete request. Each wait may outlast the screen, so the guarded context
 * is tested again before the next gate, and a closed screen ends the run with false. Once the
 * request has been sent, its result is returned whether or not the screen is still there to show
 * the message.
 */
#include "retail/sales/invoice_delete.h"

#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QJsonArray>

namespace {

const QColor kDeletedGreen(0x15, 0x80, 0x3D);

void tell(const QPointer<QWidget>& context, const QString& text, const QColor& colour)
{
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), colour);
    }
}

} // namespace

QCoro::Task<bool> confirmAndDeleteInvoice(QPointer<QWidget> context, bool hasPayments, QString id,
                                          QString ref)
{
    const RetailModule module = RetailModule::sales;
    const QString subTab = QStringLiteral("invoices");
    const QString action = QStringLiteral("cancel");
    const bool allowed = co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    if (!allowed || !context) {
        co_return false;
    }
    // A payment may have been taken since the caller's list was read: the books decide.
    bool numeric = false;
    // Only an id that reads wholly as a number can be looked up; for other ids the caller's
    // hasPayments stands.
    const qint64 invoiceId = id.trimmed().toLongLong(&numeric);
    if (numeric) {
        const RetailResult<QJsonObject> sale = co_await RetailApi::instance().sellById(invoiceId);
        const QJsonValue payments =
            sale.ok() ? sale.data().value_or(QJsonObject()).value(QStringLiteral("payment_lines"))
                      : QJsonValue();
        // A fresh list overrides the caller in both directions: an empty one clears an earlier
        // true. If the lookup failed or holds no list, the caller's value is kept.
        if (payments.isArray()) {
            hasPayments = !payments.toArray().isEmpty();
        }
    }
    // The screen may have closed during the lookup, and the dialog below needs a live widget.
    if (!context) {
        co_return false;
    }
    if (hasPayments) {
        tell(context,
             QStringLiteral("Invoice ") + ref +
                 QStringLiteral(" has payments on it. Delete them first (open each under Payments "
                                "on this invoice), or Void the invoice instead."),
             RetailTheme::error());
        co_return false;
    }
    const QString title = QStringLiteral("Delete invoice ") + ref + QStringLiteral("?");
    const QString text = QStringLiteral(
        "It is removed for good: its stock goes back on the shelf, and it comes out of the books "
        "and the customer's balance. To keep it on record at zero, Void it instead.");
    const QString yes = QStringLiteral("Delete");
    const QString no = QStringLiteral("Keep it");
    QWidget* on = context.data();
    const bool confirmed = co_await rConfirm(on, title, text, yes, true, no);
    // A yes does not count if the screen closed while the question was open.
    if (!confirmed || !context) {
        co_return false;
    }
    const RetailResult<bool> r = co_await RetailApi::instance().deleteInvoice(id);
    if (r.ok()) {
        tell(context, QStringLiteral("Invoice ") + ref + QStringLiteral(" deleted."), kDeletedGreen);
        co_return true;
    }
    // The answer's own message is preferred; the general text fills in when it has none.
    tell(context, r.msg().value_or(QStringLiteral("That invoice could not be deleted.")),
         RetailTheme::error());
    co_return false;
}

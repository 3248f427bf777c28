#include "service_hooks.h"

#include "Local_db/database_server.h"
#include "dialog/add.h"
#include "functions/common_functions.h"
#include "functions/resumed_order_pay.h"
#include "navigator.h"
#include "retail/payments/bill_cheque.h"
#include "retail/payments/credit_refund.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/services/closing_password.h"
#include "retail/services/list_cache.h"
#include "retail/services/session_expiry.h"
#include "retail/widgets/closing_password_dialog.h"
#include "screens/login.h"
#include "tab/register_hold.h"
#include "widgets/overlay_layer.h"

#include <QWidget>

namespace {

QCoro::Task<std::optional<QString>> askClosingPasswordOverCurrentScreen()
{
    QWidget* window = rootScreenWindow();
    if (!window) {
        co_return std::nullopt;
    }
    auto answer = co_await showClosingDatePasswordDialog(window);
    co_return answer;
}

void showSnackBarOverCurrentScreen(const QString& text, std::chrono::milliseconds duration)
{
    if (QWidget* window = rootScreenWindow()) {
        showSnackBar(window, text, duration);
    }
}

} // namespace

void installServiceHooks()
{
    // When the backend ends the session, the register signs out (keeping the local data) and
    // every route gives way to sign-in with the reason.
    SessionExpiry::setSignOutHook(&CommonFunctions::signOut);
    SessionExpiry::setSignInHook([](const QString& banner) { Login::openAsOnlyRoute(banner); });
    ClosingPassword::setPresenter(&askClosingPasswordOverCurrentScreen);
    ClosingPassword::setSnackBar(&showSnackBarOverCurrentScreen);
    // A client till forwards its statements to the server till; a change of role stops this
    // till's database server.
    installDatabaseLink();
    // One company's lists never paint in another's books.
    ListCache::followFirmContext();
    // A product with modifier sets opens the modifier dialog while its line is written.
    ModifierSheetFlow::setPresenter(std::make_shared<ModifierDialogPresenter>());
    // The register's HOLD holds the order.
    installRegisterHold();
    // Paying a resumed held order updates the held sale.
    ResumedOrderPayment::install();
    // Receive Payment pays a customer's credit on account back from its footer.
    installCreditOnAccountRefund();
    installPaymentReceiptPage();
    // The receipt page of a bill payment prints and reprints its cheque.
    installBillChequeSection();
}

/*
 * Turns a purchase row, a full document or a bare transaction id into one open screen: the expense
 * form for cheques and card charges, the purchase editor, or the read-only view. openPurchase
 * first settles on a document, fetching it unless the caller's map already holds both line lists,
 * then picks the screen from the sub type, the navigation state and the user's right to edit. The
 * view and the form are reached through two replaceable openers, with a plain page when none is
 * installed. Guarded pointers cover the widget and the navigation, which may go during a wait.
 */
#include "retail/purchases/purchase_open.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/bill_money.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/services/books_access.h"
#include "retail/services/books_country.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "widgets/overlay_layer.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace purchase_open {

namespace {

// A function-local static is built on first use, so setPurchaseViewOpener works even when called
// while other globals are still being constructed.
PurchaseViewOpener& viewOpener()
{
    static PurchaseViewOpener opener;
    return opener;
}

ExpenseFormOpener& expenseOpener()
{
    static ExpenseFormOpener opener;
    return opener;
}

void refuse(QWidget* context, const QString& text)
{
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), RetailTheme::error());
    }
}

void openView(QWidget* context, const QVariantMap& document, const QString& title,
              RetailNavState* nav, const std::function<void()>& onDeleted)
{
    if (const PurchaseViewOpener& opener = viewOpener()) {
        opener(context, document, title, nav, onDeleted);
        return;
    }
    showPlainTargetPage(context, title,
                        title + QStringLiteral(" opens here, read-only, once the purchase view "
                                               "is in place."),
                        nav);
}

void openExpenseForm(QWidget* context, qint64 id, bool card, RetailNavState* nav)
{
    // The vocabulary is read at each opening: code "US" gives "Check", another code such as "GB"
    // gives "Cheque"; a card charge has the same title everywhere.
    const bool us = CountryVocabulary::current().code == QLatin1String("US");
    const QString title = card ? QStringLiteral("Card charge")
                               : (us ? QStringLiteral("Check") : QStringLiteral("Cheque"));
    if (const ExpenseFormOpener& opener = expenseOpener()) {
        opener(context, id, card, title, nav);
        return;
    }
    showPlainTargetPage(context, title,
                        title + QStringLiteral(" ") + QString::number(id) +
                            QStringLiteral(" opens here once the expense forms are in place."),
                        nav);
}

} // namespace

bool billOpensInEditor(bool fromGoodsReceipt, bool mayEdit, const QString& type)
{
    return type == QLatin1String("purchase") && !fromGoodsReceipt && mayEdit;
}

void setPurchaseViewOpener(PurchaseViewOpener opener)
{
    viewOpener() = std::move(opener);
}

void setExpenseFormOpener(ExpenseFormOpener opener)
{
    expenseOpener() = std::move(opener);
}

QCoro::Task<void> openPurchase(QWidget* context, std::optional<QVariantMap> tx,
                               std::optional<qint64> transactionId, RetailNavState* nav,
                               std::function<void()> onDeleted)
{
    using purchasedoc::text;
    const QPointer<QWidget> caller(context);
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    const QPointer<RetailNavState> navigation(nav);
    // Tells a caller that had no navigation from one whose navigation was destroyed during the
    // fetch: the first carries on to the read-only view, the second stops.
    const bool hadNav = nav != nullptr;

    std::optional<QVariantMap> document;
    bool rowOnly = false;
    if (tx && purchasedoc::isList(tx->value(QStringLiteral("purchase_lines"))) &&
        purchasedoc::isList(tx->value(QStringLiteral("account_lines")))) {
        document = tx; // the full document already
    } else {
        const std::optional<qint64> id =
            transactionId ? transactionId
                          : (tx ? purchasedoc::integer(*tx, QStringLiteral("id")) : std::nullopt);
        if (!id) {
            refuse(context, QStringLiteral("That row has no document to open."));
            co_return;
        }
        const RetailResult<QJsonObject> fetched = co_await RetailApi::instance().purchaseById(*id);
        if (!caller || (hadNav && !navigation)) {
            co_return;
        }
        // An ok answer holding an empty object counts as not found, so it too falls back to the
        // row when there is one.
        if (fetched.ok() && fetched.data() && !fetched.data()->isEmpty()) {
            document = fetched.data()->toVariantMap();
        } else if (!tx) {
            refuse(caller, fetched.ok() ? QStringLiteral("That bill could not be found.")
                                        : fetched.msg().value_or(QString()));
            co_return;
        } else {
            // The row itself, read-only.
            document = tx;
            rowOnly = true;
        }
    }

    const QString subType = text(*document, QStringLiteral("sub_type"));
    // The id is needed for the expense form; a document without one borrows the caller's
    // transactionId, and a cheque with neither goes on to the purchase paths below.
    std::optional<qint64> id = purchasedoc::integer(*document, QStringLiteral("id"));
    if (!id) {
        id = transactionId;
    }
    if ((subType == QLatin1String("check") || subType == QLatin1String("cc_charge")) && id) {
        openExpenseForm(caller, *id, subType == QLatin1String("cc_charge"), navigation);
        co_return;
    }
    const QString title = QStringLiteral("Purchase ") + text(*document, QStringLiteral("ref_no"));
    if (!navigation) {
        // Outside the workspace a purchase is only viewed.
        openView(caller, *document, title, nullptr, onDeleted);
        co_return;
    }
    const QString subTab = QStringLiteral("purchase_invoices");
    const QString action = QStringLiteral("edit");
    const QString posKey = QStringLiteral("pos.retail_purchases");
    const bool mayEdit = co_await BooksAccess::instance().canActOrLegacy(RetailModule::purchases,
                                                                         subTab, action, posKey);
    if (!caller || !navigation) {
        co_return;
    }
    // A row standing in for a failed fetch did not carry both line lists, so it skips the editor
    // whatever the user's rights.
    if (!rowOnly) {
        // A document that names no type is treated as a purchase, so a missing field alone does
        // not keep it out of the editor.
        QString type = text(*document, QStringLiteral("type"));
        if (type.isEmpty()) {
            type = QStringLiteral("purchase");
        }
        const bool fromGoodsReceipt = BillMoney(*document).cameFromGoodsReceipt();
        if (billOpensInEditor(fromGoodsReceipt, mayEdit, type)) {
            // The registry gets the document before the navigation moves, so it is in place when
            // the edit page comes up.
            RetailPurchaseEditing::instance().open(*document, false);
            navigation->goRemembering(RetailModule::purchases, QStringLiteral("edit_purchase"));
            co_return;
        }
    }
    openView(caller, *document, title, navigation, onDeleted);
}

} // namespace purchase_open

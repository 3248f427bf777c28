/*
 * Carries out what can be done to a saved bill apart from saving it, and forms the texts and label
 * rows that go with it. Removal runs in a fixed order: right, question, busy flag, backend call,
 * message. The context is tested after each wait, because the widget may be destroyed meanwhile
 * and the QPointer then reads null. Keeping a copy works directly on the editor's state instead,
 * and the other functions only build a result from their arguments.
 */
#include "retail/purchases/purchase_bill_actions.h"

#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_confirm.h"

namespace purchase_bill_actions {

namespace {

// Filled by position in removalWords, where five texts of the same type follow each other; a
// change of order here must be made in both of its lists.
struct RemovalWords {
    QString title;
    QString text;
    QString confirm;
    QString done;     // after "Bill <ref>"
    QString fallback; // a failure without a message
};

RemovalWords removalWords(Removal kind, const QString& ref)
{
    if (kind == Removal::remove) {
        return {QStringLiteral("Delete bill ") + ref + QStringLiteral("?"),
                QStringLiteral("The stock this bill booked in is taken back out of inventory, and "
                               "the amount owed to the vendor is removed along with its journal "
                               "entries. This cannot be undone."),
                QStringLiteral("Delete"), QStringLiteral(" deleted."),
                QStringLiteral("That bill could not be deleted.")};
    }
    return {QStringLiteral("Are you sure you want to void this bill?"),
            QStringLiteral("It stays in the books with its number, at zero, marked VOID."),
            QStringLiteral("Void"), QStringLiteral(" voided."),
            QStringLiteral("That bill could not be voided.")};
}

QString kindWord(bool isPo)
{
    return isPo ? QStringLiteral("purchase order") : QStringLiteral("bill");
}

} // namespace

QCoro::Task<bool> removeSavedBill(QPointer<QWidget> context, Removal kind, QString id, QString ref,
                                  std::function<void(bool)> setBusy, Tell tell)
{
    const QString subTab = QStringLiteral("purchase_invoices");
    // Voiding asks for the same delete right as deleting; there is no separate one.
    const QString action = QStringLiteral("delete");
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        context, RetailModule::purchases, subTab, action);
    if (!allowed || !context) {
        co_return false;
    }
    const RemovalWords words = removalWords(kind, ref);
    const QString keep = QStringLiteral("Keep it");
    const bool yes = co_await rConfirm(context, words.title, words.text, words.confirm,
                                       kind == Removal::remove, keep);
    if (!yes || !context) {
        co_return false;
    }
    if (setBusy) {
        setBusy(true);
    }
    RetailApi& api = RetailApi::instance();
    // A starting value only; one of the two calls below replaces it.
    RetailResult<bool> result = RetailResult<bool>::failure(QString());
    if (kind == Removal::remove) {
        result = co_await api.deletePurchase(id);
    } else {
        result = co_await api.voidPurchase(id);
    }
    // With the screen gone, neither setBusy nor tell is called, as both may reach into it. The
    // caller still learns whether the call succeeded.
    if (!context) {
        co_return result.ok();
    }
    // Cleared before the outcome is looked at, so a failure also frees the screen.
    if (setBusy) {
        setBusy(false);
    }
    if (!result.ok()) {
        // A missing message and one of blanks both lead to the fallback text.
        const QString message = result.msg().value_or(QString()).trimmed();
        tell(message.isEmpty() ? words.fallback : message, true);
        co_return false;
    }
    tell(QStringLiteral("Bill ") + ref + words.done, false);
    co_return true;
}

QVariantList labelItems(const QList<std::shared_ptr<_PLine>>& lines)
{
    QVariantList out;
    for (const std::shared_ptr<_PLine>& line : lines) {
        // The quantity goes out as the typed text, not as a number, and no line is skipped.
        out.append(QVariantMap{{QStringLiteral("variation_id"), line->variationId},
                               {QStringLiteral("quantity"), line->qtyCtrl.text.trimmed()},
                               {QStringLiteral("lot_number"), line->lotCtrl.text.trimmed()}});
    }
    return out;
}

QString labelsTitle(const QVariantMap& bill)
{
    const QString ref = bill.value(QStringLiteral("ref_no")).toString().trimmed();
    return QStringLiteral("Labels · ") + (ref.isEmpty() ? QStringLiteral("Bill") : ref);
}

QString memorizeKind(bool isPo)
{
    return isPo ? QStringLiteral("purchase_order") : QStringLiteral("bill");
}

QString memorizeName(const QString& supplierName, bool isPo)
{
    // The trim removes the leading space when there is no supplier name, leaving just "bill" or
    // "order".
    return (supplierName + QLatin1Char(' ') +
            (isPo ? QStringLiteral("order") : QStringLiteral("bill")))
        .trimmed();
}

QString saveBeforeMemorizeText(bool isPo)
{
    return QStringLiteral("Save it first — Memorize (Ctrl+M) keeps a saved ") + kindWord(isPo) +
           QStringLiteral(".");
}

QString copiedText(bool isPo, const QVariantMap& source)
{
    return QStringLiteral("A new ") + kindWord(isPo) + QStringLiteral(", copied from ") +
           purchasedoc::text(source, QStringLiteral("ref_no")) +
           QStringLiteral(". Change what differs, then save — the original is unchanged.");
}

QString copyDiscardsText(bool isPo)
{
    return QStringLiteral("A ") + kindWord(isPo) +
           QStringLiteral(" is already being written. Starting the copy there discards it.");
}

void keepAsCopy(_PurchaseEditorScreenState& s)
{
    s._setState([&s] {
        s._refNo.set(QString());
        s._payRef.set(QString());
        // A purchase order keeps the pay method it has.
        if (!s._isPo()) {
            s._payMethod = QStringLiteral("on_credit");
        }
        s._payFromPicked = false;
        // Called after the method and the picked flag are reset, so whatever it reads of them is
        // already the new value.
        s._followPayMethod();
        s._readExpenses.clear();
        s._readItems.clear();
        // The lines are shared pointers, so this clears the very objects the editor holds. The
        // const view keeps the loop from detaching the list.
        for (const std::shared_ptr<_PLine>& line : std::as_const(s._lines)) {
            line->serials.clear();
            line->lotCtrl.set(QString());
            line->mfgDate.reset();
            line->expDate.reset();
        }
        // The next save makes another document, under a key of its own.
        s._writeKey.reset();
        s._attachments->clear();
    });
}

QString keptAsCopyText(bool isPo, const QString& ref)
{
    // The space belongs to the number, so a document without one reads "Bill saved."
    return (isPo ? QStringLiteral("PO") : QStringLiteral("Bill")) +
           (ref.isEmpty() ? QString() : QLatin1Char(' ') + ref) +
           QStringLiteral(" saved. This is a new copy of it — change what differs, then save.");
}

} // namespace purchase_bill_actions

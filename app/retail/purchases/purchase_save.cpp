/*
 * Carries one bill or purchase order from the editor's draft to the books and tells the user how
 * it went. PurchaseSaver::save runs the draft's own checks, asks the edit right again for a saved
 * bill, sends one of four requests chosen by new or edited and order or bill, and then sends
 * payment terms separately, since those need the saved document's id. A busy flag and a write key
 * are the state kept between calls: the flag turns away overlapping saves, the key ties retries of
 * one create together. The purchase_save functions supply the wording and recognise the
 * duplicate-number refusal.
 */
#include "retail/purchases/purchase_save.h"

#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "utils/money.h"
#include "widgets/overlay_layer.h"

#include <chrono>

namespace {

// Strictly more than half a cent must be overpaid before the credit notice appears: 0.01 shows it,
// a rounding residue such as 0.004 does not.
constexpr double kOverpaidShown = 0.005;

void tell(const QPointer<QWidget>& context, const QString& text, const QColor& accent)
{
    if (context && !text.isEmpty()) {
        showSnackBar(context, text, std::chrono::seconds(4), accent);
    }
}

// The answer's `overpaid`, 0 when it does not read.
double overpaidOf(const QJsonObject& data)
{
    const QJsonValue v = data.value(QStringLiteral("overpaid"));
    return v.isDouble() ? v.toDouble() : money::parseOrZero(v.toVariant().toString());
}

// Ids travel as text; surrounding blanks are accepted, while "" or "12a" gives none instead of 0,
// which lets callers skip the request that needs an id.
std::optional<qint64> wholeId(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

namespace purchase_save {

QString createdMessage(const PurchaseDraft& d, const QString& ref)
{
    if (d.isPo) {
        return QStringLiteral("PO ") + ref +
               QStringLiteral(" created — receive it from Purchase Orders when the goods arrive.");
    }
    // Status and payment are worded independently, and values other than "received" and
    // "on_credit" read as pending and paid: received with on_credit gives "stock is in, on
    // credit".
    return QStringLiteral("Purchase ") + ref + QStringLiteral(" recorded — ") +
           (d.status == QLatin1String("received") ? QStringLiteral("stock is in")
                                                  : QStringLiteral("pending, no stock yet")) +
           (d.payMethod == QLatin1String("on_credit") ? QStringLiteral(", on credit")
                                                      : QStringLiteral(", paid")) +
           QStringLiteral(".");
}

QString updatedMessage(const PurchaseDraft& d, const QString& ref)
{
    if (d.isPo) {
        return QStringLiteral("Purchase order ") + ref + QStringLiteral(" updated.");
    }
    return QStringLiteral("Purchase ") + ref +
           QStringLiteral(" updated — stock and the vendor balance have been adjusted.");
}

QString creditTitle(double overpaid, const QString& supplierName)
{
    return RetailFmt::money(overpaid) + QStringLiteral(" is now a credit with ") + supplierName;
}

QString creditText(double overpaid, const QString& supplierName)
{
    const QString amount = RetailFmt::money(overpaid);
    return QStringLiteral("This bill had already been paid, and it now totals less than what was "
                          "paid. Nothing else needs entering: the ") +
           amount + QStringLiteral(" difference stays on ") + supplierName +
           QStringLiteral("'s account as a credit.\n\n"
                          "• It is offered under Vendor credits when you pay their next bill "
                          "(Pay Bills), or\n"
                          "• if they pay it back, open this bill and use \"Record their "
                          "refund\".\n\n"
                          "Sending goods back after a bill is paid? Use a Return (Purchase "
                          "Returns ▸ New Return, or Return on the bill) rather than deleting the "
                          "line, so the vendor gets a debit note for it.");
}

bool isDuplicateNumber(std::optional<int> status, const QString& message)
{
    // An absent status compares unequal to 409. The text is matched too, case-sensitively, because
    // a 409 with another message must be reported as an ordinary failure; the match depends on the
    // server's wording.
    return status == 409 && message.contains(QLatin1String("already entered"));
}

QString notAllowedMessage()
{
    return QStringLiteral("You may not change bills, so this one was not saved.");
}

} // namespace purchase_save

std::shared_ptr<PurchaseSaver> PurchaseSaver::create()
{
    // The constructor is private, which std::make_shared cannot reach. Shared ownership is
    // required because save calls shared_from_this.
    return std::shared_ptr<PurchaseSaver>(new PurchaseSaver());
}

bool PurchaseSaver::hasUnsavedWork(const PurchaseDraft& draft,
                                   const std::optional<QString>& savedFingerprint) const
{
    if (m_busy) {
        return false;
    }
    if (!draft.editing) {
        return purchase_body::newDocumentHasWork(draft);
    }
    return savedFingerprint && purchase_body::editFingerprint(draft) != *savedFingerprint;
}

QCoro::Task<PurchaseSaveResult> PurchaseSaver::save(QPointer<QWidget> context, PurchaseDraft draft,
                                                    bool allowDuplicate)
{
    // Held in the coroutine frame so the saver stays alive through the waits even if the editor
    // drops its own pointer; members are still touched after them.
    const std::shared_ptr<PurchaseSaver> self = shared_from_this();
    const PurchaseSaveResult nothing;
    if (m_busy) {
        co_return nothing;
    }
    // Checked before the busy flag and the write key are set, so a refused draft leaves no state
    // behind.
    if (const std::optional<QString> refused = purchase_body::refusal(draft)) {
        tell(context, *refused, r_kit::danger());
        co_return nothing;
    }
    // Set before the first wait so a second press returns at once; the exits up to the request's
    // answer have to clear it again.
    m_busy = true;
    if (draft.editing && !draft.isPo) {
        // The right that opened the bill may have gone since: asked again, failing closed.
        const QString subTab = QStringLiteral("purchase_invoices");
        const QString action = QStringLiteral("edit");
        const QString posKey = QStringLiteral("pos.retail_purchases");
        const bool allowed = co_await BooksAccess::instance().canActOrLegacy(
            RetailModule::purchases, subTab, action, posKey);
        if (!allowed) {
            m_busy = false;
            tell(context, purchase_save::notAllowedMessage(), r_kit::danger());
            co_return nothing;
        }
        if (!context) {
            m_busy = false;
            co_return nothing;
        }
    }
    if (!draft.editing && !m_writeKey) {
        m_writeKey = RetailApi::newWriteKey();
    }
    const QString key = m_writeKey.value_or(QString());
    RetailApi& api = RetailApi::instance();
    RetailResult<QJsonObject> result;
    if (!draft.editing && draft.isPo) {
        const OrderedJson body = purchase_body::createOrder(draft);
        result = co_await api.createPurchaseOrder(body, key);
    } else if (!draft.editing) {
        const OrderedJson body = purchase_body::createBill(draft, allowDuplicate);
        result = co_await api.createPurchase(body, key);
    } else if (!draft.isPo) {
        const OrderedJson body = purchase_body::updateBill(draft);
        result = co_await api.updatePurchase(draft.editId, body);
    } else {
        const OrderedJson body = purchase_body::updateOrder(draft);
        result = co_await api.updatePurchaseOrder(draft.editId, body);
    }
    // Released before the duplicate question, since the nested save below would otherwise return
    // at the busy test.
    m_busy = false;
    if (!context) {
        co_return nothing;
    }
    if (!result.ok()) {
        const QString message = result.msg().value_or(QString());
        // The question is put for a new bill on its first attempt; with allowDuplicate already
        // set, a repeated refusal is reported as a plain error instead of asking again.
        if (!draft.editing && !draft.isPo && !allowDuplicate &&
            purchase_save::isDuplicateNumber(result.status(), message)) {
            const QString title = QStringLiteral("Bill number already used");
            const QString anyway = QStringLiteral("Record it anyway");
            const QString change = QStringLiteral("Change it");
            const bool record = co_await rConfirm(context, title, message, anyway, false, change);
            if (!record || !context) {
                co_return nothing;
            }
            // The refusal made nothing and the body now differs: a new request with a key of its
            // own, so no backend can answer it with the refusal kept for the first key.
            m_writeKey = RetailApi::newWriteKey();
            const PurchaseSaveResult again = co_await save(context, draft, true);
            co_return again;
        }
        tell(context, message, r_kit::danger());
        co_return nothing;
    }
    m_writeKey.reset();
    PurchaseSaveResult out;
    out.saved = true;
    out.created = !draft.editing;
    out.data = result.data().value_or(QJsonObject());
    out.ref = out.data.value(QStringLiteral("ref_no")).toVariant().toString();
    out.newId = out.data.value(QStringLiteral("id")).toVariant().toString();
    if (out.created) {
        tell(context, purchase_save::createdMessage(draft, out.ref), r_kit::success());
        const std::optional<qint64> id = wholeId(out.newId);
        // Terms go in a second request because the id exists only after the create. If it fails
        // the bill remains saved, so the result still says saved and the user is told what to
        // redo.
        if (draft.payTerm.termsId && id) {
            const std::optional<QString> failed =
                co_await api.saveDocumentTerms(*id, draft.payTerm.termsId);
            if (failed && context) {
                tell(context,
                     QStringLiteral("The bill is saved, but its terms were not (") + *failed +
                         QStringLiteral("). Open it and choose Terms again."),
                     r_kit::danger());
            }
        }
        co_return out;
    }
    tell(context, purchase_save::updatedMessage(draft, out.ref), r_kit::success());
    const std::optional<qint64> id = wholeId(draft.editId);
    // An edit that removed its terms still has to send them, with none, to replace the earlier
    // ones; a new document without terms has nothing to replace.
    if (id && (draft.payTerm.termsId || draft.payTermChanged)) {
        const std::optional<QString> failed =
            co_await api.saveDocumentTerms(*id, draft.payTerm.termsId);
        if (failed && context) {
            tell(context,
                 QStringLiteral("Purchase ") + out.ref +
                     QStringLiteral(" is updated, but its terms were not (") + *failed +
                     QStringLiteral(")."),
                 r_kit::danger());
        }
        if (!context) {
            co_return out;
        }
    }
    const double overpaid = overpaidOf(out.data);
    // Reached for edits alone. A bill with 100.00 paid that is cut to 80.00 would come back with
    // overpaid 20.00 and show the notice; the result is returned once the notice closes.
    if (overpaid > kOverpaidShown) {
        const QString title = purchase_save::creditTitle(overpaid, draft.supplierName);
        const QString text = purchase_save::creditText(overpaid, draft.supplierName);
        co_await rNotice(context, text, title);
    }
    co_return out;
}

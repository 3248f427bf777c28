// Loading a stored invoice for correction, and keeping its payments in step with the books.
#include "retail/sales/invoice_edit_loader.h"

#include "functions/add_to_cart_line.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/sales/walk_in_contact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWidget>

namespace {

// Written with 2 decimals and read back.
double round2(double x)
{
    return QString::number(x, 'f', 2).toDouble();
}

// A missing or unreadable amount becomes "0.00"; 12.5 becomes "12.50".
QString money2(const QVariant& v)
{
    return QString::number(addcart::number(v).value_or(0), 'f', 2);
}

// Tests the type actually held, without conversion, so a QJsonObject inside the variant does not
// count as a map.
bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList;
}

// Missing and null values both read as empty text, so callers need only one isEmpty test.
QString textOf(const QVariant& v)
{
    return (!v.isValid() || v.isNull()) ? QString() : v.toString();
}

// Accepts the flag as the number 1 or as the text "1", with or without spaces around it.
bool readsOne(const QVariant& v)
{
    return textOf(v).trimmed() == QStringLiteral("1");
}

// Only the first payment decides; when it is missing, malformed or has no method, the answer is
// "cash".
QString primaryMethodOf(const QVariantList& payments)
{
    if (payments.isEmpty() || !isMap(payments.first())) {
        return QStringLiteral("cash");
    }
    const QString method = textOf(payments.first().toMap().value(QStringLiteral("method")));
    return method.isEmpty() ? QStringLiteral("cash") : method;
}

// Looks through the whole list, so a card payment behind a cash one still counts, and so does one
// that was paid back.
bool hadCardPaymentIn(const QVariantList& payments)
{
    for (const QVariant& p : payments) {
        if (!isMap(p)) {
            continue;
        }
        const QString method = textOf(p.toMap().value(QStringLiteral("method"))).toLower();
        if (method == QStringLiteral("card") || method == QStringLiteral("credit") ||
            method == QStringLiteral("debit")) {
            return true;
        }
    }
    return false;
}

// A form for comparing payments: map keys are sorted, so the order in which fields were inserted
// does not matter, but the order of the lines does.
QByteArray jsonText(const QList<QVariantMap>& lines)
{
    QJsonArray array;
    for (const QVariantMap& m : lines) {
        array.append(QJsonObject::fromVariantMap(m));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Fills the slot in stages: empty it, write the sale's keys, rebuild the cart, restore money and
// terms, and attach the editing invoice last. It changes the live document across many waits, so
// it must run inside a turn of SalesLoadQueue, as loadInvoiceForEditing arranges.
QCoro::Task<bool> loadInvoiceNow(QWidget* context, QVariantMap sale)
{
    QPointer<QWidget> screen(context);
    // Tells a load started without a screen, which may run to its end, from one whose screen has
    // since been destroyed; the guarded pointer is null in both cases.
    const bool watched = context != nullptr;
    const QString id = textOf(sale.value(QStringLiteral("id"))).trimmed();
    const bool perInvoice = RetailCheckout::perInvoiceWindows();
    // A sale without an id cannot have a slot of its own and uses the shared one, as does every
    // sale when per-invoice windows are off.
    const bool ownSlot = perInvoice && !id.isEmpty();
    const QString key = RetailCheckout::editSlotKey(ownSlot ? std::optional<QString>(id)
                                                            : std::optional<QString>());

    // Already open for correction: bring it to the front and take over newer payments only.
    if (ownSlot && RetailCheckout::hasSlot(key) &&
        RetailCheckout::slot(key).editingInvoice().has_value()) {
        RetailCheckout* open = co_await RetailCheckout::useSlot(key);
        RetailCheckout::setCurrentEditDoc(id);
        RetailCheckout::scheduleSave();
        adoptFreshPayments(open, sale);
        co_return true;
    }

    RetailCheckout* doc = co_await RetailCheckout::useSlot(key);
    // Refusing leaves nothing behind: the shared slot is left empty, an invoice's own slot goes.
    const auto refuse = [doc, key, ownSlot]() -> QCoro::Task<bool> {
        // The captures live in the lambda object and not in the coroutine's frame, so `refuse`
        // must outlive each call; awaiting it within this function ensures that.
        if (doc->isLive()) {
            co_await doc->resetSaleState();
        }
        if (ownSlot) {
            co_await RetailCheckout::discardSlot(key);
        }
        co_return false;
    };
    // The slot may have stopped being the live one during the wait, and the restore steps below
    // write to whichever cart is live.
    if (!doc->isLive()) {
        const bool refused = co_await refuse();
        co_return refused;
    }
    if (ownSlot) {
        RetailCheckout::setCurrentEditDoc(id);
    }
    // Must come before the keys and lines are written, so that nothing from the slot's previous
    // document mixes with this invoice.
    co_await doc->resetSaleState();

    const QVariant numberValue = sale.value(QStringLiteral("invoice_no"));
    // The dash is more than display text here: it is also stored as the invoice number and used as
    // the ref.
    const QString number =
        textOf(numberValue).isEmpty() ? QStringLiteral("—") : textOf(numberValue);
    const QString contactId = textOf(sale.value(QStringLiteral("contact_id"))).trimmed();
    const QString customerName = co_await resolveTxCustomerName(sale);
    const QVariant paymentsValue = sale.value(QStringLiteral("payment_lines"));
    const QVariantList payments = isList(paymentsValue) ? paymentsValue.toList() : QVariantList();
    const double paid = paidOf(payments);

    const QString localNo = textOf(sale.value(QStringLiteral("flutter_invoice_no")));
    co_await writeLoadedSaleKeys(id, localNo, number, contactId, customerName);

    const QVariant linesValue = sale.value(QStringLiteral("sell_lines"));
    const QVariantList sellLines = isList(linesValue) ? linesValue.toList() : QVariantList();
    const RestoredLines restored = co_await restoreSellLinesChecked(context, sellLines);
    // An empty map means the restore was refused or there were no lines to rebuild. The invoice is
    // then not opened at all, because a correction must start from the complete sale.
    if (restored.soldLines.isEmpty() || (watched && screen.isNull())) {
        const bool refused = co_await refuse();
        co_return refused;
    }

    // The answer is kept for the editing invoice below, so this has to run before that is built.
    const double surcharge = co_await restoreDocumentMoney(sale, sellLines, true);

    const std::optional<qint64> termNumber =
        addcart::integer(sale.value(QStringLiteral("pay_term_number")));
    const QVariant typeValue = sale.value(QStringLiteral("pay_term_type"));
    const QString termType =
        textOf(typeValue).isEmpty() ? QStringLiteral("days") : textOf(typeValue);
    std::optional<qint64> termsId;
    QString termsName;
    // The named terms are an extra: with no numeric id, or when the request fails, the load goes
    // on with just the number and type stored on the sale.
    if (const std::optional<qint64> txId = addcart::integer(sale.value(QStringLiteral("id")))) {
        const qint64 transactionId = *txId;
        const RetailResult<QJsonObject> terms =
            co_await RetailApi::instance().documentTerms(transactionId);
        if (terms.ok() && terms.data()) {
            const QJsonObject map = *terms.data();
            termsId = addcart::integer(map.value(QStringLiteral("terms_id")).toVariant());
            termsName = textOf(map.value(QStringLiteral("name")).toVariant());
        }
    }
    // Checked again because the money and terms steps waited too; a closed screen must not leave a
    // loaded slot behind.
    if (watched && screen.isNull()) {
        const bool refused = co_await refuse();
        co_return refused;
    }
    const qint64 termCount = termNumber.value_or(0);
    // A sale without a term number is set to 0, with "days" as the type when none is stored.
    co_await doc->setPayTerm(termCount, termType, termsId, termsName);

    doc->printOnSaveArmed = false;

    RetailEditingInvoice invoice;
    invoice.id = id;
    invoice.ref = number;
    invoice.paid = round2(paid);
    invoice.primaryMethod = primaryMethodOf(payments);
    invoice.hadCardPayment = hadCardPaymentIn(payments);
    // The map's keys are the serials the rebuilt cart lines received, so this set marks the lines
    // that came from the stored invoice.
    for (auto it = restored.soldLines.cbegin(); it != restored.soldLines.cend(); ++it) {
        invoice.originalSerials.insert(it.key());
    }
    invoice.originalPayments = paymentLinesForUpdate(payments);
    // The sale is kept as received; adoptFreshPayments later replaces only its payment entries.
    invoice.tx = sale;
    invoice.soldLines = restored.soldLines;
    invoice.surcharge = round2(surcharge);
    // Attached only after every step that can refuse, so the reopen branch above never takes a
    // half-loaded slot for an open invoice.
    doc->setEditingInvoice(invoice);
    co_return true;
}

} // namespace

QCoro::Task<bool> loadInvoiceForEditing(QWidget* context, QVariantMap sale)
{
    // The lambda only starts the coroutine, which receives its own copy of the sale, so the
    // running load does not depend on the lambda's captures.
    const std::function<QCoro::Task<bool>()> task = [context, sale]() {
        return loadInvoiceNow(context, sale);
    };
    const bool loaded = co_await SalesLoadQueue::run<bool>(task);
    co_return loaded;
}

// The parameters are taken by value because the writes below suspend, and a reference could
// outlive the caller's text.
QCoro::Task<void> writeLoadedSaleKeys(QString id, QString localNo, QString number,
                                      QString contactId, QString customerName)
{
    PreferenceStore& prefs = platform::preferences();
    const QList<std::pair<QString, QString>> written{{QStringLiteral("order_id"), id},
                                                     {QStringLiteral("resumed_order_id"), id},
                                                     {QStringLiteral("flutter_invoice_no"), localNo},
                                                     {QStringLiteral("invoice_no"), number}};
    // Empty texts are written too, so a sale without a local number overwrites an older one.
    for (const auto& [key, value] : written) {
        co_await prefs.setString(key, value);
    }
    // Otherwise both customer keys stay as they are, which is why the slot is reset before this
    // call during a load.
    if (!contactId.isEmpty() && !WalkInContact::matches(contactId)) {
        const QString idKey = QStringLiteral("customer_id");
        const QString nameKey = QStringLiteral("customer_name");
        co_await prefs.setString(idKey, contactId);
        co_await prefs.setString(nameKey, customerName);
    }
}

// For example, 100.00 in cash and a 30.00 line marked is_return give 70.00. Entries that are not
// maps are skipped, and rounding the sum once at the end removes binary residue such as 0.1 + 0.2.
double paidOf(const QVariantList& paymentLines)
{
    double sum = 0;
    for (const QVariant& p : paymentLines) {
        if (!isMap(p)) {
            continue;
        }
        const QVariantMap m = p.toMap();
        const double amount = addcart::number(m.value(QStringLiteral("amount"))).value_or(0);
        sum += readsOne(m.value(QStringLiteral("is_return"))) ? -amount : amount;
    }
    return round2(sum);
}

// The result is also the form in which adoptFreshPayments compares payments, so a field added here
// starts to count as a difference there.
QList<QVariantMap> paymentLinesForUpdate(const QVariantList& paymentLines)
{
    static const QStringList kTextFields{
        QStringLiteral("credit_card_no"),      QStringLiteral("credit_card_type"),
        QStringLiteral("account_type"),        QStringLiteral("approval_code"),
        QStringLiteral("credit_transaction_id"), QStringLiteral("response_id"),
        QStringLiteral("payment_response_id"), QStringLiteral("bank_account_number"),
        QStringLiteral("cheque_number")};
    QList<QVariantMap> out;
    for (const QVariant& p : paymentLines) {
        if (!isMap(p)) {
            continue;
        }
        const QVariantMap m = p.toMap();
        QVariantMap line;
        // A line whose id is not a whole number goes out without a payment_id.
        if (const auto paymentId = addcart::integer(m.value(QStringLiteral("id")))) {
            line.insert(QStringLiteral("payment_id"), *paymentId);
        }
        // The amount keeps its stored sign even on a line paid back; the is_return mark added
        // below tells the two apart.
        line.insert(QStringLiteral("amount"), money2(m.value(QStringLiteral("amount"))));
        const QString method = textOf(m.value(QStringLiteral("method")));
        line.insert(QStringLiteral("method"), method.isEmpty() ? QStringLiteral("cash") : method);
        line.insert(QStringLiteral("tip"), money2(m.value(QStringLiteral("tip"))));
        line.insert(QStringLiteral("surcharge"), money2(m.value(QStringLiteral("surcharge"))));
        // These fields are sent even when empty, unlike the optional ones further down, which are
        // left out.
        for (const QString& field : kTextFields) {
            line.insert(field, textOf(m.value(field)));
        }
        // The first reference field wins, and the older-style "transaction_no" is read only when
        // that one is empty.
        const QString reference = textOf(m.value(QStringLiteral("transaction_no_1")));
        line.insert(QStringLiteral("transaction_no_1"),
                    reference.isEmpty() ? textOf(m.value(QStringLiteral("transaction_no")))
                                        : reference);
        for (const QString& optional :
             {QStringLiteral("note"), QStringLiteral("card_transaction_number")}) {
            const QString value = textOf(m.value(optional));
            // The word "null" stored as text counts as no value, so it is not sent back as a note.
            if (!value.isEmpty() && value != QStringLiteral("null")) {
                line.insert(optional, value);
            }
        }
        if (readsOne(m.value(QStringLiteral("is_return")))) {
            line.insert(QStringLiteral("is_return"), 1);
        }
        out.append(line);
    }
    return out;
}

// Nothing is taken over unless the slot is correcting this same invoice and the sale carries a
// payment list. A missing list means unknown and changes nothing, while an empty list means the
// payments are gone.
bool adoptFreshPayments(RetailCheckout* checkout, const QVariantMap& sale)
{
    const std::optional<RetailEditingInvoice>& current = checkout->editingInvoice();
    const QVariant paymentsValue = sale.value(QStringLiteral("payment_lines"));
    if (!current || textOf(sale.value(QStringLiteral("id"))).trimmed() != current->id ||
        !isList(paymentsValue)) {
        return false;
    }
    const QVariantList payments = paymentsValue.toList();
    const QList<QVariantMap> fresh = paymentLinesForUpdate(payments);
    // Both sides are in the form that is sent back, so a change in a field outside that form, such
    // as payment_status alone, is not taken over.
    if (jsonText(fresh) == jsonText(current->originalPayments)) {
        return false;
    }
    // Built field by field while `current` still refers to the checkout's own invoice, so all
    // reading from it must finish before setEditingInvoice. A field added to RetailEditingInvoice
    // must be copied here too, or it falls back to its default whenever payments change.
    RetailEditingInvoice next;
    next.id = current->id;
    next.ref = current->ref;
    next.originalSerials = current->originalSerials;
    next.soldLines = current->soldLines;
    next.surcharge = current->surcharge;
    next.originalPayments = fresh;
    next.paid = paidOf(payments);
    next.primaryMethod = primaryMethodOf(payments);
    next.hadCardPayment = hadCardPaymentIn(payments);
    // Starts from the sale as first loaded and swaps in only the payments and their status, so
    // other differences in the fresh sale do not slip in under a correction in progress.
    next.tx = current->tx;
    next.tx.insert(QStringLiteral("payment_lines"), payments);
    if (sale.contains(QStringLiteral("payment_status"))) {
        next.tx.insert(QStringLiteral("payment_status"), sale.value(QStringLiteral("payment_status")));
    }
    next.removalReasons = current->removalReasons;
    next.damagedLines = current->damagedLines;
    checkout->setEditingInvoice(next);
    return true;
}

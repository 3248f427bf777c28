// The live document's header facts: each setter keeps the value on the slot and writes it under
// its "doc_" key (or an older cart key), where the sale recording picks it up; the loaders read
// them back when the editor opens the live document.
#include "retail/sales/retail_checkout.h"

#include "platform/platform_services.h"
#include "retail/sales/doc_header.h"
#include "retail/services/tax_catalog.h"
#include "retail/windows/r_window_mode.h"

#include <algorithm>
#include <limits>

namespace {

namespace keys {
// Keeps the header facts of a sale in step between the slot's fields and the preference store. The
// keys below are the contract between the two: a setter cleans its input, updates the field and
// then writes the key, all inside guardVoid, while loadShipping and loadDocExtras read the same
// keys back without it. Both loaders do nothing unless the document is live, because the store
// holds one document's values at a time. Billable ids have no field and are read from the store,
// or from the parked cart, on each call.
const QString shipping = QStringLiteral("Shipping");
const QString shippingTaxId = QStringLiteral("shipping_tax_id");
const QString shippingUntaxed = QStringLiteral("doc_shipping_untaxed");
const QString shipSet = QStringLiteral("doc_ship_set");
const QString shipStatus = QStringLiteral("doc_ship_status");
const QString shipCarrier = QStringLiteral("doc_ship_carrier");
const QString shipCarrierCode = QStringLiteral("doc_ship_carrier_code");
const QString shipTracking = QStringLiteral("doc_ship_tracking");
const QString shipBol = QStringLiteral("doc_ship_bol");
const QString shipDeliveredTo = QStringLiteral("doc_ship_delivered_to");
const QString shipExpected = QStringLiteral("doc_ship_expected");
const QString saleNote = QStringLiteral("doc_sale_note");
const QString invoiceNo = QStringLiteral("doc_invoice_no");
const QString payTermNumber = QStringLiteral("doc_pay_term_number");
const QString payTermType = QStringLiteral("doc_pay_term_type");
const QString payTermsId = QStringLiteral("doc_pay_terms_id");
const QString payTermsName = QStringLiteral("doc_pay_terms_name");
const QString classId = QStringLiteral("doc_class_id");
const QString projectId = QStringLiteral("doc_project_id");
const QString fcCurrency = QStringLiteral("doc_fc_currency");
const QString fcRate = QStringLiteral("doc_fc_rate");
const QString date = QStringLiteral("doc_date");
const QString billableIds = QStringLiteral("doc_billable_ids");
} // namespace keys

PreferenceStore& prefs()
{
    return platform::preferences();
}

// An absent key and a key holding empty text look the same to callers. Where an absent key needs
// its own default, as with the payment term type, the loader asks the store directly.
QString stored(const QString& key)
{
    return prefs().getString(key).value_or(QString());
}

// Key and value are taken by value so that the coroutine owns its copies while the write is
// pending.
QCoro::Task<void> writeText(QString key, QString value)
{
    co_await prefs().setString(key, value);
}

QCoro::Task<void> removeKey(QString key)
{
    co_await prefs().remove(key);
}

// The shipping tax stored for the live document: the rate id with its catalogue percent, when
// the catalogue knows it.
QCoro::Task<std::optional<std::pair<qint64, double>>> storedShippingTax()
{
    std::optional<std::pair<qint64, double>> none;
    // The stored id alone is not enough: setShipping does not store the percent, so it has to come
    // from the catalogue.
    const std::optional<qint64> id = prefs().getInt(keys::shippingTaxId);
    if (!id) {
        co_return none;
    }
    // The catalogue must be loaded before the lookup, or a known id would look unknown and the
    // caller would move on to its fallbacks.
    co_await TaxCatalog::instance().load();
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    const auto rate = rates.constFind(*id);
    // An id the catalogue lacks gives the same answer as no stored id, so loadShipping goes on to
    // the untaxed flag and then the default tax.
    if (rate == rates.constEnd()) {
        co_return none;
    }
    const std::optional<std::pair<qint64, double>> found = std::pair{*id, rate->percent};
    co_return found;
}

} // namespace

// The amount and tax are settled first, then the slot's fields, then the store, so the fields
// already hold the new values while the writes are pending. The percent stays on the slot and is
// not stored.
QCoro::Task<void> RetailCheckout::setShipping(double amount, std::optional<qint64> taxId,
                                              std::optional<double> taxPct)
{
    const QString name = QStringLiteral("setShipping");
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine's frame.
    // Holding it in a named local keeps them alive until guardVoid has finished; the other setters
    // rely on the same pattern.
    std::function<QCoro::Task<void>()> work = [this, amount, taxId,
                                               taxPct]() -> QCoro::Task<void> {
        docheader::ShippingTax settled = docheader::shippingTax(amount, taxId, taxPct);
        // The default tax is fetched just when docheader::shippingTax asks for it, and it replaces
        // both the id and the percent so that the two stay a pair.
        if (settled.needsDefaultTax) {
            const DefaultTax fallback = co_await defaultSalesTax();
            settled.taxId = fallback.id;
            settled.taxPct = fallback.pct;
        }
        shipping = settled.amount;
        shippingTaxId = settled.taxId;
        shippingTaxPct = settled.taxPct;
        shippingSet = true;
        co_await prefs().setDouble(keys::shipping, settled.amount);
        if (settled.taxId) {
            co_await prefs().setInt(keys::shippingTaxId, *settled.taxId);
        } else {
            // A leftover id from an earlier charge would be picked up by loadShipping, which tries
            // the stored id before the untaxed flag.
            co_await removeKey(keys::shippingTaxId);
        }
        // A charge without a rate stays untaxed after a restart instead of taking the default.
        if (settled.amount > 0 && !settled.taxId) {
            // For example, 15.00 without a rate sets the flag, while 15.00 with a rate, or an
            // amount of 0, removes it.
            co_await prefs().setBool(keys::shippingUntaxed, true);
        } else {
            co_await removeKey(keys::shippingUntaxed);
        }
    };
    co_await guardVoid(name, work);
}

// All seven texts are replaced together, so a caller that changes one must pass the others too. A
// blank value is stored as empty text, which overwrites the earlier one, and the shipSet flag is
// written even if every text is blank.
QCoro::Task<void> RetailCheckout::setShipmentDetails(QString bol, QString carrier,
                                                     QString carrierCode, QString deliveredTo,
                                                     QString expected, QString status,
                                                     QString tracking)
{
    const QString name = QStringLiteral("setShipmentDetails");
    std::function<QCoro::Task<void>()> work = [=, this]() -> QCoro::Task<void> {
        shipBol = bol.trimmed();
        shipCarrier = carrier.trimmed();
        // The carrier code is also put in upper case, so " ab1 " is kept and stored as "AB1".
        shipCarrierCode = carrierCode.trimmed().toUpper();
        shipDeliveredTo = deliveredTo.trimmed();
        shipExpected = expected.trimmed();
        shipStatus = status.trimmed();
        shipTracking = tracking.trimmed();
        co_await prefs().setBool(keys::shipSet, true);
        co_await writeText(keys::shipStatus, shipStatus);
        co_await writeText(keys::shipCarrier, shipCarrier);
        co_await writeText(keys::shipCarrierCode, shipCarrierCode);
        co_await writeText(keys::shipTracking, shipTracking);
        co_await writeText(keys::shipBol, shipBol);
        co_await writeText(keys::shipDeliveredTo, shipDeliveredTo);
        co_await writeText(keys::shipExpected, shipExpected);
    };
    co_await guardVoid(name, work);
}

// Restores the shipment texts first and then the charge, which needs awaits for its tax. The tax
// is chosen in a fixed order: stored rate, untaxed flag, what the slot already holds, default tax.
QCoro::Task<void> RetailCheckout::loadShipping()
{
    if (!isLive()) {
        co_return;
    }
    shipStatus = stored(keys::shipStatus);
    shipCarrier = stored(keys::shipCarrier);
    shipCarrierCode = stored(keys::shipCarrierCode);
    shipTracking = stored(keys::shipTracking);
    shipBol = stored(keys::shipBol);
    shipDeliveredTo = stored(keys::shipDeliveredTo);
    shipExpected = stored(keys::shipExpected);

    const double amount = prefs().getNumber(keys::shipping).value_or(0);
    // Written as a negated comparison so that NaN, as well as zero and negative amounts, clears
    // the charge and its tax.
    if (!(amount > 0)) {
        shipping = 0;
        shippingTaxId.reset();
        shippingTaxPct = 0;
        co_return;
    }
    shipping = amount;
    const std::optional<std::pair<qint64, double>> storedTax = co_await storedShippingTax();
    if (storedTax) {
        shippingTaxId = storedTax->first;
        shippingTaxPct = storedTax->second;
        shippingSet = true;
    } else if (prefs().getBool(keys::shippingUntaxed).value_or(false)) {
        shippingTaxId.reset();
        shippingTaxPct = 0;
        shippingSet = true;
    } else if (!shippingSet || !shippingTaxId) {
        // The default goes on the slot and is not written to the store here, so a later load makes
        // the choice again.
        const DefaultTax fallback = co_await defaultSalesTax();
        shippingTaxId = fallback.id;
        shippingTaxPct = fallback.pct;
        shippingSet = true;
    }
}

QCoro::Task<void> RetailCheckout::setSaleNote(QString note)
{
    const QString name = QStringLiteral("setSaleNote");
    std::function<QCoro::Task<void>()> work = [this, note]() -> QCoro::Task<void> {
        saleNote = note.trimmed();
        // An emptied note is stored as empty text instead of removing the key; stored() reads both
        // the same way.
        co_await writeText(keys::saleNote, saleNote);
    };
    co_await guardVoid(name, work);
}

QCoro::Task<void> RetailCheckout::setTypedInvoiceNo(QString number)
{
    const QString name = QStringLiteral("setTypedInvoiceNo");
    std::function<QCoro::Task<void>()> work = [this, number]() -> QCoro::Task<void> {
        typedInvoiceNo = number.trimmed();
        // Input of spaces alone trims to empty and removes the key, so no blank number stays
        // behind in the store.
        if (typedInvoiceNo.isEmpty()) {
            co_await removeKey(keys::invoiceNo);
        } else {
            co_await writeText(keys::invoiceNo, typedInvoiceNo);
        }
    };
    co_await guardVoid(name, work);
}

QCoro::Task<void> RetailCheckout::setPayTerm(qint64 number, QString type,
                                             std::optional<qint64> termsId, QString termsName)
{
    const QString name = QStringLiteral("setPayTerm");
    std::function<QCoro::Task<void>()> work = [=, this]() -> QCoro::Task<void> {
        // Clamped while still 64 bits wide, because narrowing first could turn a large number into
        // an unrelated one: 5000000000 becomes 2147483647, and -20 becomes -1.
        const int clamped = int(std::clamp<qint64>(number, -1, std::numeric_limits<int>::max()));
        // The fields and the store both take the term returned by docheader::payTerm, not the raw
        // arguments, so a later load starts from the same values.
        const docheader::PayTerm term = docheader::payTerm(clamped, type, termsId, termsName);
        payTermsId = term.termsId;
        payTermsName = term.termsName;
        payTermNumber = term.number;
        payTermType = term.type;
        co_await prefs().setInt(keys::payTermNumber, term.number);
        co_await writeText(keys::payTermType, term.type);
        // The optional id is stored as text, and loadDocExtras turns it back with idFromText; the
        // two conversions must stay a matching pair.
        const QString termsIdText = docheader::idText(term.termsId);
        co_await writeText(keys::payTermsId, termsIdText);
        co_await writeText(keys::payTermsName, term.termsName);
    };
    co_await guardVoid(name, work);
}

QString RetailCheckout::payTermLabel() const
{
    // The label is built from the slot's fields on each call, so it follows the last setPayTerm or
    // load and nothing has to be refreshed.
    return docheader::payTermLabel(
        docheader::PayTerm{int(payTermNumber), payTermType, payTermsId, payTermsName});
}

QCoro::Task<void> RetailCheckout::setClass(std::optional<qint64> id)
{
    const QString name = QStringLiteral("setClass");
    std::function<QCoro::Task<void>()> work = [this, id]() -> QCoro::Task<void> {
        // The field takes the id as documentId returns it, and the text is made from the field, so
        // slot and store cannot differ.
        classId = docheader::documentId(id);
        const QString text = docheader::idText(classId);
        co_await writeText(keys::classId, text);
    };
    co_await guardVoid(name, work);
}

QCoro::Task<void> RetailCheckout::setProject(std::optional<qint64> id)
{
    const QString name = QStringLiteral("setProject");
    std::function<QCoro::Task<void>()> work = [this, id]() -> QCoro::Task<void> {
        // Handled as in setClass: the normalised id goes to the field first, and the stored text
        // is derived from that.
        projectId = docheader::documentId(id);
        const QString text = docheader::idText(projectId);
        co_await writeText(keys::projectId, text);
    };
    co_await guardVoid(name, work);
}

QCoro::Task<void> RetailCheckout::setCurrency(std::optional<QString> code,
                                              std::optional<double> rate)
{
    const QString name = QStringLiteral("setCurrency");
    std::function<QCoro::Task<void>()> work = [this, code, rate]() -> QCoro::Task<void> {
        // Code and rate are cleaned in one call because they belong together, and both keys are
        // rewritten each time, so a new code is not left beside an old rate.
        const docheader::Currency cleaned = docheader::currency(code, rate);
        currency = cleaned.code;
        currencyRate = cleaned.rate;
        co_await writeText(keys::fcCurrency, cleaned.code);
        const QString rateText = docheader::rateText(cleaned.rate);
        co_await writeText(keys::fcRate, rateText);
    };
    co_await guardVoid(name, work);
}

QCoro::Task<void> RetailCheckout::setDocumentDate(QDate date)
{
    const QString name = QStringLiteral("setDocumentDate");
    std::function<QCoro::Task<void>()> work = [this, date]() -> QCoro::Task<void> {
        // An invalid date leaves both the field and the stored text as they were, so this setter
        // cannot be used to clear a date.
        if (!date.isValid()) {
            co_return;
        }
        documentDate = QDate(date.year(), date.month(), date.day());
        // The pattern must match the one loadDocExtras parses with, or a stored date would fail to
        // load. 5 March 2024 is stored as "2024-03-05".
        const QString text = documentDate->toString(QStringLiteral("yyyy-MM-dd"));
        co_await writeText(keys::date, text);
    };
    co_await guardVoid(name, work);
}

// Reads the header facts other than shipping and billable ids. It awaits nothing, so the fields
// change in one uninterrupted run.
QCoro::Task<void> RetailCheckout::loadDocExtras()
{
    if (!isLive()) {
        co_return;
    }
    saleNote = stored(keys::saleNote);
    typedInvoiceNo = stored(keys::invoiceNo);
    payTermNumber = prefs().getNumber(keys::payTermNumber).value_or(0);
    // "days" stands in for an absent key only; a stored empty type is kept as it is.
    payTermType = prefs().getString(keys::payTermType).value_or(QStringLiteral("days"));
    payTermsId = docheader::idFromText(stored(keys::payTermsId));
    // A terms name without a usable id is dropped, so the slot does not show a name that points to
    // no terms.
    payTermsName = payTermsId ? stored(keys::payTermsName) : QString();
    projectId = docheader::idFromText(stored(keys::projectId));
    classId = docheader::idFromText(stored(keys::classId));
    currency = stored(keys::fcCurrency);
    currencyRate = stored(keys::fcRate).trimmed().toDouble();
    const QString dateText = stored(keys::date);
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    // A missing date, or one that is no calendar day such as "2024-02-30", clears the field, so
    // the date of an earlier document does not linger.
    if (!dateText.isEmpty() && date.isValid()) {
        documentDate = date;
    } else {
        documentDate.reset();
    }
    co_return;
}

// The live document's ids sit in the preference store and a parked document's in its saved cart,
// under the same key. With neither, or with a JSON null, the list is empty.
QList<qint64> RetailCheckout::billableIds() const
{
    if (isLive()) {
        return docheader::parseBillableIds(stored(keys::billableIds));
    }
    if (!m_parkedCart) {
        return {};
    }
    const OrderedJson* v = m_parkedCart->find(keys::billableIds);
    return v && !v->isNull() ? docheader::parseBillableIds(v->text()) : QList<qint64>();
}

QCoro::Task<void> RetailCheckout::setBillableIds(QList<qint64> ids)
{
    const QString name = QStringLiteral("setBillableIds");
    // Only the ids are captured: no slot field mirrors them, so the store is the single place to
    // update.
    std::function<QCoro::Task<void>()> work = [ids]() -> QCoro::Task<void> {
        if (ids.isEmpty()) {
            co_await removeKey(keys::billableIds);
        } else {
            const QString text = docheader::joinBillableIds(ids);
            co_await writeText(keys::billableIds, text);
        }
    };
    co_await guardVoid(name, work);
}

bool RetailCheckout::perInvoiceWindows()
{
    // Both conditions must hold, and the window mode is not asked when drafts are off.
    return draftsEnabled() && RetailWindowMode::multiple();
}

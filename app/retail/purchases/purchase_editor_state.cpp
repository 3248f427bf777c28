/*
 * Holds the start-up, loading and tear-down logic of the purchase editor, for bills and purchase
 * orders alike. Start-up launches independent look-ups that may end in any order, then, for an
 * edited or copied document, a load that gathers contact names, variation rows and tax rates
 * before applying them all in one step. Changes reach the views through `_setState`, which runs
 * the change and signals a rebuild. Code that resumes after a wait tests a guard first, because
 * the editor may have been disposed or destroyed meanwhile. Disposal empties the fields and lines
 * and turns later changes into no-ops.
 */
#include "retail/purchases/purchase_editor_state.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_local_rows.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/sales/invoice_customer_rules.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_trace.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/f9_saves_form.h"

#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace {

using Guard = QPointer<_PurchaseEditorScreenState>;

// Means no payment is made now: with this key no pay-from account is chosen or shown.
const QString kOnCredit = QStringLiteral("on_credit");
const QString kDefaultPayKey = QStringLiteral("retail.default_bill_payment");

// Both tests are needed, in this order: the QPointer turns null when the object is destroyed,
// while a disposed state can still exist as an object.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

// Each start-up load fills its part of the state when it ends; a failed one leaves the
// default. They are free coroutines taking the guard by value.
QCoro::Task<void> loadLocationsInto(Guard self)
{
    RetailLocations found = co_await RetailLocations::load();
    if (alive(self)) {
        self->_setState([&] { self->_locations = found; });
    }
}

QCoro::Task<void> loadPayAccountsInto(Guard self)
{
    const std::optional<PaymentAccountsData> found = co_await PaymentAccounts::load();
    // No answer leaves `_payAccounts` empty, which keeps the pay-from field hidden.
    if (alive(self) && found) {
        self->_setState([&] {
            self->_payAccounts = found;
            // The accounts and the default payment method load separately, and both paths call
            // `_followPayMethod`. Whichever ends last finds the other's value in place and picks
            // the account.
            self->_followPayMethod();
        });
    }
}

QCoro::Task<void> loadPayMethodsInto(Guard self)
{
    const std::optional<QList<PayMethod>> methods = co_await readLocationPayMethods();
    if (!alive(self)) {
        co_return;
    }
    // The list must be in place before `_loadDefaultPay`, which accepts a saved default only if
    // its key is among `_payMethods` or is on credit.
    self->_setState([&] { self->_payMethods = purchasePaymentMethods(methods); });
    co_await self->_loadDefaultPay();
}

QCoro::Task<void> loadTraceFor(Guard self)
{
    co_await RetailTrace::instance().load();
    if (alive(self)) {
        // The loaded settings live in the `RetailTrace` singleton, not in this state, so the
        // change is empty and serves only to make the views rebuild.
        self->_setState([] {});
    }
}

QCoro::Task<void> loadProjectsInto(Guard self)
{
    QList<RetailProject> found = co_await RetailProjects::load();
    // An empty answer keeps the current list and causes no rebuild.
    if (alive(self) && !found.isEmpty()) {
        self->_setState([&] { self->_projects = found; });
    }
}

QCoro::Task<void> loadClassesInto(Guard self)
{
    QList<RetailClass> found = co_await RetailClasses::load();
    if (alive(self) && !found.isEmpty()) {
        self->_setState([&] { self->_classes = found; });
    }
}

// The saved terms record behind a loaded term, applied only while the term is still the one
// loaded (a term the user picked meanwhile wins).
QCoro::Task<void> loadDocumentTerms(Guard self, qint64 documentId, int number)
{
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().documentTerms(documentId);
    if (!alive(self) || !answer.ok() || !answer.data()) {
        co_return;
    }
    const QVariantMap data = answer.data()->toVariantMap();
    const std::optional<qint64> termsId = purchasedoc::integer(data, QStringLiteral("terms_id"));
    // A differing number means another term was picked; a `termsId` already set catches a picked
    // record with the same number of days. With 30 loaded and 45 picked meanwhile, 45 != 30 and
    // the answer is dropped.
    if (!termsId || self->_payTerm.number != number || self->_payTerm.termsId) {
        co_return;
    }
    self->_setState([&] {
        self->_payTerm.termsId = termsId;
        self->_payTerm.termsName = purchasedoc::text(data, QStringLiteral("name"));
    });
}

// The local variation rows of the ids (by the text of `var_id`); a failing read gives none.
QCoro::Task<QHash<QString, QVariantMap>> variationRows(QList<qint64> ids)
{
    // A null `enable_sr_no` counts as not serialised and a null `enable_stock` as stocked. The
    // inner join gives no row for a variation whose product is not in the local database, so
    // `_applySource` treats that line as unknown.
    const QString sql =
        QStringLiteral("SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
                       "p.name AS pname, COALESCE(p.enable_sr_no, 0) AS enable_sr_no, "
                       "COALESCE(p.enable_stock, 1) AS enable_stock FROM variations v "
                       "JOIN products p ON p.id = v.product_id WHERE v.id IN (%1)");
    const DbRows rows = co_await purchase_local::rowsForIds(sql, ids);
    QHash<QString, QVariantMap> out;
    for (const DbRow& row : rows) {
        // Keyed by text because `_applySource` looks rows up with `QString::number` of the
        // variation id.
        out.insert(purchasedoc::text(row, QStringLiteral("var_id")), row);
    }
    co_return out;
}

} // namespace

QList<PayMethod> defaultPurchasePayMethods()
{
    return {{QStringLiteral("cash"), QStringLiteral("Cash")},
            {QStringLiteral("debit"), QStringLiteral("Debit")},
            {QStringLiteral("credit"), QStringLiteral("Credit")},
            {QStringLiteral("bank_transfer"), QStringLiteral("Bank / e-Transfer")},
            {QStringLiteral("cheque"), QStringLiteral("Cheque")}};
}

_PurchaseEditorScreenState::_PurchaseEditorScreenState(PurchaseEditorArgs args, QObject* parent)
    : QObject(parent), _attachments(new AttachmentPending(this)), m_args(std::move(args))
{
    // An edited document counts as saved from the moment it is showing.
    connect(this, &_PurchaseEditorScreenState::editApplied, this,
            [this] { _savedFingerprint = _editFingerprint(); });
}

// Covers an owner that destroys the state without disposing it first; `m_disposed` keeps the
// clean-up from running twice.
_PurchaseEditorScreenState::~_PurchaseEditorScreenState()
{
    if (!m_disposed) {
        dispose();
    }
}

void _PurchaseEditorScreenState::initState()
{
    // None of these tasks is awaited, so no look-up may rely on another having ended. The guard is
    // what lets each one notice that the editor has gone.
    const Guard self(this);
    loadLocationsInto(self);
    loadPayAccountsInto(self);
    loadPayMethodsInto(self);
    loadTraceFor(self);
    loadProjectsInto(self);
    loadClassesInto(self);
    // A document to edit wins over one to copy when both arguments are given, as `_isCopy` also
    // requires that there is no document.
    if (_isEdit()) {
        _loadForEdit(false);
    } else if (_isCopy()) {
        _loadForEdit(true);
    }
}

void _PurchaseEditorScreenState::attachScreen(QWidget* screen)
{
    // Only one shortcut handler exists at a time. `m_f9` is a QPointer, so it becomes null when
    // the handler is destroyed, and another screen can then be attached.
    if (!screen || m_f9 || m_disposed) {
        return;
    }
    const Guard self(this);
    m_f9 = new F9SavesForm(screen, [self] {
        if (alive(self)) {
            self->saveFromF9();
        }
    });
}

void _PurchaseEditorScreenState::_setState(const std::function<void()>& change)
{
    if (m_disposed) {
        return;
    }
    // The change runs before this method returns, which is why callers can capture their locals by
    // reference. Steps called inside it, such as `_followPayMethod`, set fields without
    // signalling, so one change gives one rebuild.
    change();
    emit changed();
}

// Works in two phases: first every wait (a possible second fetch, contact names, variation rows,
// tax rates), then a single synchronous `_applySource`. The views therefore never show a
// half-applied document.
QCoro::Task<void> _PurchaseEditorScreenState::_loadForEdit(bool copy)
{
    const Guard self(this);
    const std::optional<QVariantMap>& given = copy ? m_args.copyOf : m_args.document;
    if (!given) {
        co_return;
    }
    QVariantMap source = *given;
    const bool isPo = m_args.isPo;
    if (!copy && billLoadIsIncomplete(source, isPo)) {
        // Fetched once more; a purchase order is not.
        bool complete = false;
        const std::optional<qint64> id = purchasedoc::integer(source, QStringLiteral("id"));
        if (!isPo && id) {
            const RetailResult<QJsonObject> fetched =
                co_await RetailApi::instance().purchaseById(*id);
            // Needed after each wait in this method: the object may be destroyed by then, and
            // touching a member would be undefined behaviour.
            if (!alive(self)) {
                co_return;
            }
            if (fetched.ok() && fetched.data() && !fetched.data()->isEmpty()) {
                const QVariantMap again = fetched.data()->toVariantMap();
                // The second answer must pass the same completeness test. If it fails, the
                // document as opened stays the source.
                if (!billLoadIsIncomplete(again, isPo)) {
                    source = again;
                    // From here `_bill()` returns this re-read bill instead of the one the editor
                    // was opened with.
                    _serverBill = again;
                    complete = true;
                }
            }
        }
        if (!complete) {
            // The incomplete document is still applied and shown; this flag is what records its
            // state. An incomplete purchase order comes straight here without a second fetch.
            _loadIncomplete = true;
        }
    }

    const QList<QVariantMap> lines =
        purchasedoc::maps(source.value(QStringLiteral("purchase_lines")));
    QList<qint64> variationIds;
    QList<qint64> contactIds;
    for (const QVariantMap& line : lines) {
        const std::optional<qint64> v = purchasedoc::integer(line, QStringLiteral("variation_id"));
        // Keeps each id once, so lines with variations 7, 7 and 9 ask for 7 and 9 only.
        if (v && !variationIds.contains(*v)) {
            variationIds << *v;
        }
        const std::optional<qint64> c = purchasedoc::integer(line, QStringLiteral("contact_id"));
        if (c && !contactIds.contains(*c)) {
            contactIds << *c;
        }
    }
    QHash<qint64, QString> contactNames;
    for (qint64 contactId : contactIds) {
        const QString name = co_await _contactName(contactId);
        if (!alive(self)) {
            co_return;
        }
        contactNames.insert(contactId, name);
    }
    QHash<QString, QVariantMap> variations;
    if (!variationIds.isEmpty()) {
        variations = co_await variationRows(variationIds);
        if (!alive(self)) {
            co_return;
        }
    }
    // `_applySource` reads the rates without waiting, so the catalogue has to be loaded by now; a
    // rate missing from it makes the line's tax unresolved.
    co_await TaxCatalog::instance().load();
    if (!alive(self)) {
        co_return;
    }
    _setState([&] { _applySource(source, copy, variations, contactNames); });
    // A copy is a new document with no saved version to compare with, so it takes no fingerprint
    // here.
    if (!copy) {
        // The save service fingerprints the document once the views have shown it.
        QTimer::singleShot(0, this, [self] {
            if (alive(self)) {
                emit self->editApplied();
            }
        });
    }
}

QCoro::Task<QString> _PurchaseEditorScreenState::_contactName(qint64 contactId)
{
    LocalDB db;
    const QVariantList args{contactId};
    const QString sql = QStringLiteral("SELECT name FROM contacts WHERE id = ? LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed read and a missing contact both give the numbered name. A row whose name is empty
    // gives an empty string, not the fallback.
    if (rows.failed || rows.value.isEmpty()) {
        const QString fallback = QStringLiteral("Customer #") + QString::number(contactId);
        co_return fallback;
    }
    const QString name = rows.value.first().value(QStringLiteral("name")).toString();
    co_return name;
}

// Runs without waiting and emits nothing itself, so it belongs inside `_setState`. It needs the
// tax catalogue loaded and the look-up tables ready. In copy mode it leaves out what ties the
// source to its own record: reference number, line ids, lots, and manufacture and expiry dates.
void _PurchaseEditorScreenState::_applySource(const QVariantMap& source, bool copy,
                                              const QHash<QString, QVariantMap>& variations,
                                              const QHash<qint64, QString>& contactNames)
{
    using namespace purchasedoc;
    const bool isPo = m_args.isPo;
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();

    // The vendor.
    _supplierId = text(source, QStringLiteral("contact_id"));
    const QVariant contact = source.value(QStringLiteral("contact"));
    const QVariantMap contactMap = contact.toMap();
    // The business name comes first, then the contact's own name, then the word "Vendor".
    QString name = text(contactMap, QStringLiteral("supplier_business_name"));
    if (name.isEmpty()) {
        name = text(contactMap, QStringLiteral("name"));
    }
    _supplierName = name.isEmpty() ? QStringLiteral("Vendor") : name;
    // `toMap` gives an empty map for any other type, so this test keeps `_supplier` from being
    // overwritten when the source carries no contact map.
    if (contact.typeId() == QMetaType::QVariantMap) {
        _supplier = contactMap;
    }

    // Number, date, notes, status.
    _refNo.set(copy ? QString() : text(source, QStringLiteral("ref_no")));
    const RetailPurchaseEditing& registry = RetailPurchaseEditing::instance();
    // A copy takes the source's date only while the registry is duplicating with the date kept.
    // Otherwise, or when the date can't be read, `_date` stays as it was, by default the moment
    // the editor was created.
    if (!copy || (registry.isDuplicating() && registry.keepDate())) {
        if (const std::optional<QDateTime> when =
                dateTime(source.value(QStringLiteral("transaction_date")))) {
            _date = *when;
        }
    }
    _notes.set(text(source, QStringLiteral("additional_notes")));
    // A copied order starts as "ordered" whatever became of its source; an edited document keeps
    // its own status, with a blank one read as "received".
    if (copy && isPo) {
        _status = QStringLiteral("ordered");
    } else {
        const QString status = text(source, QStringLiteral("status"));
        _status = status.isEmpty() ? QStringLiteral("received") : status;
        if (copy) {
            // Received or pending is only offered while editing a pending bill.
            _status = QStringLiteral("received");
        }
    }

    // Expense lines.
    for (const std::shared_ptr<ExpenseLine>& line : std::as_const(_expenseLines)) {
        line->dispose();
    }
    _expenseLines.clear();
    // Both maps are keyed by raw line pointers. Entries left behind could match a new line
    // allocated at the same address.
    _readExpenses.clear();
    _readItems.clear();
    for (const QVariantMap& stored : maps(source.value(QStringLiteral("account_lines")))) {
        _expenseLines << ExpenseLine::fromJson(QJsonObject::fromVariantMap(stored));
    }
    // Has to follow the rebuilding of `_expenseLines`, since `_acctFilled` reads them.
    _onExpenses = !isPo && !_acctFilled().isEmpty();
    _expectedDelivery = date(source.value(QStringLiteral("expected_delivery_date")));

    // The payment term, and the saved terms record behind it.
    const int termNumber = int(integer(source, QStringLiteral("pay_term_number")).value_or(0));
    _payTerm = PayTerm();
    // Zero, missing or negative means no term, and the blank `PayTerm` stays.
    if (termNumber >= 1) {
        _payTerm.number = termNumber;
        const QString type = text(source, QStringLiteral("pay_term_type"));
        _payTerm.type = type.isEmpty() ? QStringLiteral("days") : type;
        if (const std::optional<qint64> id = integer(source, QStringLiteral("id"))) {
            // Started without waiting, and only after the number is set, because the answer is
            // compared with `_payTerm` when it arrives. Until then the term shows without its
            // record's name.
            loadDocumentTerms(Guard(this), *id, termNumber);
        }
    }

    // Bill discount and shipping.
    const double discount = numberOr0(source, QStringLiteral("discount_amount"));
    const double shipping = numberOr0(source, QStringLiteral("shipping_charges"));
    if (discount > 0) {
        _discountIsPct =
            text(source, QStringLiteral("discount_type")) == QLatin1String("percentage");
        // A fixed discount is written with two decimals, so 12.5 becomes "12.50"; a percentage
        // uses the quantity format.
        _discountText.set(_discountIsPct ? RetailFmt::qty(discount)
                                         : QString::number(discount, 'f', 2));
    }
    if (shipping > 0) {
        _shippingAmount.set(QString::number(shipping, 'f', 2));
    }
    const std::optional<qint64> shippingTax = integer(source, QStringLiteral("shipping_tax_id"));
    // A rate outside the catalogue leaves the shipping tax fields untouched; unlike item lines,
    // shipping has no unresolved mark.
    if (shippingTax && *shippingTax > 0 && rates.contains(*shippingTax)) {
        const TaxRateInfo& rate = rates.value(*shippingTax);
        _shippingTaxId = rate.id;
        _shippingTaxPct = rate.percent;
        _shippingTaxName = rate.name;
    }
    _projectId = integer(source, QStringLiteral("project_id"));
    _classId = integer(source, QStringLiteral("class_id"));

    // Currency.
    const QString code = text(source, QStringLiteral("fc_currency"));
    const double rate = number(source.value(QStringLiteral("fc_rate"))).value_or(0);
    // Code and rate count only together: a code without a positive rate leaves the currency fields
    // as they were.
    if (!code.isEmpty() && rate > 0) {
        _fcCode = code.toUpper();
        _fcCodeText.set(_fcCode);
        _fcRateText.set(customer_block::rateShown(rate));
    }
    _shippingDetails.set(text(source, QStringLiteral("shipping_details")));
    if (!_fcCode.isEmpty()) {
        _fcShown = true;
    }
    // Loaded documents start on credit. If the default payment method arrived before a copy was
    // applied, this line undoes it; if it arrives later, `_loadDefaultPay` sees the copied item
    // lines and leaves the method alone.
    _payMethod = kOnCredit;

    // Item lines.
    _releaseLines();
    for (const QVariantMap& stored : maps(source.value(QStringLiteral("purchase_lines")))) {
        const std::optional<qint64> variationId = integer(stored, QStringLiteral("variation_id"));
        const std::optional<qint64> productId = integer(stored, QStringLiteral("product_id"));
        // Stored rows without both ids can't become item lines and are skipped.
        if (!variationId || !productId) {
            continue;
        }
        const auto found = variations.constFind(QString::number(*variationId));
        // With no local row the line is still shown, named "Item", as not serialised and as
        // tracking stock.
        const bool known = found != variations.constEnd();
        const QVariantMap row = known ? *found : QVariantMap();
        const QString lineName = known ? itemName(text(row, QStringLiteral("pname")),
                                                  text(row, QStringLiteral("var_name")))
                                       : QStringLiteral("Item");
        const bool serialised = text(row, QStringLiteral("enable_sr_no")) == QLatin1String("1");
        auto line = std::make_shared<_PLine>(*productId, *variationId, lineName,
                                             text(row, QStringLiteral("sub_sku")), serialised);
        const std::optional<qint64> savedId = integer(stored, QStringLiteral("id"));
        // Without this id a copied line has no link to the source's saved row, which also keeps it
        // from taking the source's serial below.
        if (!copy) {
            line->purchaseLineId = savedId;
        }
        line->descCtrl.set(text(stored, QStringLiteral("description")));
        line->classId = integer(stored, QStringLiteral("class_id"));
        line->contactId = integer(stored, QStringLiteral("contact_id"));
        // `billable` is read only when there is a customer to bill.
        if (line->contactId) {
            line->billable = truthy(stored.value(QStringLiteral("billable")));
            line->contactName = contactNames.value(
                *line->contactId, QStringLiteral("Customer #") + QString::number(*line->contactId));
        }
        line->tracksStock =
            !known || text(row, QStringLiteral("enable_stock")) != QLatin1String("0");
        line->expenseAccountId = integer(stored, QStringLiteral("expense_account_id"));
        line->qtyCtrl.set(RetailFmt::qtyEdit(numberOr0(stored, QStringLiteral("quantity"))));
        const double price = numberOr0(stored, QStringLiteral("purchase_price"));
        const SavedLineCost cost =
            savedLineCost(price, numberOr0(stored, QStringLiteral("pp_without_discount")),
                          numberOr0(stored, QStringLiteral("discount_percent")));
        line->costCtrl.set(cost.costText);
        line->discount = cost.discount;
        const QString lot = text(stored, QStringLiteral("lot_number"));
        // For a saved serialised line the lot number is its serial, so it goes to `serials`
        // further down, not to the lot field. With saved id 12 and lot "A1", an edit gives serials
        // {"A1"}, while a copy gets neither serial nor lot.
        if (!serialised || !savedId) {
            line->lotCtrl.set(copy ? QString() : lot);
        }
        line->lineLocationId = integer(stored, QStringLiteral("line_location_id"));
        if (!copy) {
            line->mfgDate = date(stored.value(QStringLiteral("mfg_date")));
            line->expDate = date(stored.value(QStringLiteral("exp_date")));
        }
        const std::optional<qint64> taxId = integer(stored, QStringLiteral("tax_id"));
        // A tax id of 0 means no tax, the same as a missing one.
        if (taxId && *taxId != 0) {
            if (rates.contains(*taxId)) {
                const TaxRateInfo& catalogued = rates.value(*taxId);
                line->taxRateId = catalogued.id;
                line->taxPct = catalogued.percent;
                line->taxName = catalogued.name;
            } else {
                // A rate this till does not know: its percentage from the saved tax amount.
                const double itemTax = numberOr0(stored, QStringLiteral("item_tax"));
                line->taxRateId = taxId;
                // A price of 200 with a saved tax of 26 gives 26 / 200 * 100 = 13 percent. The
                // test for a positive price avoids dividing by zero.
                line->taxPct = price > 0 ? itemTax / price * 100.0 : 0;
                line->taxName = QStringLiteral("?");
                // Marks the line for `_refetchTaxRates`, which can name it once the catalogue
                // holds the rate.
                line->taxUnresolved = true;
            }
        }
        if (serialised && line->purchaseLineId && !lot.isEmpty()) {
            line->serials = {lot};
        }
        _lines << line;
    }
}

QCoro::Task<void> _PurchaseEditorScreenState::_loadDefaultPay()
{
    const QString key =
        platform::preferences().getString(kDefaultPayKey).value_or(QString()).trimmed();
    if (key.isEmpty() || m_disposed) {
        co_return;
    }
    // On credit is accepted separately because it need not be in the method list;
    // `defaultPurchasePayMethods` doesn't contain it.
    bool offered = key == kOnCredit;
    for (const PayMethod& method : std::as_const(_payMethods)) {
        offered = offered || method.key == key;
    }
    if (!offered) {
        co_return;
    }
    _setState([&] {
        _defaultPayMethod = key;
        // The default is remembered for every editor but selected only in one that isn't editing
        // and has no item lines yet, so a late answer doesn't change the payment of a document
        // already being filled in.
        if (!_isEdit() && _lines.isEmpty()) {
            _payMethod = key;
            _followPayMethod();
        }
    });
}

// Proposes the pay-from account that suits the payment method. It does nothing before the accounts
// have loaded, after the user has picked an account, or on credit; `_payFromId` then keeps its
// value.
void _PurchaseEditorScreenState::_followPayMethod()
{
    if (!_payAccounts || _payFromPicked || _payMethod == kOnCredit) {
        return;
    }
    _payFromId = PaymentAccounts::initialFor(*_payAccounts, MoneyDirection::paid, _payMethod);
}

void _PurchaseEditorScreenState::saveFromF9()
{
    // The shortcut is ignored silently while a save is running or when a line or the vendor is
    // missing. Passing these tests only emits the request; the saving is done elsewhere.
    if (m_disposed || _busy || !_hasAnyLine() || _supplierId.isEmpty()) {
        return;
    }
    emit saveRequested();
}

// May be called repeatedly; later calls return at once. Item and expense lines need their own
// `dispose` before the lists let go of them.
void _PurchaseEditorScreenState::dispose()
{
    if (m_disposed) {
        return;
    }
    for (PText* text : {&_searchText, &_refNo, &_shippingAmount, &_payRef, &_shippingDetails,
                        &_discountText, &_notes, &_fcCodeText, &_fcRateText}) {
        *text = {};
    }
    _searchFocus = {};
    _resultsScroll = {};
    _releaseLines();
    for (const std::shared_ptr<ExpenseLine>& line : std::as_const(_expenseLines)) {
        line->dispose();
    }
    _expenseLines.clear();
    _readExpenses.clear();
    // Deleting a null pointer does nothing, so this also covers a screen that was never attached
    // or a handler already destroyed.
    delete m_f9;
    m_disposed = true;
}

void _PurchaseEditorScreenState::_releaseLines()
{
    // Empties `_lines` before any line is disposed, so nothing reached from `dispose` can find a
    // half-released list. Another holder of a shared pointer keeps the object alive, but disposed.
    const QList<std::shared_ptr<_PLine>> lines = std::exchange(_lines, {});
    for (const std::shared_ptr<_PLine>& line : lines) {
        // Goes with the line because the map is keyed by its address.
        _readItems.remove(line.get());
        line->dispose();
    }
}

QString _PurchaseEditorScreenState::_editId() const
{
    // Empty for a new document and for a copy, as only an edited one has an id.
    return m_args.document ? purchasedoc::text(*m_args.document, QStringLiteral("id")) : QString();
}

QString _PurchaseEditorScreenState::_documentDateIso() const
{
    // Writes the clock time as `_date` holds it, with no time zone.
    return _date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

double _PurchaseEditorScreenState::_fcRate() const
{
    return purchaseTypedNumber(_fcRateText.text);
}

bool _PurchaseEditorScreenState::_fcActive() const
{
    // "USD" with a rate of 1.35 is active; "US", or a rate of 0, is not. A half-typed code or rate
    // therefore counts as no foreign currency.
    return _fcCode.trimmed().size() == 3 && _fcRate() > 0;
}

bool _PurchaseEditorScreenState::_showsPayFrom() const
{
    // The account is asked for only on a new document that is paid now, and only once the accounts
    // have loaded, which the last line relies on.
    if (_isEdit() || _payMethod == kOnCredit || !_payAccounts) {
        return false;
    }
    return _payAccounts->showsField(MoneyDirection::paid);
}

QList<std::shared_ptr<ExpenseLine>> _PurchaseEditorScreenState::_acctFilled() const
{
    QList<std::shared_ptr<ExpenseLine>> out;
    for (const std::shared_ptr<ExpenseLine>& line : _expenseLines) {
        // A picked account or a non-zero amount is enough, so half-filled lines are included and
        // untouched blank rows are left out. The list shares the line objects with
        // `_expenseLines`, so changing one changes the editor's line.
        if (line->accountId || line->amount() != 0) {
            out << line;
        }
    }
    return out;
}

bool _PurchaseEditorScreenState::_hasAnyLine() const
{
    // Expense lines count for a bill only; a purchase order needs an item line.
    return !_lines.isEmpty() || (!m_args.isPo && !_acctFilled().isEmpty());
}

QVariantMap _PurchaseEditorScreenState::_bill() const
{
    // The re-read bill wins because it is kept only when the opened one was incomplete.
    if (_serverBill) {
        return *_serverBill;
    }
    return m_args.document.value_or(QVariantMap());
}

bool _PurchaseEditorScreenState::_wantsSerials() const
{
    return !m_args.isPo && _status == QLatin1String("received");
}

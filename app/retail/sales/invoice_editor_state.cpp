// The editor's copy of its slot's document: hydrating from the live slot, refreshing lines and
// totals one refresh at a time, the memo kept in the slot, the unsaved-work baseline, discarding
// and leaving a correction, and the listeners and loads that drive them.
#include "retail/sales/invoice_editor_screen.h"

#include "platform/platform_services.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_page_windows.h"
#include "retail/payments/payment_accounts.h"
#include "retail/print/document_printer.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/form_duplicate.h"
#include "retail/sales/invoice_editor_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/attachment_pending.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

// Passing nullopt asks for the list used when no location methods are known, which is also what
// _loadSettleMethods falls back to when reading them fails.
QList<PayMethod> _InvoiceEditorScreenState::defaultSettleMethods()
{
    return salesSettlementMethods(std::nullopt);
}

// The printable design of a stored invoice design: "classic" and "elegant" print the classic
// page, anything else the tax invoice.
QString InvoiceEditorScreen::templateForDesign(const QString& design)
{
    // Trimming and lowering make " Classic " match "classic"; an empty design ends up as the tax
    // invoice.
    const QString d = design.trimmed().toLower();
    return (d == QLatin1String("classic") || d == QLatin1String("elegant"))
               ? QStringLiteral("classic")
               : QStringLiteral("tax_invoice");
}

// True both for a new quotation draft and for a saved quotation opened for editing.
bool InvoiceEditorScreen::_quoting() const
{
    return _checkout->quotationDraft || _checkout->editingQuotation.has_value();
}

bool InvoiceEditorScreen::_ordering() const
{
    return _checkout->salesOrderDraft;
}

// Identifies the open document for the unsaved-work baseline. _refreshCartOnce takes a new
// baseline when this key changes and drops it when there is none.
std::optional<QString> InvoiceEditorScreen::_openDocKey() const
{
    const auto& inv = _checkout->editingInvoice();
    const auto idOf = [](const std::optional<RetailDocRef>& ref) {
        return ref ? std::optional<QString>(ref->id) : std::nullopt;
    };
    return editor_rules::openDocKey(inv ? std::optional<QString>(inv->id) : std::nullopt,
                                    _quoting(), idOf(_checkout->editingQuotation),
                                    idOf(_checkout->pendingInvoice));
}

double InvoiceEditorScreen::_grandTotal() const
{
    return _totals.total;
}

// Collects what _refreshCartOnce stores in the slot and _hydrateFromSaleState and _memoStep read
// back. The surcharge percent is left out: hydrating sets it to 0, and for an invoice under
// correction a refresh can derive it again.
QVariantMap InvoiceEditorScreen::_editorMemo() const
{
    editor_rules::EditorMemoValues v;
    v.disc1Pct = _disc1Pct;
    v.disc2Pct = _disc2Pct;
    v.disc1Flat = _disc1Flat;
    v.amountsIncTax = _amountsIncTax;
    v.incTaxChosen = _incTaxChosen;
    v.incTaxOwn = _incTaxOwn;
    return editor_rules::editorMemo(v);
}

// Builds a signature from the document's preference keys, the line locations and the form
// template, so a change to an unrelated preference doesn't count as an edit.
QString InvoiceEditorScreen::_docSignature() const
{
    // _prefs is set when _refreshCartOnce takes a baseline; before that the signature is an empty
    // string.
    if (!_prefs) {
        return QString();
    }
    QMap<QString, QVariant> snapshot;
    for (const QString& key : _prefs->keys()) {
        if (!isDocumentKey(key)) {
            continue;
        }
        const std::optional<PreferenceValue> value = _prefs->value(key);
        // The stored value is a variant, so visit turns whichever type it holds into a QVariant. A
        // key without a value stays in the snapshot as an invalid QVariant.
        snapshot.insert(key, value ? std::visit([](const auto& v) { return QVariant(v); }, *value)
                                   : QVariant());
    }
    return editor_rules::docSignature(snapshot, _lineLocations, _formTemplateId);
}

bool InvoiceEditorScreen::_docChanged() const
{
    const editor_rules::ChangeBaseline base{_openDocKey(), _signatureKey, _savedSignature,
                                            _savedTotal};
    // The signature is passed as a function, so the preference store is walked only if the rule
    // calls it.
    return editor_rules::docChanged(base, _grandTotal(), [this] { return _docSignature(); });
}

// Gathers both kinds of baseline: the invoice id and total of a correction, and the document check
// of _docChanged, which is again handed over as a function to be run on demand.
bool InvoiceEditorScreen::_hasUnsavedChanges() const
{
    const auto& inv = _checkout->editingInvoice();
    editor_rules::UnsavedInputs in;
    in.editingEditor = editing;
    in.hasLines = !_lines.isEmpty();
    in.editingInvoiceId = inv ? std::optional<QString>(inv->id) : std::nullopt;
    in.editBaseId = _editBaseId;
    in.editBaseTotal = _editBaseTotal;
    in.grandTotal = _grandTotal();
    return editor_rules::hasUnsavedChanges(in, [this] { return _docChanged(); });
}

// ---- hydrate ---------------------------------------------------------------------------------

void InvoiceEditorScreen::_hydrateFromSaleState()
{
    if (!_isLive()) {
        return;
    }
    RetailCheckout* slot = _checkout;
    // Remembers which generation of the document the editor now shows. Steps that finish later
    // compare the generation they started with and give up if another document has taken the slot.
    _hydratedRevision = slot->documentGeneration;
    _lineLocations.clear();
    _forgetTaxRecords();
    // Everything kept from the previous document is cleared before the memo is read, so a document
    // without a memo starts with no discounts.
    _disc1Pct = _disc2Pct = _disc1Flat = _surchargePct = 0;
    _placeOfSupply = PlaceOfSupply{};
    // The discounts are restored here, ahead of _refreshCart, so that the first totals already
    // include them. The tax switch follows in _memoStep.
    if (slot->editorMemo) {
        const editor_rules::EditorMemoValues d = editor_rules::discountsFromMemo(*slot->editorMemo);
        _disc1Pct = d.disc1Pct;
        _disc2Pct = d.disc2Pct;
        _disc1Flat = d.disc1Flat;
    }
    _amountsIncTax = false;
    _incTaxChosen = false;
    _incTaxOwn.clear();
    const qint64 seen = slot->documentGeneration;
    QPointer<InvoiceEditorScreen> self(this);
    // The memo step runs once the present step is over.
    QTimer::singleShot(0, this, [this, seen] { _memoStep(seen); });
    _loadShippingAndExtras();
    _refreshCart();
    _storeStep(seen);
}

void InvoiceEditorScreen::_memoStep(qint64 seen)
{
    // By the time the timer fires the editor may have closed, lost the live slot or received
    // another document, and a memo may be absent; in each case the switch stays as hydrating left
    // it.
    if (m_gone || !_isLive() || _checkout->documentGeneration != seen || !_checkout->editorMemo) {
        return;
    }
    const std::optional<editor_rules::EditorMemoValues> inc =
        editor_rules::incTaxFromMemo(*_checkout->editorMemo);
    if (!inc) {
        return;
    }
    _amountsIncTax = inc->amountsIncTax;
    _incTaxChosen = inc->incTaxChosen;
    // Entries are merged into the map, so a key that the memo doesn't hold keeps its present
    // value.
    for (auto it = inc->incTaxOwn.cbegin(); it != inc->incTaxOwn.cend(); ++it) {
        _incTaxOwn.insert(it.key(), it.value());
    }
    // The rebuild shows the restored switch at once; the refresh then lets it settle the lines and
    // recomputes the totals.
    _rebuild();
    _refreshCart();
}

namespace {

// Shipping is followed by a full refresh so the totals are computed again, whereas the extras
// below need no more than a rebuild.
QCoro::Task<void> loadShippingFor(QPointer<InvoiceEditorScreen> self, RetailCheckout* slot)
{
    co_await slot->loadShipping();
    if (self) {
        self->_refreshCart();
    }
}

QCoro::Task<void> loadExtrasFor(QPointer<InvoiceEditorScreen> self, RetailCheckout* slot)
{
    co_await slot->loadDocExtras();
    if (self) {
        self->_rebuild();
    }
}

} // namespace

// Starts both loads without awaiting them. They finish in either order, and each checks the
// guarded pointer before touching the editor.
void InvoiceEditorScreen::_loadShippingAndExtras()
{
    QPointer<InvoiceEditorScreen> self(this);
    loadShippingFor(self, _checkout);
    loadExtrasFor(self, _checkout);
}

// Tells a resumed step whether its results still belong to the document shown. It is a member
// function, so a coroutine has to test its guarded pointer first.
bool InvoiceEditorScreen::_stillOurs(qint64 seen) const
{
    return !m_gone && _isLive() && _checkout->documentGeneration == seen;
}

// Fills in the customer in stages: the stored name and id at once, then the full record, then the
// price rule, credit and place of supply. After each awaited load the generation is checked again,
// so a slow answer for an earlier document is dropped.
QCoro::Task<void> InvoiceEditorScreen::_storeStep(qint64 seen)
{
    QPointer<InvoiceEditorScreen> self(this);
    PreferenceStore& store = platform::preferences();
    if (!_stillOurs(seen)) {
        co_return;
    }
    const QString name = store.getString(QStringLiteral("customer_name")).value_or(QString());
    const QString id = store.getString(QStringLiteral("customer_id")).value_or(QString());
    const QString design = templateForDesign(
        store.getString(QStringLiteral("server_invoice_design")).value_or(QString()));
    const bool printA4 = store.getBool(QStringLiteral("retail_print_a4")).value_or(true);
    const bool printSlip = store.getBool(QStringLiteral("retail_print_slip")).value_or(false);
    const bool printPack = store.getBool(QStringLiteral("retail_print_pack")).value_or(false);
    // The document printer prints on its own only when it is switched on in the printer settings.
    const bool printsAutomatically =
        DocumentPrinter::stored(DocumentPrinter::kDocumentKey).printsAutomatically();
    const bool armed = _checkout->printOnSaveArmed;
    _template = design;
    // With printing armed, no stored A4 choice and automatic printing on, the invoice prints
    // because A4 defaults to true, while the slip stays off. The pack doesn't depend on the
    // automatic setting.
    _printInvoice = armed && printA4 && printsAutomatically;
    _printPackageSlip = armed && printSlip && printsAutomatically;
    _printPack = armed && printPack;
    // Both parts are needed for a provisional customer. With an id but no name the editor shows
    // the walk-in customer until the full record arrives below.
    if (!name.isEmpty() && !id.isEmpty()) {
        RetailCustomer bare;
        bare.id = id;
        bare.name = name;
        _customer = bare;
    } else {
        _customer = RetailCustomer::walkIn();
    }
    _rebuild();
    if (!id.isEmpty() && !WalkInContact::matches(id)) {
        RetailCustomer full = co_await hydrateRetailCustomer(id, name);
        if (!self || !_stillOurs(seen)) {
            co_return;
        }
        _customer = full;
        _rebuild();
    }
    // Tested on the customer as it stands after loading, so a walk-in gets no price rule, credit
    // or place of supply lookup.
    if (!_customer.isWalkIn()) {
        std::optional<QString> contact = _customer.id;
        std::optional<RetailPriceRule> rule =
            co_await RetailPricing::instance().ruleForCustomer(contact);
        if (self && _stillOurs(seen)) {
            _priceRule = rule;
            _rebuild();
            _loadCredit();
            co_await _applyPlaceOfSupply();
        }
    }
}

// ---- refresh ---------------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_refreshCart()
{
    QPointer<InvoiceEditorScreen> self(this);
    std::shared_ptr<SerialQueue> queue = _refreshQueue;
    SerialQueue::Job once = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_refreshCartOnce();
        }
    };
    co_await queue->add(once);
}

// One pass: read the lines, let the tax switch settle them, work out discount and surcharge,
// compute totals, take baselines and publish. The editor can disappear at each await, hence the
// repeated checks. Call it through _refreshCart, which keeps passes apart.
QCoro::Task<void> InvoiceEditorScreen::_refreshCartOnce()
{
    if (!_isLive()) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    // A restored discount is used once and then cleared, otherwise each later refresh would
    // overwrite a newly entered one. The flat discount is zeroed because a positive one would
    // replace the percent further down.
    if (slot->restoredDisc1Pct) {
        const double restored = *slot->restoredDisc1Pct;
        slot->restoredDisc1Pct.reset();
        _disc1Pct = editor_rules::clampPct(restored);
        _disc1Flat = 0;
    }
    QList<RetailLine> lines = co_await slot->lines();
    if (!self) {
        co_return;
    }
    // The amounts-include-tax switch settles the lines it governs first.
    const bool settled = co_await _keepAmountsIncTaxWhole(lines);
    if (!self) {
        co_return;
    }
    // Settling may have changed the lines, so the list read earlier is out of date.
    if (settled) {
        lines = co_await slot->lines();
        if (!self) {
            co_return;
        }
    }
    // A flat discount is turned into a percent again on each refresh, since the percent depends on
    // the current line sum. With a flat 50 and lines of 600 and 400, the rule receives 50 and
    // 1000.
    if (_disc1Flat > 0) {
        double sum = 0;
        for (const RetailLine& l : lines) {
            sum += l.lineTotal;
        }
        _disc1Pct = editor_rules::disc1PctFromFlat(_disc1Flat, sum);
    }
    const bool roundCash = _method == QLatin1String("cash");
    const auto& inv = slot->editingInvoice();
    double surcharge = editor_rules::surchargeForTotals(_method, _surchargePct, inv.has_value());
    RetailTotals totals = co_await slot->compute(roundCash, _disc1Pct, _disc2Pct, surcharge);
    if (!self) {
        co_return;
    }
    // A correction carries its surcharge as an amount, and the percent can't be derived until net
    // and tax are known. That is why the totals are computed once to get them and a second time
    // with the derived percent.
    if (inv) {
        const std::optional<double> derived = editor_rules::derivedSurchargePct(
            inv->surcharge, _surchargePct, totals.net, totals.tax);
        if (derived) {
            _surchargePct = *derived;
            totals = co_await slot->compute(roundCash, _disc1Pct, _disc2Pct, _surchargePct);
            if (!self) {
                co_return;
            }
        }
    }
    // Read again because the slot may have changed its invoice during the awaits above.
    const auto& invNow = slot->editingInvoice();
    // The baseline is taken once per invoice, at the first refresh that has lines, so a cart still
    // empty doesn't become the reference. If the invoice opens at 118 and is edited to 236, the
    // base stays 118 and the difference remains visible.
    if (!invNow) {
        _editBaseId.reset();
        _editBaseTotal.reset();
    } else if (_editBaseId != invNow->id && !lines.isEmpty()) {
        _editBaseId = invNow->id;
        _editBaseTotal = totals.total;
    }
    const std::optional<QString> key = _openDocKey();
    if (!key) {
        _signatureKey.reset();
        _savedSignature.reset();
        _savedTotal.reset();
    } else if (_signatureKey != key && !lines.isEmpty()) {
        // _prefs has to be set before _docSignature runs, or the saved signature would be empty.
        _prefs = &platform::preferences();
        _signatureKey = key;
        _savedSignature = _docSignature();
        _savedTotal = totals.total;
    }
    // Nothing is awaited from here to the end, so other code on this thread doesn't see new lines
    // next to old totals.
    _lines = lines;
    _totals = totals;
    _syncPriceFields();
    _rebuild();
    // The slot may have stopped being live during the awaits; the memo is then left alone and no
    // save is scheduled.
    if (slot->isLive()) {
        slot->editorMemo = _editorMemo();
        RetailCheckout::scheduleSave();
    }
}

// ---- reset, discard, go back -----------------------------------------------------------------

void InvoiceEditorScreen::_resetEditor()
{
    _customer = RetailCustomer::walkIn();
    _placeOfSupply = PlaceOfSupply{};
    _forgetTaxRecords();
    _lineLocations.clear();
    _traces.clear();
    _disc1Pct = _disc2Pct = _disc1Flat = _surchargePct = 0;
    _billableCount = 0;
    _payRef.clear();
    _method = _defaultMethod;
}

QCoro::Task<void> InvoiceEditorScreen::_discardCart()
{
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    editor_rules::HeldDocument held;
    const auto refOf = [](const auto& ref) {
        return ref ? std::optional<QString>(ref->ref) : std::nullopt;
    };
    // A correction whose card already moved stays until its update is recorded.
    if (slot->editingInvoice() && HeldEditUpdates::of(slot->editingInvoice()->id)) {
        _toast(edit_update::retryBlocksDiscardText(slot->editingInvoice()->ref));
        co_return;
    }
    // The references are gathered before anything is reset, because the plan's wording and target
    // tab are chosen from them.
    held.editingInvoiceRef = refOf(slot->editingInvoice());
    held.editingQuotationRef = refOf(slot->editingQuotation);
    held.resumedHeldSaleRef = refOf(slot->resumedHeldSale);
    held.fulfillingSalesOrderRef = refOf(slot->fulfillingSalesOrder);
    held.convertingQuotationRef = refOf(slot->convertingQuotation);
    const editor_rules::DiscardPlan plan = editor_rules::discardPlan(held);
    const bool proceed = co_await _confirm(plan.title, plan.text);
    if (!proceed || !self) {
        co_return;
    }
    // Pending attachments go only after the user has confirmed, so cancelling keeps them.
    _pendingAttachments->clear();
    const bool stayed = co_await _dropDocument();
    if (!stayed || !self) {
        co_return;
    }
    // A plan without a target tab leaves the user in the emptied editor.
    if (plan.subTab && m_nav) {
        m_nav->goSubTab(*plan.subTab);
    }
}

// Resets the slot's sale state, then the editor's, and waits for a refresh; false when the
// editor went meanwhile. A failing reset propagates and leaves the editor as it was.
QCoro::Task<bool> InvoiceEditorScreen::_dropDocument()
{
    QPointer<InvoiceEditorScreen> self(this);
    co_await _checkout->resetSaleState();
    if (!self) {
        co_return false;
    }
    _resetEditor();
    // The slot is already reset, so this refresh loads its new state into the lines and totals.
    co_await _refreshCart();
    const bool mounted = !self.isNull();
    co_return mounted;
}

// Leaves a correction without asking; any confirmation has to come before the call. The document
// is dropped first, so the slot is already reset when navigation starts.
QCoro::Task<void> InvoiceEditorScreen::_goBackFromEdit(bool deleted)
{
    QPointer<InvoiceEditorScreen> self(this);
    const bool stayed = co_await _dropDocument();
    if (!stayed || !self) {
        co_return;
    }
    // After a deletion, a page in its own window is closed, and success ends the method before any
    // navigation.
    if (deleted && retailCloseOwnPageWindow(this)) {
        co_return;
    }
    // With no earlier page to return to, the invoices tab is the fallback.
    if (m_nav && !m_nav->goBack()) {
        m_nav->goSubTab(QStringLiteral("invoices"));
    }
}

// ---- listeners -------------------------------------------------------------------------------

void InvoiceEditorScreen::_onDocumentChanged()
{
    if (m_gone || !_isLive()) {
        return;
    }
    _hydratedRevision = _checkout->documentGeneration;
    _hydrateFromSaleState();
    _rebuild();
}

void InvoiceEditorScreen::_onLiveChanged()
{
    _rebuild();
}

void InvoiceEditorScreen::_onWindowsChanged()
{
    if (m_gone) {
        return;
    }
    const bool front = _inFront();
    const bool becameActive = front && !_wasInFront;
    // Stored on every call, so coming to the front is acted on once, at the change from behind to
    // in front, and not at each later window event.
    _wasInFront = front;
    // An editor that is already live has nothing to bring forward, and one still opening must not
    // start a second time.
    if (becameActive && !_isLive() && !_opening) {
        _comeToFront();
    }
}

void InvoiceEditorScreen::_onLedgerMoved()
{
    if (m_gone) {
        return;
    }
    // Cleared even for an editor that isn't live, so the flag doesn't outlast the ledger change.
    _askedNextNo = false;
    // The payments part is refreshed for a live correction, but not during a save, when the ledger
    // may be moving because of that save.
    if (_isLive() && _checkout->editingInvoice() && !_saving) {
        _refreshEditPaymentsPart();
    }
}

// ---- loads -----------------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_loadDefaultMethod()
{
    QPointer<InvoiceEditorScreen> self(this);
    const QString key = platform::preferences()
                            .getString(QStringLiteral("retail.default_settlement_method"))
                            .value_or(QString())
                            .trimmed();
    if (!key.isEmpty() && self) {
        _defaultMethod = key;
        _method = key;
        _rebuild();
    }
    co_return;
}

QCoro::Task<void> InvoiceEditorScreen::_loadSettleMethods()
{
    QPointer<InvoiceEditorScreen> self(this);
    std::optional<QList<PayMethod>> methods;
    std::optional<QString> labels;
    try {
        // Both reads share one try: if the first throws, the labels are not read either; if the
        // second throws, the methods already read are still used.
        methods = co_await readLocationPayMethods();
        labels = co_await readCustomLabelsJson();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] pay methods not read: ")
                                    + QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // Also runs after a failed read, so the editor still gets a list to offer.
    _settleMethods = salesSettlementMethods(methods);
    _customLabelsJson = labels;
    QStringList offered;
    for (const PayMethod& m : _settleMethods) {
        offered << m.key;
    }
    // Passes the offered keys, both current choices and whether the cart has lines, then stores
    // the default and chosen method that come back.
    const auto [def, chosen] =
        editor_rules::settleFallback(offered, _defaultMethod, _method, !_lines.isEmpty());
    _defaultMethod = def;
    _method = chosen;
    _rebuild();
}

QCoro::Task<void> InvoiceEditorScreen::_loadDepositAccounts()
{
    // The deposit-to accounts (kept for two minutes) and the account last deposited to.
    QPointer<InvoiceEditorScreen> self(this);
    const std::optional<PaymentAccountsData> data = co_await PaymentAccounts::load();
    if (!self) {
        co_return;
    }
    // Set even when the load returned nothing. The account list, by contrast, is replaced only
    // after a successful load, so an earlier list survives a failure.
    _lastDepositTo = PaymentAccounts::lastUsed(MoneyDirection::received);
    if (data && PaymentAccounts::loaded()) {
        _depositAccounts = PaymentAccounts::depositTo();
        _rebuild();
    }
}

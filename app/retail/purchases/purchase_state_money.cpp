// The purchase editor's money (totals, tax for all lines, the unresolved rates, the discount
// and shipping dialogs) and its save, over the state's fields.
#include "retail/purchases/purchase_editor_state.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/purchases/purchase_money_dialogs.h"
#include "retail/services/tax_catalog.h"

namespace {

// Treats blank text and the word "null" as no value: " null " gives nothing, " 12 " gives "12".
std::optional<QString> textOf(const QVariant& v)
{
    const QString t = v.toString().trimmed();
    return t.isEmpty() || t == QLatin1String("null") ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// Copies the editor's fields into a value that later typing cannot change. The totals, the
// fingerprint and the save all start from this draft, so a new field that matters to them has to
// be copied here too. Typed numbers stay as text at this stage.
PurchaseDraft _PurchaseEditorScreenState::_draft() const
{
    PurchaseDraft d;
    d.isPo = _isPo();
    d.editing = _isEdit();
    d.editId = _editId();
    // The bill in `_serverBill` wins over the document the editor was opened with; with neither,
    // `loadedUpdatedAt` is empty.
    const QVariantMap loaded = _serverBill.value_or(m_args.document.value_or(QVariantMap()));
    d.loadedUpdatedAt = textOf(loaded.value(QStringLiteral("updated_at"))).value_or(QString());
    d.loadIncomplete = _loadIncomplete;
    d.supplierId = _supplierId;
    d.supplierName = _supplierName;
    d.refNo = _refNo.text;
    d.notes = _notes.text;
    d.date = _date;
    d.status = _status;
    // The location is read from the preference each time a draft is made, and is 0 when none is
    // set.
    d.locationId = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    for (const std::shared_ptr<_PLine>& p : _lines) {
        PurchaseDraftLine l;
        l.productId = p->productId;
        l.variationId = p->variationId;
        l.name = p->name;
        l.qtyText = p->qtyCtrl.text;
        l.costText = p->costCtrl.text;
        l.discountType = p->discount.type;
        l.discountAmount = p->discount.amount;
        l.taxRateId = p->taxRateId;
        l.taxPct = p->taxPct;
        l.lineLocationId = p->lineLocationId;
        l.tracksStock = p->tracksStock;
        l.expenseAccountId = p->expenseAccountId;
        l.serialised = p->serialised;
        l.purchaseLineId = p->purchaseLineId;
        l.serials = p->serials;
        l.lotText = p->lotCtrl.text;
        l.mfgDate = p->mfgDate;
        l.expDate = p->expDate;
        l.descText = p->descCtrl.text;
        l.classId = p->classId;
        l.contactId = p->contactId;
        l.billable = p->billable;
        d.lines << l;
    }
    d.expenseLines = _expenseLines;
    d.discountText = _discountText.text;
    d.discountIsPct = _discountIsPct;
    d.shippingText = _shippingAmount.text;
    d.shippingTaxId = _shippingTaxId;
    d.shippingTaxPct = _shippingTaxPct;
    d.shippingDetails = _shippingDetails.text;
    // Carried beside the id because an empty id alone cannot tell "none chosen" from "no list to
    // choose from". The classes below work the same way.
    d.projectsOffered = !_projects.isEmpty();
    d.projectId = _projectId;
    d.classesOffered = !_classes.isEmpty();
    d.classId = _classId;
    d.payTerm = _payTerm;
    d.payTermChanged = _payTermChanged;
    d.expectedDelivery = _expectedDelivery;
    // Code and rate go together: while the foreign currency is not active both are blanked,
    // whatever the row still holds. An active " usd " becomes "USD".
    d.fcCode = _fcActive() ? _fcCode.trimmed().toUpper() : QString();
    d.fcRate = _fcActive() ? _fcRate() : 0;
    d.payMethod = _payMethod;
    // An account picked earlier may remain in the field, but it is left out of the draft while the
    // paid-from choice is not shown.
    d.payFromId = _showsPayFrom() ? _payFromId : std::nullopt;
    d.payRef = _payRef.text;
    return d;
}

PurchaseTotals _PurchaseEditorScreenState::_totals() const
{
    // Worked out afresh from the current fields on every call, so there is no stored total to keep
    // in step.
    return purchaseTotals(_draft().moneyInput());
}

void _PurchaseEditorScreenState::_setTaxForAll(std::optional<qint64> taxId, double percent)
{
    // An id of 0 means no tax. It is turned into an empty id before the lookup, so the lines end
    // up with no id, 0 percent and no name.
    if (taxId && *taxId == 0) {
        taxId.reset();
    }
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    const QString name = taxId ? rates.value(*taxId).name : QString();
    _setState([&] {
        for (const std::shared_ptr<_PLine>& line : _lines) {
            line->taxRateId = taxId;
            line->taxPct = taxId ? percent : 0;
            line->taxName = name;
            // The choice replaces whatever rate the line was loaded with, so nothing is left to
            // resolve and `_unresolvedLines` drops to 0.
            line->taxUnresolved = false;
        }
    });
}

int _PurchaseEditorScreenState::_unresolvedLines() const
{
    int n = 0;
    for (const std::shared_ptr<_PLine>& line : _lines) {
        n += line->taxUnresolved ? 1 : 0;
    }
    return n;
}

QCoro::Task<QString> _PurchaseEditorScreenState::_refetchTaxRates()
{
    QPointer<_PurchaseEditorScreenState> self(this);
    _setState([this] { _refetchingTaxes = true; });
    co_await TaxCatalog::instance().load(true);
    // The editor may be destroyed during the load, so `self` is tested before any member is
    // touched. In that case no toast is emitted and the text returned is empty.
    if (!self || _gone()) {
        co_return QString();
    }
    int named = 0;
    _setState([this, &named] {
        _refetchingTaxes = false;
        const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
        for (const std::shared_ptr<_PLine>& line : _lines) {
            // Lines already resolved keep their percentage. With three unresolved lines of which
            // two have ids in the catalogue, two are filled in, `named` is 2 and the third stays
            // unresolved.
            if (line->taxUnresolved && line->taxRateId && rates.contains(*line->taxRateId)) {
                const TaxRateInfo& rate = rates.value(*line->taxRateId);
                // The catalogue's percentage replaces the one worked out from the loaded bill.
                line->taxPct = rate.percent;
                line->taxName = rate.name;
                line->taxUnresolved = false;
                ++named;
            }
        }
    });
    const QString toast = purchase_money::refetchedTaxText(named);
    emit snack(toast, false, 4000);
    co_return toast;
}

QCoro::Task<void> _PurchaseEditorScreenState::_editBillDiscount(QWidget* context)
{
    QPointer<_PurchaseEditorScreenState> self(this);
    // Taken before the dialog opens, so it works with the subtotal and discount of that moment.
    const PurchaseTotals t = _totals();
    const BillDiscountEdit current{_discountText.text, _discountIsPct};
    const std::optional<BillDiscountEdit> edited =
        co_await editBillDiscount(context, current, t.subtotal, t.discount);
    // No value from the dialog means there is nothing to apply, and the discount stays as it was.
    if (!edited || !self || _gone()) {
        co_return;
    }
    _setState([this, &edited] {
        _discountIsPct = edited->isPct;
        _discountText.set(edited->text);
    });
}

QCoro::Task<void> _PurchaseEditorScreenState::_editBillShipping(QWidget* context)
{
    QPointer<_PurchaseEditorScreenState> self(this);
    // The dialog works on copies, so the bill's shipping changes only when an edit comes back, and
    // then all five fields change in one `_setState`.
    const BillShippingEdit current{_shippingAmount.text, _shippingDetails.text, _shippingTaxId,
                                   _shippingTaxPct, _shippingTaxName};
    const std::optional<BillShippingEdit> edited = co_await editBillShipping(context, current);
    if (!edited || !self || _gone()) {
        co_return;
    }
    _setState([this, &edited] {
        _shippingAmount.set(edited->amountText);
        _shippingDetails.set(edited->details);
        _shippingTaxId = edited->taxId;
        _shippingTaxPct = edited->taxPct;
        _shippingTaxName = edited->taxName;
    });
}

QString _PurchaseEditorScreenState::_editFingerprint() const
{
    return purchase_body::editFingerprint(_draft());
}

bool _PurchaseEditorScreenState::_hasUnsavedWork() const
{
    // While a save is running this answers false; otherwise the saver compares the current draft
    // with the fingerprint last kept.
    return !_busy && _saver->hasUnsavedWork(_draft(), _savedFingerprint);
}

QCoro::Task<PurchaseSaveResult> _PurchaseEditorScreenState::_save(QWidget* context)
{
    QPointer<_PurchaseEditorScreenState> self(this);
    // This shared copy keeps the saver alive until the save finishes, even if the editor is
    // destroyed during the wait.
    const std::shared_ptr<PurchaseSaver> saver = _saver;
    // Taken once before the wait, so typing during the save does not alter what is being saved.
    const PurchaseDraft draft = _draft();
    const QPointer<QWidget> shown(context);
    _busy = true;
    const PurchaseSaveResult result = co_await saver->save(shown, draft);
    // The result is still handed to the caller when the editor has gone; only the update of its
    // fields is skipped.
    if (!self || _gone()) {
        co_return result;
    }
    _setState([this, &saver] {
        // Both values come from the saver, so the editor stays busy if the saver still says it is.
        _busy = saver->busy();
        _writeKey = saver->writeKey();
    });
    co_return result;
}

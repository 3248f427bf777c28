// The sales editor's group pricing, amounts-include-tax switch, place of supply and the
// customer's credit.
#include "retail/sales/invoice_editor_screen.h"

#include "Local_db/local_db.h"
#include "retail/sales/credit_panel.h"
#include "retail/sales/editor_pricing_rules.h"
#include "retail/sales/invoice_line_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/books_session.h"
#include "retail/services/destination_tax.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>

using EditorPricing::LineTax;

namespace {

// What the credit panel was last built from; it is built again only when one of these moves.
struct CreditShown {
    std::optional<CreditPosition> position;
    double grandTotal = 0;
    bool onAccount = false;
    bool clickable = false;

    // Decides whether the credit panel must be built again. Amounts are compared exactly, so a
    // grand total that moves by a single cent counts as a change.
    bool operator==(const CreditShown& o) const
    {
        const auto samePosition = [](const std::optional<CreditPosition>& a,
                                     const std::optional<CreditPosition>& b) {
            // Two empty positions are equal and an empty one differs from a loaded one. Settling
            // this first makes it safe to read b below, since b then has a value whenever a does.
            if (a.has_value() != b.has_value()) {
                return false;
            }
            return !a || (a->limit == b->limit && a->used == b->used && a->available == b->available
                          && a->isWalkIn == b->isWalkIn);
        };
        return samePosition(position, o.position) && grandTotal == o.grandTotal
               && onAccount == o.onAccount && clickable == o.clickable;
    }
};

// The federal part of `rate` for a buyer exempt from the provincial part, in `region`; none when
// the line keeps its tax.
std::optional<LineTax> federalPartOf(const TaxRegion& region, const TaxRateInfo& rate)
{
    // The catalogue's members are copied into the form the region rule works on, and the rate
    // itself goes along as the subject, so the rule can weigh a single rate as well as a group.
    QList<TaxMember> members;
    for (const TaxRateInfo& m : rate.members) {
        members.append(TaxMember{m.id, m.name, m.percent});
    }
    const TaxSubject subject{rate.id, rate.isGroup, rate.name, rate.percent};
    const std::optional<TaxMember> part = region.federalHalfOf(members, subject);
    if (!part) {
        return std::nullopt;
    }
    // A negative id means the federal part has no rate of its own to point at. The percent is
    // still used and the id is left empty.
    return LineTax{part->percent, part->id < 0 ? std::nullopt : std::optional<qint64>(part->id)};
}

} // namespace

// Widgets and state behind the credit panel and the tax switch, created by whichever of the two is
// asked for first. The widgets are held by QPointer because their parents may delete them.
// creditLayout is a plain pointer owned by creditHost, so it may be used only while creditHost is
// alive.
struct InvoiceEditorScreen::PricingParts {
    QPointer<QWidget> creditHost;
    QVBoxLayout* creditLayout = nullptr;
    QPointer<QWidget> creditPanel;
    std::optional<CreditShown> creditShown;
    QPointer<QCheckBox> incTaxBox;
};

// ---- credit ----------------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_creditPanelPart()
{
    if (!m_pricingParts) {
        m_pricingParts = std::make_shared<PricingParts>();
    }
    PricingParts& p = *m_pricingParts;
    // The host is made on first use and again if its former parent destroyed it; otherwise the
    // same widget is handed back.
    if (!p.creditHost) {
        p.creditHost = new QWidget;
        p.creditHost->setObjectName(QStringLiteral("header_credit"));
        p.creditLayout = new QVBoxLayout(p.creditHost);
        p.creditLayout->setContentsMargins(0, 0, 0, 0);
        // A new host starts empty. Without this reset the sync below could find the figures
        // unchanged, return early and leave the host without a panel.
        p.creditShown.reset();
        _syncCreditPanel();
    }
    return p.creditHost;
}

// Rebuilds the credit panel from the customer, the total and the payment method, and does nothing
// until _creditPanelPart has made a host. It can be called often, because unchanged figures cost
// one comparison.
void InvoiceEditorScreen::_syncCreditPanel()
{
    if (!m_pricingParts || !m_pricingParts->creditHost) {
        return;
    }
    PricingParts& p = *m_pricingParts;
    // The walk-in customer has no standing on account, whatever was loaded before.
    const bool named = !_customer.isWalkIn() && !WalkInContact::matches(_customer.id);
    CreditShown shown;
    shown.position = named ? _creditPosition : std::nullopt;
    shown.grandTotal = _grandTotal();
    shown.onAccount = _method == QLatin1String("on_account");
    shown.clickable = named;
    // creditShown is empty before the first build and an empty optional equals no value, so the
    // first call goes on to build.
    if (p.creditShown == shown) {
        return;
    }
    p.creditShown = shown;
    if (p.creditPanel) {
        // deleteLater leaves the old panel in the layout until the event loop runs, so it is
        // hidden at once to keep two panels from showing together. The delay also keeps a panel
        // alive while its own click is being handled.
        p.creditPanel->hide();
        p.creditPanel->deleteLater();
    }
    QPointer<InvoiceEditorScreen> self(this);
    // Stays empty for the walk-in customer, who has no account to open. For a named one it holds a
    // guarded pointer, since the click may come at any later time.
    std::function<void()> onClick;
    if (named) {
        onClick = [self] {
            if (self) {
                self->_editCustomer();
            }
        };
    }
    p.creditPanel =
        RetailCreditPanel::build(shown.position, shown.grandTotal, shown.onAccount, onClick);
    p.creditLayout->addWidget(p.creditPanel);
}

// Loads the customer's standing on account and rebuilds the screen. The walk-in contact is loaded
// first because the match below depends on it. The screen can be closed during a wait, so self is
// tested after each one before a member is touched.
QCoro::Task<void> InvoiceEditorScreen::_loadCredit()
{
    QPointer<InvoiceEditorScreen> self(this);
    co_await WalkInContact::load();
    if (!self) {
        co_return;
    }
    // Kept as a local copy so that, after the load, it can be told whether the screen still shows
    // the same customer.
    const QString id = _customer.id.trimmed();
    if (id.isEmpty() || WalkInContact::matches(id)) {
        _creditPosition.reset();
        _rebuild();
        co_return;
    }
    // The invoice under correction does not count against its own customer.
    std::optional<qint64> exclude;
    // An id that is not a whole number leaves exclude empty, and the position is then loaded with
    // no invoice left out.
    if (_checkout && _checkout->editingInvoice()) {
        bool whole = false;
        const qint64 invoiceId = _checkout->editingInvoice()->id.toLongLong(&whole);
        if (whole) {
            exclude = invoiceId;
        }
    }
    const std::optional<CreditPosition> position = co_await CreditPosition::load(id, exclude);
    // A later customer change has its own load; an answer for another customer is dropped.
    if (!self || _customer.id.trimmed() != id) {
        co_return;
    }
    _creditPosition = position;
    _rebuild();
}

QCoro::Task<bool> InvoiceEditorScreen::_creditCheckPasses()
{
    // The total is read before the first wait, so the check is made on the amount as it stood when
    // the caller asked.
    const double total = _grandTotal();
    const bool passes = co_await _creditCheckPassesFor(total);
    co_return passes;
}

// Tells whether the sale may go on for this amount. No applicable limit or a balance within it
// passes silently; a balance over the limit, or one that cannot be read, is put to the user, whose
// answer is the result. If the screen closes while the balance is fetched, the answer is false.
QCoro::Task<bool> InvoiceEditorScreen::_creditCheckPassesFor(double amount)
{
    const std::optional<double> limit = _customer.creditLimit;
    if (!credit_check::checks(limit)) {
        co_return true;
    }
    QPointer<InvoiceEditorScreen> self(this);
    // Id and name are copied before the wait, so the question names the customer whose balance was
    // fetched even if another is chosen meanwhile.
    const QString id = _customer.id;
    const QString name = _customer.name;
    const RetailResult<double> balance = co_await RetailApi::instance().contactOpenBalance(id);
    if (!self) {
        co_return false;
    }
    if (!balance.ok()) {
        const credit_check::Question q =
            credit_check::unavailable(name, balance.msg().value_or(QString()));
        const bool anyway = co_await _confirm(q.title, q.text);
        co_return anyway;
    }
    // A successful answer without a figure counts as an open balance of 0. The limit can be
    // dereferenced here because the early return above has dealt with customers who are not
    // checked.
    const std::optional<credit_check::Question> q =
        credit_check::overLimit(name, *limit, balance.data().value_or(0), amount);
    if (!q) {
        co_return true;
    }
    const bool anyway = co_await _confirm(q->title, q->text);
    co_return anyway;
}

// ---- group pricing ---------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_applyGroupPricing(bool announce)
{
    QPointer<InvoiceEditorScreen> self(this);
    // Held so that the steps after each wait keep working on the checkout this pass began with,
    // even if the screen has moved to another.
    RetailCheckout* slot = _checkout;
    // Left empty for the walk-in customer, whether known by the flag or by the contact id, so the
    // rule is asked for without a contact.
    std::optional<QString> contact;
    if (!_customer.isWalkIn() && !WalkInContact::matches(_customer.id)) {
        contact = _customer.id;
    }
    const std::optional<RetailPriceRule> rule =
        co_await RetailPricing::instance().ruleForCustomer(contact);
    if (!self) {
        co_return;
    }
    // Stored before the lines are looked at, so the rule is in place for a document that is still
    // empty.
    _priceRule = rule;
    // A copy taken now: a refresh that replaces the list meanwhile does not disturb it.
    const QList<RetailLine> lines = co_await slot->lines();
    if (!self) {
        co_return;
    }
    if (lines.isEmpty()) {
        if (announce && rule) {
            _toast(EditorPricing::emptyDocumentToast(*rule));
        }
        co_return;
    }
    // Stays empty when the rule has no price group, and each line then reaches groupPrice without
    // a list price.
    QHash<qint64, double> listPrices;
    if (rule && rule->priceGroupId) {
        QList<qint64> variations;
        for (const RetailLine& line : lines) {
            if (line.variationId) {
                variations.append(*line.variationId);
            }
        }
        const qint64 group = *rule->priceGroupId;
        listPrices = co_await RetailPricing::instance().groupPrices(group, variations);
        if (!self) {
            co_return;
        }
    }
    int repriced = 0;
    for (const RetailLine& line : lines) {
        if (!line.variationId) {
            continue;
        }
        const std::optional<double> shelf = _shelfPriceFor(line.variationId);
        if (!shelf) {
            continue; // not a catalogue line: it keeps its price
        }
        const auto listed = listPrices.constFind(*line.variationId);
        const std::optional<double> listPrice =
            listed != listPrices.cend() ? std::optional<double>(*listed) : std::nullopt;
        // The price is worked out from the shelf price and not from the line's present price. With
        // a shelf price of 100 and a line now at 90, a repeated pass starts from 100 again, so a
        // reduction is not applied twice.
        const double price =
            EditorPricing::groupPrice(*shelf, rule, listPrice, _taxPctFor(line.variationId));
        // Lines whose price has not moved are neither written nor counted.
        if (!invoice_lines::priceMoved(price, line.unitPrice)) {
            continue;
        }
        const qint64 serial = line.serial;
        const bool set = co_await slot->applyLinePrice(serial, price);
        if (!self) {
            co_return;
        }
        // The checkout may refuse a price, so the toast counts the lines that were really changed.
        repriced += set ? 1 : 0;
    }
    // One refresh after the loop covers all the repriced lines; it is skipped when none changed.
    if (repriced > 0) {
        co_await _refreshCart();
    }
    if (!self || !announce) {
        co_return;
    }
    _toast(EditorPricing::pricingToast(rule, repriced));
}

// Gives nothing both when the variation is not in the catalogue and when its price is not a
// number. _applyGroupPricing leaves such lines alone, so an unreadable price is not taken for 0.
std::optional<double> InvoiceEditorScreen::_shelfPriceFor(std::optional<qint64> variationId) const
{
    const std::optional<CatalogRow> row = _catalogRowFor(variationId);
    if (!row) {
        return std::nullopt;
    }
    return taxvalues::numberOf(row->value(QStringLiteral("default_sell_price")));
}

// Unlike the shelf price, a missing row or an unreadable rate counts as 0 percent here.
double InvoiceEditorScreen::_taxPctFor(std::optional<qint64> variationId) const
{
    const std::optional<CatalogRow> row = _catalogRowFor(variationId);
    if (!row) {
        return 0;
    }
    return taxvalues::numberOf(row->value(QStringLiteral("tax_pct"))).value_or(0);
}

// ---- amounts include tax ---------------------------------------------------------------------

bool InvoiceEditorScreen::_incTaxApplies() const
{
    // The flags rule the switch out even before there is a checkout; the checkout is tested first
    // because the other two questions are asked only when one exists.
    return !(quotation || salesOrder || (_checkout && (_quoting() || _ordering())));
}

// Creates the box once and brings its tick, visibility and enabled state up to date on each call,
// so callers also use it simply to refresh the box.
QWidget* InvoiceEditorScreen::_amountsIncTaxBox()
{
    if (!m_pricingParts) {
        m_pricingParts = std::make_shared<PricingParts>();
    }
    PricingParts& p = *m_pricingParts;
    if (!p.incTaxBox) {
        p.incTaxBox = new QCheckBox(QStringLiteral("Amounts include tax"));
        p.incTaxBox->setObjectName(QStringLiteral("amounts-include-tax"));
        p.incTaxBox->setToolTip(QStringLiteral("The rates you type include tax, and the tax is "
                                               "worked out of them. The total is what you type."));
        QPointer<InvoiceEditorScreen> self(this);
        // clicked is sent for a user's click and not for setChecked, so refreshing the tick below
        // does not start another switch.
        connect(p.incTaxBox, &QCheckBox::clicked, this, [self](bool checked) {
            if (self) {
                self->_setAmountsIncTax(checked);
            }
        });
    }
    // Shown on the documents it belongs to, and wherever the mode is on already.
    const QSignalBlocker quiet(p.incTaxBox);
    p.incTaxBox->setChecked(_amountsIncTax);
    p.incTaxBox->setVisible(_incTaxApplies() || _amountsIncTax);
    p.incTaxBox->setEnabled(!_saving && _checkout && _isLive());
    return p.incTaxBox;
}

// Turns the amounts-include-tax mode on or off for the document. The choice is remembered as the
// default at once, but the mode and the lines change inside a queued job, so they cannot change
// halfway through a cart refresh on the same queue.
QCoro::Task<void> InvoiceEditorScreen::_setAmountsIncTax(bool on)
{
    if (on == _amountsIncTax || _saving || !_isLive()) {
        _amountsIncTaxBox(); // puts the box back as it was
        co_return;
    }
    _incTaxDefault = on;
    AmountsIncludeTax::rememberDefault(on);
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    SerialQueue::Job job = [self, slot, on]() -> QCoro::Task<void> {
        // Tested again because the job may have waited behind others, and the screen may have
        // closed or the slot been parked since the click.
        if (!self || !self->_isLive()) {
            co_return;
        }
        self->_amountsIncTax = on;
        self->_incTaxChosen = true;
        const QList<RetailLine> lines = co_await slot->lines();
        if (!self) {
            co_return;
        }
        if (on) {
            QList<RetailLine> fresh;
            for (const RetailLine& line : lines) {
                // A line with an entry in _incTaxOwn is already under the mode and is left out, so
                // its price is not converted a second time.
                if (!self->_incTaxOwn.contains(line.serial)) {
                    fresh.append(line);
                }
            }
            co_await self->_putUnderIncTax(fresh, true);
        } else {
            co_await self->_takeOffIncTax(lines);
        }
        if (!self) {
            co_return;
        }
        // Already on the refresh queue: the refresh runs here rather than behind this job.
        co_await self->_refreshCartOnce();
    };
    // The local copy keeps the queue alive while this waits, even if the screen that owns the
    // member is destroyed.
    std::shared_ptr<SerialQueue> queue = _refreshQueue;
    co_await queue->add(job);
}

// Brings lines that appeared since the last look under the mode. It gathers the facts, lets
// EditorPricing::keepWhole decide, then carries the decision out. True means line rates were
// changed. The list is taken by value because a coroutine must own what it reads after a wait.
QCoro::Task<bool> InvoiceEditorScreen::_keepAmountsIncTaxWhole(QList<RetailLine> lines)
{
    EditorPricing::KeepWhole in;
    for (const RetailLine& line : lines) {
        in.serials.append(line.serial);
        if (line.taxInclusive) {
            in.inclusive.insert(line.serial);
        }
    }
    in.own = _incTaxOwn;
    in.mode = _amountsIncTax;
    in.chosen = _incTaxChosen;
    in.companyDefault = _incTaxDefault;
    in.applies = _incTaxApplies();
    in.addingLine = _addingLine;
    const EditorPricing::KeepWholeStep step = EditorPricing::keepWhole(in);
    // The new records and mode are taken over even when no line needs converting.
    _incTaxOwn = step.own;
    _amountsIncTax = step.mode;
    if (step.putUnder.isEmpty()) {
        co_return false;
    }
    QList<RetailLine> taken;
    for (const RetailLine& line : lines) {
        if (step.putUnder.contains(line.serial)) {
            taken.append(line);
        }
    }
    const bool asEntered = step.asEntered;
    const bool changed = co_await _putUnderIncTax(taken, asEntered);
    co_return changed;
}

// Puts lines under the mode and records how each one stood. A line that needs a new rate is
// recorded as exclusive, one that can stay as it is as inclusive; _takeOffIncTax later turns back
// just the exclusive ones. Returns true if at least one rate was changed.
QCoro::Task<bool> InvoiceEditorScreen::_putUnderIncTax(QList<RetailLine> lines, bool asEntered)
{
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    QMap<qint64, LineRate> rates;
    QMap<qint64, QString> kinds;
    for (const RetailLine& line : lines) {
        EditorPricing::IncTaxLine in;
        in.serial = line.serial;
        in.unitPrice = line.unitPrice;
        in.taxPct = line.taxPercent;
        in.taxInclusive = line.taxInclusive;
        // A line without meta keeps the empty discount fields of a fresh IncTaxLine.
        if (const std::optional<QVariantMap> meta = slot->metaForSerial(line.serial)) {
            in.discountType =
                taxvalues::textOf(meta->value(QStringLiteral("discount_type"))).value_or(QString());
            in.discountAmount =
                taxvalues::numberOf(meta->value(QStringLiteral("discount_amount"))).value_or(0);
        }
        const std::optional<LineRate> rate = EditorPricing::takeIntoIncTax(in, asEntered);
        if (rate) {
            kinds.insert(line.serial, QStringLiteral("exclusive"));
            rates.insert(line.serial, *rate);
        } else {
            kinds.insert(line.serial, QStringLiteral("inclusive"));
        }
    }
    const bool applied = co_await AmountsIncludeTax::apply(*slot, rates);
    if (!self || !applied) {
        co_return false; // a parked slot refuses: nothing is recorded
    }
    // Recorded after the checkout has accepted the rates. Recording earlier would mark lines as
    // converted that still carry their old price.
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        _incTaxOwn.insert(it.key(), it.value());
    }
    co_return !rates.isEmpty();
}

QCoro::Task<void> InvoiceEditorScreen::_takeOffIncTax(QList<RetailLine> lines)
{
    QPointer<InvoiceEditorScreen> self(this);
    QMap<qint64, LineRate> rates;
    for (const RetailLine& line : lines) {
        // A line with no record yields an empty string here and is skipped, as is one recorded as
        // inclusive, which was tax-inclusive before the mode touched it.
        if (_incTaxOwn.value(line.serial) == QLatin1String("exclusive")) {
            LineRate rate;
            // The amount stays and its meaning changes: 105 typed with 5 percent tax included
            // becomes 105 before tax, and the line then comes to 110.25.
            rate.inclusive = false;
            rate.unitPrice = line.unitPrice; // the typed amounts become amounts before tax
            rates.insert(line.serial, rate);
        }
    }
    const bool applied = co_await AmountsIncludeTax::apply(*_checkout, rates);
    if (self && applied) {
        // The records go only once the checkout has accepted the change; after a refusal they are
        // still there for another try.
        _incTaxOwn.clear();
    }
}

// Brings the text kept for the line boxes in step with the current lines. Entries of removed lines
// are dropped for price, quantity and serial boxes alike, but only price texts are rewritten.
void InvoiceEditorScreen::_syncPriceFields()
{
    QSet<qint64> present;
    for (const RetailLine& line : _lines) {
        present.insert(line.serial);
    }
    const auto dropGone = [&present](QMap<qint64, QString>& texts, QSet<qint64>& focus) {
        for (auto it = texts.begin(); it != texts.end();) {
            // erase returns the entry after the removed one, so the iterator is advanced by one
            // branch or the other and never by both.
            it = present.contains(it.key()) ? std::next(it) : texts.erase(it);
        }
        for (auto it = focus.begin(); it != focus.end();) {
            it = present.contains(*it) ? std::next(it) : focus.erase(it);
        }
    };
    dropGone(_priceTexts, _priceFocus);
    dropGone(_qtyTexts, _qtyFocus);
    dropGone(_serialTexts, _serialFocus);
    for (const RetailLine& line : _lines) {
        auto text = _priceTexts.find(line.serial);
        if (text == _priceTexts.end() || _priceFocus.contains(line.serial)) {
            continue; // no box, or the user is typing in it
        }
        const QString shown = _priceShown(line.unitPrice);
        if (*text != shown) {
            *text = shown;
        }
    }
}

QString InvoiceEditorScreen::_priceShown(double unitPrice) const
{
    invoice_lines::DocCurrency currency;
    if (_checkout) {
        currency = {_checkout->currency, _checkout->currencyRate};
    }
    return invoice_lines::priceShown(unitPrice, currency);
}

// ---- place of supply and reseller tax --------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_applyPlaceOfSupply()
{
    // Passes go through _taxQueue one at a time. Two running together could each wait halfway and
    // overwrite the other's records of original taxes.
    QPointer<InvoiceEditorScreen> self(this);
    std::shared_ptr<SerialQueue> queue = _taxQueue;
    SerialQueue::Job pass = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_placeOfSupplyPass();
        }
    };
    co_await queue->add(pass);
}

QCoro::Task<void> InvoiceEditorScreen::_placeOfSupplyPass()
{
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    if (!slot) {
        co_return;
    }
    // No destination rule applies to the walk-in customer: the wanted rates are emptied and the
    // lines get their own taxes back. The cart is refreshed only if a tax really changed.
    if (_customer.isWalkIn() || WalkInContact::matches(_customer.id)) {
        _destinationRates.clear();
        _destinationShipping.reset();
        const bool changed = co_await _revertDestinationTax();
        if (!self) {
            co_return;
        }
        if (_placeOfSupply.destinationTax) {
            _placeOfSupply = PlaceOfSupply{};
        }
        if (changed) {
            co_await _refreshCart();
        }
        co_return;
    }
    const QList<RetailLine> lines = co_await slot->lines();
    if (!self) {
        co_return;
    }
    // Each line is described by its own tax, before any rule changed it.
    QList<DestinationTaxLine> described;
    for (const RetailLine& line : lines) {
        const auto kept = _lineRates.constFind(line.serial);
        // A line whose own tax is 5 percent and which an earlier pass moved to 13 is still
        // described by the 5 percent rate's id. A record with an empty id is kept as such and
        // means the line had no rate of its own.
        const std::optional<qint64> ownTax = kept != _lineRates.cend() ? kept->second : line.taxId;
        described.append(DestinationTaxLine{line.productId, line.serial, ownTax});
    }
    const QString countryText = _customer.country.trimmed();
    const QString stateText = _customer.state.trimmed();
    const std::optional<QString> country =
        countryText.isEmpty() ? std::nullopt : std::optional<QString>(countryText);
    const std::optional<QString> state =
        stateText.isEmpty() ? std::nullopt : std::optional<QString>(stateText);
    const PlaceOfSupplyPlan plan = co_await planPlaceOfSupply(described, country, state);
    if (!self) {
        co_return;
    }
    _placeOfSupply = plan.place;
    // The former rules go before the new plan is read. If the new place has no rule, the sets stay
    // empty and _applyResellerTax puts the original taxes back.
    _destinationRates.clear();
    _destinationShipping.reset();
    if (plan.place.applies()) {
        QSet<qint64> present;
        for (const RetailLine& line : lines) {
            present.insert(line.serial);
        }
        for (const DestinationTaxChange& change : plan.changes) {
            // Changes for serials that are not among the lines read above are ignored.
            if (present.contains(change.serial)) {
                _destinationRates.insert(change.serial, {change.percent, change.rateId});
            }
        }
        if (slot->shipping > 0) {
            const std::optional<DestinationTaxCell> cell =
                DestinationTax::instance().cellFor(*plan.place.region);
            // A rule the shipping already carries because of an earlier pass still applies.
            if (cell && (cell->rateId != slot->shippingTaxId || _shippingRate)) {
                _destinationShipping = LineTax{cell->percent, cell->rateId};
            }
        }
    }
    // The reseller's exemption comes first; the region's rule wins where it names a tax. Both
    // are set, or undone, in one pass.
    co_await _applyResellerTax();
}

// Builds the full set of wanted taxes and applies it in one go. It starts from the destination
// rules and, for an exempt reseller, adds the federal part for the remaining lines. It must still
// run when there is nothing to add, because _applyLineTaxes also restores lines that are no longer
// wanted.
QCoro::Task<void> InvoiceEditorScreen::_applyResellerTax()
{
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    QMap<qint64, LineTax> wanted = _destinationRates;
    std::optional<LineTax> shippingWanted = _destinationShipping;
    const QList<RetailLine> lines = co_await slot->lines();
    if (!self) {
        co_return;
    }
    if (_customer.pstExempt && !lines.isEmpty()) {
        co_await TaxCatalog::instance().load();
        if (!self) {
            co_return;
        }
        // Must finish before _saleTaxRegion is read, which would otherwise give the unknown
        // region.
        co_await _lookUpSaleRegion();
        if (!self) {
            co_return;
        }
        const TaxRegion region = _saleTaxRegion();
        const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
        const auto federalOf = [&](const LineTax& own) -> std::optional<LineTax> {
            // Tax without a rate id, or with an id the catalogue does not hold, has no federal
            // part to find, and the line keeps its own tax.
            const auto rate = own.second ? rates.constFind(*own.second) : rates.cend();
            return rate != rates.cend() ? federalPartOf(region, *rate) : std::nullopt;
        };
        for (const RetailLine& line : lines) {
            if (wanted.contains(line.serial)) {
                continue;
            }
            // The recorded original is preferred to the present tax. For a 12 percent group of 5
            // federal and 7 provincial, the first pass leaves the line at 5; the second starts
            // from 12 again instead of splitting the 5.
            const LineTax own = _lineRates.value(line.serial, LineTax{line.taxPercent, line.taxId});
            if (const std::optional<LineTax> federal = federalOf(own)) {
                wanted.insert(line.serial, *federal);
            }
        }
        if (!shippingWanted && slot->shipping > 0) {
            const LineTax own =
                _shippingRate.value_or(LineTax{slot->shippingTaxPct, slot->shippingTaxId});
            shippingWanted = federalOf(own);
        }
    }
    const bool changed = co_await _applyLineTaxes(wanted, shippingWanted);
    if (self && changed) {
        co_await _refreshCart();
    }
}

TaxRegion InvoiceEditorScreen::_saleTaxRegion() const
{
    return _saleRegion.value_or(TaxRegion{});
}

// Finds the tax region of the till's location. A region already held is kept, and that includes
// the unknown one stored after a failed read, so the query is not repeated on each pass.
QCoro::Task<void> InvoiceEditorScreen::_lookUpSaleRegion()
{
    if (_saleRegion) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    const QVariantList args{BooksSession::tillLocationId()};
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT state, country FROM business_locations WHERE id = ? LIMIT 1"), args);
    if (!self) {
        co_return;
    }
    TaxRegion region; // the unknown region when the till's location cannot be read
    if (!rows.failed && rows.error.isEmpty() && !rows.value.isEmpty()) {
        const DbRow& row = rows.value.first();
        region = TaxRegion::resolve(
            taxvalues::textOf(row.value(QStringLiteral("country"))).value_or(QString()),
            taxvalues::textOf(row.value(QStringLiteral("state"))).value_or(QString()));
    }
    _saleRegion = region;
}

QCoro::Task<bool> InvoiceEditorScreen::_revertDestinationTax()
{
    // With no recorded originals nothing was changed by a rule, so there is nothing to put back.
    if (_lineRates.isEmpty() && !_shippingRate) {
        co_return false;
    }
    using Taxes = QMap<qint64, LineTax>;
    // Wanting no tax for any line or for the shipping makes _applyLineTaxes return them to their
    // recorded originals.
    const Taxes nothingWanted;
    const std::optional<LineTax> noShipping;
    const bool changed = co_await _applyLineTaxes(nothingWanted, noShipping);
    co_return changed;
}

// The one place here where line and shipping taxes are written. It compares what the lines carry,
// what they had originally and what is wanted, and writes the differences. True tells the caller
// to refresh the cart.
QCoro::Task<bool> InvoiceEditorScreen::_applyLineTaxes(QMap<qint64, LineTax> wanted,
                                                        std::optional<LineTax> shipping)
{
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    if (!slot || !slot->isLive()) {
        co_return false; // a parked slot refuses tax changes; the records stay as they are
    }
    const QList<RetailLine> lines = co_await slot->lines();
    if (!self) {
        co_return false;
    }
    QList<EditorPricing::TaxedLine> taxed;
    for (const RetailLine& line : lines) {
        taxed.append({line.serial, LineTax{line.taxPercent, line.taxId}});
    }
    const EditorPricing::TaxPlan plan = EditorPricing::planLineTaxes(taxed, _lineRates, wanted);
    // Records are replaced before the first write, so they already hold the originals while the
    // loop below waits.
    _lineRates = plan.originals;
    bool changed = false;
    for (const std::pair<qint64, LineTax>& change : plan.set) {
        const qint64 lineSerial = change.first;
        const std::optional<qint64> taxId = change.second.second;
        const std::optional<double> percent = change.second.first;
        co_await slot->applyLineTax(lineSerial, taxId, percent);
        if (!self) {
            co_return false;
        }
        changed = true;
    }
    const double charge = slot->shipping;
    // Shipping that was cleared after a rule changed its tax has a charge of 0 but still a record,
    // so it is planned too and the record is brought up to date. The tax itself is written only
    // when there is a charge.
    if (charge > 0 || _shippingRate) {
        const LineTax current{slot->shippingTaxPct, slot->shippingTaxId};
        const EditorPricing::ShippingTaxPlan shipPlan =
            EditorPricing::planShippingTax(current, _shippingRate, shipping);
        _shippingRate = shipPlan.original;
        if (shipPlan.set && charge > 0) {
            const std::optional<qint64> taxId = shipPlan.set->second;
            const std::optional<double> percent = shipPlan.set->first;
            co_await slot->setShipping(charge, taxId, percent);
            if (!self) {
                co_return false;
            }
            changed = true;
        }
    }
    co_return changed;
}

// Drops the records without touching the taxes on the lines. From then on, whatever tax a line or
// the shipping carries counts as its own, so this must not be used in place of
// _revertDestinationTax when the old taxes are to come back.
void InvoiceEditorScreen::_forgetTaxRecords()
{
    _lineRates.clear();
    _shippingRate.reset();
    _destinationRates.clear();
    _destinationShipping.reset();
}

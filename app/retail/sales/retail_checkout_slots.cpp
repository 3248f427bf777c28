/*
 * Keeps several sales documents open while the preference store holds one live cart, and moves
 * carts in and out of that store when another document becomes live. A registry made on first use
 * holds the open slots, the live slot and the state of a running swap. activate() waits until the
 * old slot is idle, parks its cart in memory, writes the drafts file, puts the new cart in the
 * store and writes the file again. Guarded work waits for a running swap and is refused on a
 * parked slot. At start, readSavedDrafts must run before the first slot access, which applies what
 * it read.
 */
#include "retail/sales/retail_checkout.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "retail/sales/draft_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QDebug>
#include <QMetaObject>

#include <exception>

// ---- small helpers ----------------------------------------------------------------------------

void RetailCompletion::complete()
{
    // A second call finds the flag set and returns, so the waiters are resumed once.
    if (m_done) {
        return;
    }
    m_done = true;
    std::vector<std::coroutine_handle<>> waiters;
    // The list is emptied before the first waiter runs, so a resumed coroutine that waits again
    // cannot disturb this loop.
    waiters.swap(m_waiters);
    for (std::coroutine_handle<> h : waiters) {
        // Resuming through the event loop lets the caller finish its own step first. activate(),
        // for example, goes on to raise the live epoch before the coroutines waiting on its gate
        // run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

void RetailEpoch::raise()
{
    ++m_value;
    // The copy lets a listener add or remove listeners while the loop runs. One removed during a
    // raise still gets this call, and one added waits for the next. If a listener raises again,
    // the remaining ones see the newer number, because m_value is read at each call.
    const auto listeners = m_listeners;
    for (const auto& l : listeners) {
        l.second(m_value);
    }
}

int RetailEpoch::listen(std::function<void(qint64)> fn)
{
    // Ids count upward and are not given out again, so an old id cannot remove a newer listener.
    const int id = m_nextId++;
    m_listeners.append({id, std::move(fn)});
    return id;
}

void RetailEpoch::unlisten(int id)
{
    m_listeners.removeIf([id](const auto& l) { return l.first == id; });
}

// ---- the registry -----------------------------------------------------------------------------

struct RetailSlotRegistry {
    using SlotPtr = std::shared_ptr<RetailCheckout>;

    // The same object as the openSlots entry for kNewInvoice. The restore fills this object
    // instead of making a new one, and discardSlot replaces both together.
    SlotPtr newInvoiceDraft;
    QList<std::pair<QString, SlotPtr>> openSlots; // in insertion order
    // Not necessarily in openSlots: after the live document is discarded, or when a restore finds
    // no draft for the live key, this is a slot without a key. It is not null once the registry is
    // built.
    SlotPtr live;
    // Slots no longer registered stay alive for the run, so a screen holding one keeps a valid
    // (closed) slot that refuses every change.
    QList<SlotPtr> retired;
    // Holds the bare document id, not the slot key. The id "7" belongs to the slot whose key is
    // kEditInvoice followed by "#7".
    std::optional<QString> editDoc;
    RetailEpoch liveEpoch;
    RetailEpoch documentEpoch;
    RetailEpoch editDocEpoch;
    // Set for the whole length of a swap and null otherwise. Guarded work and other activations
    // wait on it, so it must be cleared before it is completed, or their loops would find it still
    // set.
    std::shared_ptr<RetailCompletion> swapInFlight;
    // Counts swaps that got past the wait for the old slot, including those that fail later.
    qint64 swapCount = 0;
    // While true, saveDrafts writes nothing. It is raised when a swap failed, could not be rolled
    // back and left a switching record in the file, because another save would overwrite that
    // record.
    bool draftsFrozen = false;
    // Keeps the failure notice to one per registry, however many swaps fail.
    bool swapFailureTold = false;
    // True from the moment a save is queued until it starts, so many changes in one event-loop
    // turn lead to a single save.
    bool saveScheduled = false;
    quint64 generation = 0; // raised by every reset, so a queued save of an older run does nothing
    // What readSavedDrafts found, held until ensureRestored turns it into slots and clears it.
    std::optional<OrderedJson> pendingRestore;
    PreferenceStore* startPrefs = nullptr;
    std::function<void(const QString&)> swapFailureNotice;
    std::function<void()> betweenSaves;

    static SlotPtr make(std::optional<QString> key)
    {
        return SlotPtr(new RetailCheckout(std::move(key)));
    }

    RetailSlotRegistry()
    {
        // A fresh registry starts with the new invoice as its one open slot and as the live one,
        // so instance() has something to return even when nothing is restored.
        newInvoiceDraft = make(RetailCheckout::kNewInvoice);
        openSlots.append({RetailCheckout::kNewInvoice, newInvoiceDraft});
        live = newInvoiceDraft;
    }

    SlotPtr find(const QString& key) const
    {
        for (const auto& e : openSlots) {
            if (e.first == key) {
                return e.second;
            }
        }
        return nullptr;
    }

    // Replaces the slot under an existing key in place, which keeps its position in the order. The
    // slot it displaces is retired rather than destroyed, since references to it may still be
    // held. Putting the same slot again changes nothing.
    void put(const QString& key, const SlotPtr& slot)
    {
        for (auto& e : openSlots) {
            if (e.first == key) {
                if (e.second != slot) {
                    retired.append(e.second);
                    e.second = slot;
                }
                return;
            }
        }
        openSlots.append({key, slot});
    }

    // Removes the slot from the open list but keeps it alive in retired. If it was live it stays
    // live; the caller decides what happens next. Returns null for an unknown key.
    SlotPtr take(const QString& key)
    {
        for (qsizetype i = 0; i < openSlots.size(); ++i) {
            if (openSlots.at(i).first == key) {
                SlotPtr s = openSlots.at(i).second;
                openSlots.removeAt(i);
                retired.append(s);
                return s;
            }
        }
        return nullptr;
    }

    // Finds the owning pointer for a raw slot, so that activate(), which has just "this", can
    // store a shared owner in live. Live is tested first because it may be missing from the open
    // list.
    SlotPtr holderOf(const RetailCheckout* s) const
    {
        if (live.get() == s) {
            return live;
        }
        for (const auto& e : openSlots) {
            if (e.second.get() == s) {
                return e.second;
            }
        }
        for (const auto& r : retired) {
            if (r.get() == s) {
                return r;
            }
        }
        return nullptr;
    }
};

namespace {

std::unique_ptr<RetailSlotRegistry>& registryHolder()
{
    static std::unique_ptr<RetailSlotRegistry> r;
    return r;
}

RetailSlotRegistry& reg()
{
    // The registry is built on the first call and again on the first call after a reset.
    auto& r = registryHolder();
    if (!r) {
        r = std::make_unique<RetailSlotRegistry>();
    }
    return *r;
}

quint64& registryGeneration()
{
    // Kept outside the registry because a reset destroys the registry. A save queued before the
    // reset carries the old number and is dropped when the two differ.
    static quint64 g = 0;
    return g;
}

// The initialiser runs during static initialisation, which registers the reset callback without
// any call from the program's own code. The bool exists just to carry that side effect.
const bool kRegistryResetHook = [] {
    platform::onReset([] { RetailCheckout::resetRegistry(); });
    return true;
}();

const QString kBidKey = QStringLiteral("bid");

QString nameOf(const std::optional<QString>& key)
{
    return key ? *key : QStringLiteral("closed");
}

void ensureRestored();

// Waits while a swap is in flight, testing again after each wait.
QCoro::Task<void> afterSwap()
{
    // A loop rather than a single wait: when several coroutines wait on one gate, the first to
    // resume may start another swap before the others run.
    while (reg().swapInFlight) {
        // The local pointer keeps the completion alive, since the registry drops its own pointer
        // when the swap ends.
        std::shared_ptr<RetailCompletion> gate = reg().swapInFlight;
        co_await gate;
    }
}

// The canonical cart taken again from the store; failures are ignored.
QCoro::Task<void> reloadCanonicalCart()
{
    // Called after putCart, which cleared the in-memory cart state. A std::exception is logged and
    // swallowed here, so a cart that does not load does not make the surrounding swap fail.
    try {
        CartState state = co_await CartRuntime::service().loadState();
        CartRuntime::setCurrentState(std::move(state));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] could not reload the cart: ") +
                                    QString::fromUtf8(e.what());
    }
}

std::optional<QString> textMember(const OrderedJson& obj, QStringView key)
{
    // A JSON null counts as absent. restoreMap writes null for a missing live slot or edit
    // document, and it reads back here as no value.
    const OrderedJson& v = obj.value(key);
    if (v.isString()) {
        return v.toString();
    }
    return std::nullopt;
}

QList<SavedDraft> savedForms(const PreferenceStore& store);

// Writes every registered slot to the drafts file; false without a business or while frozen.
QCoro::Task<bool> saveDrafts(PreferenceStore& store, std::optional<QString> switchingTo)
{
    // A false result tells activate() that the file holds no record of the swap, and it then sets
    // a flag in the preferences instead.
    if (reg().draftsFrozen) {
        co_return false;
    }
    const std::optional<qint64> bid = store.getInt(kBidKey);
    if (!bid) {
        co_return false;
    }
    // Drafts, live key and edit document are all gathered before the first suspension, so they
    // describe one moment even if slots change while the file is being written.
    QList<SavedDraft> drafts = savedForms(store);
    std::optional<QString> liveKey = reg().live->slotKey();
    std::optional<QString> editDoc = reg().editDoc;
    const bool ok = co_await DraftStore::write(*bid, editDoc, drafts, liveKey, switchingTo);
    // The older preference copy is removed only after the file was written, so the drafts exist in
    // at least one place throughout.
    if (ok && store.contains(RetailCheckout::kLegacyDraftsKey)) {
        co_await store.remove(RetailCheckout::kLegacyDraftsKey);
    }
    co_return ok;
}

QCoro::Task<void> runScheduledSave(quint64 generation)
{
    // Compared again after the wait below, because a reset can also happen while this coroutine is
    // suspended.
    if (generation != registryGeneration()) {
        co_return;
    }
    // Cleared before waiting and before the drafts are collected, so a change made during either
    // wait queues another save instead of being lost.
    reg().saveScheduled = false;
    // During a swap the store may hold parts of two carts, and a save made then would record them
    // under one document.
    co_await afterSwap();
    if (generation != registryGeneration()) {
        co_return;
    }
    try {
        PreferenceStore& store = platform::preferences();
        const bool saved = co_await saveDrafts(store, std::nullopt);
        Q_UNUSED(saved);
    } catch (...) {
        // A failed scheduled save is left for the next one.
    }
}

// Puts the saved cart of the live document back after a swap whose first drafts write failed
// (the drafts file still holds the last good save); the live cart is emptied only when the file
// has no cart for it. Then clears the flag.
QCoro::Task<void> repairUnrecordedSwap(PreferenceStore& store,
                                       std::optional<SavedDrafts> saved)
{
    std::optional<OrderedJson> cart;
    std::optional<QString> liveKey;
    if (saved && saved->liveSlot) {
        liveKey = saved->liveSlot;
        if (const std::optional<SavedDraft> d = saved->draft(*saved->liveSlot)) {
            cart = d->cart();
        }
    }
    qWarning().noquote() << QStringLiteral(
                                "[RETAIL_DRAFT] a swap did not record its start; the live cart "
                                "goes back to the saved document (") +
                                nameOf(liveKey) + QLatin1Char(')');
    // The flag is removed last. If the program stops before that, the flag is still set at the
    // next start and the same steps run again, with the same result.
    co_await RetailCheckout::putCart(&store, cart);
    co_await reloadCanonicalCart();
    co_await store.remove(RetailCheckout::kSwapPendingKey);
}

// Finishes a swap that a crash interrupted between its two saves: the target becomes live with
// its saved cart.
QCoro::Task<SavedDrafts> finishInterruptedSwap(PreferenceStore& store, SavedDrafts saved)
{
    const QString target = saved.switchingTo.value_or(QString());
    // Example: the file says live "A", switching to "B", and has a draft for both. B's cart goes
    // into the store and the file is rewritten with "B" live. If B has no draft, the cart is
    // emptied and no slot is recorded as live.
    const std::optional<SavedDraft> draft = saved.draft(target);
    qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] finishing a swap to ") + target +
                                QStringLiteral(" that a crash interrupted");
    std::optional<OrderedJson> cart;
    if (draft) {
        cart = draft->cart();
    }
    co_await RetailCheckout::putCart(&store, cart);
    co_await reloadCanonicalCart();
    std::optional<QString> live;
    if (draft) {
        live = target;
    }
    std::optional<QString> editDoc = saved.currentEditDoc;
    QList<SavedDraft> drafts = saved.drafts;
    // The file is rewritten after the cart is in the store. Until then it still names the target,
    // so stopping earlier just repeats this work at the next start.
    const bool written = co_await DraftStore::write(saved.bid, editDoc, drafts, live);
    Q_UNUSED(written);
    // The returned copy is brought in line with what was written, because readSavedDrafts builds
    // the restore from it.
    saved.liveSlot = live;
    saved.switchingTo.reset();
    co_return saved;
}

// Gives the file's content the same shape that ensureRestored reads from the older preference
// text, so one restore path serves both sources. The bid travels along so that the restore can
// compare it with the current one.
OrderedJson restoreMap(const SavedDrafts& saved)
{
    OrderedJson drafts = OrderedJson::array();
    for (const SavedDraft& d : saved.drafts) {
        drafts.append(d.payload);
    }
    return OrderedJson::object({
        {QStringLiteral("bid"), OrderedJson(saved.bid)},
        {QStringLiteral("live"), saved.liveSlot ? OrderedJson(*saved.liveSlot) : OrderedJson()},
        {QStringLiteral("currentEditDoc"),
         saved.currentEditDoc ? OrderedJson(*saved.currentEditDoc) : OrderedJson()},
        {QStringLiteral("drafts"), drafts},
    });
}

void ensureRestored()
{
    RetailSlotRegistry& r = reg();
    // Runs the restore at most once per pending map. Most static entry points call this first, and
    // without a pending map it costs one test.
    if (!r.pendingRestore) {
        return;
    }
    // The live cart is repaired first (see recoverInterruptedSwap); the restore waits for it.
    if (r.startPrefs && r.startPrefs->getBool(RetailCheckout::kSwapPendingKey).value_or(false)) {
        return;
    }
    const OrderedJson map = *r.pendingRestore;
    // Cleared before the checks, so a map that is refused below is dropped and not tried again on
    // the next call.
    r.pendingRestore.reset();
    if (!r.startPrefs || !map.isObject()) {
        return;
    }
    const std::optional<qint64> bid = r.startPrefs->getInt(kBidKey);
    const std::optional<qint64> mapBid = map.value(u"bid").parseInt();
    const OrderedJson& drafts = map.value(u"drafts");
    // Drafts of another business are not opened: the map's bid must equal the one in the store,
    // and both must be present.
    if (!bid || !mapBid || *bid != *mapBid || !drafts.isArray()) {
        return;
    }
    const std::optional<QString> liveKey = textMember(map, u"live");
    bool liveFound = false;
    if (liveKey) {
        // The live key counts only if a draft carries it. This is settled before any slot is made,
        // because it decides whether the store's cart may be tied to a document.
        for (const OrderedJson& e : drafts.items()) {
            if (e.isObject() && e.value(u"slot").isString() &&
                e.value(u"slot").toString() == *liveKey) {
                liveFound = true;
            }
        }
    }
    if (!liveFound) {
        // The live cart in the store belongs to no open document.
        r.retired.append(r.live);
        r.live = RetailSlotRegistry::make(std::nullopt);
    }
    for (const OrderedJson& e : drafts.items()) {
        if (!e.isObject()) {
            continue;
        }
        const OrderedJson& slotValue = e.value(u"slot");
        const QString key = slotValue.isNull() ? QString() : slotValue.text();
        // A draft without a key cannot be registered or found again, so it is skipped.
        if (key.isEmpty()) {
            continue;
        }
        // The new invoice reuses the slot built with the registry, so newInvoiceDraft and the open
        // list keep pointing at one object. Other keys get a new slot.
        RetailSlotRegistry::SlotPtr s = key == RetailCheckout::kNewInvoice
                                            ? r.newInvoiceDraft
                                            : RetailSlotRegistry::make(key);
        // The live draft is restored without its parked cart, because its cart is the one already
        // in the store. Keeping a saved copy would hide later changes from the next save.
        const bool isLiveKey = liveKey && key == *liveKey;
        s->_restoreFrom(e, isLiveKey);
        r.put(key, s);
        if (isLiveKey) {
            r.live = s;
        }
    }
    const std::optional<QString> editDoc = textMember(map, u"currentEditDoc");
    r.editDoc.reset();
    // The edit document is kept only if its slot was restored. With "7" saved but no slot for it,
    // no edit document is current.
    if (editDoc && r.find(RetailCheckout::editSlotKey(*editDoc))) {
        r.editDoc = editDoc;
    }
}

QList<SavedDraft> savedForms(const PreferenceStore& store)
{
    QList<SavedDraft> out;
    for (const auto& e : reg().openSlots) {
        const RetailCheckout& s = *e.second;
        // A slot whose key was cleared by discardSlot is closed and must not come back at the next
        // start.
        if (!s.slotKey()) {
            continue;
        }
        SavedDraft d;
        d.slot = *s.slotKey();
        // The loaded invoice supplies both id and number. Before it is loaded, the id is taken
        // from the slot key and the number is left at its default.
        if (s.editingInvoice()) {
            d.invoiceId = s.editingInvoice()->id;
            d.invoiceNo = s.editingInvoice()->ref;
        } else {
            d.invoiceId = RetailCheckout::editDocOf(d.slot);
        }
        d.payload = s._payloadFor(store);
        d.payloadText = s._payloadTextFor(store, d.payload);
        out.append(d);
    }
    return out;
}

} // namespace

// ---- the live cart ----------------------------------------------------------------------------

const QStringList& RetailCheckout::liveCartKeys()
{
    static const QStringList keys = {
        // carts
        QStringLiteral("cart_state_v2"), QStringLiteral("products"), QStringLiteral("variation"),
        QStringLiteral("modifiers"), QStringLiteral("total"), QStringLiteral("hold_products"),
        QStringLiteral("note"), QStringLiteral("selectedmodifiers"),
        QStringLiteral("selectedmodifiersprice"),
        // payments
        QStringLiteral("payment_lines"), QStringLiteral("payments"), QStringLiteral("splitData"),
        // order identity
        QStringLiteral("flutter_invoice_no"), QStringLiteral("kds_invoice_no"),
        QStringLiteral("kds_local_invoice_no"), QStringLiteral("order_id"),
        QStringLiteral("resumed_order_id"), QStringLiteral("sales_order_ids"),
        QStringLiteral("invoice_no"),
        // adjustments
        QStringLiteral("Discountt"), QStringLiteral("Discountt_for_db"),
        QStringLiteral("DiscountType"), QStringLiteral("tipAmount"),
        QStringLiteral("Redeemed Points"), QStringLiteral("Redeemed Points Amount"),
        QStringLiteral("Shipping"), QStringLiteral("shipping_tax_id"),
        // document header
        QStringLiteral("doc_sale_note"), QStringLiteral("doc_pay_term_number"),
        QStringLiteral("doc_pay_term_type"), QStringLiteral("doc_pay_terms_id"),
        QStringLiteral("doc_pay_terms_name"), QStringLiteral("doc_project_id"),
        QStringLiteral("doc_class_id"), QStringLiteral("doc_fc_currency"),
        QStringLiteral("doc_fc_rate"), QStringLiteral("doc_date"),
        QStringLiteral("doc_billable_ids"), QStringLiteral("doc_invoice_no"),
        // shipping tax kept off (an untaxed charge stays untaxed across a restart)
        QStringLiteral("doc_shipping_untaxed"),
        // back-office payment
        QStringLiteral("retail_surcharge_recorded"), QStringLiteral("retail_payment_reference"),
        QStringLiteral("retail_deposit_account_id"), QStringLiteral("retail_round_off"),
        // customer
        QStringLiteral("customer_id"), QStringLiteral("customer_name"),
        // shipment
        QStringLiteral("doc_ship_set"), QStringLiteral("doc_ship_status"),
        QStringLiteral("doc_ship_carrier"), QStringLiteral("doc_ship_carrier_code"),
        QStringLiteral("doc_ship_tracking"), QStringLiteral("doc_ship_bol"),
        QStringLiteral("doc_ship_delivered_to"), QStringLiteral("doc_ship_expected"),
    };
    return keys;
}

// Accepts digits alone or digits followed by "price". "12" and "12price" pass; "price" has no
// digits and "12x" has another ending, so both fail.
bool RetailCheckout::isLineKey(const QString& key)
{
    qsizetype digits = 0;
    while (digits < key.size() && key.at(digits) >= QLatin1Char('0') &&
           key.at(digits) <= QLatin1Char('9')) {
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    return digits == key.size() || QStringView(key).mid(digits) == QLatin1String("price");
}

namespace {

// The store's per-line keys: they start with a digit, so only that range is read.
QStringList lineKeysOf(const PreferenceStore& store)
{
    QStringList out;
    const QStringList candidates =
        store.keysInRange(QStringLiteral("0"), QStringLiteral(":"));
    for (const QString& k : candidates) {
        if (RetailCheckout::isLineKey(k)) {
            out.append(k);
        }
    }
    return out;
}

} // namespace

OrderedJson RetailCheckout::jsonOf(const std::optional<PreferenceValue>& value)
{
    // An absent preference becomes JSON null, which putCart in turn takes as "remove this key".
    // That is how a parked cart remembers which keys were not set.
    if (!value) {
        return OrderedJson();
    }
    return std::visit(
        [](const auto& v) -> OrderedJson {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QStringList>) {
                OrderedJson list = OrderedJson::array();
                for (const QString& s : v) {
                    list.append(OrderedJson(s));
                }
                return list;
            } else {
                return OrderedJson(v);
            }
        },
        *value);
}

// Reads the store without changing it. Keys that are not set are listed as null, so the copy
// describes the whole cart and not just its filled parts.
OrderedJson RetailCheckout::captureCart(const PreferenceStore& store)
{
    // The fixed keys and the per-line keys never overlap, so the members are laid out directly.
    const QStringList lineKeys = lineKeysOf(store);
    OrderedJson::Object members;
    members.reserve(size_t(liveCartKeys().size() + lineKeys.size()));
    for (const QString& key : liveCartKeys()) {
        members.emplace_back(key, jsonOf(store.value(key)));
    }
    for (const QString& key : lineKeys) {
        members.emplace_back(key, jsonOf(store.value(key)));
    }
    return OrderedJson::object(std::move(members));
}

bool RetailCheckout::sameValue(const OrderedJson& stored, const OrderedJson& next)
{
    // Lists are compared by the text of their items because putCart stores them as strings. A cart
    // list of 1 and 2 therefore equals a stored "1" and "2" and is not written again.
    if (next.isArray()) {
        if (!stored.isArray() || stored.items().size() != next.items().size()) {
            return false;
        }
        for (size_t i = 0; i < next.items().size(); ++i) {
            if (stored.items().at(i).text() != next.items().at(i).text()) {
                return false;
            }
        }
        return true;
    }
    // The types must match as well, so an integer 0 does not pass for a stored double 0.0 and is
    // written with its own type.
    if (stored.isNull() || stored.type() != next.type()) {
        return false;
    }
    return stored == next;
}

// Replaces the store's cart completely; without a cart, or with one that is not an object, it
// leaves an empty cart with six defaults. Since the in-memory cart is cleared too, callers that go
// on using the cart reload it afterwards.
QCoro::Task<void> RetailCheckout::putCart(PreferenceStore* store, std::optional<OrderedJson> cart,
                                          std::function<void()> onEmptied)
{
    // 1. The in-memory carts go first.
    CartRuntime::clearCurrentState();
    try {
        LegacyCart::instance().deleteAllCart();
    } catch (...) {
    }
    // 2. Every live-cart key, then the given cart laid over it (an index keeps this linear).
    OrderedJson::Object members;
    QHash<QString, size_t> at;
    // Adds a key or replaces its value at the same position. "total" is first laid as null at
    // index 4 and, if the cart has "12.50", that value takes index 4 without moving the rest.
    auto lay = [&members, &at](const QString& key, const OrderedJson& value) {
        const auto found = at.constFind(key);
        if (found != at.cend()) {
            members[*found].second = value;
        } else {
            at.insert(key, members.size());
            members.emplace_back(key, value);
        }
    };
    for (const QString& key : liveCartKeys()) {
        lay(key, OrderedJson());
    }
    for (const QString& key : lineKeysOf(*store)) {
        lay(key, OrderedJson());
    }
    if (cart && cart->isObject()) {
        for (const OrderedJson::Member& m : cart->members()) {
            lay(m.first, m.second);
        }
    }
    // 3. The six defaults.
    const std::pair<QString, OrderedJson> defaults[] = {
        {QStringLiteral("products"), OrderedJson(QString())},
        {QStringLiteral("total"), OrderedJson(QStringLiteral("0"))},
        {QStringLiteral("variation"), OrderedJson::array()},
        {QStringLiteral("Shipping"), OrderedJson(0.0)},
        {QStringLiteral("customer_id"), OrderedJson(QString())},
        {QStringLiteral("customer_name"), OrderedJson(QString())},
    };
    for (const auto& d : defaults) {
        // The lookup relies on the six names being among the live-cart keys, which were laid
        // above. A default missing from that list would look up index 0 and test the wrong member.
        // A value given by the cart is kept, even an empty string.
        if (members[at.value(d.first)].second.isNull()) {
            lay(d.first, d.second);
        }
    }
    // 4. Keys without a value leave the store. The store changes its memory at once and commits
    // the writes of one turn together, so every write is started in order and awaited at the end:
    // the whole cart reaches the disk in one commit rather than one per key.
    std::vector<QCoro::Task<bool>> writes;
    for (const OrderedJson::Member& m : members) {
        if (m.second.isNull() && store->contains(m.first)) {
            writes.push_back(store->remove(m.first));
        }
    }
    // Runs when the removals have been started and before any new value is written.
    if (onEmptied) {
        onEmptied();
    }
    // 6. The rest is written by type, skipping what the store already holds.
    for (const OrderedJson::Member& m : members) {
        const OrderedJson& v = m.second;
        // Unchanged values cost no write. With "total" stored as "0" and "0" in the new cart, the
        // key is skipped.
        if (v.isNull() || sameValue(jsonOf(store->value(m.first)), v)) {
            continue;
        }
        switch (v.type()) {
        case OrderedJson::Type::String:
            writes.push_back(store->setString(m.first, v.toString()));
            break;
        case OrderedJson::Type::Bool:
            writes.push_back(store->setBool(m.first, v.toBool()));
            break;
        case OrderedJson::Type::Int: {
            const qint64 n = v.parseInt().value_or(0);
            writes.push_back(store->setInt(m.first, n));
            break;
        }
        case OrderedJson::Type::Double: {
            const double d = v.parseDouble().value_or(0);
            writes.push_back(store->setDouble(m.first, d));
            break;
        }
        case OrderedJson::Type::Array: {
            QStringList list;
            for (const OrderedJson& item : v.items()) {
                list.append(item.text());
            }
            writes.push_back(store->setStringList(m.first, list));
            break;
        }
        default:
            break;
        }
    }
    // Waiting here means that the caller's next step, such as recording the swap as finished,
    // starts after the cart writes have ended. Single results are not checked.
    for (QCoro::Task<bool>& w : writes) {
        const bool written = co_await w;
        Q_UNUSED(written);
    }
}

// ---- registry operations ----------------------------------------------------------------------

RetailCheckout::RetailCheckout(std::optional<QString> key) : m_slot(std::move(key)) {}
RetailCheckout::~RetailCheckout() = default;

void RetailCheckout::resetRegistry()
{
    // Raised before the registry goes, so saves already queued find a different number. The reset
    // destroys retired slots as well, which ends the life of references obtained from slot() or
    // instance().
    ++registryGeneration();
    registryHolder().reset();
}

void RetailCheckout::setBetweenSwapSavesHook(std::function<void()> hook)
{
    reg().betweenSaves = std::move(hook);
}

void RetailCheckout::setSwapFailureNotice(std::function<void(const QString&)> notice)
{
    reg().swapFailureNotice = std::move(notice);
}

// Returns the slot for the key and registers a new one if there is none. It does not make the slot
// live; useSlot or activate does that. The reference stays usable after a discard because
// discarded slots are retired, not destroyed.
RetailCheckout& RetailCheckout::slot(const QString& key)
{
    ensureRestored();
    RetailSlotRegistry& r = reg();
    if (RetailSlotRegistry::SlotPtr s = r.find(key)) {
        return *s;
    }
    RetailSlotRegistry::SlotPtr s = RetailSlotRegistry::make(key);
    r.put(key, s);
    return *s;
}

// The slot is returned even when the swap failed, so a caller that needs the cart has to ask
// isLive() first.
QCoro::Task<RetailCheckout*> RetailCheckout::useSlot(QString key)
{
    RetailCheckout* s = &slot(key);
    const bool swapped = co_await s->activate();
    Q_UNUSED(swapped);
    co_return s;
}

bool RetailCheckout::hasSlot(const QString& key)
{
    ensureRestored();
    return reg().find(key) != nullptr;
}

// An edit slot without an id uses the bare kEditInvoice key, and an empty id is treated the same
// as none.
QString RetailCheckout::editSlotKey(const std::optional<QString>& invoiceId)
{
    if (invoiceId && !invoiceId->isEmpty()) {
        return kEditInvoice + QLatin1Char('#') + *invoiceId;
    }
    return kEditInvoice;
}

// The reverse of editSlotKey: for kEditInvoice followed by "#7" it gives "7". The bare key has no
// "#" and gives nothing, so such a slot is not listed among the open edit documents.
std::optional<QString> RetailCheckout::editDocOf(const QString& key)
{
    if (!key.startsWith(kEditInvoice)) {
        return std::nullopt;
    }
    const qsizetype hash = key.indexOf(QLatin1Char('#'));
    if (hash <= 0) {
        return std::nullopt;
    }
    return key.mid(hash + 1);
}

QStringList RetailCheckout::openEditDocs()
{
    ensureRestored();
    QStringList out;
    for (const auto& e : reg().openSlots) {
        if (const std::optional<QString> id = editDocOf(e.first)) {
            out.append(*id);
        }
    }
    return out;
}

std::optional<QString> RetailCheckout::currentEditDoc()
{
    ensureRestored();
    return reg().editDoc;
}

void RetailCheckout::setCurrentEditDoc(const std::optional<QString>& id)
{
    // The restore would otherwise overwrite the choice later.
    ensureRestored();
    reg().editDoc = id;
    reg().editDocEpoch.raise();
    scheduleSave();
}

// The reference names the document that is live now. After a swap it still points at the old,
// parked slot, so it should be fetched again rather than kept.
RetailCheckout& RetailCheckout::instance()
{
    ensureRestored();
    return *reg().live;
}

// Raised after a completed swap and after a discard. Listeners are stored in the registry, so a
// reset drops them and they have to be added again.
RetailEpoch& RetailCheckout::liveEpoch()
{
    return reg().liveEpoch;
}

// Raised when the document inside a slot changes, as opposed to which slot is live.
RetailEpoch& RetailCheckout::documentEpoch()
{
    return reg().documentEpoch;
}

RetailEpoch& RetailCheckout::editDocChanged()
{
    return reg().editDocEpoch;
}

qint64 RetailCheckout::swapCount()
{
    return reg().swapCount;
}

void RetailCheckout::scheduleSave()
{
    RetailSlotRegistry& r = reg();
    if (r.saveScheduled) {
        return;
    }
    r.saveScheduled = true;
    // The number is taken now and compared when the call runs, so a reset in between cancels the
    // save.
    const quint64 generation = registryGeneration();
    // A queued call: it runs once the current event-loop turn is over.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [generation] { runScheduledSave(generation); },
        Qt::QueuedConnection);
}

// Reads the saved drafts and leaves them pending; the slots are made by ensureRestored on the
// first access. The drafts file comes first, and the older preference text is used only when no
// file content was found.
QCoro::Task<void> RetailCheckout::readSavedDrafts()
{
    RetailSlotRegistry& r = reg();
    PreferenceStore& store = platform::preferences();
    r.startPrefs = &store;
    r.pendingRestore.reset();
    try {
        // Read before the file, as both kinds of interrupted swap can be present: a switching
        // record in the file, and this flag for a swap whose first write failed.
        const bool unrecordedSwap = store.getBool(kSwapPendingKey).value_or(false);
        std::optional<SavedDrafts> saved;
        if (const std::optional<qint64> bid = store.getInt(kBidKey)) {
            saved = co_await DraftStore::read(*bid);
        }
        if (saved) {
            // The switching record is finished first, so that the step below sees the final live
            // slot if the flag is set as well.
            if (saved->switchingTo) {
                SavedDrafts finished = co_await finishInterruptedSwap(store, *saved);
                saved = finished;
            }
            if (unrecordedSwap) {
                co_await repairUnrecordedSwap(store, saved);
            }
            reg().pendingRestore = restoreMap(*saved);
            co_return;
        }
        if (unrecordedSwap) {
            co_await repairUnrecordedSwap(store, std::nullopt);
        }
        const QString legacy = store.getString(kLegacyDraftsKey).value_or(QString());
        if (!legacy.isEmpty()) {
            const std::optional<OrderedJson> map = OrderedJson::parse(legacy);
            if (map && map->isObject()) {
                reg().pendingRestore = *map;
            }
        }
    } catch (const std::exception& e) {
        // After a failure the program goes on with the fresh registry's new invoice instead of a
        // half-read restore.
        reg().pendingRestore.reset();
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] could not restore the open drafts: ") +
                                    QString::fromUtf8(e.what());
    }
}

// Settles a swap that left its flag in the preferences. Returns true when the cart was put back,
// and false when there was no flag or an error stopped the work. While the flag is set,
// ensureRestored holds the restore back.
QCoro::Task<bool> RetailCheckout::recoverInterruptedSwap()
{
    try {
        PreferenceStore& store = platform::preferences();
        if (!store.getBool(kSwapPendingKey).value_or(false)) {
            co_return false;
        }
        std::optional<SavedDrafts> saved;
        if (const std::optional<qint64> bid = store.getInt(kBidKey)) {
            saved = co_await DraftStore::read(*bid);
        }
        co_await repairUnrecordedSwap(store, saved);
        if (store.contains(kLegacyDraftsKey)) {
            co_await store.remove(kLegacyDraftsKey);
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> RetailCheckout::discardSlot(QString key)
{
    ensureRestored();
    // Taken out of the open list first, so a save that runs during the waits below no longer
    // includes this document.
    RetailSlotRegistry::SlotPtr s = reg().take(key);
    if (!s) {
        co_return;
    }
    // The live document's cart is in the store and must be emptied there; a parked one has just
    // its copy in memory to drop.
    if (s->isLive()) {
        co_await s->resetSaleState();
    } else {
        s->m_parkedCart.reset();
        s->m_parkedCartText.reset();
    }
    // Cleared after the reset, because resetSaleState still compares the key with kNewEstimate.
    // Without a key the slot counts as closed and is left out of later saves.
    s->m_slot.reset();
    scheduleSave();
    const std::optional<QString> id = editDocOf(key);
    if (id && reg().editDoc == id) {
        const QStringList open = openEditDocs();
        // Falls back to the edit document registered last. With "3", "8" and "5" open and "8"
        // discarded, "5" becomes current; with none left there is no current one.
        reg().editDoc = open.isEmpty() ? std::nullopt : std::optional<QString>(open.last());
        reg().editDocEpoch.raise();
        scheduleSave();
    }
    reg().liveEpoch.raise();
    // A new invoice must stay available, so a fresh slot takes the place of the discarded one. It
    // is registered but not made live.
    if (key == kNewInvoice) {
        reg().newInvoiceDraft = RetailSlotRegistry::make(kNewInvoice);
        reg().put(kNewInvoice, reg().newInvoiceDraft);
    }
}

// ---- one slot ---------------------------------------------------------------------------------

bool RetailCheckout::isLive() const
{
    return reg().live.get() == this;
}

// The immediate counterpart of guardEnter for work that cannot wait: it tests whether the slot is
// live now and logs a refusal. True means the caller must stop.
bool RetailCheckout::_refuseParked(const QString& name) const
{
    if (isLive()) {
        return false;
    }
    qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] ") + name +
                                QStringLiteral(" refused on a parked draft (") + nameOf(m_slot) +
                                QStringLiteral(") — the cart belongs to another document");
    return true;
}

// Null means the slot is idle already. Otherwise callers share one completion, which guardLeave
// completes when the count reaches zero.
std::shared_ptr<RetailCompletion> RetailCheckout::_whenIdle()
{
    if (m_busyCount == 0) {
        return nullptr;
    }
    if (!m_idleWaiter) {
        m_idleWaiter = std::make_shared<RetailCompletion>();
    }
    return m_idleWaiter;
}

QCoro::Task<bool> RetailCheckout::guardEnter(QString name)
{
    // Work nested in guarded work of the live slot runs at once: a swap waiting for this slot
    // waits for the outer work anyway.
    if (!(m_busyCount > 0 && isLive())) {
        co_await afterSwap();
    }
    // Tested after the wait, since the swap may have made another document live. No suspension
    // lies between this test and the count below, so a swap cannot slip in between them.
    if (!isLive()) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] refused \"") + name +
                                    QStringLiteral("\" on a parked draft (") + nameOf(m_slot) +
                                    QStringLiteral(") — the cart belongs to another document");
        co_return false;
    }
    // A true result must be matched by one guardLeave. Until then a swap away from this slot stays
    // waiting in activate().
    ++m_busyCount;
    co_return true;
}

void RetailCheckout::guardLeave()
{
    if (m_busyCount > 0) {
        --m_busyCount;
    }
    if (m_busyCount == 0 && m_idleWaiter) {
        // Moved out before completing, so that the next swap gets a new completion instead of one
        // that is already done.
        std::shared_ptr<RetailCompletion> waiter = std::move(m_idleWaiter);
        m_idleWaiter.reset();
        waiter->complete();
    }
}

// Returns false without running the action when the slot is parked. The action is taken by value
// and so lives in this coroutine's frame, which keeps a lambda's captures valid while the
// coroutine it started is suspended.
QCoro::Task<bool> RetailCheckout::guardVoid(QString name, std::function<QCoro::Task<void>()> action)
{
    if (!(co_await guardEnter(name))) {
        co_return false;
    }
    // Created after entry succeeded, so a refused call has nothing to release.
    GuardRelease release(this);
    co_await action();
    co_return true;
}

void RetailCheckout::setEditingInvoice(std::optional<RetailEditingInvoice> invoice)
{
    m_editingInvoice = std::move(invoice);
    // The generation lets work started for the previous document notice that the slot now holds
    // another one.
    ++documentGeneration;
    reg().documentEpoch.raise();
    scheduleSave();
}

void RetailCheckout::recordLineRemoval(qint64 serial, const QString& disposition,
                                       std::optional<QVariantMap> damaged)
{
    // Reasons and damaged lines are part of the invoice being edited, so without one there is
    // nowhere to keep them and the call is ignored.
    if (!m_editingInvoice) {
        return;
    }
    m_editingInvoice->removalReasons.insert(serial, disposition);
    if (damaged) {
        m_editingInvoice->damagedLines.append(std::move(*damaged));
    }
}

// Makes this slot live. Returns true at once if it already is, and false if the swap failed. It
// must not be awaited from guarded work of the live slot, because it waits for that work to end.
QCoro::Task<bool> RetailCheckout::activate()
{
    ensureRestored();
    RetailSlotRegistry& r = reg();
    while (r.swapInFlight) {
        std::shared_ptr<RetailCompletion> gate = r.swapInFlight;
        co_await gate;
    }
    if (isLive()) {
        co_return true;
    }
    auto gate = std::make_shared<RetailCompletion>();
    // Set before the first wait of the swap itself. From here on new outer work in guardEnter
    // waits, so the old slot's busy count can only run down.
    r.swapInFlight = gate;
    // Owning pointers for both slots keep them alive through the suspensions below.
    RetailSlotRegistry::SlotPtr self = r.holderOf(this);
    RetailSlotRegistry::SlotPtr old = r.live;
    PreferenceStore& store = platform::preferences();
    bool recorded = false;
    bool failed = false;
    QString error;
    try {
        std::shared_ptr<RetailCompletion> idle = old->_whenIdle();
        co_await idle;
        ++r.swapCount;
        // Captured after the old slot went idle, so the copy contains its last finished change.
        // The text made from an earlier capture no longer fits and is dropped.
        old->m_parkedCart = captureCart(store);
        old->m_parkedCartText.reset();
        std::optional<QString> target = m_slot;
        // The first save still names the old document as live and adds the target. If the program
        // stops after this, the next start finds the record and completes the swap.
        recorded = co_await saveDrafts(store, target);
        if (!recorded) {
            // Without a record in the file, this flag is what tells the next start that the store
            // may hold a half-changed cart.
            co_await store.setBool(kSwapPendingKey, true);
        }
        if (r.betweenSaves) {
            r.betweenSaves();
        }
        std::optional<OrderedJson> cart = m_parkedCart;
        co_await putCart(&store, cart, [] {});
        // The store now owns this cart. A copy left here would be preferred by _payloadFor, and
        // later changes to the live cart would not reach the file.
        m_parkedCart.reset();
        m_parkedCartText.reset();
        co_await reloadCanonicalCart();
        r.live = self;
        // The second save names the new live document and has no target, which ends the period in
        // which a restart would have to finish the swap.
        const bool saved = co_await saveDrafts(store, std::nullopt);
        Q_UNUSED(saved);
        if (store.contains(kSwapPendingKey)) {
            co_await store.remove(kSwapPendingKey);
        }
    } catch (const std::exception& e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("unknown failure");
    }
    // Holds when the failure came after the capture and before live was changed. The captured copy
    // is then the complete old cart and can be put back.
    if (failed && r.live == old && old->m_parkedCart) {
        // Nothing of the target is live yet: the old document goes back into the store so the
        // cart and the openSlots agree again, and the next scheduled save can be trusted.
        bool rolledBack = true;
        try {
            std::optional<OrderedJson> back = old->m_parkedCart;
            co_await putCart(&store, back);
            old->m_parkedCart.reset();
            old->m_parkedCartText.reset();
            co_await reloadCanonicalCart();
            if (store.contains(kSwapPendingKey)) {
                co_await store.remove(kSwapPendingKey);
            }
        } catch (...) {
            rolledBack = false;
        }
        // Another save would replace the record that the next start needs, so saving stops for as
        // long as this registry lives.
        if (!rolledBack && recorded) {
            // The file's switching record finishes the swap at the next start.
            r.draftsFrozen = true;
        }
    }
    if (failed && !recorded) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] a swap failed (") + error +
                                    QLatin1Char(')');
    }
    if (failed && recorded) {
        qWarning().noquote() << QStringLiteral("[RETAIL_DRAFT] a swap failed half way (") + error +
                                    (r.draftsFrozen
                                         ? QStringLiteral(") — drafts are no longer saved this "
                                                          "session; the next start finishes it")
                                         : QStringLiteral(") — the open documents are kept and "
                                                          "saved again with the next change"));
    }
    // Cleared before completing, so the loops of the waiting coroutines find no swap and go on.
    r.swapInFlight.reset();
    gate->complete();
    if (failed) {
        if (!r.swapFailureTold) {
            r.swapFailureTold = true;
            if (r.swapFailureNotice) {
                r.swapFailureNotice(kSwapFailedText);
            }
        }
        scheduleSave();
        co_return false;
    }
    // Raised once the swap is over, so guarded work started by a listener does not have to wait
    // for it.
    r.liveEpoch.raise();
    co_return true;
}

void RetailCheckout::_resetDocumentFields()
{
    shipping = 0;
    shippingTaxId.reset();
    shippingTaxPct = 0;
    shipStatus.clear();
    shipCarrier.clear();
    shipCarrierCode.clear();
    shipTracking.clear();
    shipBol.clear();
    shipDeliveredTo.clear();
    shipExpected.clear();
    saleNote.clear();
    payTermNumber = 0;
    payTermType = QStringLiteral("days");
    payTermsId.reset();
    payTermsName.clear();
    projectId.reset();
    classId.reset();
    documentDate.reset();
    currency.clear();
    currencyRate = 0;
    typedInvoiceNo.clear();
}

QCoro::Task<void> RetailCheckout::resetSaleState()
{
    editingQuotation.reset();
    pendingInvoice.reset();
    convertingQuotation.reset();
    // An estimate slot goes back to being a quotation, because its kind follows from its key; any
    // other slot goes back to an ordinary sale.
    quotationDraft = m_slot == kNewEstimate;
    salesOrderDraft = false;
    m_editingInvoice.reset();
    ++documentGeneration;
    printOnSaveArmed = true;
    resumedHeldSale.reset();
    fulfillingSalesOrder.reset();
    restoredDisc1Pct.reset();
    editorMemo.reset();
    scheduleSave();

    cachedLines.reset();
    _resetDocumentFields();
    bool emptiedLive = false;
    if (isLive()) {
        // Emptied under the guard, so a swap cannot begin while the cart is half cleared.
        emptiedLive = co_await guardVoid(QStringLiteral("reset"), [this]() -> QCoro::Task<void> {
            PreferenceStore& store = platform::preferences();
            // The four order and payment entries are stored as empty strings rather than removed,
            // and invoice_no keeps its present value. Other live-cart keys leave the store or get
            // putCart's defaults.
            OrderedJson cart = OrderedJson::object({
                {QStringLiteral("order_id"), OrderedJson(QString())},
                {QStringLiteral("resumed_order_id"), OrderedJson(QString())},
                {QStringLiteral("flutter_invoice_no"), OrderedJson(QString())},
                {QStringLiteral("payment_lines"), OrderedJson(QString())},
                {QStringLiteral("invoice_no"), jsonOf(store.value(QStringLiteral("invoice_no")))},
            });
            std::optional<OrderedJson> put = cart;
            co_await putCart(&store, put);
        });
    }
    // Reached for a parked slot, and for one that lost its live place while waiting for the guard.
    // In both cases the store's cart belongs to another document and just the parked copy is
    // dropped.
    if (!emptiedLive) {
        m_parkedCart.reset();
        m_parkedCartText.reset();
    }
    // Screens re-read the document only once its cart is empty: raised earlier, an editor would
    // read the previous customer back from the live cart.
    reg().documentEpoch.raise();
}

OrderedJson RetailCheckout::_payloadFor(const PreferenceStore& store) const
{
    // The live slot's cart is the store's; only between a swap's capture and its put does the
    // live slot hold a parked cart, and that is the same capture taken a moment before.
    OrderedJson cart;
    // A parked cart wins over the store. A slot that is neither live nor has a parked cart, such
    // as one opened but not yet used, gets a null cart and restores as empty.
    if (m_parkedCart) {
        cart = *m_parkedCart;
    } else if (isLive()) {
        cart = captureCart(store);
    }
    auto docRef = [](const std::optional<RetailDocRef>& d) {
        if (!d) {
            return OrderedJson();
        }
        return OrderedJson::object(
            {{QStringLiteral("id"), OrderedJson(d->id)}, {QStringLiteral("ref"), OrderedJson(d->ref)}});
    };
    OrderedJson held;
    if (resumedHeldSale) {
        held = OrderedJson::object({{QStringLiteral("id"), OrderedJson(resumedHeldSale->id)},
                                    {QStringLiteral("ref"), OrderedJson(resumedHeldSale->ref)},
                                    {QStringLiteral("name"), OrderedJson(resumedHeldSale->name)}});
    }
    OrderedJson order;
    if (fulfillingSalesOrder) {
        OrderedJson locations = OrderedJson::object();
        for (auto it = fulfillingSalesOrder->lineLocations.cbegin();
             it != fulfillingSalesOrder->lineLocations.cend(); ++it) {
            // JSON member names are text, so the line serial 42 is written as "42"; _restoreFrom
            // parses it back.
            locations.insert(QString::number(it.key()), OrderedJson(it.value()));
        }
        order = OrderedJson::object({{QStringLiteral("id"), OrderedJson(fulfillingSalesOrder->id)},
                                     {QStringLiteral("ref"), OrderedJson(fulfillingSalesOrder->ref)},
                                     {QStringLiteral("lineLocations"), locations}});
    }
    return OrderedJson::object({
        {QStringLiteral("slot"), OrderedJson(m_slot.value_or(QString()))},
        {QStringLiteral("cart"), cart},
        {QStringLiteral("quotationDraft"), OrderedJson(quotationDraft)},
        {QStringLiteral("salesOrderDraft"), OrderedJson(salesOrderDraft)},
        {QStringLiteral("printOnSaveArmed"), OrderedJson(printOnSaveArmed)},
        {QStringLiteral("restoredDisc1Pct"), OrderedJson(restoredDisc1Pct)},
        {QStringLiteral("editingInvoice"),
         m_editingInvoice ? m_editingInvoice->toJson() : OrderedJson()},
        {QStringLiteral("editingQuotation"), docRef(editingQuotation)},
        {QStringLiteral("resumedHeldSale"), held},
        {QStringLiteral("fulfillingSalesOrder"), order},
        {QStringLiteral("editorMemo"),
         editorMemo ? OrderedJson::fromVariant(*editorMemo) : OrderedJson()},
    });
}

// Gives the same JSON text as the payload itself, but saves serialising a parked cart again on
// every save. The live slot's cart can change at any time, so its text is made afresh.
QString RetailCheckout::_payloadTextFor(const PreferenceStore& store,
                                        const OrderedJson& payload) const
{
    if (!m_parkedCart) {
        return payload.toJson();
    }
    // A parked cart does not change: its text is made once. "slot" comes first and its text is
    // escaped, so the first "cart":null is the cart member.
    Q_UNUSED(store);
    // This cached text must match m_parkedCart, so code that changes the cart has to reset the
    // text with it, as activate, discardSlot, resetSaleState and _restoreFrom do.
    if (!m_parkedCartText) {
        m_parkedCartText = m_parkedCart->toJson();
    }
    OrderedJson withoutCart = payload;
    withoutCart.insert(QStringLiteral("cart"), OrderedJson());
    QString text = withoutCart.toJson();
    static const QString kCartNull = QStringLiteral("\"cart\":null");
    const qsizetype at = text.indexOf(kCartNull);
    // If the marker is not found, the whole payload is serialised instead, which is slower and
    // still complete.
    if (at < 0) {
        return payload.toJson();
    }
    text.replace(at, kCartNull.size(), QStringLiteral("\"cart\":") + *m_parkedCartText);
    return text;
}

// Rebuilds the slot from one saved draft. Values of an unexpected type are treated as missing
// rather than converted, so an incomplete draft still gives a usable slot.
void RetailCheckout::_restoreFrom(const OrderedJson& payload, bool live)
{
    const OrderedJson& cart =
        payload.contains(u"cart") ? payload.value(u"cart") : payload.value(u"parked");
    if (live || !cart.isObject()) {
        m_parkedCart.reset();
        m_parkedCartText.reset();
    } else {
        m_parkedCart = cart;
        m_parkedCartText.reset();
    }
    const bool isTrue = true;
    auto flag = [&payload](QStringView key) {
        const OrderedJson& v = payload.value(key);
        return v.isBool() && v.toBool();
    };
    // The slot key outranks the saved flag: an estimate slot is a quotation whatever was saved,
    // and the new-invoice slot is not one.
    if (m_slot == kNewEstimate) {
        quotationDraft = isTrue;
    } else {
        quotationDraft = flag(u"quotationDraft") && m_slot != kNewInvoice;
    }
    salesOrderDraft = flag(u"salesOrderDraft");
    const OrderedJson& armed = payload.value(u"printOnSaveArmed");
    // Armed unless the draft explicitly says false, so a missing value gives the same default as
    // resetSaleState.
    printOnSaveArmed = !(armed.isBool() && !armed.toBool());
    const OrderedJson& disc = payload.value(u"restoredDisc1Pct");
    restoredDisc1Pct.reset();
    if (disc.isInt() || disc.isDouble()) {
        restoredDisc1Pct = disc.parseDouble();
    }
    m_editingInvoice = RetailEditingInvoice::fromJson(payload.value(u"editingInvoice"));
    const OrderedJson& quote = payload.value(u"editingQuotation");
    editingQuotation.reset();
    if (quote.isObject()) {
        editingQuotation = RetailDocRef{quote.value(u"id").text(), quote.value(u"ref").text()};
    }
    const OrderedJson& held = payload.value(u"resumedHeldSale");
    resumedHeldSale.reset();
    if (held.isObject()) {
        resumedHeldSale = RetailHeldSaleRef{held.value(u"id").text(), held.value(u"name").text(),
                                            held.value(u"ref").text()};
    }
    const OrderedJson& order = payload.value(u"fulfillingSalesOrder");
    fulfillingSalesOrder.reset();
    if (order.isObject()) {
        RetailSalesOrderRef so;
        so.id = order.value(u"id").text();
        so.ref = order.value(u"ref").text();
        for (const OrderedJson::Member& m : order.value(u"lineLocations").members()) {
            const std::optional<qint64> serial = parseIntText(m.first);
            const std::optional<qint64> location = m.second.parseInt();
            if (serial && location) {
                so.lineLocations.insert(*serial, *location);
            }
        }
        fulfillingSalesOrder = so;
    }
    const OrderedJson& memo = payload.value(u"editorMemo");
    editorMemo.reset();
    if (memo.isObject()) {
        editorMemo = memo.toVariant().toMap();
    }
    // Raised as in setEditingInvoice, since the slot's content has been replaced.
    ++documentGeneration;
}

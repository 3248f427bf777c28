/*
 * Turns every cart change into one path: load the cart, build new lines, work the totals out
 * again, set the in-memory cart, then write the canonical text and the legacy forms. Two counters
 * decide whether a running write may go on: CartRuntime's generation, raised by clears, and the
 * write ticket, raised by saves and clears. While a batch is open the path stops at m_pending, and
 * the outermost end sends that cart through the same save. The stored text remembered at the
 * batch's start shows whether the store was changed by something else meanwhile.
 */
#include "cart/services/cart_service.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "diagnostics/trace.h"
#include "functions/cart_write_queue.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <exception>

namespace {

// The per-line void audit step: records nothing in this system and completes at once.
QCoro::Task<void> writeVoidAudit(CartLine line)
{
    (void)line;
    co_return;
}

} // namespace

CartService::CartService(std::unique_ptr<CartRepository> repository,
                         LegacyCartSerializer serializer)
    : m_repository(std::move(repository)), m_serializer(serializer)
{
}

CartService::~CartService() = default;

// The discount is already inside the net price, so discountTotal is informative and is not taken
// off again. Base 10, effective 8, modifiers 1 per unit, quantity 2 and 10% tax give net 16,
// discount 4, modifiers 2, tax 1.8 and a grand total of 19.8. With tax type "inclusive" the tax
// counts as 0 and the total is 18. An effective price above the base gives no negative discount.
CartTotals CartService::recalculateTotals(const QList<CartLine>& lines)
{
    CartTotals t;
    for (const CartLine& line : lines) {
        const double q = line.quantity;
        const double gross = line.baseUnitPrice * q;
        const double net = line.effectiveUnitPrice * q;
        const double modifiers = line.modifierSumPerUnit() * q;
        const double discount = gross > net ? gross - net : 0.0;
        const double tax = line.taxType == QLatin1String("inclusive")
                               ? 0.0
                               : (net + modifiers) * line.taxRate / 100.0;
        t.subTotal += net;
        t.taxTotal += tax;
        t.discountTotal += discount;
        t.modifierTotal += modifiers;
    }
    t.grandTotal = (t.subTotal + t.modifierTotal) + t.taxTotal;
    return t;
}

CartService::Batch::Batch(CartService& service) : m_service(&service)
{
    m_service->beginBatch();
}

CartService::Batch::~Batch()
{
    if (m_open) {
        // Not awaited: the store takes the cart's keys at once and reaches the disk after.
        m_service->endBatch();
    }
}

QCoro::Task<CartSaveOutcome> CartService::Batch::finish()
{
    if (!m_open) {
        co_return CartSaveOutcome::Saved;
    }
    // Cleared before the wait, so destroying the batch while the save is still running does not
    // end it a second time and lower the depth twice.
    m_open = false;
    const CartSaveOutcome outcome = co_await m_service->endBatch();
    co_return outcome;
}

void CartService::beginBatch()
{
    // Only the step from 0 to 1 holds the products list and remembers the stored text; an inner
    // batch just raises the depth, so the base stays that of the outermost one.
    if (m_batchDepth++ == 0) {
        LegacyProductsStore::hold();
        m_batchBase = platform::preferences().getString(CartKeys::cartState);
    }
}

bool CartService::storeStillBatchBase() const
{
    return sameStoredText(m_batchBase, platform::preferences().getString(CartKeys::cartState));
}

void CartService::dropPending(const char* reason)
{
    if (m_pending) {
        trace(QStringLiteral("[CART_V2]"),
              QStringLiteral("event=batch_dropped reason=%1").arg(QLatin1String(reason)));
    }
    m_pending.reset();
    m_heldLines.clear();
    m_heldEntries.clear();
    // The store's present text becomes the new base, so later saves in the same open batch can be
    // held again. The depth is not touched.
    m_batchBase = platform::preferences().getString(CartKeys::cartState);
}

QCoro::Task<CartSaveOutcome> CartService::endBatch()
{
    // Going from depth 2 to 1 answers Saved without storing; going from 1 to 0 carries on. A depth
    // of 0 is tested first and so cannot drop below zero.
    if (m_batchDepth == 0 || --m_batchDepth > 0) {
        co_return CartSaveOutcome::Saved;
    }
    // Released before any of the exits below, so the hold does not outlast the batch. The list it
    // returns is used only when no cart is pending.
    std::optional<OrderedJson> products = LegacyProductsStore::release();
    if (m_pending && !storeStillBatchBase()) {
        dropPending("store_changed");
        co_return CartSaveOutcome::Dropped;
    }
    // The batch fields are emptied before the first wait, so a batch opened while this save is
    // writing starts without old lines or entries. The depth is already 0 here, which makes
    // saveState write to the store instead of holding the cart again.
    std::optional<CartState> pending = std::move(m_pending);
    m_pending.reset();
    m_heldLines.clear();
    m_heldEntries.clear();
    m_batchBase.reset();
    // The generation noted when the cart was held is passed as the guard. If it was raised since,
    // for example by a reload that found the store empty, the save answers Dropped.
    if (pending) {
        // The canonical save writes the legacy list from the cart, over anything held.
        const CartSaveOutcome outcome = co_await saveState(*pending, m_pendingGeneration);
        co_return outcome;
    }
    if (products) {
        const bool ok = co_await LegacyProductsStore::write(std::move(*products));
        co_return ok ? CartSaveOutcome::Saved : CartSaveOutcome::Failed;
    }
    co_return CartSaveOutcome::Saved;
}

OrderedJson CartService::heldProductsPayload(const CartState& state)
{
    OrderedJson::Array entries;
    entries.reserve(static_cast<size_t>(state.lines.size()));
    for (qsizetype i = 0; i < state.lines.size(); ++i) {
        const CartLine& line = state.lines[i];
        // Lines are compared by position, not by serial. Changing one line rebuilds one entry, but
        // removing the first of A, B, C compares B with A and C with B, so the entries after the
        // gap are built anew.
        const bool unchanged = i < m_heldLines.size() && m_heldLines[i] == line &&
                               size_t(i) < m_heldEntries.size();
        entries.push_back(unchanged ? m_heldEntries[size_t(i)]
                                    : LegacyCartSerializer::serializeLine(line));
    }
    m_heldLines = state.lines;
    m_heldEntries = entries;
    return OrderedJson::array(std::move(entries));
}

QCoro::Task<CartState> CartService::loadState()
{
    if (m_pending) {
        // The held cart is answered only while both the generation and the stored text match those
        // it was held under. Otherwise it is given up and the store is read, so edits do not build
        // on a cart that has been replaced.
        if (m_pendingGeneration == CartRuntime::generation() && storeStillBatchBase()) {
            const CartState pending = *m_pending;
            co_return pending;
        }
        dropPending("store_changed");
    }
    const CartState state = co_await m_repository->loadCartState();
    co_return state;
}

QCoro::Task<CartSaveOutcome> CartService::saveState(CartState state,
                                                    std::optional<qint64> guardGeneration)
{
    // Tested before setCurrentState, so a save that comes too late leaves the in-memory cart alone
    // as well as the store.
    if (guardGeneration && *guardGeneration != CartRuntime::generation()) {
        trace(QStringLiteral("[CART_V2]"), QStringLiteral("event=save_dropped reason=generation"));
        co_return CartSaveOutcome::Dropped;
    }
    // Totals that came with the state are replaced, so callers need not keep them in step with the
    // lines.
    const CartState saved = state.copyWith(std::nullopt, recalculateTotals(state.lines));
    CartRuntime::setCurrentState(saved);
    if (m_batchDepth > 0) {
        // Stored when the batch ends; the legacy list reads as the save would have written it.
        if (!storeStillBatchBase()) {
            dropPending("store_changed");
        }
        m_pending = saved;
        m_pendingGeneration = CartRuntime::generation();
        co_await LegacyProductsStore::write(heldProductsPayload(saved));
        // Inside a batch Saved means only held; whether the store took the cart is known from the
        // outermost finish().
        co_return CartSaveOutcome::Saved;
    }

    // The generation is checked before every write, not only here: a clear that arrives while
    // this save is writing leaves the cart cleared. A newer save also takes over the keys.
    const qint64 generation = CartRuntime::generation();
    // If one save holds ticket 5 and a second then takes 6, the first one's check compares 6 with
    // 5 and fails, so it cannot write its older cart over the newer one.
    const quint64 ticket = ++m_writeTicket;
    const CartWriteCheck proceed = [this, generation, ticket] {
        return CartRuntime::generation() == generation && m_writeTicket == ticket;
    };

    // Both writes set their keys at once and then wait together for the store to reach the
    // disk: one flush per save rather than one per key.
    QCoro::Task<bool> cartWrite = m_repository->saveCartState(saved, proceed);
    QCoro::Task<bool> legacyWrite = m_repository->saveLegacySnapshot(
        saved, m_serializer.buildGlobalModifiersPayload(saved),
        m_serializer.buildModifierPreferencePayload(saved),
        m_serializer.buildProductsPayload(saved), m_serializer.buildVariationList(saved), proceed);
    const bool cartOk = co_await cartWrite;
    const bool legacyOk = co_await legacyWrite;
    // A failed write is reported ahead of a clear. A save overtaken by a newer ticket is not told
    // apart here, because only the generation is compared for Dropped.
    if (!cartOk || !legacyOk) {
        co_return CartSaveOutcome::Failed;
    }
    co_return CartRuntime::generation() == generation ? CartSaveOutcome::Saved
                                                      : CartSaveOutcome::Dropped;
}

QCoro::Task<CartChange> CartService::replaceLines(QList<CartLine> lines,
                                                  std::optional<qint64> lastSerial,
                                                  std::optional<qint64> guardGeneration)
{
    CartState next;
    // Worked out here although saveState does it again: the caller gets `next`, not the copy that
    // saveState stored, and needs its totals even when the save was dropped.
    next.totals = recalculateTotals(lines);
    next.lines = std::move(lines);
    next.lastCartSerialNumber = lastSerial;
    const CartSaveOutcome outcome = co_await saveState(next, guardGeneration);
    co_return CartChange{next, outcome};
}

QCoro::Task<CartChange> CartService::updateLineQuantity(qint64 serial, double quantity)
{
    // The turn is taken before loading and kept in a local until the coroutine ends, so load, edit
    // and save belong to one turn. Moving the load above it would let two edits start from the
    // same cart and lose one of them.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    const CartState stored = co_await loadState();
    QList<CartLine> lines = stored.lines;
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
            // The line total covers modifiers but no tax: effective 8 with modifiers 1 at quantity
            // 3 gives 27. A serial that matches no line still saves the cart, and a quantity of 0
            // keeps the line.
            const double lineTotal =
                line.effectiveUnitPrice * quantity + line.modifierSumPerUnit() * quantity;
            line = line.copyWith({.quantity = quantity, .lineTotal = lineTotal});
        }
    }
    const CartChange change = co_await replaceLines(lines, stored.lastCartSerialNumber);
    co_return change;
}

QCoro::Task<CartChange> CartService::removeLine(qint64 serial)
{
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    const CartState stored = co_await loadState();
    QList<CartLine> kept;
    // Lines are copied except those with the serial, so the order of the rest is kept. An unknown
    // serial saves the same lines again.
    for (const CartLine& line : stored.lines) {
        if (line.cartLineId == serial) {
            co_await writeVoidAudit(line);
        } else {
            kept << line;
        }
    }
    const CartChange change = co_await replaceLines(kept, stored.lastCartSerialNumber);
    co_return change;
}

// Takes no queue turn itself, unlike updateLineQuantity and removeLine. The list is written first,
// but the canonical save then builds the legacy list again from the mirrored lines, so an entry
// whose serial has no canonical line does not survive that save.
QCoro::Task<CartChange> CartService::writeLegacyAndMirror(OrderedJson list,
                                                          QHash<qint64, OrderedJson> changed,
                                                          LegacyItemOverrides overrides)
{
    co_await LegacyProductsStore::write(std::move(list));
    const CartState state = co_await loadState();
    QList<CartLine> lines;
    lines.reserve(state.lines.size());
    for (const CartLine& line : state.lines) {
        const auto found = changed.constFind(line.cartLineId);
        lines.append(found == changed.constEnd()
                         ? line
                         : CartMutationHelpers::updateLineFromLegacyItem(line, *found, overrides));
    }
    const std::optional<qint64> lastSerial = state.lastCartSerialNumber;
    const std::optional<qint64> noGuard;
    const CartChange change = co_await replaceLines(lines, lastSerial, noGuard);
    co_return change;
}

QCoro::Task<bool> CartService::clear()
{
    // Done before the first wait, so a save in flight fails its next generation check and cannot
    // bring the old cart back.
    CartRuntime::clearCurrentState();
    const bool batching = m_batchDepth > 0;
    if (batching) {
        // What the batch held is cleared with the cart; later saves in it are held again.
        dropPending("cleared");
        // Releasing and holding again throws away the list held so far while leaving the batch
        // open.
        LegacyProductsStore::release();
        LegacyProductsStore::hold();
    }
    const quint64 ticket = ++m_writeTicket;
    // Only the ticket is checked, since this clear raised the generation itself. A save begun
    // while the clear is writing takes a newer ticket, and the clear then leaves the keys to it.
    const bool ok =
        co_await m_repository->clearCartState([this, ticket] { return m_writeTicket == ticket; });
    // The depth is read again because the batch may have ended during the wait; a closed batch
    // needs no new base.
    if (batching && m_batchDepth > 0) {
        // The cleared store is what the batch stands on now.
        m_batchBase = platform::preferences().getString(CartKeys::cartState);
        LegacyProductsStore::rebase();
    }
    co_return ok;
}

QCoro::Task<void> CartService::recordCartClearedForAudit()
{
    // Counted before the cart is read, so clearing an empty cart counts too. A failed read is
    // logged and not passed on, which lets the caller's clear go ahead.
    ++m_clearAudits;
    try {
        const CartState stored = co_await loadState();
        if (stored.lines.isEmpty()) {
            co_return;
        }
        trace(QStringLiteral("[CART_V2]"),
              QStringLiteral("event=clear_audit lines=%1").arg(stored.lines.size()));
        // Not awaited: the caller's clear goes ahead at once.
        writeVoids(stored.lines);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CART_V2] clear_audit failed: ") +
                                    QString::fromUtf8(e.what());
    }
}

// Takes the lines by value because it is started without being awaited and may outlive the
// caller's cart. Each line has its own try, so one failure does not keep the rest from being
// handled.
QCoro::Task<void> CartService::writeVoids(QList<CartLine> lines)
{
    for (const CartLine& line : lines) {
        try {
            co_await writeVoidAudit(line);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[CART_V2] clear_audit write failed: ") +
                                        QString::fromUtf8(e.what());
        }
    }
}

OrderedJson CartService::buildLegacyProductsPayload(const CartState& state) const
{
    return m_serializer.buildProductsPayload(state);
}

QStringList CartService::buildLegacyVariationList(const CartState& state) const
{
    return m_serializer.buildVariationList(state);
}

LegacyModifierPrefs CartService::buildLegacyModifierPreferencePayload(const CartState& state) const
{
    return m_serializer.buildModifierPreferencePayload(state);
}

OrderedJson CartService::buildLegacyGlobalModifiersPayload(const CartState& state) const
{
    return m_serializer.buildGlobalModifiersPayload(state);
}

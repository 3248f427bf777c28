#include "cart/services/cart_service.h"

#include "cart/services/cart_runtime.h"
#include "diagnostics/trace.h"
#include "functions/cart_write_queue.h"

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

QCoro::Task<CartState> CartService::loadState()
{
    const CartState state = co_await m_repository->loadCartState();
    co_return state;
}

QCoro::Task<CartSaveOutcome> CartService::saveState(CartState state,
                                                    std::optional<qint64> guardGeneration)
{
    if (guardGeneration && *guardGeneration != CartRuntime::generation()) {
        trace(QStringLiteral("[CART_V2]"), QStringLiteral("event=save_dropped reason=generation"));
        co_return CartSaveOutcome::Dropped;
    }
    const CartState saved = state.copyWith(std::nullopt, recalculateTotals(state.lines));
    CartRuntime::setCurrentState(saved);

    // The generation is checked before every write, not only here: a clear that arrives while
    // this save is writing leaves the cart cleared. A newer save also takes over the keys.
    const qint64 generation = CartRuntime::generation();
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
    next.totals = recalculateTotals(lines);
    next.lines = std::move(lines);
    next.lastCartSerialNumber = lastSerial;
    const CartSaveOutcome outcome = co_await saveState(next, guardGeneration);
    co_return CartChange{next, outcome};
}

QCoro::Task<CartChange> CartService::updateLineQuantity(qint64 serial, double quantity)
{
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    const CartState stored = co_await loadState();
    QList<CartLine> lines = stored.lines;
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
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

QCoro::Task<bool> CartService::clear()
{
    CartRuntime::clearCurrentState();
    const quint64 ticket = ++m_writeTicket;
    const bool ok =
        co_await m_repository->clearCartState([this, ticket] { return m_writeTicket == ticket; });
    co_return ok;
}

QCoro::Task<void> CartService::recordCartClearedForAudit()
{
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

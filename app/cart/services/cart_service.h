#pragma once

#include "cart/models/cart_state.h"
#include "cart/repository/cart_repository.h"
#include "cart/services/legacy_cart_serializer.h"
#include "functions/cart_mutation_helpers.h"

#include <QHash>

#include <QCoroTask>

#include <memory>
#include <optional>

enum class CartSaveOutcome {
    Saved,   // stored (a newer save may have written over it since)
    Dropped, // the cart was cleared before or while saving: nothing more was written
    Failed,  // the preference store could not write
};

// A changed cart and how its save went.
struct CartChange {
    CartState state;
    CartSaveOutcome outcome = CartSaveOutcome::Saved;
    bool failed() const { return outcome == CartSaveOutcome::Failed; }
};

// The only way the canonical cart is changed and stored. Every save works the totals out again,
// sets CartRuntime::currentState, then writes `cart_state_v2` and the whole legacy projection.
class CartService {
public:
    // Many edits in a row, stored once. While a batch is open, a save changes the cart in memory
    // only (currentState, loadState() and the legacy products list all answer it) and the store
    // keeps the cart as it was before the batch; the outermost batch's finish() then stores the
    // last cart in one save. Batches nest; a batch left without finish() (an early return, an
    // exception) stores the cart as it stands when it is destroyed. A clear in between drops
    // what was pending, as it drops a save in flight.
    class Batch {
    public:
        explicit Batch(CartService& service);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Ends this batch; the outermost one stores the cart and answers how that went (Saved
        // when nothing was pending or an inner batch ended).
        QCoro::Task<CartSaveOutcome> finish();

    private:
        CartService* m_service;
        bool m_open = true;
    };

    CartService(std::unique_ptr<CartRepository> repository, LegacyCartSerializer serializer);
    ~CartService();

    bool batching() const { return m_batchDepth > 0; }

    // The stored cart; the empty cart when nothing usable is stored.
    QCoro::Task<CartState> loadState();
    // With `guardGeneration` taken before a clear, nothing is stored and currentState stays.
    QCoro::Task<CartSaveOutcome> saveState(CartState state,
                                           std::optional<qint64> guardGeneration = std::nullopt);
    // A new cart of these lines with fresh totals and the given serial, saved; answered also when
    // the guard stopped the save.
    QCoro::Task<CartChange> replaceLines(QList<CartLine> lines, std::optional<qint64> lastSerial,
                                         std::optional<qint64> guardGeneration = std::nullopt);
    // Turns of the cart's write queue: they start from the stored cart, so two of them started
    // back to back each see the other's result.
    QCoro::Task<CartChange> updateLineQuantity(qint64 serial, double quantity);
    QCoro::Task<CartChange> removeLine(qint64 serial);
    // Writes the legacy products list, then mirrors its changed entries (serial → entry) into
    // the canonical lines of those serials, each with the same overrides, and saves the cart.
    QCoro::Task<CartChange> writeLegacyAndMirror(OrderedJson list,
                                                 QHash<qint64, OrderedJson> changed,
                                                 LegacyItemOverrides overrides = {});
    // Empties the cart in memory at once (raising the generation), then in the store.
    QCoro::Task<bool> clear();
    // Callers run it just before they clear a cart. The void audit records nothing in this
    // system; the hook points stay so a record can be added.
    QCoro::Task<void> recordCartClearedForAudit();
    // How many clearings were handed to the audit hook (it records nothing yet).
    int clearAuditsRequested() const { return m_clearAudits; }

    OrderedJson buildLegacyProductsPayload(const CartState& state) const;
    QStringList buildLegacyVariationList(const CartState& state) const;
    LegacyModifierPrefs buildLegacyModifierPreferencePayload(const CartState& state) const;
    OrderedJson buildLegacyGlobalModifiersPayload(const CartState& state) const;

    // Totals of the lines, unrounded; line totals and no-tax marks play no part.
    static CartTotals recalculateTotals(const QList<CartLine>& lines);

    CartRepository& repository() { return *m_repository; }

private:
    QCoro::Task<void> writeVoids(QList<CartLine> lines);
    void beginBatch();
    QCoro::Task<CartSaveOutcome> endBatch();
    // The legacy products list of the batch's cart; a line unchanged since the last save in the
    // batch keeps its entry instead of being written out again.
    OrderedJson heldProductsPayload(const CartState& state);
    // Whether the stored cart is still the one the batch began on (or last stored itself): a
    // document swap puts another cart in the store, and what the batch held is then given up
    // rather than written over that cart.
    bool storeStillBatchBase() const;
    void dropPending(const char* reason);

    std::unique_ptr<CartRepository> m_repository;
    LegacyCartSerializer m_serializer;
    // Raised by every save and clear; an older one stops writing once a newer one began.
    quint64 m_writeTicket = 0;
    int m_clearAudits = 0;
    // Open batches, and the cart saved in them that the store does not hold yet.
    int m_batchDepth = 0;
    std::optional<CartState> m_pending;
    qint64 m_pendingGeneration = 0;
    std::optional<QString> m_batchBase;
    QList<CartLine> m_heldLines;
    OrderedJson::Array m_heldEntries;
};

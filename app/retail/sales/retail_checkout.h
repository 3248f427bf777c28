#pragma once

#include "platform/preference_store.h"
#include "retail/sales/retail_editing_invoice.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
struct RetailLine;
struct RetailTotals;
struct RetailChargeResult;

// A document the slot points at: an estimate edited in place, a pending invoice being finalised,
// an estimate being converted.
struct RetailDocRef {
    QString id;
    QString ref;
};
// The held sale resumed into a document.
struct RetailHeldSaleRef {
    QString id;
    QString name;
    QString ref;
};
// The sales order an invoice fulfils, with the stock location chosen per cart line serial.
struct RetailSalesOrderRef {
    QString id;
    QMap<qint64, qint64> lineLocations;
    QString ref;
};

// A one-shot completion on the UI thread: every coroutine awaiting it resumes (queued) once it
// is completed. Shared so a waiter keeps it alive.
class RetailCompletion {
public:
    bool done() const { return m_done; }
    void complete();

    struct Awaiter {
        std::shared_ptr<RetailCompletion> c;
        bool await_ready() const noexcept { return !c || c->m_done; }
        void await_suspend(std::coroutine_handle<> h) { c->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

private:
    bool m_done = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};
inline RetailCompletion::Awaiter operator co_await(std::shared_ptr<RetailCompletion> c)
{
    return RetailCompletion::Awaiter{std::move(c)};
}

// A whole number that screens watch: `changed` listeners run after every raise.
class RetailEpoch {
public:
    qint64 value() const { return m_value; }
    void raise();
    // Returns an id for `unlisten`.
    int listen(std::function<void(qint64)> fn);
    void unlisten(int id);

private:
    qint64 m_value = 0;
    int m_nextId = 1;
    QList<std::pair<int, std::function<void(qint64)>>> m_listeners;
};

// Named arguments of `charge`.
struct RetailChargeOptions {
    std::optional<qint64> depositAccountId;
    bool globalSurchargeInBlob = false;
    QString paymentReference;
    bool recordAsDue = false;
    bool terminalApproved = false;
    // An update of a saved invoice: a refused update is reported as refused even after the
    // card was charged (the correction keeps its payments for a retry); it never becomes a
    // sale the payment outbox records later.
    bool correction = false;
};

// One open sales document (a slot) over the register's current order. Exactly one slot is live:
// its cart is the cart in the preference store (the live cart); the others are parked and keep a
// snapshot of their cart. Every open document is written to the drafts file so a restart, or a
// crash in the middle of switching documents, loses nothing.
class RetailCheckout {
public:
    // ---- slot keys --------------------------------------------------------------------------
    static inline const QString kNewInvoice = QStringLiteral("new_invoice");
    static inline const QString kNewEstimate = QStringLiteral("new_estimate");
    static inline const QString kNewSalesOrder = QStringLiteral("new_sales_order");
    static inline const QString kEditInvoice = QStringLiteral("edit_invoice");
    // Preference flag: a swap's first drafts write failed; the next start repairs the live cart.
    static inline const QString kSwapPendingKey = QStringLiteral("retail_draft_swap_pending");
    // Older form of the open drafts, read when the drafts file yields nothing.
    static inline const QString kLegacyDraftsKey = QStringLiteral("retail_open_drafts");

    // ---- the live cart ----------------------------------------------------------------------
    // The fixed live-cart keys, in capture order.
    static const QStringList& liveCartKeys();
    // The legacy per-line keys: digits only, or digits followed by "price".
    static bool isLineKey(const QString& key);
    // The store's live cart as an object: every fixed key (null when unset), then every per-line
    // key the store holds. Reads the in-memory view only.
    static OrderedJson captureCart(const PreferenceStore& store);
    // Makes the store's live-cart keys hold exactly `cart` (none: the defaults), filling the six
    // defaults and rewriting only the keys whose stored value differs by `sameValue`.
    static QCoro::Task<void> putCart(PreferenceStore* store, std::optional<OrderedJson> cart,
                                     std::function<void()> onEmptied = {});
    // Whether a stored value equals `next`: same type and value; lists compared as texts.
    static bool sameValue(const OrderedJson& stored, const OrderedJson& next);
    // A stored preference value as JSON (null for none), and back (none for null or a kind the
    // store cannot hold).
    static OrderedJson jsonOf(const std::optional<PreferenceValue>& value);

    // ---- registry (process-wide) ------------------------------------------------------------
    // The slot under `key` (after the one-time restore), created empty when absent.
    static RetailCheckout& slot(const QString& key);
    static QCoro::Task<RetailCheckout*> useSlot(QString key);
    static QCoro::Task<void> discardSlot(QString key);
    static bool hasSlot(const QString& key);
    static QString editSlotKey(const std::optional<QString>& invoiceId);
    static std::optional<QString> editDocOf(const QString& key);
    static QStringList openEditDocs();
    static std::optional<QString> currentEditDoc();
    static void setCurrentEditDoc(const std::optional<QString>& id);
    // The live slot.
    static RetailCheckout& instance();
    static bool draftsEnabled() { return true; }
    // One drafts save at the end of the current event-loop turn; calls made meanwhile add none.
    static void scheduleSave();
    // Start-up: reads the drafts file for the signed-in business, finishing a swap a crash
    // interrupted. Awaited once before any screen opens.
    static QCoro::Task<void> readSavedDrafts();
    // The back-office shell's start: repairs the live cart after a swap whose first drafts write
    // failed. True when there was one to repair.
    static QCoro::Task<bool> recoverInterruptedSwap();

    // Change signals: `liveEpoch` after every completed swap and every discard of a registered
    // slot; `documentEpoch` after every reset and every change of the invoice under correction;
    // `editDocChanged` whenever the correction in front changes.
    static RetailEpoch& liveEpoch();
    static RetailEpoch& documentEpoch();
    static RetailEpoch& editDocChanged();
    // Swaps started this run (a line list computed across one is dropped).
    static qint64 swapCount();
    // Told once when a swap fails half way (the shell shows it); the text is the message.
    static void setSwapFailureNotice(std::function<void(const QString&)> notice);
    static inline const QString kSwapFailedText = QStringLiteral(
        "Switching documents did not finish. Your open documents are kept; they will be saved "
        "again with the next change.");

    // Drops every slot and all process-wide state (tests, sign-out).
    static void resetRegistry();
    // Test seam: runs between a swap's two drafts saves.
    static void setBetweenSwapSavesHook(std::function<void()> hook);

    // ---- one slot ---------------------------------------------------------------------------
    // The slot key; none once discarded (closed).
    const std::optional<QString>& slotKey() const { return m_slot; }
    // Brings this document to the front (the swap). False when the swap failed (logged; the
    // documents are kept as they were).
    QCoro::Task<bool> activate();
    bool isLive() const;
    QCoro::Task<void> resetSaleState();
    const std::optional<RetailEditingInvoice>& editingInvoice() const { return m_editingInvoice; }
    void setEditingInvoice(std::optional<RetailEditingInvoice> invoice);
    // Records what happens to a saved line removed from the invoice under correction ("restock"
    // or "damaged", with the damaged stock row). In memory only: no draft write, no new revision.
    void recordLineRemoval(qint64 serial, const QString& disposition,
                           std::optional<QVariantMap> damaged);
    // Logs and answers true when the slot is not live (a change named `name` is then refused).
    bool _refuseParked(const QString& name) const;
    // Completes once no guarded work runs on this slot.
    std::shared_ptr<RetailCompletion> _whenIdle();
    // Takes the document back from its saved form (`live`: its cart is the store's already).
    void _restoreFrom(const OrderedJson& payload, bool live);
    // The slot's saved form: its key, cart (captured from `store` when live) and links.
    OrderedJson _payloadFor(const PreferenceStore& store) const;
    // Its JSON text (a parked cart's text is made once and kept).
    QString _payloadTextFor(const PreferenceStore& store, const OrderedJson& payload) const;
    // The captured cart while parked; none while live or before the slot had a cart.
    const std::optional<OrderedJson>& parkedCart() const { return m_parkedCart; }

    // Runs `action` as guarded work on this slot: it waits for a swap in flight, is refused
    // (logged, none) when the slot is not live, and a swap waits for it to finish.
    template <typename T>
    QCoro::Task<std::optional<T>> guard(QString name, std::function<QCoro::Task<T>()> action)
    {
        if (!(co_await guardEnter(name))) {
            co_return std::nullopt;
        }
        GuardRelease release(this);
        T value = co_await action();
        std::optional<T> out(std::move(value));
        co_return out;
    }
    // The same for work without a result: true when it ran.
    QCoro::Task<bool> guardVoid(QString name, std::function<QCoro::Task<void>()> action);

    // Document links and state (see the slot table).
    qint64 documentGeneration = 0;
    std::optional<QVariantMap> editorMemo;
    std::optional<RetailDocRef> editingQuotation;
    std::optional<RetailDocRef> pendingInvoice;
    std::optional<RetailDocRef> convertingQuotation;
    bool quotationDraft = false;
    bool salesOrderDraft = false;
    bool printOnSaveArmed = true;
    std::optional<RetailHeldSaleRef> resumedHeldSale;
    std::optional<RetailSalesOrderRef> fulfillingSalesOrder;
    std::optional<double> restoredDisc1Pct;
    std::optional<QString> roundMethod;

    // Document header (mirrors the "doc_" keys; setters and loaders below).
    double shipping = 0;
    std::optional<qint64> shippingTaxId;
    double shippingTaxPct = 0;
    bool shippingSet = false;
    QString shipStatus;
    QString shipCarrier;
    QString shipCarrierCode;
    QString shipTracking;
    QString shipBol;
    QString shipDeliveredTo;
    QString shipExpected;
    QString saleNote;
    qint64 payTermNumber = 0;
    QString payTermType = QStringLiteral("days");
    std::optional<qint64> projectId;
    std::optional<qint64> classId;
    std::optional<qint64> payTermsId;
    QString payTermsName;
    QString currency;
    double currencyRate = 0;
    std::optional<QDate> documentDate;
    QString typedInvoiceNo;

    // Caches of the line and totals computations, kept while live and served while parked;
    // behind pointers so this header needs no line types (null: empty / none).
    std::shared_ptr<QList<RetailLine>> cachedLines;
    std::shared_ptr<RetailTotals> cachedTotals;
    QVariantList rawProducts;

    // ==== lines and line edits ================================================================
    QCoro::Task<QList<RetailLine>> lines();
    std::optional<QVariantMap> metaForSerial(qint64 serial) const;
    bool holdsLines() const;
    static QCoro::Task<void> loadTaxNames();
    QCoro::Task<bool> applyLinePrice(qint64 serial, double price);
    QCoro::Task<void> applyLineDiscount(qint64 serial, QString kind, QString amount);
    QCoro::Task<void> applyLineTax(qint64 serial, std::optional<qint64> taxId,
                                   std::optional<double> percent);
    QCoro::Task<bool> applyLineClass(qint64 serial, std::optional<qint64> classId);
    // The line's batch (`lot_no_line_id`), warranty (`warranty_id`) and, with `writeNote`, its
    // serials (`note`) on its cart line, each key removed when none; false when the line is not
    // in the cart or the slot is not the live one.
    QCoro::Task<bool> applyLineTrace(qint64 serial, std::optional<qint64> lotNoLineId,
                                     std::optional<qint64> warrantyId, bool writeNote,
                                     std::optional<QString> note);
    QCoro::Task<void> applyLineLocation(qint64 serial, std::optional<qint64> locationId);
    QCoro::Task<void> applySoLineLink(qint64 serial, qint64 soLineId);
    QCoro::Task<std::optional<qint64>> verifyLineLocations(QMap<qint64, qint64> chosen);

    // ==== header fields =======================================================================
    struct DefaultTax {
        std::optional<qint64> id;
        double pct = 0;
    };
    // The business's default sales tax rate from the local tables (`business.default_sales_tax`
    // joined to `tax_rates`); (none, 0) when there is none or the read fails.
    QCoro::Task<DefaultTax> defaultSalesTax();
    QCoro::Task<void> setShipping(double amount, std::optional<qint64> taxId = std::nullopt,
                                  std::optional<double> taxPct = std::nullopt);
    QCoro::Task<void> setShipmentDetails(QString bol, QString carrier, QString carrierCode,
                                         QString deliveredTo, QString expected, QString status,
                                         QString tracking);
    QCoro::Task<void> loadShipping();
    QCoro::Task<void> setSaleNote(QString note);
    QCoro::Task<void> setTypedInvoiceNo(QString number);
    QCoro::Task<void> setPayTerm(qint64 number, QString type, std::optional<qint64> termsId,
                                 QString termsName);
    QString payTermLabel() const;
    QCoro::Task<void> setClass(std::optional<qint64> id);
    QCoro::Task<void> setProject(std::optional<qint64> id);
    QCoro::Task<void> setCurrency(std::optional<QString> code, std::optional<double> rate);
    QCoro::Task<void> setDocumentDate(QDate date);
    QCoro::Task<void> loadDocExtras();
    QList<qint64> billableIds() const;
    QCoro::Task<void> setBillableIds(QList<qint64> ids);
    static bool perInvoiceWindows();

    // ==== totals ==============================================================================
    QCoro::Task<RetailTotals> compute(bool roundCash, double discount1Pct, double discount2Pct,
                                      double surchargePct);
    QCoro::Task<RetailTotals> _computeLive(bool roundCash, double discount1Pct,
                                           double discount2Pct, double surchargePct);
    static RetailTotals computeFrom(const QList<RetailLine>& lines,
                                    std::function<double(double)> round,
                                    std::optional<qint64> shippingTaxId, double discount1Pct,
                                    double discount2Pct, double shipping, double shippingTaxPct,
                                    double surchargePct);
    QCoro::Task<QString> _loadRoundMethod();

    // ==== charging ============================================================================
    QCoro::Task<RetailChargeResult> charge(QWidget* context, QString method, bool printReceipt,
                                           std::function<void()> refresh, RetailTotals totals,
                                           RetailChargeOptions options = {});
    QCoro::Task<RetailChargeResult> _chargeLive(QWidget* context, QString method,
                                                bool printReceipt, std::function<void()> refresh,
                                                RetailTotals totals, RetailChargeOptions options);

    ~RetailCheckout();
    RetailCheckout(const RetailCheckout&) = delete;
    RetailCheckout& operator=(const RetailCheckout&) = delete;

private:
    explicit RetailCheckout(std::optional<QString> key);
    friend struct RetailSlotRegistry;

    // Guarded work: `guardEnter` waits for a swap in flight and answers whether the slot is live
    // (raising the busy count); GuardRelease lowers it, also when the work throws.
    QCoro::Task<bool> guardEnter(QString name);
    void guardLeave();
    struct GuardRelease {
        explicit GuardRelease(RetailCheckout* s) : slot(s) {}
        ~GuardRelease() { slot->guardLeave(); }
        GuardRelease(const GuardRelease&) = delete;
        GuardRelease& operator=(const GuardRelease&) = delete;
        RetailCheckout* slot;
    };

    void _resetDocumentFields();

    std::optional<QString> m_slot;
    std::optional<OrderedJson> m_parkedCart;
    mutable std::optional<QString> m_parkedCartText;
    int m_busyCount = 0;
    std::shared_ptr<RetailCompletion> m_idleWaiter;
    std::optional<RetailEditingInvoice> m_editingInvoice;
};

#pragma once

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/purchases/pay_term.h"
#include "retail/purchases/purchase_totals.h"
#include "utils/ordered_json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One item line of a supplier document as the save reads it.
struct PurchaseDraftLine {
    qint64 productId = 0;
    qint64 variationId = 0;
    QString name;
    QString qtyText = QStringLiteral("1");
    QString costText;
    QString discountType; // "percentage", "fixed" or "" (none)
    double discountAmount = 0;
    std::optional<qint64> taxRateId;
    double taxPct = 0;
    std::optional<qint64> lineLocationId;
    bool tracksStock = true;
    std::optional<qint64> expenseAccountId;
    bool serialised = false;
    std::optional<qint64> purchaseLineId; // a line of the edited document
    QStringList serials;
    QString lotText;
    std::optional<QDate> mfgDate;
    std::optional<QDate> expDate;
    QString descText;
    std::optional<qint64> classId;
    std::optional<qint64> contactId;
    bool billable = false;

    double qty() const;
    PurchaseMoneyLine money() const;
};

// Everything saving a bill or a purchase order reads, taken from the editor in one go.
struct PurchaseDraft {
    bool isPo = false;
    bool editing = false; // a saved document is being changed
    QString editId;
    QString loadedUpdatedAt; // the edited document's `updated_at`
    bool loadIncomplete = false;

    QString supplierId;
    QString supplierName;
    QString refNo;
    QString notes;
    QDateTime date;
    QString status = QStringLiteral("received");
    qint64 locationId = 0; // the till's location preference

    QList<PurchaseDraftLine> lines;
    ExpenseLines expenseLines; // every Expenses line (bills)

    QString discountText;
    bool discountIsPct = false;
    QString shippingText;
    std::optional<qint64> shippingTaxId;
    double shippingTaxPct = 0;
    QString shippingDetails;

    bool projectsOffered = false;
    std::optional<qint64> projectId;
    bool classesOffered = false;
    std::optional<qint64> classId;
    PayTerm payTerm;
    bool payTermChanged = false; // the term was changed in this editor
    std::optional<QDate> expectedDelivery;

    QString fcCode;
    double fcRate = 0;

    QString payMethod = QStringLiteral("on_credit");
    std::optional<qint64> payFromId; // only when the paid-from field shows
    QString payRef;

    // "yyyy-MM-dd HH:mm:ss" of `date`.
    QString dateIso() const;
    bool fcActive() const;
    PurchaseMoneyInput moneyInput() const;
    ExpenseLines filledExpenseLines() const;
};

namespace purchase_body {

// The refusal of the checks made before anything is sent, in their order; none when it may go.
std::optional<QString> refusal(const PurchaseDraft& d);

// The request line of one item line, keys in the backend's order.
OrderedJson productLine(const PurchaseDraftLine& line, const PurchaseDraft& d);
OrderedJson productLines(const PurchaseDraft& d);

// The bodies of the four writes; a bill paid at entry pays its grand total.
OrderedJson createBill(const PurchaseDraft& d, bool allowDuplicate);
OrderedJson updateBill(const PurchaseDraft& d);
OrderedJson createOrder(const PurchaseDraft& d);
OrderedJson updateOrder(const PurchaseDraft& d);

// What an edited document is compared by to tell unsaved work: the update it would send and
// its payment terms, so that no change to what is saved goes unnoticed.
QString editFingerprint(const PurchaseDraft& d);
// A new or copied document holds work once it has a line, a supplier, a number or a note.
bool newDocumentHasWork(const PurchaseDraft& d);

} // namespace purchase_body

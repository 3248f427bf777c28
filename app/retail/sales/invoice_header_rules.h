#pragma once

#include "retail/widgets/r_widgets.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The date of a books transaction map: its `transaction_date` read as an ISO-8601 date or
// date-time; none when missing, empty or unreadable.
std::optional<QDateTime> documentDateOf(const QVariantMap& transaction);

// The decisions of the editor's header band and invoice navigator, free of widgets.
namespace InvoiceHeaderRules {

// How much of a saved invoice has been paid.
enum class PayState { Due, Partial, Paid };
PayState payStateOf(double paid, double finalTotal);

// The transaction's `final_total` as a number (0 when missing or unreadable).
double finalTotalOf(const QVariantMap& transaction);

struct DocumentStatus {
    QString label;
    RPillKind kind = RPillKind::neutral;
    bool operator==(const DocumentStatus& o) const { return label == o.label && kind == o.kind; }
};

// What the header pill says about the open document.
struct StatusInput {
    bool editedInvoice = false; // a saved invoice is open for correction
    double paid = 0;
    double finalTotal = 0;
    bool resumedHeldSale = false;
    bool revisingEstimate = false;
};
DocumentStatus documentStatus(const StatusInput& in);

// The typed-number box is offered only for a new document that posts.
struct NumberBoxInput {
    bool editedInvoice = false;
    bool nonPosting = false;   // quotation draft, revised estimate, sales order
    bool quotationFlag = false;
    bool salesOrderFlag = false;
};
bool showsNumberBox(const NumberBoxInput& in);

// The box's hint: the announced next number, else "On saving".
QString numberHint(const std::optional<QString>& nextInvoiceNo);

// The saved number of an edited invoice's transaction, or none (shown as "On saving").
std::optional<QString> savedInvoiceNo(const QVariantMap& transaction);

// The `next` of a next-number answer as text; none when the body is not an object or `next`
// is missing or null.
std::optional<QString> nextNumberOf(const QJsonValue& body);

// A next-number answer is kept only while the slot and its revision are those that asked.
struct AskTicket {
    QString slot;          // the slot's key
    qint64 revision = 0;   // its document generation
};
bool keepsNextNumberAnswer(const AskTicket& asked, const AskTicket& now);

// The invoices stepping walks over: objects that are not quotations, not suspended and final,
// in the order given (newest first).
QList<QJsonObject> steppableInvoices(const QJsonArray& list);

// The index the step lands on from the invoice with `currentId`; none when the current
// invoice is not in the list or the step leaves it. `step` +1 is older, -1 newer.
std::optional<int> adjacentIndex(const QList<QJsonObject>& kept, const QString& currentId,
                                 int step);

// The discard question stepping asks first, as its detail text; none when nothing is at stake.
struct StepGuardInput {
    bool editedInvoice = false;
    int lineCount = 0;
    bool baseIsThisInvoice = false;           // `_editBaseId` equals the edited id
    std::optional<double> editBaseTotal;      // the grand total when the lines were first read
    double grandTotal = 0;
};
std::optional<QString> stepGuardDetail(const StepGuardInput& in);

// The band's pay-state line; `paymentsSummary` is the edited invoice's payments summary.
QString payStateLine(double paid, const QVariantMap& transaction, const QString& paymentsSummary);

// Memorize and Delete need an integer invoice id.
bool isIntegerId(const QString& id);
// The memorized form's name: the contact's name (or "Invoice"), a space and the reference.
QString memorizeName(const QVariantMap& transaction, const QString& ref);
// The delete question's has-payments flag: `payment_lines` is a non-empty list.
bool hasPaymentLines(const QVariantMap& transaction);

// The layout the header card takes at a width.
enum class HeaderLayout { OneRow, TwoRows, Narrow };
HeaderLayout headerLayoutFor(int width);

} // namespace InvoiceHeaderRules

#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QWidget;
class RetailNavState;

// Opens the screen of one books transaction from a row that stands for it (ledger lines, related
// transactions, audit entries). The sales engine installs the real opener; until it does, a plain
// page naming the transaction is shown.
using DocumentOpener = std::function<void(QWidget* context, qint64 documentId, RetailNavState* nav)>;

// Replaces the opener; an empty function brings back the plain page.
void setDocumentOpener(DocumentOpener opener);

// `nav` is the navigation state to drill into; none takes the one around `context`.
void openDocument(QWidget* context, qint64 documentId, RetailNavState* nav = nullptr);

// Called with the fetched document's type; answers the navigation state to open it in, or null
// to open nothing (a caller that switches module first).
using NavWhenFound = std::function<RetailNavState*(const QString& type)>;

// The repeat guard: true while `id` is being opened, or when it finished opening less than 1.2 s
// before `now`.
bool isRepeatOpen(qint64 id, const QDateTime& now);
// Forgets the guard's state (tests).
void resetOpenGuard();

// The whole open of one transaction: the repeat guard, the fetch of `documents/<id>` and the
// dispatch on its type. This is what the installed opener runs.
QCoro::Task<void> openDocumentFlow(QPointer<QWidget> context, qint64 documentId,
                                   RetailNavState* nav = nullptr, NavWhenFound navWhenFound = {});

// Opens a sale or credit note. `tx` is a full sale or a list row holding at least "id";
// `transactionId` is used when `tx` is not a full sale. A final invoice with lines opens in the
// correction sub-tab for a user with the edit right; everything else opens read-only.
QCoro::Task<void> openInvoice(QPointer<QWidget> context, RetailNavState* nav = nullptr,
                              std::optional<qint64> transactionId = std::nullopt,
                              std::optional<QJsonObject> tx = std::nullopt);

// Installs the sales engine's document and payment openers (the shell's start).
void installSalesDocumentOpeners();

// How `openInvoice` loads an invoice for correction; an empty function brings back
// `loadInvoiceForEditing` (tests replace it).
using InvoiceEditLoader = std::function<QCoro::Task<bool>(QWidget* context, QJsonObject sale)>;
void setInvoiceEditLoader(InvoiceEditLoader loader);
// Loads `sale` for correction through the installed loader (`loadInvoiceForEditing` by default).
QCoro::Task<bool> loadInvoiceThroughEditLoader(QWidget* context, QJsonObject sale);

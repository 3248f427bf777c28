#pragma once

#include "retail/services/http_headers.h"
#include "retail/services/pooled_http.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_result.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

struct Report;

// Named arguments of the list reads.
struct RetailListQuery {
    int page = 1;
    bool slim = false; // the list form of each row
    // More query items; an "order_by…" or "sort…" item drops the date order.
    QList<std::pair<QString, QVariant>> filters;
    // `payment_status` ("due", "partial", "paid") and `contact_id`, sent after the date order
    // when given.
    std::optional<QString> paymentStatus = std::nullopt;
    std::optional<QString> contactId = std::nullopt;
    // Purchases only, sent after the contact in this order: `kind`, then `status` ("received"),
    // `start_date` and `end_date` (yyyy-MM-dd).
    std::optional<QString> kind = std::nullopt;
    std::optional<QString> status = std::nullopt;
    std::optional<QString> startDate = std::nullopt;
    std::optional<QString> endDate = std::nullopt;
};
struct RetailAccountsQuery {
    bool onlyActive = false;
    bool noBalances = false;
};
// Named arguments of the payment writes.
struct RetailPayTransactionArgs {
    QString cardReference;
    QString chequeNumber;
    std::optional<double> exchangeRate;
    std::optional<double> foreignAmount;
    QString paidOn; // "yyyy-MM-dd HH:mm:ss"
    QString paymentRefNo;
    bool printLater = false;
    bool refund = false;
    double surcharge = 0;
    QStringList surchargeAgainst;
    std::optional<double> surchargeOn;
    double surchargePct = 0;
};
struct RetailContactPaymentArgs {
    QString chequeNumber;
    QString cardReference;
    QString paidOn;
    bool leaveAsCredit = false;
    QString paymentRefNo;
};
struct RetailReplaceReceiptArgs {
    qint64 paymentId = 0;
    QString cardReference;
    QString chequeNumber;
    bool confirmDeposited = false;
    std::optional<qint64> depositAccountId;
    double credit = 0;
    double surcharge = 0;
    double netAmount = 0;
    double surchargePct = 0;
    QString writeKey;
    QJsonArray lines; // {transaction_id, amount}
    QString method;
    QString note;
    QString paidOn; // "yyyy-MM-dd HH:mm:ss"
    QStringList surchargeAgainst;
};

// The client of the books backend. Every verb returns a RetailResult and never throws; the
// endpoint operations of the back office are written on top of these verbs.
class RetailApi {
public:
    static RetailApi& instance();

    // How long each kind of exchange may take, retries included.
    struct Timeouts {
        std::chrono::milliseconds get{std::chrono::seconds(20)};
        std::chrono::milliseconds write{std::chrono::seconds(20)};
        std::chrono::milliseconds bank{std::chrono::seconds(90)};
        std::chrono::milliseconds upload{std::chrono::seconds(120)};
        std::chrono::milliseconds bytes{std::chrono::seconds(120)};
        std::chrono::milliseconds report{std::chrono::seconds(90)}; // runReport
    };
    void setTimeouts(const Timeouts& timeouts);
    const Timeouts& timeouts() const { return m_timeouts; }

    using Query = QList<std::pair<QString, QVariant>>;

    // The base URL followed directly by `path`; a given query replaces the address's own.
    QUrl url(const QString& path, const std::optional<Query>& query = std::nullopt) const;

    // The headers of every request, in order. The closing-date password rides on writes only.
    HttpHeaders headers(bool write) const;

    // The verbs.
    // `limit` replaces the GET time-out for this one request.
    template <typename T>
    QCoro::Task<RetailResult<T>> get(QString path, std::function<T(const QJsonValue&)> parse,
                                     std::optional<Query> query = std::nullopt,
                                     std::optional<std::chrono::milliseconds> limit = std::nullopt);
    QCoro::Task<RetailResult<QJsonObject>> postForMap(QString path, QJsonObject body,
                                                      QString idempotencyKey = {},
                                                      QString method = QStringLiteral("POST"));
    QCoro::Task<RetailResult<bool>> postJson(QString path, QJsonObject body,
                                             QString method = QStringLiteral("POST"));
    QCoro::Task<RetailResult<bool>> deleteRequest(QString path);
    QCoro::Task<RetailResult<bool>> deleteDocument(QString path, QString fallbackMessage);
    QCoro::Task<RetailResult<QJsonObject>> bankPost(QString path, QJsonObject body,
                                                    QString method = QStringLiteral("POST"));
    QCoro::Task<RetailResult<QJsonObject>> postFiles(
        QString path, QString field, QStringList filePaths,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<RetailResult<QByteArray>> getBytes(QString path, QString failureLabel,
                                                   std::optional<Query> query = std::nullopt);

    // An answer a migration operation fetched itself, read by the envelope rules.
    static RetailResult<QJsonObject> readMigration(int status, const QByteArray& body);

    // Ticks the ledger when the awaited result succeeded; returns it unchanged.
    template <typename T>
    static RetailResult<T> moved(RetailResult<T> result)
    {
        if (result.ok()) {
            LedgerChanges::moved();
        }
        return result;
    }

    // A key for a write that must not be applied twice: ms since the epoch, '-', 32 hex digits.
    static QString newWriteKey();


    static bool isSuccessFlag(const QJsonValue& value);
    // The body's `data` when both are maps, else an empty map.
    static QJsonObject asMap(const QJsonValue& body);

    // Endpoint operations the shared services use.
    QCoro::Task<RetailResult<QJsonArray>> taxRates();
    QCoro::Task<RetailResult<QString>> businessCustomLabels(
        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    QCoro::Task<RetailResult<std::optional<QJsonObject>>> exchangeRate(QString currency,
                                                                       QDate date);
    QCoro::Task<RetailResult<QJsonObject>> currencies();
    // Turns a currency on or off for the business. Only a code of three letters A to Z (after
    // trimming and upper-casing) enters the path; any other fails with no message and no request.
    QCoro::Task<RetailResult<QJsonObject>> setCurrencyActive(QString code, bool active);
    static std::optional<QString> currencyPathCode(const QString& code);
    QCoro::Task<RetailResult<QJsonArray>> warranties();
    QCoro::Task<RetailResult<QJsonObject>> lotSettings();
    // The companies the signed-in user can open.
    QCoro::Task<RetailResult<QJsonArray>> myCompanies();

    // Lists, statements and banking the back office reads (retail_api_books.cpp).
    using ListQuery = RetailListQuery;
    // GET sell: the answer's `data` list.
    QCoro::Task<RetailResult<QJsonArray>> invoices(int perPage, ListQuery query = {});
    // GET purchases: the `data` list inside the answer's `data` map.
    QCoro::Task<RetailResult<QJsonArray>> purchases(int perPage, ListQuery query = {});
    // Statements for yyyy-MM-dd dates: the answer's `data` map.
    QCoro::Task<RetailResult<QJsonObject>> accountingBalanceSheet(QString startDate,
                                                                  QString endDate);
    QCoro::Task<RetailResult<QJsonObject>> accountingProfitLoss(QString startDate,
                                                                QString endDate);
    QCoro::Task<RetailResult<QJsonObject>> accountingTrialBalance(QString startDate,
                                                                  QString endDate);
    using AccountsQuery = RetailAccountsQuery;
    QCoro::Task<RetailResult<QJsonArray>> accountingAccounts(AccountsQuery query = {});
    QCoro::Task<RetailResult<QJsonArray>> bankAccounts();
    QCoro::Task<RetailResult<QJsonArray>> bankFeeds();
    // GET accounting/health: the answer's `data` map, or an empty map when there is none.
    QCoro::Task<RetailResult<QJsonObject>> accountingHealth();
    // One account's ledger and the cash-flow statement (retail_api_ledger_pages.cpp); each
    // answers the response's `data` map, or an empty map when there is none.
    // GET accounting/ledger/<accountId> with `start_date`, `end_date` and `group_receipts` = 1.
    QCoro::Task<RetailResult<QJsonObject>> accountingLedger(qint64 accountId, QString endDate,
                                                            QString startDate);
    // GET accounting/cash-flow with `start_date` and `end_date`.
    QCoro::Task<RetailResult<QJsonObject>> accountingCashFlow(QString startDate, QString endDate);
    // GET accounting/statement (retail_api_statement.cpp) with `contact_id`, `start_date` (only
    // when given), `end_date` and `shape` ("balance_forward" or "open_item"); dates yyyy-MM-dd.
    // The answer's `data` map, or an empty map when there is none.
    QCoro::Task<RetailResult<QJsonObject>> accountingStatement(
        qint64 contactId, QString endDate, QString shape,
        std::optional<QString> startDate = std::nullopt);
    // The journal report and one journal entry (retail_api_journal_report.cpp). GET
    // accounting/journal-report with `start_date`, `end_date`, `source` (left out for "all") and
    // `per_page`: the answer's `data` map.
    QCoro::Task<RetailResult<QJsonObject>> accountingJournalReport(QString startDate,
                                                                   QString endDate, int perPage,
                                                                   QString source);
    // The entry whose `id`, as text, is `id` (asked with `journal_id` and `per_page` 10); none
    // when the books hold no such entry.
    QCoro::Task<RetailResult<std::optional<QJsonObject>>> journalEntryById(qint64 id);
    // POST accounting/journal-entries/<id>/reverse {reversal_date}.
    QCoro::Task<RetailResult<bool>> reverseJournalEntry(qint64 id, QString reversalDate);
    // DELETE accounting/journal-entries/<id>.
    QCoro::Task<RetailResult<bool>> deleteJournalEntry(qint64 id);

    // The general ledger (retail_api_general_ledger.cpp): GET accounting/general-ledger with
    // `start_date`, `end_date` (yyyy-MM-dd), `account_id` only when set, `limit` (the window) and
    // `search` only when not empty: the answer's `data` map, or an empty map when there is none.
    QCoro::Task<RetailResult<QJsonObject>> accountingGeneralLedger(
        QString startDate, QString endDate, std::optional<qint64> accountId, int limit,
        QString search);

    // Chart of accounts upkeep (retail_api_coa.cpp). Account ids travel only as integers.
    // POST accounting/accounts/merge {from_account_id, into_account_id}: the map request's answer
    // (`msg`, `data`, `envelope`).
    QCoro::Task<RetailResult<QJsonObject>> mergeAccounts(qint64 fromAccountId,
                                                         qint64 intoAccountId);
    // POST accounting/accounts/<id>/status {status: "active" | "deactivated"}.
    QCoro::Task<RetailResult<bool>> setAccountStatus(bool active, qint64 accountId);

    // Customers and suppliers (retail_api_contacts.cpp).
    // GET retail/contact-balances, `type=supplier` for suppliers: contact id text → balance in
    // the business currency, from the answer's `data.balances` (values that do not read as a
    // number are left out). The answer's `data.foreign` is kept per side for contactForeign.
    QCoro::Task<RetailResult<QMap<QString, double>>> contactBalances(bool supplier = false);
    // The foreign amounts the side's last successful contactBalances kept: contact id text →
    // that contact's map of currency code → amount.
    QMap<QString, QJsonValue> contactForeign(bool supplier) const;

    // Serials and batches (retail_api_trace.cpp).
    // GET serial-availability with `serial` and, when given, `location_id`: the answer's `data`
    // map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> serialAvailability(
        QString serial, std::optional<qint64> locationId = std::nullopt);
    // GET lots with `variation_id`, `location_id` when given and `include_expired` = 1 when
    // asked: the answer's `data` list, else an empty list.
    QCoro::Task<RetailResult<QJsonArray>> lots(qint64 variationId,
                                               std::optional<qint64> locationId = std::nullopt,
                                               bool includeExpired = false);
    // Variation templates (retail_api_variations.cpp).
    // GET variation-template: the answer's `data` when it is a list, else an empty list.
    QCoro::Task<RetailResult<QJsonArray>> variationTemplates();
    // An item's 360 data (retail_api_product360.cpp): GET product-360/<variation id>. The
    // answer's `data` map (`variation` with `default_sell_price` and `default_purchase_price`,
    // `last_purchase` with `purchase_price`), an empty map when the answer or its `data` is not
    // a map. The id enters the path only as an integer above 0; any other fails at once and
    // sends nothing.
    QCoro::Task<RetailResult<QJsonObject>> product360(QString variationId);
    // An item's records (retail_api_product_records.cpp); the product id enters the path only as
    // an integer above 0, any other fails at once and sends nothing.
    // POST update-product/<product id> {"is_inactive": true or false}.
    QCoro::Task<RetailResult<bool>> setProductInactive(qint64 productId, bool inactive);
    // POST qb/records/product/<product id>/delete {}; the server refuses an item in use or stocked.
    QCoro::Task<RetailResult<bool>> deleteProductRecord(qint64 productId);
    // Files attached to books records, and the document centre (retail_api_attachments.cpp).
    // The upload sends only `Authorization` and `Accept`; every id enters a path as an integer.
    QCoro::Task<RetailResult<QJsonObject>> uploadAttachment(QString path, qint64 modelId,
                                                            QString modelType,
                                                            QString description = {});
    QCoro::Task<RetailResult<QJsonArray>> attachments(QString modelType, qint64 modelId);
    // Record id → number of attachments; entries whose key or value is not an integer are left out.
    QCoro::Task<RetailResult<QMap<qint64, int>>> attachmentCounts(QString modelType);
    static QMap<qint64, int> readAttachmentCounts(const QJsonValue& body);
    QCoro::Task<RetailResult<QByteArray>> attachmentBytes(qint64 attachmentId);
    // A reason that is blank after trimming sends no `reason`.
    QCoro::Task<RetailResult<bool>> deleteAttachment(qint64 attachmentId, QString reason);
    static QString attachmentDeletePath(qint64 attachmentId, const QString& reason);
    QCoro::Task<RetailResult<QJsonObject>> saveAttachmentDetails(qint64 attachmentId,
                                                                 QString description,
                                                                 QString keywords);
    QCoro::Task<RetailResult<QJsonObject>> linkAttachment(qint64 mediaId, QString modelType,
                                                          qint64 modelId);
    struct AttachmentRegisterQuery {
        QString search;
        QString side = QStringLiteral("all");
        std::optional<QString> from;
        std::optional<QString> to;
        bool includeRemoved = false;
    };
    // The document centre's entries (GET attachments/register).
    QCoro::Task<RetailResult<QJsonArray>> attachmentRegister(AttachmentRegisterQuery query);

    // The company's named lists (retail_api_documents.cpp).
    // GET qb-lists/<kind>, `include_inactive` = 1 only when asked: the answer's `data` list, else
    // an empty list. A kind other than lower-case letters, digits, "-" and "_" sends nothing.
    QCoro::Task<RetailResult<QJsonArray>> qbList(QString kind, bool includeInactive = false);
    // A saved document's audit stamp and related transactions (retail_api_documents.cpp). An id
    // of 0 or less fails at once and sends nothing.
    // GET documents/<id>/stamp: the answer's `data` map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> documentStamp(qint64 transactionId);
    // POST documents/<id>/audited {audited}: the write's map (the new stamp under `data`).
    QCoro::Task<RetailResult<QJsonObject>> setDocumentAudited(qint64 transactionId, bool audited);
    // GET documents/<id>/related: the answer's `data` map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> documentRelated(qint64 transactionId);
    // Jobs and accounting classes (retail_api_jobs.cpp). Each answers the response's `data`
    // map, an empty map when the response or its `data` is not a map.
    // GET accounting/projects: `include_closed` = 1 when asked, `contact_id` when given.
    QCoro::Task<RetailResult<QJsonObject>> accountingProjects(
        std::optional<qint64> contactId = std::nullopt, bool includeClosed = false);
    // GET accounting/classes: `include_closed` = 1 when asked.
    QCoro::Task<RetailResult<QJsonObject>> accountingClasses(bool includeClosed = false);

    // The first month of the books' fiscal year: 1 to 12, January when never told.
    static inline const QString kFiscalYearStartKey = QStringLiteral("retail_fy_start_month");
    int fiscalYearStartMonth() const;
    // Keeps a month the backend reported (any JSON value read as an integer) when it is 1 to 12
    // and differs from the month in use; a failed preference write is ignored.
    QCoro::Task<void> adoptFiscalYearStart(QJsonValue month);

    // What the back-office shell asks as it opens (retail_api_shell.cpp): the Amazon and EDI
    // links' status (`connected`), the books setup state (`offer_on_open`, `can_run`) and the
    // accountant-firm pages; each answers the body's `data` map.
    QCoro::Task<RetailResult<QJsonObject>> amazonHealth();
    QCoro::Task<RetailResult<QJsonObject>> spsHealth();
    QCoro::Task<RetailResult<QJsonObject>> booksSetup();
    QCoro::Task<RetailResult<QJsonObject>> firmDashboard();
    QCoro::Task<RetailResult<QJsonObject>> myFirms();
    // Makes a stored `retail_fy_start_month` of 1 to 12 the month in use; anything else, or a
    // failure, leaves the month as it is.
    QCoro::Task<void> primeFiscalYearStart();

    // Contacts and sales the sales documents read (retail_api_sales_charge.cpp).
    // GET contactapi with `type`, `name`, `biz_name` and `mobile_num` (each the trimmed query)
    // and `per_page` = 20: the contact maps of the answer's `data` list, or of the list inside a
    // paged `data` map; an empty query answers an empty list at once and sends nothing.
    QCoro::Task<RetailResult<QJsonArray>> searchContacts(QString query,
                                                         QString type = QStringLiteral("customer"));
    // GET contactapi/<id>: the one contact map (an empty map when the answer holds none).
    QCoro::Task<RetailResult<QJsonObject>> contactById(qint64 id);
    // GET sell/<id>: the sale map (an empty map when there is no such sale).
    QCoro::Task<RetailResult<QJsonObject>> sellById(qint64 id);
    // The one map of an answer: `data` as a map, else the first map of a `data` list, else the
    // first map of a bare list, else the body as a map when it has no `data`, else an empty
    // map.
    static QJsonObject firstMapOf(const QJsonValue& body);
    // The contact maps of a search answer.
    static QJsonArray contactRowsOf(const QJsonValue& body);
    // GET qb/document-terms?transaction_id=<id> (retail_api_document_terms.cpp): the answer's
    // `data` map ("terms_id", "name" of the terms saved on that document), else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> documentTerms(qint64 transactionId);

    // Opening and deleting documents (retail_api_sales_open.cpp).
    // GET documents/<id>: the document map ("type" and what its screen needs).
    QCoro::Task<RetailResult<QJsonObject>> documentById(qint64 id);
    // GET expense/<id>: the expense map (an empty map when the answer holds none).
    QCoro::Task<RetailResult<QJsonObject>> expense(qint64 id);
    // DELETE sell/<id>: true when the books removed the invoice.
    QCoro::Task<RetailResult<bool>> deleteInvoice(QString id);
    // GET qb/forms/letterhead?location_id=<id> (retail_api_letterhead.cpp): the `data` map of the
    // company letterhead for that location (an empty map when the answer holds none).
    QCoro::Task<RetailResult<QJsonObject>> qbLetterhead(qint64 locationId);
    // A customer's credit position (retail_api_credit.cpp): GET retail/contact-credit with
    // `contact_id` and, when given, `exclude_transaction_id`; the answer's `data` map, else an
    // empty map.
    QCoro::Task<RetailResult<QJsonObject>> contactCredit(
        QString contactId, std::optional<qint64> excludeTransactionId = std::nullopt);
    // A contact's open balance (retail_api_pricing.cpp): its entry of contactBalances for the
    // same side, 0 when the contact has none.
    QCoro::Task<RetailResult<double>> contactOpenBalance(QString contactId, bool supplier = false);
    // The next invoice number the books will give (retail_api_header.cpp): GET
    // qb/next-invoice-number, with `location_id` when given; the answer's `next` as text, none
    // when it holds none.
    QCoro::Task<RetailResult<std::optional<QString>>> nextInvoiceNumber(
        std::optional<int> locationId = std::nullopt);

    // Charging a new sales document: its follow-ups (retail_api_charge.cpp).
    // PUT qb/document-terms {transaction_id, terms_id (0 for none)}: none on success, else the
    // failure's text ("the server did not answer" when it has none). Tried up to 3 times in
    // all; a 4xx answer is not tried again.
    QCoro::Task<std::optional<QString>> saveDocumentTerms(qint64 documentId,
                                                          std::optional<qint64> termsId);
    // DELETE sell/<id>: yes on a 2xx (the ledger ticks); "Server error <status>" or
    // "Network error: <error>" otherwise. Only a plain id enters the path.
    QCoro::Task<RetailResult<bool>> deleteSell(QString id);
    // POST sell/<estimate id>/estimate-invoiced {invoice_id}: none when marked and when the
    // estimate is gone (404), else the failure's text.
    QCoro::Task<std::optional<QString>> markEstimateInvoiced(QString estimateId, qint64 invoiceId);
    // PUT qb/forms/later {transaction_id, print_later, email_later when given}.
    QCoro::Task<RetailResult<bool>> qbSetLater(qint64 transactionId, bool printLater,
                                               std::optional<bool> emailLater = std::nullopt);
    // Form templates: GET qb/form-templates?form_type= (the answer's `data` list), GET and PUT
    // qb/form-template-choice.
    QCoro::Task<RetailResult<QJsonArray>> qbFormTemplates(QString formType);
    QCoro::Task<RetailResult<QJsonObject>> qbFormTemplateChoice(
        QString formType, std::optional<qint64> contactId, std::optional<qint64> transactionId);
    QCoro::Task<RetailResult<bool>> saveQbFormTemplateChoice(QString formType, qint64 templateId,
                                                             std::optional<qint64> contactId,
                                                             std::optional<qint64> transactionId);
    // GET qb/form-template-resolve?form_type=&transaction_id=&contact_id=&template_id= (each id
    // only when given; retail_api_form_resolve.cpp): the answer body, an empty map when it is not
    // one. `limit` replaces the GET time-out.
    QCoro::Task<RetailResult<QJsonObject>> resolveQbFormTemplate(
        QString formType, std::optional<qint64> templateId, std::optional<qint64> contactId,
        std::optional<qint64> transactionId,
        std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Estimates, pending invoices and sales orders (retail_api_estimates.cpp).
    // POST sell with one draft sale of the canonical cart: an estimate, or with `pending` a
    // pending invoice. The result's data is the new document's number, or "saved" when the
    // answer carried none; `lastQuotationId` is the id the answer gave (cleared first).
    QCoro::Task<RetailResult<QString>> createQuotation(bool pending,
                                                       std::optional<qint64> shippingTaxId,
                                                       double discount, double total,
                                                       double shipping);
    std::optional<qint64> lastQuotationId;
    // POST sales-orders: the answer's `data` map (`id`, `ref_no`, …), else an empty map.
    // Succeeds only when `success` is the number 1.
    QCoro::Task<RetailResult<QJsonObject>> createSalesOrder(QString customerId, QJsonArray lines,
                                                            double discount, double shipping);

    // A sales return against a saved invoice (retail_api_saved.cpp): POST sell-return
    // {transaction_id, products, tax_id when given}, with `Idempotency-Key` when a key is given,
    // so a retry of one note is the same request. Success carries `id` and `ref` (the new note's
    // `invoice_no`, empty when missing), or an empty map when the answer held neither.
    QCoro::Task<RetailResult<QMap<QString, QString>>> createSellReturn(
        QString writeKey, QJsonArray products, std::optional<QString> taxId, QString invoiceId);

    // Money received or paid on documents (retail/payments/retail_api_payments.cpp).
    using PayTransactionArgs = RetailPayTransactionArgs;
    // POST retail/transaction/<document id>/payment under the write key: one payment on one
    // document. Success carries the answer's `data` map (`payment_id`, `payment_ref_no`,
    // `surcharge_journal_ref`, `surcharge_invoice_no`); failures say the payment was NOT
    // recorded. An id of 0 or less fails at once and sends nothing.
    QCoro::Task<RetailResult<QJsonObject>> payTransaction(std::optional<qint64> accountId,
                                                          QString writeKey, QString method,
                                                          QString note, qint64 documentId,
                                                          double amount,
                                                          PayTransactionArgs named = {});
    // The body payTransaction sends, in its order.
    static QJsonObject payTransactionBody(std::optional<qint64> accountId, const QString& method,
                                          const QString& note, double amount,
                                          const PayTransactionArgs& named);
    using ContactPaymentArgs = RetailContactPaymentArgs;
    // POST contactapi-payment: money received from a customer that settles no document (with
    // `leaveAsCredit`, credit on account), under the caller's write key when one is given.
    QCoro::Task<RetailResult<bool>> receiveContactPayment(QString contactId,
                                                          std::optional<qint64> depositAccountId,
                                                          QString method, QString note,
                                                          double amount,
                                                          ContactPaymentArgs named = {},
                                                          QString writeKey = {});
    // POST sell-return/<credit id>/apply {transaction_id, amount}: a customer's credit used on
    // a document, under the caller's write key when one is given. A credit id other than
    // letters, digits, "-" and "_" fails at once and sends nothing.
    QCoro::Task<RetailResult<QJsonObject>> applyCustomerCredit(QString documentId,
                                                               QString creditId,
                                                               std::optional<double> amount =
                                                                   std::nullopt,
                                                               QString writeKey = {});
    // POST qb/receive-payments/write-off {invoice_id, amount, account_id, date}: an early-payment
    // discount or an underpayment written off an invoice, under the caller's write key when one
    // is given.
    QCoro::Task<RetailResult<QJsonObject>> qbWriteOff(qint64 accountId, double amount,
                                                      QString date, qint64 documentId,
                                                      QString writeKey = {});
    using ReplaceReceiptArgs = RetailReplaceReceiptArgs;
    // PUT payments/<id>/receipt: a recorded receipt replaced as a whole under its number. A
    // deposited payment answers 409 unless `confirmDeposited`; the failure keeps the status.
    QCoro::Task<RetailResult<QJsonObject>> replaceReceipt(ReplaceReceiptArgs args);
    static QJsonObject replaceReceiptBody(const ReplaceReceiptArgs& args);

    // Money paid on bills (retail/payments/retail_api_bills.cpp).
    // POST purchase-returns/<credit id>/apply {transaction_id, amount}: a supplier credit set
    // against a bill, under the caller's write key when one is given; ok only with `success` 1.
    // A credit id other than letters, digits, "-" and "_" fails at once and sends nothing.
    QCoro::Task<RetailResult<QJsonObject>>
    applyCreditNote(QString documentId, QString creditId,
                    std::optional<double> amount = std::nullopt, QString writeKey = {});
    // GET purchase-returns/open-credits {contact_id}: the supplier's open credits (`id`, `kind`,
    // `ref_no`, `remaining`, `final_total`); an empty list on any failure.
    QCoro::Task<QJsonArray> openSupplierCredits(QString contactId);
    // POST qb/pay-bills/discount {bill_id, amount, account_id, date}: an early-payment discount
    // taken on a bill, under the caller's write key when one is given.
    QCoro::Task<RetailResult<QJsonObject>> qbBillDiscount(qint64 accountId, double amount,
                                                          qint64 billId, QString date,
                                                          QString writeKey = {});
    // PUT payments/<id>/bill-payment: a recorded bill payment replaced as a whole under the
    // write key; the answer's `data` map (`payment_id`, `payment_ref_no`).
    QCoro::Task<RetailResult<QJsonObject>>
    replaceBillPayment(qint64 paymentId, std::optional<QString> cardReference,
                       std::optional<QString> chequeNumber, std::optional<qint64> accountId,
                       QString writeKey, QJsonArray lines, QString method, QString note,
                       QString paidOn);
    static QJsonObject replaceBillPaymentBody(const std::optional<QString>& cardReference,
                                              const std::optional<QString>& chequeNumber,
                                              std::optional<qint64> accountId,
                                              const QJsonArray& lines, const QString& method,
                                              const QString& note, const QString& paidOn);
    // GET accounting/next-check-number {account_id}: the answer's `next` as text, none when it
    // has none.
    QCoro::Task<RetailResult<std::optional<QString>>> nextCheckNumber(qint64 accountId);
    // POST payments/<id>/cheque/print {cheque_number} (an empty body for an empty number) and
    // POST payments/<id>/cheque/reprint {} (retail/payments/retail_api_cheques.cpp): the cheque
    // payload of the answer's `data` ({run, cheques}); failures also go to ClosingPassword.
    QCoro::Task<RetailResult<QJsonObject>> printBillPaymentCheque(qint64 paymentId,
                                                                  QString chequeNumber);
    QCoro::Task<RetailResult<QJsonObject>> reprintBillPaymentCheque(qint64 paymentId);

    // One recorded payment and its changes (retail/payments/retail_api_receipt.cpp).
    // GET payments/<id>: the record's `data` map (an empty map when there is none).
    QCoro::Task<RetailResult<QJsonObject>> payment(qint64 paymentId);
    // POST qb/void {kind, id}: voids one row of the books ("payment" rows here).
    QCoro::Task<RetailResult<bool>> qbVoid(QString kind, qint64 id);
    // PUT payments/<id> {amount, paid_on, method?, reference?}: one payment row changed in
    // place; the answer's `data` map.
    QCoro::Task<RetailResult<QJsonObject>> updatePayment(qint64 paymentId,
                                                         std::optional<QString> method,
                                                         QString paidOn,
                                                         std::optional<QString> reference,
                                                         double amount);
    static QJsonObject updatePaymentBody(const std::optional<QString>& method,
                                         const QString& paidOn,
                                         const std::optional<QString>& reference, double amount);
    // PUT payments/<id>/deposit-to {deposit_account_id, confirm_deposited?}: the account the
    // money went to or came from. A deposited payment answers 409 (kept as the status) unless
    // `confirmDeposited`; success carries the whole answer.
    QCoro::Task<RetailResult<QJsonObject>> changePaymentDepositTo(qint64 paymentId,
                                                                  qint64 accountId,
                                                                  bool confirmDeposited = false);

    // Money paid back to customers (retail/payments/retail_api_refunds.cpp).
    // GET qb/customer-credit {contact_id}: the customer's credit on account, the answer's
    // `data.balance` read from its text (0 when absent or unreadable).
    QCoro::Task<RetailResult<double>> qbCustomerCredit(QString contactId);
    // POST qb/customer-credit/refund {contact_id, amount, method, cheque_number (when not
    // empty), paid_on} under the caller's write key; ticks the ledger on success.
    QCoro::Task<RetailResult<QJsonObject>> qbRefundCustomerCredit(QString chequeNumber,
                                                                  QString contactId,
                                                                  QString method,
                                                                  QString dateText, double amount,
                                                                  QString writeKey = {});
    // POST sell-return/<credit note id>/payment {amount, method, note (when not empty),
    // deposit_account_id (when given)} under the caller's write key; ticks the ledger on
    // success. A credit note id other than digits fails at once and sends nothing.
    QCoro::Task<RetailResult<bool>> recordSellReturnPayment(std::optional<qint64> accountId,
                                                            QString method, QString memo,
                                                            QString creditNoteId, double amount,
                                                            QString writeKey = {});

    // Stock control (retail_api_corrections.cpp): POST stock-adjustments with `location_id`
    // (the given one or the till's), `adjustment_type`, `direction`, `additional_notes` (when
    // the note is not empty), `source_transaction_id` (when given and not blank) and
    // `products`; 20 s. Success when 2xx and `success` is 1: the adjustment's `ref_no`, or
    // "recorded". Otherwise the answer's `msg`, "Server error <status>" or "Network error: …".
    struct StockAdjustmentArgs {
        QString note;
        QList<QVariantMap> products;
        QString sourceTransactionId;
        std::optional<qint64> locationId;
        QString adjustmentType = QStringLiteral("abnormal");
        QString direction = QStringLiteral("decrease");
        std::optional<QDate> date;
        QString refNo;
        std::optional<qint64> adjustmentAccountId;
        QString origin;
    };
    QCoro::Task<RetailResult<QString>> createStockAdjustment(StockAdjustmentArgs args);

    // An invoice's online link (retail_api_share.cpp): POST get-invoice-url {invoice_number};
    // the answer's `url` as text. Fails with the server's message, or "No link." when there is
    // none or the answer carries no link.
    QCoro::Task<RetailResult<QString>> invoiceUrl(QString invoiceNumber);
    // Billable time and costs (retail_api_billables.cpp): GET accounting/billables with `status`
    // and `contact_id` (only when above 0). The answer's `data` map (`billables`: `id`,
    // `variation_id`, `product_id`, `description`, `kind`, `entry_date`, `hours`,
    // `project_name`, `amount`); {`migrated`: false, `billables`: []} when the books say
    // `migrated` false; an empty map when there is no `data` map.
    QCoro::Task<RetailResult<QJsonObject>> accountingBillables(
        std::optional<qint64> contactId, QString status = QStringLiteral("unbilled"));

    // Ledger accounts (retail_api_accounts.cpp). An account id enters a path only as an integer
    // above 0; any other fails at once and sends nothing.
    // GET accounting/account-types with `primary_type` and/or `sub_type_id` when given: the
    // answer's `data` map (`sub_types`, or `detail_types` and `parents`), else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> accountingTypes(
        std::optional<QString> primaryType = std::nullopt,
        std::optional<qint64> subTypeId = std::nullopt);
    // POST accounting/accounts with the form's body and the dialog's `Idempotency-Key`, so a
    // retry after a lost answer makes no second account: the write's map (the new account
    // under `data`, its `id` among it).
    QCoro::Task<RetailResult<QJsonObject>> createAccount(QJsonObject body,
                                                         QString idempotencyKey);
    // PUT accounting/accounts/<id> with the form's body.
    QCoro::Task<RetailResult<bool>> updateAccount(qint64 accountId, QJsonObject body);

    // Contacts the name fields add (retail_api_contact_create.cpp). POST contactapi with the
    // body's `type` and trimmed `first_name`, and `mobile` and `email` only when not blank after
    // trimming. Ok for a 2xx answer whose `data` map holds an `id`; the result is that map.
    QCoro::Task<RetailResult<QJsonObject>> createContact(QJsonObject body);

    // Manual journal entries (retail_api_journal_posting.cpp).
    // What the journal editor saves: the lines as the editor built them (each with
    // `accounting_account_id`, `debit` or `credit` in cents-rounded amounts, `contact_id`, …).
    struct JournalEntrySave {
        QString operationDate; // yyyy-MM-dd
        QJsonArray lines;
        bool autoReverse = false;
        bool adjusting = false;
        QString currency; // empty: the home currency
        std::optional<double> exchangeRate;
        bool homeCurrencyAdjustment = false;
        QString note;
        QString refNo;
        std::optional<QString> expectedUpdatedAt;
        std::optional<qint64> id; // the edited entry; none for a new one
        QString idempotencyKey;   // sent on a create only
    };
    // The body sent for `save`, with the till's location (when above 0) on every line that has
    // none; the caller's lines are not changed.
    static QJsonObject journalEntryBody(const JournalEntrySave& save, qint64 tillLocationId);
    // POST accounting/journal-entries with `Idempotency-Key` (no id), or PUT
    // accounting/journal-entries/<id> (an id above 0 only; no key). A create sets
    // `lastJournalId` to none first, then to the answer's `data.id` when it reads as an
    // integer. A failure carries the client's message, or "Could not post the journal.".
    QCoro::Task<RetailResult<bool>> saveJournalEntry(JournalEntrySave save);
    std::optional<qint64> lastJournalId;
    // POST accounting/journal-entries/<id>/auto-reverse with {"clear": true} when `clear`, and
    // `auto_reverse_on` when `on` is not empty (neither: an empty body). The write's map.
    QCoro::Task<RetailResult<QJsonObject>> scheduleJournalReversal(qint64 id, bool clear,
                                                                   QString on = {});
    // The posting map (retail_api_posting_map.cpp): GET accounting/posting-map; the answer's
    // `data` map (its `accounts` list: rows with at least `id`, `gl_code` and `name`), or an
    // empty map when the answer has none.
    QCoro::Task<RetailResult<QJsonObject>> postingMap();

    // The consolidated day (retail_api_consolidated_day.cpp): GET accounting/consolidated-day
    // with `date` = the UTC day as yyyy-MM-dd; the answer's `data` map (`applies`, `covered`,
    // `note`, `total`, `by_location`), or an empty map when the answer has none.
    QCoro::Task<RetailResult<QJsonObject>> consolidatedDay(QString day);
    // Account registers (retail_api_register.cpp). Ids travel only as integers.
    // GET accounting/register with `account_id`, `start_date`, `end_date` (yyyy-MM-dd) and
    // `group_receipts` = 1: the answer's `data` map, or an empty map when there is none.
    QCoro::Task<RetailResult<QJsonObject>> accountRegister(qint64 accountId, QString endDate,
                                                           QString startDate);
    // POST accounting/register/reclassify {row_ids, account_id (only above 0), class_id (the id,
    // or "" to clear), project_id (the id, or "" to clear)}, without an Idempotency-Key: the
    // write's map (`msg`, `data` with any `refused` rows and their `why`, `envelope`).
    QCoro::Task<RetailResult<QJsonObject>> reclassifyLedgerRows(
        std::optional<qint64> accountId, std::optional<qint64> classId, bool clearClass,
        bool clearProject, std::optional<qint64> projectId, QList<qint64> rowIds);
    // The body reclassifyLedgerRows sends.
    static QJsonObject reclassifyBody(std::optional<qint64> accountId,
                                      std::optional<qint64> classId, bool clearClass,
                                      bool clearProject, std::optional<qint64> projectId,
                                      const QList<qint64>& rowIds);
    // Classes, budget versus actual and the report catalogue (retail_api_classes_budget.cpp).
    // POST accounting/classes (no id) or PUT accounting/classes/<id> with {name, code, status,
    // note, parent_id (0 at the top level)}; no write key. Ids enter the path only as integers
    // above 0; any other fails at once and sends nothing.
    QCoro::Task<RetailResult<bool>> saveAccountingClass(QString code, std::optional<qint64> id,
                                                        QString name, QString note,
                                                        std::optional<qint64> parentId,
                                                        QString status);
    // DELETE accounting/classes/<id>.
    QCoro::Task<RetailResult<bool>> deleteAccountingClass(qint64 id);
    // GET accounting/budget-vs-actual with `start_date`, `end_date` (yyyy-MM-dd) and
    // `financial_year`: the answer's `data` map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> accountingBudgetVsActual(QString startDate,
                                                                    QString endDate,
                                                                    int financialYear);
    // GET reports/catalogue: adopts the answer's `fy_start_month` (adoptFiscalYearStart); the
    // result is the map entries of the answer's `data` list (an empty list when there is none).
    QCoro::Task<RetailResult<QJsonArray>> reportCatalogue();
    // GET reports/run/<id> (the id percent-encoded) with `start_date`, `end_date` and
    // `location_id` when given, then `params` (a param replaces an earlier entry of its name),
    // within timeouts().report (retail_api_reports.cpp). A 2xx whose `data` is a readable report
    // succeeds; any other 2xx, or a report that does not read, fails with "The server returned an
    // unreadable report."; 401 "Session expired — please log in again." (401); other statuses the
    // body's `msg` or "Server error <status>" with the status; no answer "Network error: …".
    QCoro::Task<RetailResult<Report>> runReport(QString id, std::optional<QString> endDate,
                                                std::optional<QString> startDate = std::nullopt,
                                                std::optional<qint64> locationId = std::nullopt,
                                                QJsonObject params = {});
    // Exchange rates, foreign balances and their revaluation (retail_api_fx.cpp); 20 s each.
    // GET accounting/exchange-rates?currency=<CODE>: the rates typed in by date, the answer's
    // `data` list, else an empty list.
    QCoro::Task<RetailResult<QJsonArray>> exchangeRates(QString code);
    // POST accounting/exchange-rates {currency, date (yyyy-MM-dd), rate}.
    QCoro::Task<RetailResult<bool>> saveExchangeRate(QString code, QString date, double rate);
    // GET accounting/foreign-balances, `contact_id` when given: the answer's `data` map, else an
    // empty map.
    QCoro::Task<RetailResult<QJsonObject>> foreignBalances(
        std::optional<qint64> contactId = std::nullopt);
    // GET accounting/foreign-revaluation: the answer's `data` map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> foreignRevaluation();
    // POST accounting/foreign-revaluation/record {as_of, reverse_next_day} under the caller's
    // `Idempotency-Key`, so a retry after a lost answer posts no second journal: the write's map
    // (`msg`, `data`, `envelope`).
    QCoro::Task<RetailResult<QJsonObject>> recordForeignRevaluation(QString asOf,
                                                                    bool reverseNextDay,
                                                                    QString idempotencyKey);

    // What a contact still owes or holds, for the payment screens (retail_api_open_items.cpp).
    // GET accounting/payment-accounts: the answer's `data` map, else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> paymentAccounts();
    // The open sales: the first 300 rows of GET sell for the payment status "due", then those for
    // "partial" (each newest first), for one contact when `contactId` is not empty. Either
    // failure is the result.
    QCoro::Task<RetailResult<QJsonArray>> openInvoices(QString contactId = {});
    // Whether the last successful openInvoices got 300 rows or more in either list, so that more
    // open sales exist than it read.
    bool openInvoicesCapped() const { return m_openInvoicesCapped; }
    // GET accounting/journal-open-items {contact_id, side, kind "charges"}: the map rows of the
    // answer's `data` list; an empty list on any failure (an expired session still ends it).
    QCoro::Task<QJsonArray> journalOpenItems(QString contactId,
                                             QString side = QStringLiteral("customer"));
    // GET sell-returns/open-credits {contact_id}: as journalOpenItems.
    QCoro::Task<QJsonArray> openCustomerCredits(QString contactId);
    // GET qb/terms-discounts {ids (joined by ","), paid_on}: the answer's `data` map (document id
    // → {eligible, suggested, terms, discount_until}), else an empty map.
    QCoro::Task<RetailResult<QJsonObject>> qbTermsDiscounts(QList<qint64> ids, QString paidOn);

    // The recorded payments as lists (retail/payments/retail_api_payments_list.cpp); one
    // payment's record and its void are with the receipt's (retail_api_receipt.cpp).
    // GET payments {per_page 200, start_date, end_date}: {rows (map entries of `data`),
    // received, paid (from `meta`)}. Any failure, an unreadable body included, is a failure.
    QCoro::Task<RetailResult<QJsonObject>> payments(QDate start, QDate end);
    // DELETE payments/<id>; only an id above 0 is sent. Moves LedgerChanges on success.
    QCoro::Task<RetailResult<bool>> deletePayment(QString id);
    // GET retail/cheques {per_page 200, start_date, end_date, direction when given}:
    // {rows (map entries of `data`), totals (the body's `totals` map, else empty)}.
    QCoro::Task<RetailResult<QJsonObject>> cheques(std::optional<QString> direction, QDate end,
                                                   QDate start);

    // The item catalogue's services, units, categories and marketplace stock, and the business
    // locations (retail_api_items.cpp). Every id enters a path only as an integer above 0.
    // GET services, GET unit and GET taxonomy (`type` = product): the list under the answer's
    // `data`, an empty list when the answer or its `data` has another shape.
    QCoro::Task<RetailResult<QJsonArray>> retailServices();
    QCoro::Task<RetailResult<QJsonArray>> retailUnits();
    QCoro::Task<RetailResult<QJsonArray>> retailCategories();
    // The catalogue writes go by the 90-second JSON POST; the result is the whole answer.
    // POST unit {actual_name, short_name, allow_decimal}.
    QCoro::Task<RetailResult<QJsonObject>> retailCreateUnit(QString name, bool allowDecimal);
    // POST taxonomy {name, parent_id 0}.
    QCoro::Task<RetailResult<QJsonObject>> retailCreateCategory(QString name);
    // POST create-product-v2 with the service's body; the answer carries `product_id`.
    QCoro::Task<RetailResult<QJsonObject>> retailCreateService(QJsonObject body);
    // POST update-product/<id> with the service's body.
    QCoro::Task<RetailResult<QJsonObject>> retailUpdateService(qint64 id, QJsonObject body);
    // GET amazon-accounting/fba-by-variation: the answer's `data` map (variation id → FBA
    // quantity), an empty map when the answer or its `data` is not a map.
    QCoro::Task<RetailResult<QJsonObject>> amazonFbaByVariation();
    // GET business-location: the map elements of the answer's `data` list.
    QCoro::Task<RetailResult<QJsonArray>> businessLocations();
    // POST business-location and POST business-location/<id>/update with the location as the
    // body (20 s, no write key): the write's map (`msg`, `data` = the saved location, `envelope`).
    QCoro::Task<RetailResult<QJsonObject>> createLocation(QJsonObject location);
    QCoro::Task<RetailResult<QJsonObject>> updateLocation(qint64 id, QJsonObject location);
    // Saved label designs (retail_api_label_templates.cpp), 20 s each. GET label-templates: the
    // object elements of the answer's `data` list (none when it is not a list).
    QCoro::Task<RetailResult<QJsonArray>> labelTemplates();
    // POST label-templates {name, stock, template}: true when the books replaced a design of
    // that name (`replaced` in the answer's `data` or at its top level).
    QCoro::Task<RetailResult<bool>> saveLabelTemplate(QString name, QJsonObject stock,
                                                      QJsonObject design);
    // DELETE label-templates/<id>.
    QCoro::Task<RetailResult<bool>> deleteLabelTemplate(qint64 id);

    // A purchase document (retail_api_purchase.cpp, in the purchases folder): GET
    // purchases/<id>; the answer's `data` map, or the first element of a `data` list. An empty
    // list gives an empty map; any other answer fails with "Could not load that bill.", and a
    // time-out or unreadable body with "Network error loading the bill: " and the error.
    QCoro::Task<RetailResult<QJsonObject>> purchaseById(qint64 id);

    // Supplier documents (retail/purchases/retail_api_purchases.cpp), each sent with the body
    // the purchase editor built, 20 s. Ok for a 2xx whose `success` is 1: the answer's `data`
    // map (an empty map when it is not one), with the answer's `overpaid` copied in when `data`
    // lacks it. Failures keep the status and say what did not happen. Every success ticks the
    // ledger. Ids enter a path only as whole numbers above 0.
    // POST purchases and POST purchase-orders under the document's Idempotency-Key.
    QCoro::Task<RetailResult<QJsonObject>> createPurchase(OrderedJson body, QString writeKey);
    QCoro::Task<RetailResult<QJsonObject>> createPurchaseOrder(OrderedJson body,
                                                               QString writeKey);
    // POST purchases/<id>/update and POST purchase-orders/<id>/update.
    QCoro::Task<RetailResult<QJsonObject>> updatePurchase(QString id, OrderedJson body);
    QCoro::Task<RetailResult<QJsonObject>> updatePurchaseOrder(QString id, OrderedJson body);
    // GET purchase-orders {page 1, per_page, start_date, end_date and status when given}: the
    // list at the answer's `data.data`, an empty list for any other shape.
    QCoro::Task<RetailResult<QJsonArray>> purchaseOrders(std::optional<QString> startDate,
                                                         std::optional<QString> endDate,
                                                         int perPage,
                                                         std::optional<QString> status = {});
    // Deleting and voiding a saved bill (retail/purchases/retail_api_bill_actions.cpp). Ids
    // enter a path only as whole numbers above 0; every success ticks the ledger.
    // DELETE purchases/<id>: a refusal gives the backend's `msg`, else "That purchase could not
    // be deleted.".
    QCoro::Task<RetailResult<bool>> deletePurchase(QString id);
    // POST purchases/<id>/void with an empty object.
    QCoro::Task<RetailResult<bool>> voidPurchase(QString id);

    // Reading supplier documents (retail/purchases/retail_api_ilvy.cpp). A file enters the
    // upload only when it is a readable regular file of at most `kReadFileLimit` bytes; 120 s.
    static constexpr qint64 kReadFileLimit = 20 * 1024 * 1024;
    // POST ilvy/read-receipt (multipart `file`): the answer's `data` map (with `fields`).
    QCoro::Task<RetailResult<QJsonObject>> readReceipt(QString path);
    // POST ilvy/read-document (multipart `file`): the answer's `data` map (with `analysis`).
    QCoro::Task<RetailResult<QJsonObject>> readIlvyDocument(QString path);
    // POST ilvy/match-bill-lines {lines, contact_id when given}, 20 s: the `lines` list of the
    // answer's `data` map.
    QCoro::Task<RetailResult<QJsonArray>> matchBillLines(std::optional<qint64> contactId,
                                                         QJsonArray lines);
    // GET purchase-returns/for-purchase {transaction_id}: the answer's `data` list.
    QCoro::Task<RetailResult<QJsonArray>> purchaseReturnsForPurchase(qint64 transactionId);

private:
    // The size check of a file about to be read by the backend; the refusal text when it fails.
    static std::optional<QString> readFileRefusal(const QString& path);

    // One of the four writes above; `what` ends the server-error text, `network` starts the
    // network-error one.
    QCoro::Task<RetailResult<QJsonObject>> purchaseWrite(QString path, OrderedJson body,
                                                         QString writeKey, QString what,
                                                         QString network);

public:

    // A GET's decoded answer, or the failure text and status.
    struct JsonAnswer {
        bool ok = false;
        QJsonValue value;
        QString msg;
        std::optional<int> status;
    };

private:
    // One request as a verb describes it.
    struct Outgoing {
        QByteArray verb;
        QString path;
        std::optional<Query> query;
        bool write = false; // a connection of its own; carries the closing-date password
        std::chrono::milliseconds timeout{0};
        QByteArray body = {};
        QString idempotencyKey = {};
        QString fileField = {};
        QStringList filePaths = {};
        bool sessionCheck = true; // a 401 goes to SessionExpiry
        QList<FormPart> formParts = {};
        bool bareHeaders = false; // only `Authorization` and `Accept` go with it
    };
    // What became of it before the verb's own rules apply.
    struct Exchanged {
        enum class Kind { Refused, Transport, SessionExpired, Answered };
        Kind kind;
        HttpAnswer http;
    };

    RetailApi();
    // The address check, the credential, the exchange and the 401 rule every verb shares.
    QCoro::Task<Exchanged> exchange(Outgoing out);
    // The failure text and status of an exchange that did not reach the verb's rules.
    static std::optional<std::pair<QString, std::optional<int>>>
    commonFailure(const Exchanged& e, std::chrono::milliseconds timeout);
    // A JSON write under an optional write key, and its shared failure with the network text
    // starting `networkText` in place of "Network error: " (retail_api_payments.cpp).
    QCoro::Task<Exchanged> sendKeyedJson(QString path, QJsonObject body, QString writeKey);
    static std::optional<std::pair<QString, std::optional<int>>>
    writeFailure(const Exchanged& e, std::chrono::milliseconds timeout, const QString& networkText);
    // POST <path prefix>/<credit id>/apply {transaction_id, amount}: a credit used on a document
    // (customer or supplier credits alike), ok only with `success` 1.
    QCoro::Task<RetailResult<QJsonObject>> applyCreditAt(QString pathPrefix, QString documentId,
                                                         QString creditId,
                                                         std::optional<double> amount,
                                                         QString writeKey);
    QCoro::Task<JsonAnswer> getJson(QString path, std::optional<Query> query,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // The core's JSON reading, for the endpoint files.
    static std::optional<QJsonValue> bodyJson(const QByteArray& body);
    static std::optional<QString> bodyMessage(const std::optional<QJsonValue>& body);
    // A `success` that reads "1" as text (1 and "1").
    static bool isSuccessFlagText(const QJsonValue& value);

    Timeouts m_timeouts;
    bool m_openInvoicesCapped = false;
};

template <typename T>
QCoro::Task<RetailResult<T>> RetailApi::get(QString path,
                                            std::function<T(const QJsonValue&)> parse,
                                            std::optional<Query> query,
                                            std::optional<std::chrono::milliseconds> limit)
{
    const JsonAnswer answer = co_await getJson(path, std::move(query), limit);
    if (!answer.ok) {
        co_return RetailResult<T>::failure(answer.msg, answer.status);
    }
    try {
        co_return RetailResult<T>::success(parse(answer.value));
    } catch (const std::exception& e) {
        co_return RetailResult<T>::failure(QStringLiteral("Network error: ") +
                                           QString::fromUtf8(e.what()));
    }
}

// The currency fields of a sale or quotation body. The rate is home currency per foreign unit.
QJsonObject sellCurrencyFields(const std::optional<QString>& currencyCode,
                               const std::optional<QString>& rateText, double total);

// "USD 1,234.50 · EUR -5.00" from currency code → amount entries, in order; none when nothing
// is left to show.
std::optional<QString> foreignDueLabel(const QList<std::pair<QString, QVariant>>& entries);
std::optional<QString> foreignDueLabel(const QJsonValue& map);

QString stockAdjustmentYmd(const QDate& date);
// The date with the current time of day.
QString stockAdjustmentDateTime(const QDate& date);

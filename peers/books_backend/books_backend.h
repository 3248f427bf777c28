#pragma once

#include "books_backend/books_ledger.h"
#include "books_backend/books_open_items.h"
#include "books_backend/books_receive_payments.h"
#include "books_backend/books_customer_credit.h"
#include "books_backend/books_pay_bills.h"
#include "books_backend/books_cheque_print.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QDateTime>
#include <QJsonObject>
#include <QUrlQuery>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace books {

class Catalogue;
class GpRelay;
class SupportDesk;

// One way to answer a request.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;   // answer this much later (real time)
    bool drop = false; // read and apply the request, then close the connection unanswered
    QList<std::pair<QByteArray, QByteArray>> headers; // further response headers

    static Answer json(int status, const QJsonValue& body);
    static Answer text(int status, const QByteArray& body, const QByteArray& contentType);
    static Answer dropped();
    Answer after(int ms) const;
    // This answer, applied but lost on the way: the connection closes unanswered. A keyed write
    // still keeps it, so a retry under the key gets the answer the first try never saw.
    Answer lost() const;
};

// One request as it arrived, and what became of it.
struct Exchange {
    int id = 0;
    int connectionId = 0;
    QByteArray method;
    QString path; // below /connector/api/, without the query
    QString query;
    QString encodedPath; // the full path as it came on the wire, percent-encoded
    QList<std::pair<QByteArray, QByteArray>> headers; // in arrival order
    QByteArray body;
    int status = 0; // 0 while unanswered or when dropped
    bool dropped = false;
    bool replayed = false; // answered from an earlier request with the same Idempotency-Key
    // When it arrived and when it was answered or dropped, in the order of the stand-in's events
    // (0: not yet answered).
    int openedAt = 0;
    int closedAt = 0;

    // The first header of that name (any case); none when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// What `app-version` answers. By default no update, with the version asked about as the latest.
struct AppVersionAnswer {
    bool forceUpdate = false;
    bool needsUpdate = false;
    QString latestVersion; // empty: the version asked about
    QString message;
    std::optional<QString> storeUrl; // left out of the answer when none
};

// A person who can sign in through `oauth/token`.
struct DemoUser {
    QString username; // as typed at sign-in (matched without case)
    QString password;
    int userId = 0;
    QString firstName;
    QString email;
    int businessId = 1;
    QString businessName;
    QString appType = QStringLiteral("kavrobooks"); // the business's edition
    std::optional<QString> appAccess;               // the role's `app_access`; none: absent
    bool emailVerified = true;
    bool isAdmin = false;
    // Holds an Admin or Manager role: may approve a refused register action.
    bool approver = false;
    QStringList permissions;
    // When set, the first token request answers 401 with a `two_factor` block; the repeated
    // request must carry this ticket.
    std::optional<QString> twoFactorTicket;
    // Two-step methods in the order offered ("totp", "sms", "email", "recovery", "passkey"); a
    // sign-in without a ticket or a trusted device key is answered 401 `two_factor`.
    QStringList twoStepMethods;
    QByteArray totpSecret; // raw bytes of the authenticator secret
    QStringList recoveryCodes; // each works once
    QString phoneHint;
};

// One request to `share/email` or `share/whatsapp` as the stand-in read it.
struct ShareRequest {
    QString path;
    QJsonObject body;
    QByteArray attachment;  // decoded from `attachment_base64`, else from `pdf_base64`
    QString attachmentName; // `attachment_name`, else `filename`
};

// How a link's health path (`amazon-accounting/health`, `sps/health`) answers: ok with
// `connected` true, ok without `connected`, or a 500.
enum class LinkHealth { Connected, NotConnected, Failing };

// What `books/setup` answers, and how late.
struct BooksSetupAnswer {
    bool offerOnOpen = false;
    bool canRun = false;
    int delayMs = 0;
};

// How the share paths answer.
enum class ShareMode {
    Sent,        // {success: 1, msg, attached: true when something was attached / freeform}
    SuccessTrue, // 200 {success: true, msg}: the backend's own form of a refusal
    NoAttached,  // sent, but an e-mail answer without `attached` (an older backend)
    ServerError, // 500 {success: 0, msg}
    Html,        // 200 with an HTML error page
};

// What `warehouse/...` answers (books_backend.cpp): the backend's success form by default, or
// one of the forms the client must refuse.
enum class WarehouseMode {
    Success,     // 200 {success: true, data, msg: ""}
    SuccessOne,  // 200 {success: 1, data}
    SuccessText, // 200 {success: "1", msg: "Saved"}
    Refused,     // 404 {success: false, msg: "Bin not found"}
    Html,        // 502 with an HTML page
    Empty,       // 200 with no body
};

// How `get-hold-sell` hands out a row's `hold_sell_json` (books_hold_lookup.cpp): as stored (an
// object), as JSON text, or broken (a number, a list); or it finds nothing, or fails.
enum class HoldLookupMode { AsStored, AsText, AsNumber, AsList, Empty, ServerError };

// The 6-digit RFC 6238 code (HMAC-SHA1, 30 s steps) of `secret` at `unixSeconds`.
QString totpCode(const QByteArray& secret, qint64 unixSeconds);

// The books backend for tests, benchmarks and the demo: the endpoints the program calls, with
// demo data, plus switches to misbehave. Checks the bearer credential (401 "Unauthenticated.";
// `app-version` needs none) and the business a request acts for (403); a write under a used
// Idempotency-Key gets the first answer again, or 409 when its body differs.
class BooksBackend final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kPrefix = "/connector/api/";
    // The same endpoints as the register's sale recording reaches them.
    static constexpr const char* kPublicPrefix = "/public/connector/api/";
    // The OAuth client the program signs in with.
    static constexpr const char* kClientId = "3";
    static constexpr const char* kClientSecret = "KbStandIn0ClientSecret0Loopback0Only0000";

    explicit BooksBackend(QObject* parent = nullptr);
    ~BooksBackend() override;

    // Listens; returns the port, 0 when it could not.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // "http://127.0.0.1:<port>/connector/api/"
    QString baseUrl() const;

    // Accepts the full Authorization value for users of these businesses (their own first).
    void addCredential(const QString& authorization, const QList<int>& businesses);
    // A person who can sign in; a token it is granted is accepted for its business.
    void addUser(const DemoUser& user);
    // One more company `my-companies` lists for that user (after those of its sign-ins), with
    // the user name it signs in with there.
    void addCompanyFor(const QString& username, int businessId, const QString& name);
    // The owner, a staff member, an unverified account, a user of another company, a user
    // without a role edition and a user with a second step.
    void addDemoUsers();
    // The clerk (clerk@demo.test, without the report centre's export right) and the bookkeeper
    // (books@demo.test, with it), whose roles `withDemoRoles` serves.
    void addDemoRoleUsers();
    // The `resend-verification` requests answered so far.
    int verificationsSent() const { return m_verificationsSent; }
    // The credential now answers 401 (signed in elsewhere).
    void revokeCredential(const QString& authorization);

    // What `app-version` answers from now on; it needs no credential.
    void setAppVersion(const AppVersionAnswer& answer);

    // The back-office shell's start paths (books_shell_links.cpp): the Amazon link answers ok
    // without `connected` and the EDI link a 500 until told otherwise; `books/setup` offers
    // nothing; `firm/dashboard` has no firm and `firm/my-firms` no links.
    void setAmazonHealth(LinkHealth health) { m_amazonHealth = health; }
    void setSpsHealth(LinkHealth health) { m_spsHealth = health; }
    void setBooksSetup(const BooksSetupAnswer& answer) { m_booksSetup = answer; }
    // The edition `user/loggedin` names for every company of that user ("Both", "DirarIZI").
    void setEditionOf(const QString& username, const QString& appType);

    // Every request to `path` gets this answer until cleared.
    void setAnswer(const QString& path, const Answer& answer);
    void clearAnswer(const QString& path);
    // The next requests to `path` get these answers in turn, before any switch.
    void script(const QString& path, const QList<Answer>& answers);

    // Saved documents' stamps and related transactions (books_documents.cpp): GET
    // documents/<id>/stamp and documents/<id>/related, POST documents/<id>/audited. Business 1
    // holds invoice 1043 (INV-1043) from the start. Only the people allowed here may change the
    // audited mark, whatever the program shows; `who` is a sign-in name or a bare credential.
    void addDocument(qint64 id, const QJsonObject& stamp, const QJsonObject& related);
    void allowAuditMark(const QString& who, bool allowed);
    std::optional<QJsonObject> documentStampOf(qint64 id) const;

    // The `sell` path: the sales recorded (the first element of each body's `sells`), in order.
    QList<QJsonObject> sales() const { return m_sales; }
    // The next `count` sales are recorded, but their answers are lost: sent `delayMs` late, or
    // never (the connection drops) when `delayMs` is negative.
    void loseSellAnswers(int count, int delayMs);

    // The share paths (books_share.cpp): every request is recorded, whatever the answer. A delay
    // holds each answer back that long (a time-out).
    void setShareMode(ShareMode mode, int delayMs = 0);
    // `share/email` refuses this one address with `msg` (as the mail server would); none: off.
    void refuseEmailTo(const QString& address, const QString& msg) { m_refusedEmail = {address, msg}; }
    QList<ShareRequest> shareRequests() const { return m_shareRequests; }
    // `sell/{id}` answers this payment status for the sale with that id (none: the sale's own).
    void setSalePaymentStatus(int id, const QString& status) { m_paymentStatus.insert(id, status); }
    // The kitchen tickets sent to `store-kots` and the kitchen-display rows sent to
    // `store-kds-data`, in order (books_kitchen.cpp); the contacts sent to `contactapi/<id>`.
    QList<QJsonObject> storedKots() const { return m_storedKots; }
    QList<QJsonObject> storedKdsRows() const { return m_storedKds; }
    QList<QJsonObject> updatedContacts() const { return m_updatedContacts; }
    // Held orders (books_holds.cpp): the sales recorded with "sub_status" "Hold", by sale id (a
    // PUT replaces one), the `store-hold-sell` records by their `order_id`, and the table
    // statuses posted to `change-table-status` ({table_id, table_status}), in order.
    QMap<int, QJsonObject> heldSales() const;
    QMap<int, QJsonObject> holdRecords() const { return m_holdRecords; }
    QList<QJsonObject> tableStatuses() const { return m_tableStatuses; }
    // `sell/{id}` answers {data: [sale]} (the default) or {data: sale}.
    void setSaleByIdAsList(bool list) { m_saleByIdAsList = list; }
    // `get-invoice-url` answers {url: null} for every number.
    void setInvoiceUrlNull(bool on) { m_invoiceUrlNull = on; }
    // `get-invoice-url` answers this `url` for every number (none: the stand-in's own page).
    void setInvoiceUrl(std::optional<QString> url) { m_invoiceUrl = std::move(url); }
    // `share/whatsapp` says `freeform` this way (none: freeform unless template vars came).
    void setWhatsAppFreeform(std::optional<bool> freeform) { m_whatsAppFreeform = freeform; }
    // The ports of the café's two network printers that `get-printers` names (on 127.0.0.1).
    void setPrinterPorts(int frontCounter, int kitchen);
    // Printer uploads (books_printing.cpp): the bodies posted to `store-printer` that made a
    // printer, and those posted to `update-printer/<id>` with their id, in order. A repeated
    // `store-printer` under an Idempotency-Key already used gets its first answer whatever the
    // body; the next `count` new printers are stored but their answers lost: a 504 from the
    // gateway when `delayMs` is 0, else sent `delayMs` late, or dropped when negative.
    QList<QJsonObject> storedPrinters() const { return m_storedPrinters; }
    QList<std::pair<int, QJsonObject>> updatedPrinters() const { return m_updatedPrinters; }
    void loseStorePrinterAnswers(int count, int delayMs);

    // Paytm (books_paytm.cpp): `paytm-link` and `paytm-qr-code` make an order per sale;
    // `get-paytm-order_status` says "Payment Successfull" once the order is marked paid (here, or
    // by POST /demo/paytm-paid?paytm_order_id=...), each answer `delayMs` late.
    void markPaytmPaid(const QString& paytmOrderId) { m_paytmPaid.insert(paytmOrderId); }
    void setPaytmStatusDelay(int delayMs) { m_paytmStatusDelayMs = delayMs; }
    // Moneris postbacks (books_moneris.cpp): the gateway POSTs `moneris-response` with
    // {dataId, receipt}; GET `moneris-response/<dataId>` answers {data: null} before it and
    // {data: {api_response: {receipt}, created_at}} after. `setMonerisPostback` stores one as if
    // the gateway had posted it.
    void setMonerisPostback(const QString& dataId, const QJsonObject& receipt);
    std::optional<QJsonObject> monerisPostback(const QString& dataId) const;
    // How every `warehouse/...` request is answered from now on.
    void setWarehouseMode(WarehouseMode mode) { m_warehouseMode = mode; }
    // GET `warehouse/pick-list?transaction_id=<id>` (books_pick_list.cpp): the items set for that
    // sale (an empty list for any other), or a 500 while failing.
    void setPickList(const QString& transactionId, const QJsonArray& items)
    {
        m_pickLists.insert(transactionId, items);
    }
    void setPickListFails(bool fails) { m_pickListFails = fails; }

    // The register side's catalogue and settings of business 1 (books_catalogue.cpp): sizes,
    // paging switches and the floor plans sent.
    Catalogue& catalogue() { return *m_catalogue; }
    // The card terminal relay under "gp-uci/" (books_gp_relay.cpp).
    GpRelay& gpRelay() { return *m_gpRelay; }
    // The live-support desk under "support/" (books_support.cpp).
    SupportDesk& support() { return *m_support; }

    // The register's day (books_register_day.cpp). `cash-register` answers 201 (other statuses
    // through setAnswer); the text fields of every form that reached it, in order.
    QList<QHash<QString, QString>> cashRegisterForms() const;
    // `clock-in` and `clock-out` check the user id and password against the demo users: a user
    // with a shift is answered 200, one without {"error":{"message":"No active shift for this
    // user"}} (422), a wrong password {msg} (422). By default user 2 has a shift.
    void setClockShift(int userId, bool onShift);
    // The punches taken: "in:<user id>" or "out:<user id>", in order.
    QStringList clockPunches() const { return m_clockPunches; }
    // `expense` records each cash out (the JSON bodies, in order) and answers 201, or this status.
    void setExpenseStatus(int status) { m_expenseStatus = status; }
    QList<QJsonObject> expenses() const { return m_expenses; }
    // The next `count` expenses are recorded but their connections drop unanswered.
    void loseExpenseAnswers(int count) { m_lostExpenseAnswers = count; }
    // The next `count` expenses are recorded and answered `delayMs` late.
    void delayExpenseAnswers(int count, int delayMs)
    {
        m_lateExpenseAnswers = count;
        m_expenseDelayMs = delayMs;
    }
    // GET `daily-sale-report`: a seeded cafe day (books_daily_sale_report.cpp) with service modes,
    // payouts and this closing time; each recorded expense adds to its payouts. The period
    // echoes the query's dates and times. Other answers through setAnswer and script.
    void setDsrClosingTime(const QString& closingTime) { m_dsrClosingTime = closingTime; }
    // The seeded day's `data` for a query.
    QJsonObject dailySaleReportData(const QUrlQuery& query) const;
    // The query of each `daily-sale-report` request, in order.
    QList<QUrlQuery> dailySaleReportQueries() const;

    // Contact balances (`retail/contact-balances`, books_contact_balances.cpp): `balances` maps
    // contact id text to the balance in the business currency, `foreign` contact id text to a map
    // of currency code to amount. Replaces the demo's balances of that side for every business.
    void setContactBalances(bool supplier, const QJsonObject& balances,
                            const QJsonObject& foreign = {});
    // How many balance requests of that side arrived.
    int contactBalanceRequests(bool supplier) const;

    // Credit positions (books_credit.cpp): `retail/contact-credit` answers the map set for the
    // contact id (the demo's customers have theirs); an unknown contact has no limit and 0 used.
    void setContactCredit(const QString& contactId, const QJsonObject& position);
    // The demo's sales order invoiced in part (9001) and card-paid invoice with a refund (9002)
    // (books_demo_loaders.cpp).
    void addDemoLoaderSales();
    // The demo's accepted estimate, part-delivered sales order and credit note
    // (books_demo_sales_documents.cpp).
    void addDemoSalesDocuments();

    // Serials and batches (books_trace.cpp). `serial-availability` answers from a table of
    // serials (matched ignoring case): its status ("available", "sold", "out_of_scope", or
    // another), its `msg` when given and, for an available unit held at `locationName`, the unit
    // (`purchase_line_id`, `serial`, `location_name`), `delayMs` late; any other serial is
    // "unknown". `lots` answers a variation's batches in the order set.
    void setSerialStatus(const QString& serial, const QString& status,
                         const QString& locationName = {}, int delayMs = 0,
                         const QString& msg = {}, qint64 purchaseLineId = 0);
    void setLots(qint64 variationId, const QJsonArray& lots);
    // The variation of the demo's yogurt, whose batches expire in -2, 10 and 60 days.
    static constexpr qint64 kDemoYogurtVariation = 7301;
    // The phone's serials (one in stock at Main, one sold, one held at the warehouse) and the
    // demo's batch item, whose two batches are one past its date and one fresh.
    static constexpr const char* kDemoPhoneInStock = "356000000000011";
    static constexpr const char* kDemoPhoneSold = "356000000000029";
    static constexpr const char* kDemoPhoneElsewhere = "356000000000037";
    static constexpr int kDemoBatchProduct = 21; // "Butter Croissant"
    // The editor demo's batches; the variation of the demo's batch item (0 without one).
    void addDemoTrace();
    qint64 demoBatchVariation() const;

    QList<Exchange> exchanges() const { return m_exchanges; }
    QList<Exchange> exchanges(const QString& path) const;
    // The most requests whose path begins with `prefix` that were open at the same time.
    int mostOpenAtOnce(const QString& prefix) const;
    void clearExchanges() { m_exchanges.clear(); }

    // Test-only sides of the two-step paths (books_security.cpp).
    // The code last texted or e-mailed for a challenge; empty when none.
    QString sentCode(const QString& challenge) const;
    // Every open challenge answers 410 from now on.
    void expireChallenges();
    // Ends a pending passkey poll: done or failed.
    void finishPasskey(const QString& poll, bool done);
    // The poll key of the latest passkey start; empty when none.
    QString lastPasskeyPoll() const { return m_lastPoll; }

    // Hold records beside those stored through `store-hold-sell` (books_hold_lookup.cpp): rows
    // with `order_id`, `flutter_invoice_no`, `invoice_no`, `updated_at`, `hold_sell_json` and,
    // when given, `business_id`; a row without an `id` gets the next one.
    void addHoldRow(const QJsonObject& row);
    void setHoldLookupMode(HoldLookupMode mode) { m_holdLookupMode = mode; }
    // An online order the inbox accepted: a sale at the books (source "online") that the till
    // then turns into a hold with PUT sell/<id>; its id.
    int addOnlineOrder(const QJsonObject& sale);
    // The demo café's accepted online order: a paid walk-in order of two coffees.
    int addDemoOnlineOrder();
    // A recorded sale of `business` in the register's sale history (books_qsr_history.cpp), the
    // newest so far: its `id`, `location_id`, `invoice_no`, `contact_id`, service type, charges,
    // `tip` and `sell_lines` (modifier lines with `children_type` and `parent_sell_line_id`).
    void addRecentSale(int business, const QJsonObject& sale);
    // The demo café's recent sales: a walk-in sale, a named customer's sale with a 3.50 tip and
    // a line with two modifiers, and a delivery sale.
    void addDemoRecentSales();

    // The item catalogue's operations (books_items.cpp), for business 1: GET `services` (the
    // products made by `create-product-v2` without stock tracking, demo services included),
    // GET/POST `unit` and `taxonomy` (the catalogue's rows and those added), POST
    // `create-product-v2` and `update-product/<id>` (the product then follows the catalogue's
    // sync paths; of the two prices sent, the one `tax_type` names is kept and the other derived
    // from the tax rate), GET `amazon-accounting/fba-by-variation` and GET/POST
    // `business-location`, POST `business-location/<id>/update`.
    // The café's services (charged by the "Hour", in "Services") and an FBA map.
    void addDemoServices();
    void setFbaByVariation(const QJsonObject& map);
    // A stored location (the catalogue's, as edited, or one added); none when unknown.
    std::optional<QJsonObject> itemsLocation(int id) const;
    // Failure switches of one items path: a 500 with `msg`, or an answer held back `delayMs`
    // (past the caller's time-out); clearAnswer ends either.
    void failItemsPath(const QString& path, const QString& msg);
    void hangItemsPath(const QString& path, int delayMs = 60'000);

signals:
    void exchanged(int id);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Keyed {
        QString path;
        QByteArray body;
        Answer answer;
    };

    Answer route(const QByteArray& method, const QString& path, const QHttpServerRequest& request);
    std::optional<Answer> registerDayAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request);
    QSet<int> m_clockShifts{2};
    QStringList m_clockPunches;
    int m_expenseStatus = 201;
    int m_lostExpenseAnswers = 0;
    int m_lateExpenseAnswers = 0;
    int m_expenseDelayMs = 0;
    QList<QJsonObject> m_expenses;
    QString m_dsrClosingTime = QStringLiteral("02:00:00");
    // The register screen's paths: product by code, table status, a held sale's bill data and
    // the manager approval check.
    std::optional<Answer> registerAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request);
    // Printers and receipt records (books_printing.cpp).
    std::optional<Answer> printingAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request);
    QPair<int, int> m_printerPorts{9100, 9101};
    QList<QJsonObject> m_storedPrinters;
    QList<std::pair<int, QJsonObject>> m_updatedPrinters;
    QHash<QString, Answer> m_printerKeys;
    int m_lostPrinterAnswers = 0;
    int m_lostPrinterDelayMs = 0;
    Answer appVersionAnswer(const QHttpServerRequest& request) const;
    Answer tokenAnswer(const QHttpServerRequest& request);
    std::optional<Answer> userAnswer(const QString& path, const QHttpServerRequest& request);
    // The password reset request (a public path).
    Answer forgetPasswordAnswer(const QByteArray& body) const;
    const DemoUser* userOf(const QHttpServerRequest& request) const;
    void deliver(const QHttpServerRequest& request, QTcpSocket* socket, int exchangeIndex,
                 const Answer& answer);
    int connectionIdOf(QTcpSocket* socket);

    QList<Exchange> m_exchanges;
    QHash<QString, QList<int>> m_credentials;
    // `get-hold-sell` (books_hold_lookup.cpp).
    std::optional<Answer> holdLookupAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request);
    QList<QJsonObject> holdRowsFor(const QString& orderId, int business) const;
    QList<QJsonObject> storedHoldRecords() const;
    QList<QJsonObject> m_extraHoldRows;
    int m_nextHoldRowId = 0;
    HoldLookupMode m_holdLookupMode = HoldLookupMode::AsStored;
    QSet<QString> m_revoked;
    QHash<QString, Answer> m_switches;
    // The quick-service settings each business posted, answered by the GET from then on.
    QHash<int, QJsonObject> m_qsrSettings;
    QHash<QString, QList<std::pair<int, QString>>> m_otherCompanies; // user name -> (id, name)
    // Each business's home currency and the codes that are on (books_currencies.cpp).
    struct CurrencyBook {
        QString home;
        QStringList active;
    };
    QHash<int, CurrencyBook> m_currencyBooks;
    CurrencyBook& currencyBook(int business);
    std::optional<Answer> currencyAnswer(const QByteArray& method, const QString& path,
                                         const QByteArray& body, int business);
    // The named payment terms (books_terms.cpp).
    std::optional<Answer> termsAnswer(const QByteArray& method, const QString& path,
                                      const QUrlQuery& query, int business);
    // Jobs and accounting classes (books_jobs.cpp).
    std::optional<Answer> jobsAnswer(const QByteArray& method, const QString& path,
                                     const QHttpServerRequest& request, int business);
    // Serials and batches (books_trace.cpp).
    struct SerialScript {
        QString status;
        QString locationName;
        int delayMs = 0;
        QString msg;
        qint64 purchaseLineId = 0;
    };
    QHash<QString, SerialScript> m_serialScripts; // by the serial folded to one case
    QHash<qint64, QJsonArray> m_lots;
    bool m_traceSeeded = false;
    void seedTrace();
    std::optional<Answer> traceAnswer(const QByteArray& method, const QString& path,
                                      const QHttpServerRequest& request);
    // Files attached to records and the document centre (books_attachments.cpp).
    struct AttachmentBook;
    std::shared_ptr<AttachmentBook> m_attachmentBook;
    std::optional<Answer> attachmentAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request, int business);
    struct DocumentBook;
    std::shared_ptr<DocumentBook> m_documentBook;
    DocumentBook& documentBook() const;
    std::optional<Answer> documentAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request, int business);
    QHash<QString, std::deque<Answer>> m_scripts;
    QHash<QByteArray, Keyed> m_keyed;
    AppVersionAnswer m_appVersion;
    // The `sell` path (books_sell.cpp); `headerKey` is the request's Idempotency-Key.
    Answer sell(const QByteArray& body, const QString& headerKey = QString());
    std::optional<Answer> saleUpdate(const QByteArray& method, const QString& path,
                                     const QByteArray& body);
    QHash<int, QString> m_paymentStatus;
    // Held orders (books_holds.cpp).
    std::optional<Answer> holdAnswer(const QByteArray& method, const QString& path,
                                     const QHttpServerRequest& request);
    // The number a new sale is given: digits for a held sale, "INV-nnnnn" for the others.
    static QString saleNumberFor(const QJsonObject& sale, int id);
    QMap<int, QJsonObject> m_holdRecords;
    QList<QJsonObject> m_tableStatuses;
    QHash<int, QString> m_saleNumbers;
    // Kitchen tickets, kitchen display and contact edits (books_kitchen.cpp).
    std::optional<Answer> kitchenAnswer(const QByteArray& method, const QString& path,
                                        const QHttpServerRequest& request);
    QList<QJsonObject> m_storedKots;
    // The register's sale history and contact look-up (books_qsr_history.cpp).
    std::optional<Answer> recentSalesAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request, int business);
    QHash<int, QList<QJsonObject>> m_recentSales; // newest first
    QList<QJsonObject> m_storedKds;
    QList<QJsonObject> m_updatedContacts;
    QList<QJsonObject> m_sales;
    QHash<QString, Answer> m_saleAnswers; // by the sale's key
    int m_lostSellAnswers = 0;
    int m_lostSellDelayMs = 0;
    std::optional<Answer> contactBalancesAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request) const;
    QHash<bool, std::pair<QJsonObject, QJsonObject>> m_contactBalances; // balances, foreign
    // Sharing and document look-ups (books_share.cpp).
    std::optional<Answer> shareAnswer(const QByteArray& method, const QString& path,
                                      const QHttpServerRequest& request);
    QList<ShareRequest> m_shareRequests;
    ShareMode m_shareMode = ShareMode::Sent;
    std::optional<QPair<QString, QString>> m_refusedEmail;
    int m_shareDelayMs = 0;
    bool m_saleByIdAsList = true;
    bool m_invoiceUrlNull = false;
    std::optional<QString> m_invoiceUrl;
    std::optional<bool> m_whatsAppFreeform;
    WarehouseMode m_warehouseMode = WarehouseMode::Success;
    std::optional<Answer> paytmAnswer(const QByteArray& method, const QString& path,
                                      const QHttpServerRequest& request);
    QSet<QString> m_paytmPaid;
    std::optional<Answer> monerisAnswer(const QByteArray& method, const QString& path,
                                        const QHttpServerRequest& request);
    QHash<QString, QJsonObject> m_monerisPostbacks;
    int m_paytmStatusDelayMs = 0;
    Answer warehouseAnswer(const QByteArray& method, const QString& path) const;
    std::optional<Answer> pickListAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request) const;
    QHash<QString, QJsonArray> m_pickLists;
    bool m_pickListFails = false;
    struct ItemsBook;
    std::shared_ptr<ItemsBook> m_itemsBook;
    ItemsBook& itemsBook();
    std::optional<Answer> itemsAnswer(const QByteArray& method, const QString& path,
                                      const QHttpServerRequest& request, int business);
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<GpRelay> m_gpRelay;
    std::unique_ptr<SupportDesk> m_support;
    QList<DemoUser> m_users;
    QHash<QString, QString> m_sessions; // Authorization value -> user name (lower case)
    int m_nextToken = 0;
    int m_verificationsSent = 0;
    int m_nextConnection = 0;
    int m_events = 0;

    // Two-step sign-in (books_security.cpp).
    struct Challenge {
        QString username; // lower case
        QHash<QString, QString> codes; // method -> code sent
        bool expired = false;
    };
    struct PasskeyPoll {
        QString challenge; // empty: a sign-in by passkey alone
        QString username;  // for a passkey alone
        QString status = QStringLiteral("pending");
    };
    std::optional<Answer> securityAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request);
    std::optional<Answer> twoStepRequired(const DemoUser& user, const QHash<QString, QString>& form);
    QString issueTicket(const QString& username, const QJsonObject& body);
    QHash<QString, Challenge> m_challenges;
    QHash<QString, QString> m_tickets; // ticket -> user name
    QHash<QString, qint64> m_trusted;  // "<user>|<device key>" -> trusted until (s since epoch)
    QHash<QString, PasskeyPoll> m_polls;
    QSet<QString> m_usedRecovery;       // "<user>|<code>"
    QString m_lastPoll;
    int m_nextSecret = 0;
    // The back-office shell's start paths (books_shell_links.cpp).
    LinkHealth m_amazonHealth = LinkHealth::NotConnected;
    LinkHealth m_spsHealth = LinkHealth::Failing;
    BooksSetupAnswer m_booksSetup;
    std::optional<Answer> shellLinkAnswer(const QByteArray& method, const QString& path);

public:
    // The contact search and the sale read-back of the sales documents
    // (books_contact_search.cpp). GET `contactapi` with a `name` item searches the business's
    // contacts of that `type` (a contact of type "both" too) whose name, business name or mobile
    // holds the text, ignoring case, at most `per_page` of them, each answer `delayMs` late.
    void setContactSearchDelay(int delayMs) { m_contactSearchDelayMs = delayMs; }
    // The queries of the searches that arrived, in order.
    QList<QUrlQuery> contactSearches() const { return m_contactSearches; }
    // Searches whose `name` is `name` (trimmed, any case) answer `delayMs` late instead
    // (books_contact_search_delays.cpp): an earlier query can be made to answer after a later one.
    void setContactSearchDelayFor(const QString& name, int delayMs);
    // The business's contact that only the search finds (books_contact_search_delays.cpp): the
    // books have it, the paged list a till syncs from does not yet.
    static QJsonObject unsyncedContact();
    // `sell/{id}` answers this `final_total` for the sale with that id (none: the sale's own).
    void setSaleFinalTotal(int id, const QJsonValue& total) { m_saleFinalTotals.insert(id, total); }

private:
    // POST `contactapi`: a new contact of the business (books_contact_edits.cpp).
    std::optional<Answer> contactCreateAnswer(const QByteArray& method, const QString& path,
                                              const QByteArray& body, int business);
    std::optional<Answer> contactSearchAnswer(const QByteArray& method, const QString& path,
                                              const QUrlQuery& query, int business);
    int m_contactSearchDelayMs = 0;
    QHash<QString, int> m_contactSearchDelays; // lower-cased name → delay
    int contactSearchDelayFor(const QString& name) const;
    QList<QUrlQuery> m_contactSearches;
    QHash<int, QJsonValue> m_saleFinalTotals;
    std::optional<Answer> contactCreditAnswer(const QByteArray& method, const QString& path,
                                              const QHttpServerRequest& request) const;
    QHash<QString, QJsonObject> m_contactCredit;
    QHash<QString, double> m_demoCreditLimits; // contact id → limit (books_demo_pricing.cpp)

public:
    // The sales editor's pricing and credit demo (books_demo_pricing.cpp): the catalogue's
    // pricing demo, Avery Chen's limit of 1,000.00 and Sophia Lee's of 500.00, of which she
    // already owes 460.00.
    void addDemoPricing();

private:

public:
    // Opening and deleting sales documents (books_sales_open.cpp). GET `documents/<id>` answers
    // {success, data: document}: the demo documents 9001-9011 (one of every type, a payment
    // among them), the credit note 1050 of INV-1043, any added here, and a recorded or listed
    // sale as type "sell"; GET `expense/<id>` answers {data: [expense]} for the demo expenses
    // 9008 and 9009 and any added.
    // DELETE `sell/<id>` answers {success: "1"} and the sale is gone (GET `sell/<id>` then 404);
    // a sale dated on or before the closing date is refused without the closing-date password.
    void addOpenableDocument(qint64 id, const QJsonObject& document);
    void addExpense(qint64 id, const QJsonObject& expense);
    void setClosingDate(const QString& ymd, const QString& password);
    QList<qint64> deletedSales() const { return m_deletedSales; }

private:
    std::optional<Answer> salesOpenAnswer(const QByteArray& method, const QString& path,
                                          const QHttpServerRequest& request);
    std::optional<QJsonObject> saleFor(qint64 id) const;
    QHash<qint64, QJsonObject> m_openableDocuments;
    QHash<qint64, QJsonObject> m_addedExpenses;
    QList<qint64> m_deletedSales;
    std::optional<std::pair<QString, QString>> m_closingDate; // yyyy-MM-dd, password

public:
    // Stored sales read back whole for correction and copying (books_stored_sales.cpp). GET
    // `sell/<id>` answers a sale added here in the body form chosen for it: {"data": sale},
    // {"data": [sale]} or [sale]; its payments grow with `addStoredSalePayment`, as when a
    // payment is taken elsewhere between two loads. GET `qb/document-terms?transaction_id=<id>`
    // answers {"data": terms} (an empty map for a document without terms).
    enum class SaleBodyForm { dataMap, dataList, bareList };
    void addStoredSale(const QJsonObject& sale, SaleBodyForm form = SaleBodyForm::dataMap);
    void addStoredSalePayment(qint64 saleId, const QJsonObject& payment);
    void setDocumentTerms(qint64 transactionId, const QJsonObject& terms);

private:
    std::optional<Answer> storedSaleAnswer(const QByteArray& method, const QString& path,
                                           const QUrlQuery& query);
    QHash<qint64, std::pair<QJsonObject, SaleBodyForm>> m_storedSales;
    QHash<qint64, QJsonObject> m_documentTerms;

public:
    // The books the recorded sales post to (books_editor_header.cpp): a sale, its payments, a
    // correction (reversed and posted again) and a delete (reversed) all keep it balanced;
    // `retail/contact-balances` and `retail/contact-credit` read customers' receivables from it.
    Ledger& ledger() const;
    // The next invoice number `qb/next-invoice-number` announces; none answers without `next`.
    void setNextInvoiceNumber(std::optional<QString> next) { m_nextNumber = std::move(next); m_nextNumberSet = true; }
    // The recurring entries POST `accounting/recurring` saved, in order.
    QList<QJsonObject> recurringEntries() const { return m_recurring; }

private:
    // GET `qb/next-invoice-number`, GET `accounting/payment-accounts` and the GET `sell` list.
    std::optional<Answer> editorHeaderAnswer(const QByteArray& method, const QString& path,
                                             const QHttpServerRequest& request);
    mutable std::unique_ptr<Ledger> m_ledger;
    std::optional<QString> m_nextNumber;
    bool m_nextNumberSet = false;
    QList<QJsonObject> m_recurring;

public:
    // What follows a charge in the sales editor (books_charge_followups.cpp): PUT
    // qb/document-terms stores the terms GET reads back; POST sell/<id>/estimate-invoiced marks
    // an estimate; PUT qb/forms/later queues a document; GET qb/form-templates lists the demo
    // invoice templates; GET and PUT qb/form-template-choice keep a choice per company, contact
    // and document. Refusals (4xx, 5xx, a 404 for a gone estimate) through setAnswer and script.
    std::optional<qint64> estimateInvoicedAs(qint64 estimateId) const;
    std::optional<QJsonObject> documentTermsOf(qint64 transactionId) const;
    QMap<qint64, QJsonObject> formsLater() const { return m_formsLater; }

private:
    std::optional<Answer> chargeFollowUpAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request);
    QHash<qint64, qint64> m_estimatesInvoiced;
    QMap<qint64, QJsonObject> m_formsLater;
    QHash<QString, qint64> m_formTemplateChoices; // "<form type>|<level>" → template id

public:
    // Corrections of saved invoices (books_corrections.cpp). PUT `sell/<id>` of a stored sale
    // replaces its lines and payments with the update's (its `payments` become the sale's
    // `payment_lines`) and reposts it in the ledger; `refuseSaleUpdates` makes the next `count`
    // updates answer 422 with `msg` (the sale unchanged). POST `stock-adjustments` records a
    // write-off and answers {"success": 1, "data": {"ref_no": "SA-0001", …}}.
    // The demo's invoice INV-9203 (id 9203): 100.00 paid 30.00 by card and 70.00 in cash.
    void addDemoCorrectionInvoice();
    void refuseSaleUpdates(int count, const QString& msg);
    QList<QJsonObject> saleUpdates() const { return m_saleUpdates; }
    QList<QJsonObject> stockAdjustments() const { return m_stockAdjustments; }

private:
    std::optional<Answer> correctionAnswer(const QByteArray& method, const QString& path,
                                           const QByteArray& body);
    int m_refusedSaleUpdates = 0;
    QString m_saleUpdateRefusal;
    QList<QJsonObject> m_saleUpdates;
    QList<QJsonObject> m_stockAdjustments;

public:
    // Sales returns (books_sell_return.cpp): POST sell-return records one credit note (ids from
    // 7001, numbers "CN-<id>") against a known sale, reverses its lines against the customer's
    // receivable and pays back its `payments` out of their deposit accounts; a repeated
    // `Idempotency-Key` answers the first answer again and records nothing.
    QList<QJsonObject> sellReturns() const { return m_sellReturns; }

private:
    std::optional<Answer> sellReturnAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request);
    QList<QJsonObject> m_sellReturns;
    QHash<QString, Answer> m_sellReturnAnswers;

public:
    // Estimates, pending invoices and sales orders (books_estimates.cpp). A draft sale (an
    // estimate or a pending invoice) posted to `sell` is kept, posts nothing and is answered in
    // the form `setDraftAnswerForm` chose; the repeat rule of `sell` holds for it too. POST
    // `sales-orders` keeps an order for a named customer and answers `success` 1 with `data`
    // {id, ref_no}. Refusals through setAnswer and script.
    enum class DraftAnswerForm {
        dataList,    // {"success": true, "data": [{id, invoice_no}]}
        bareList,    // [{id, invoice_no}]
        refNoOnly,   // {"success": true, "data": [{id, ref_no}]}
        undecodable, // a 201 whose body is not JSON (the draft is kept)
    };
    void setDraftAnswerForm(DraftAnswerForm form) { m_draftForm = form; }
    QList<QJsonObject> salesOrders() const { return m_salesOrders; }
    // The demo: an estimate for Avery Chen with two files attached, and an open sales order.
    void addDemoEstimates();
    // Files linked to a record, as the attachments routes list them (books_attachments.cpp).
    void attachDemoFile(int business, const QString& modelType, qint64 modelId,
                        const QString& fileName);

private:
    static bool isDraftSale(const QJsonObject& sale);
    // Numbers the draft (EST- or PND-) and answers it in the chosen form.
    Answer draftAnswer(int id, const QJsonObject& sale);
    std::optional<Answer> salesOrderAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request);
    DraftAnswerForm m_draftForm = DraftAnswerForm::dataList;
    QList<QJsonObject> m_salesOrders;

public:
    // Billable time and costs (books_billables.cpp): GET accounting/billables lists a business's
    // billables by `status` and `contact_id`; a recorded sale carrying `billable_ids` bills them.
    void addBillable(int business, const QJsonObject& billable);
    QSet<qint64> billedBillables() const;
    // The demo: Avery Chen's unbilled time and costs.
    void addDemoBillables();

private:
    struct BillableBook;
    std::shared_ptr<BillableBook> m_billableBook;
    BillableBook& billableBook();
    void billBillables(const QJsonObject& sale);
    std::optional<Answer> billablesAnswer(const QByteArray& method, const QString& path,
                                          const QHttpServerRequest& request, int business);

public:
    // The ledger routes (books_accounting.cpp; request and answer shapes in books_accounting.h):
    // the chart of accounts with its maintenance, the account types, the trial balance and the
    // ledger health, all computed from the journals of `ledger()`.
    // The books are read for this one location (none: the whole company): the trial balance then
    // states its totals without a verdict (`balanced` null).
    void setBooksLocation(std::optional<int> locationId) { m_booksLocation = locationId; }
    // The trial balance leaves `balanced` out of its answer (an older backend).
    void setTrialBalanceVerdictOmitted(bool omitted) { m_trialBalanceVerdictOmitted = omitted; }
    // Posting does not reach the ledger: the health answer says `enabled` false.
    // While it is off a recorded sale is kept as a document and posts nothing.
    void setPostingEnabled(bool enabled) { ledger().setPostingEnabled(enabled); }
    // The next `count` account creations are made, but their answers are lost: sent `delayMs`
    // late, or never (the connection drops) when `delayMs` is negative.
    void loseAccountAnswers(int count, int delayMs);
    // The demo company's year of books: sales with their payments, expenses, a loan and an
    // owner's draw posted month by month over the twelve months before `today`, three imported
    // invoices that never posted and two rows posted the older way.
    void addDemoBooks(const QDate& today);

private:
    std::optional<Answer> accountingAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request);
    // GET accounting/general-ledger (books_general_ledger.cpp; shapes there).
    std::optional<Answer> generalLedgerAnswer(const QByteArray& method, const QString& path,
                                              const QHttpServerRequest& request);
    std::optional<int> m_booksLocation;
    bool m_trialBalanceVerdictOmitted = false;
    int m_lostAccountAnswers = 0;
    int m_lostAccountDelayMs = 0;

public:
    // The balance sheet and the profit and loss (books_statements.cpp), computed from the
    // journals of `ledger()`; both name the first month of the financial year.
    void setFiscalYearStartMonth(int month) { m_fyStartMonth = month; }

private:
    std::optional<Answer> statementsAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request);
    int m_fyStartMonth = 4;

public:
    // One account's ledger and the cash-flow statement (books_ledger_pages.cpp, shapes there).
    // What the cash-flow answer says of `ties`: computed, null (a one-location note) or left out.
    enum class CashFlowTies { computed, null, missing };
    void setCashFlowTies(CashFlowTies mode) { m_cashFlowTies = mode; }

private:
    std::optional<Answer> ledgerPagesAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request);
    CashFlowTies m_cashFlowTies = CashFlowTies::computed;

public:
    // The expense grid's accounts (books_expense_accounts.cpp): "5300 · Supplies", an expense
    // account whose default tax is the demo's 13 % rate.
    void addDemoExpenseAccounts();
    // While on, every account creation is followed in the same moment by another user's account
    // of the same type (a higher id), named after the created one with " (other user)".
    void setRivalAccountOnCreate(bool on) { m_rivalAccountOnCreate = on; }
    void addRivalAccount(const QJsonObject& created);

private:
    bool m_rivalAccountOnCreate = false;

public:
    // POST `contactapi` also adds employees and other names (`first_name` and `last_name` name
    // them when `name` is missing). Switches: `TextId` answers a new contact whose `id` is "x"
    // and keeps nothing, `Refuse` answers 422 with a `msg` (books_contact_edits.cpp).
    enum class ContactCreateSwitch { Normal, TextId, Refuse };
    void setContactCreateSwitch(ContactCreateSwitch s) { m_contactCreateSwitch = s; }
    // The classic forms' names demo: a business customer (Priya Nair of Harbourview Catering)
    // and an employee (Sam Okafor) among the contacts the program downloads.
    void addDemoNames();

private:
    ContactCreateSwitch m_contactCreateSwitch = ContactCreateSwitch::Normal;

public:
    // An item's 360 data (books_product360.cpp): GET product-360/<variation id> answers the
    // catalogue variation's prices and the latest purchase of it among the demo's purchases.
    // The switches: both maps left out, every price 0, a 500.
    enum class Product360Mode { normal, mapsMissing, zeroPrices, serverError };
    void setProduct360Mode(Product360Mode mode) { m_product360Mode = mode; }
    // A purchase of the variation at `price`, later than every purchase before it.
    void addPurchaseLine(int variationId, double price);
    // While held, 360 answers wait until `releaseProduct360` sends them (in arrival order).
    void holdProduct360(bool hold) { m_holdProduct360 = hold; }
    void releaseProduct360();
    int heldProduct360() const { return int(m_heldProduct360.size()); }

private:
    struct PurchaseLine {
        int purchaseId = 0;
        int variationId = 0;
        double price = 0;
    };
    static QList<PurchaseLine> demoPurchaseLines();
    std::optional<Answer> product360Answer(const QByteArray& method, const QString& path) const;
    // The item 360 sheet's records and actions (books_item_records.cpp): a full product-360
    // record per variation, or an answer that is ok without `data`; POST `update-product/<id>`
    // with `is_inactive` alone sets the product's flag; POST `qb/records/product/<id>/delete`
    // deletes it, refused with `msg` while it is stocked. Failures through failItemsPath and
    // hangItemsPath on the exact path.
    std::optional<Answer> itemRecordsAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request);
    QHash<int, QJsonObject> m_product360Records;
    bool m_product360WithoutData = false;
    QHash<int, bool> m_productInactive;
    QSet<int> m_stockedProducts;
    QList<int> m_deletedProducts;

public:
    void setProduct360Record(int variationId, const QJsonObject& data)
    {
        m_product360Records.insert(variationId, data);
    }
    void setProduct360WithoutData(bool on) { m_product360WithoutData = on; }
    // The flag the last `is_inactive` change set; none when never changed.
    std::optional<bool> productInactive(int productId) const
    {
        return m_productInactive.contains(productId)
                   ? std::optional<bool>(m_productInactive.value(productId))
                   : std::nullopt;
    }
    void setProductStocked(int productId, bool stocked)
    {
        stocked ? (void)m_stockedProducts.insert(productId) : (void)m_stockedProducts.remove(productId);
    }
    QList<int> deletedProducts() const { return m_deletedProducts; }
    // The drip coffee's full record: a month of sales, a landed cost, price levels, average
    // costing and FBA stock on two storefronts.
    void addDemoProduct360();

private:
    // GET accounting/posting-map (books_posting_map.cpp).
    std::optional<Answer> postingMapAnswer(const QByteArray& method, const QString& path) const;
    Product360Mode m_product360Mode = Product360Mode::normal;
    QList<PurchaseLine> m_purchaseLines = demoPurchaseLines();
    bool m_holdProduct360 = false;
    QList<std::function<void()>> m_heldProduct360;

public:
    // Manual journal entries (books_journal_entries.cpp, shapes there).
    // The next `count` journal creations are posted, but their answers are lost: sent `delayMs`
    // late, or never (the connection drops) when `delayMs` is negative.
    void loseJournalAnswers(int count, int delayMs);

private:
    std::optional<Answer> journalEntryAnswer(const QByteArray& method, const QString& path,
                                             const QHttpServerRequest& request);
    QString nextJournalVersion();
    int m_lostJournalAnswers = 0;
    int m_lostJournalDelayMs = 0;
    QDateTime m_lastJournalVersion;

private:
    // The journal report, and reversing and deleting a manual journal (books_journal_report.cpp,
    // shapes there).
    std::optional<Answer> journalReportAnswer(const QByteArray& method, const QString& path,
                                              const QHttpServerRequest& request);
    Answer journalReport(const QUrlQuery& query) const;

public:
    // The consolidated day (books_consolidated_day.cpp, shapes there): documents rung at stores
    // that keep their own clocks, each counted in the UTC day its moment falls in.
    // A document of `cents` rung at `store`, whose clock is the IANA zone `timezone`, at the
    // store's own wall-clock time `localTime`.
    void addStoreDocument(const QString& store, const QString& timezone,
                          const QDateTime& localTime, qint64 cents);
    // The demo's two stores (Vancouver and Toronto, three hours apart) and their documents on
    // the days around `utcDay`, some rung late in the evening in Vancouver, already the next
    // day in UTC.
    void addDemoConsolidatedDay(const QDate& utcDay);
    // While `note` is not empty the answer says `covered` false with that note (a store has
    // not sent all of its day yet).
    void setConsolidatedDayGap(const QString& note) { m_consolidatedDayGap = note; }

private:
    struct StoreDocument {
        QString store;
        QString timezone;
        QDateTime localTime;
        qint64 cents = 0;
    };
    std::optional<Answer> consolidatedDayAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request) const;
    QList<StoreDocument> m_storeDocuments;
    QString m_consolidatedDayGap;

public:
    // Account registers (books_account_register.cpp, shapes there): GET accounting/register, an
    // account's rows from the books' journals with running and foreign balances, and POST
    // accounting/register/reclassify, which moves manual journal lines to another account and
    // sets or clears the class and job of any row, refusing single rows with a `why`.
    // An account kept in a foreign currency: its rows show foreign amounts at the journal's rate,
    // else at the rate of the day set here (`fc_source` "day_rate"), else none ("none").
    void setAccountCurrency(int accountId, const QString& code);
    void setDayRate(const QString& code, double rate) { m_registerDayRates.insert(code, rate); }
    // The bodies POST accounting/register/reclassify received, in order.
    QList<QJsonObject> reclassifications() const { return m_reclassifications; }

private:
    std::optional<Answer> accountRegisterAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request);
    QHash<QString, double> m_registerDayRates;
    QList<QJsonObject> m_reclassifications;

public:
    // Accounting classes, budget versus actual and the report catalogue (books_classes.cpp,
    // books_budget.cpp; shapes there).
    // `accounting/classes` keeps each business's classes (business 1 starts with the demo's):
    // GET lists them in tree order with their depth and figures, closed ones only with
    // `include_closed` = 1; POST adds one, PUT changes one, DELETE removes one with nothing
    // posted against it. Whether the books have been set up for classes (`migrated`; true by
    // default); while they have not, GET says so and the writes are refused.
    void setClassesMigrated(bool migrated) { m_classesMigrated = migrated; }
    // The income and cost coded to no class, as GET states them.
    void setUnclassified(double income, double cost) { m_unclassified = {income, cost}; }
    // A class's income and cost; a class with either counts as used and cannot be deleted.
    void setClassFigures(int business, int id, double income, double cost);
    // The classes a business holds now, in id order.
    QList<QJsonObject> classRecords(int business) const;
    // The budget of one fiscal year (named by the calendar year it starts in): account id →
    // amount for the whole year; a period gets each amount's share by days. An empty map means
    // no budget for that year. A year never set has the demo's budget.
    void setBudget(int fiscalYear, const QMap<int, double>& annual);
    // What `reports/catalogue` names as the first month of the fiscal year (none: the statements'
    // month, setFiscalYearStartMonth).
    void setCatalogueStartMonth(std::optional<QJsonValue> month) { m_catalogueMonth = month; }

private:
    struct ClassBook;
    std::shared_ptr<ClassBook> m_classBook;
    ClassBook& classBook() const;
    std::optional<Answer> classesAnswer(const QByteArray& method, const QString& path,
                                        const QHttpServerRequest& request, int business);
    std::optional<Answer> budgetAnswer(const QByteArray& method, const QString& path,
                                       const QHttpServerRequest& request);
    std::optional<Answer> reportCatalogueAnswer(const QByteArray& method, const QString& path);
    bool m_classesMigrated = true;
    std::pair<double, double> m_unclassified{0, 0};
    QMap<int, QMap<int, double>> m_budgets;
    std::optional<QJsonValue> m_catalogueMonth;

public:
    // Exchange rates, open foreign-currency documents and their revaluation (books_fx.cpp,
    // shapes there). Rates: the central bank's published ones (USD 1.37, EUR 1.49 every day)
    // and those typed in by date. Business 1's open foreign documents are the demo's until
    // replaced; the revaluation is recorded as a balanced journal in `ledger()`.
    // The published rate of a currency from now on; none: it publishes none.
    void setPublishedRate(const QString& code, std::optional<double> rate);
    // The open foreign documents of a business (`reference`, `contact`, `date`, `currency`,
    // `face_value`, `carried_at`, `due_foreign`, `due_home`, `estimated`, `side` "receivable"
    // or "payable").
    void setForeignDocuments(int business, const QJsonArray& documents);
    // While false the balances say `migrated` false and list nothing.
    void setForeignMigrated(bool migrated) { m_fxMigrated = migrated; }
    // The next `count` recordings are posted, but their answers are lost: sent `delayMs` late,
    // or never (the connection drops) when `delayMs` is negative.
    void loseRevaluationAnswers(int count, int delayMs);

private:
    struct FxBook;
    std::shared_ptr<FxBook> m_fxBook;
    FxBook& fxBook();
    bool m_fxMigrated = true;
    std::optional<Answer> fxAnswer(const QByteArray& method, const QString& path,
                                   const QHttpServerRequest& request, int business);

public:
    // What customers still owe or hold, for the payment screens (books_open_items.cpp, demo ids
    // in books_open_items.h): GET sell by `payment_status` and `contact_id`,
    // accounting/journal-open-items, sell-returns/open-credits, qb/terms-discounts and
    // qb/preferences of business 1. The book is made, and its demo documents posted to
    // `ledger()`, on its first use; from then on accounting/foreign-balances lists its foreign
    // sales too. Failures per path through setAnswer and script.
    OpenItems& openItems();
    // Makes the book now (the demo program), so its documents are in the ledger from the start.
    void addDemoOpenItems() { (void)openItems(); }
    // accounting/payment-accounts: Undeposited Funds mode on or off, and `deposit_default_by`
    // ("method" or "last_used"), over the demo settings; or other settings altogether.
    void setUndepositedFunds(bool on) { m_undepositedFunds = on; }
    void setDepositDefaultBy(const QString& by) { m_depositDefaultBy = by; }
    void setPaymentAccounts(const QJsonObject& data) { m_paymentAccounts = data; }
    // One value of qb/preferences (business 1), over the demo's.
    void setQbPreference(const QString& key, const QJsonValue& value)
    {
        m_qbPreferences.insert(key, value);
    }

private:
    std::optional<Answer> openItemsAnswer(const QByteArray& method, const QString& path,
                                          const QHttpServerRequest& request);
    QJsonObject paymentAccountsData() const;
    std::unique_ptr<OpenItems> m_openItems;
    std::optional<bool> m_undepositedFunds;
    QString m_depositDefaultBy;
    std::optional<QJsonObject> m_paymentAccounts;
    QJsonObject m_qbPreferences;

public:
    // Money received on documents (books_receive_payments.cpp; shapes beside ReceivedPayment).
    // The payments recorded, in order (replaced ones included, marked so).
    QList<ReceivedPayment> receivedPayments() const { return m_receivedPayments; }
    std::optional<ReceivedPayment> receivedPayment(qint64 id) const;
    QList<CreditApplication> creditApplications() const { return m_creditApplications; }
    QList<WriteOff> writeOffs() const { return m_writeOffs; }
    // What the payment routes took off a document so far (payments, credits, write-offs), as
    // payment lines {amount, is_return: 0, payment_id}, for the readers of open documents.
    QJsonArray receivedPaymentLines(qint64 documentId) const;
    double receivedOn(qint64 documentId) const;
    // The next `count` requests of `kind` ("payment", "credit", "write-off", "receipt",
    // "contact") naming `id` (the document, the document, the invoice, the payment, the contact)
    // misbehave so.
    void setReceiveFault(const QString& kind, qint64 id, ReceiveFault fault, int count = 1);
    // A recorded payment banked in a deposit: replacing it needs `confirm_deposited` 1.
    void setPaymentDeposited(qint64 paymentId, bool deposited);
    // The demo's receipt already banked in a deposit: INV-8103 paid in full by cheque 2207
    // (books_payment_receipt.cpp).
    void addDemoDepositedReceipt();

private:
    std::optional<Answer> receivePaymentAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request);
    std::optional<ReceiveFault> takeReceiveFault(const QString& kind, qint64 id);
    QList<ReceivedPayment> m_receivedPayments;
    QList<CreditApplication> m_creditApplications;
    QList<WriteOff> m_writeOffs;
    QHash<QString, std::pair<ReceiveFault, int>> m_receiveFaults; // "<kind>:<id>"
    int m_nextPaymentRef = 1000;
    int m_nextSurchargeInvoice = 0;

public:
    // Receivables (books_receivables.cpp). The sales as GET sell by payment status answers them:
    // each with its customer's name from the catalogue.
    QJsonArray withContactNames(const QJsonArray& sales);
    // `count` more due invoices of 10.00 (1 to 200 days old) for Sophia Lee, so that a page of
    // the open invoices comes back full (the FLOOR notice of the receivables screen).
    static constexpr int kManyInvoicesCustomer = 10;
    void addManyDueInvoices(int count);
    // Money paid back to customers (books_customer_credit.cpp; shapes in
    // books_customer_credit.h): GET qb/customer-credit, POST qb/customer-credit/refund and POST
    // sell-return/<id>/payment. Fault kinds "credit-refund" (by contact) and
    // "sell-return-payment" (by credit note) through setReceiveFault.
    QList<CreditRefund> creditRefunds() const { return m_creditRefunds; }
    QList<SellReturnRefund> sellReturnRefunds() const { return m_sellReturnRefunds; }
    // What is left of the money a customer left on account, in cents.
    qint64 creditOnAccountCents(const QString& contactId);
    // The `msg` of a recorded credit refund ("Credit refunded." unless told; may be empty).
    void setCreditRefundMessage(const QString& msg) { m_creditRefundMessage = msg; }
    // The demo: Liam Roy (7) holds 45.00 on account.
    void addDemoCreditOnAccount();

private:
    std::optional<Answer> customerCreditAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request);
    QList<qint64> onAccountCredits(const QString& contactId);
    QList<CreditRefund> m_creditRefunds;
    QList<SellReturnRefund> m_sellReturnRefunds;
    QString m_creditRefundMessage = QStringLiteral("Credit refunded.");

public:
    // Invoice PDFs (books_invoice_pdf.cpp): GET qb/forms/letterhead?location_id=<id> answers
    // {"data": {name, address_lines, phone, email, website, tax_number, logo_base64, paper}} for
    // the locations of business 1 ({"data": {}} for another location or business), in one of
    // these forms.
    enum class LetterheadForm { standard, emptyName, brokenLogo, hugeLogo };
    void setLetterheadForm(LetterheadForm form) { m_letterheadForm = form; }
    // tax-json of business 1 as an invoice business rates it: GST 5 % (3), a second 5 % (7), PST
    // 7 % (2), HST 13 % (4), QST 9.975 % (8), zero-rated (9), GST + PST 12 % (12 = 3 + 2) and
    // GST + QST 14.975 % (14 = 3 + 8). Off: the café's rates.
    void setInvoiceTaxRates(bool on) { m_invoiceTaxRates = on; }
    // The demo: company preferences `invoice_template` and `invoice_template_color`, and sales
    // 9301 (taxed shipping, a modifier and a combo's parts), 9302 (billed in USD at 1.35) and
    // 9303 (paid by card, part refunded).
    void addDemoInvoicePdfs();

private:
    std::optional<Answer> invoicePdfAnswer(const QByteArray& method, const QString& path,
                                           const QHttpServerRequest& request, int business) const;
    LetterheadForm m_letterheadForm = LetterheadForm::standard;
    bool m_invoiceTaxRates = false;

public:
    // Printing a document (books_form_resolve.cpp). GET qb/form-template-resolve answers
    // {form_type, template, data: [], companies: {}}: the asked `template_id`, else the
    // document's choice (qb/form-template-choice), else its customer's (the `contact_id` asked,
    // else the stored sale's; the demo's Liam Roy, 7, prints invoices on template 12), else the
    // company's; `template` is null when none applies. The demo templates 11 and 12 name the
    // built-in designs classicTrade and deliveryPacking; addFormTemplate adds or replaces one.
    // A reply past the client's limit through setAnswer with a delay.
    void addFormTemplate(const QJsonObject& record);

private:
    std::optional<Answer> formResolveAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request);
    QHash<qint64, QJsonObject> m_formTemplates;

    // A customer's statement of account (books_statement.cpp): GET accounting/statement with
    // `contact_id`, `end_date`, `shape` ("balance_forward", with `start_date`, or "open_item")
    // answers {rows, opening_balance, closing_balance, ageing {current, 1_30, 31_60, 61_90,
    // over_90}, contact {name}, ties, difference}, worked out from the open-items book (sales
    // with their payment lines, journal charges, open credits). Olivia Martin (6) also has an
    // invoice settled by cheque 1042 that only the statement shows, and prints her statements
    // on template 31 (qb/form-template-resolve, form type "statement"). Refusals and a hang
    // through setAnswer and script.
    std::optional<Answer> statementAnswer(const QByteArray& method, const QString& path,
                                          const QHttpServerRequest& request);

public:
    // What the business owes its suppliers (books_pay_bills.cpp, demo ids in books_pay_bills.h):
    // GET purchases filtered by contact, payment status, status, kind or period (the plain list
    // stays the demo's), GET accounting/journal-open-items for the side "supplier", GET
    // purchase-returns/open-credits, POST purchase-returns/<id>/apply, POST
    // qb/pay-bills/discount, POST retail/transaction/<bill>/payment (with `print_later`), PUT
    // payments/<id>/bill-payment and GET accounting/next-check-number, all of business 1. The
    // book is made, and its documents posted to `ledger()`, on its first use. Fault kinds
    // "bill-payment", "bill-credit", "bill-discount" (by bill) and "bill-replace" (by payment)
    // through setReceiveFault; keyed writes replay as every keyed write does.
    BillBook& billBook();
    void addDemoBills() { (void)billBook(); }
    QList<BillPayment> billPayments() const { return m_billPayments; }
    std::optional<BillPayment> billPayment(qint64 id) const;
    QList<BillCreditUse> billCreditUses() const { return m_billCreditUses; }
    QList<BillDiscount> billDiscounts() const { return m_billDiscounts; }
    // The next cheque number GET accounting/next-check-number answers for an account (the demo:
    // 1005 on account 1); none: the answer has no `next`.
    void setNextChequeNumber(qint64 accountId, std::optional<qint64> next);

private:
    std::optional<Answer> payBillsAnswer(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request);
    // A recorded payment's receipt, its void and its account (books_payment_receipt.cpp).
    std::optional<Answer> paymentReceiptAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request);
    std::unique_ptr<BillBook> m_billBook;
    QList<BillPayment> m_billPayments;
    QList<BillCreditUse> m_billCreditUses;
    QList<BillDiscount> m_billDiscounts;
    QMap<qint64, std::optional<qint64>> m_nextCheques;
    int m_nextBillPaymentRef = 2000;

public:
    // The cheques of bill payments (books_cheque_print.cpp): POST payments/<id>/cheque/print
    // {cheque_number?} and POST payments/<id>/cheque/reprint {} answer the cheque payload the
    // cheque PDF draws; numbers are kept and reprints counted, one cheque per payment run.
    // chequeRecordOf is the `cheque` object of a bill payment's record (none: not by cheque).
    std::optional<QJsonObject> chequeRecordOf(qint64 paymentId);
    // The demo's cheque to print: Island Paper's oldest bill paid by an unnumbered cheque on the
    // cheque account, posted to the running stand-in under `authorization`.
    void addDemoChequeToPrint(const QString& authorization);

private:
    std::optional<Answer> chequePrintAnswer(const QByteArray& method, const QString& path,
                                            const QHttpServerRequest& request);
    ChequeState& chequeStateOf(const BillPayment& p);
    QHash<QString, ChequeState> m_chequeStates; // by payment reference

public:
    // Saved label designs (books_label_templates.cpp), kept per business: GET label-templates
    // {success 1, data: [{id, name, stock, template}]}; POST label-templates {name, stock,
    // template} stores one, replacing a design of the same name (trimmed, any case) in place with
    // `replaced` true in its `data`; DELETE label-templates/<id>. A name, stock or template
    // missing is a 422 with `msg`; an unknown id a 404.
    // The switches, for every one of those paths: a 500 with `msg`, and no answer at all.
    void setLabelTemplatesFailing(bool failing) { m_labelTemplatesFailing = failing; }
    void setLabelTemplatesHang(bool hang) { m_labelTemplatesHang = hang; }
    QList<QJsonObject> labelTemplates(int business) const
    {
        return m_labelTemplates.value(business);
    }
    // The demo: a "Shelf edge" design on 38.1 × 21.2 mm sheet labels for the first business.
    void addDemoLabelTemplate();

private:
    std::optional<Answer> labelTemplateAnswer(const QByteArray& method, const QString& path,
                                              const QByteArray& body, int business);
    QMap<int, QList<QJsonObject>> m_labelTemplates;
    qint64 m_nextLabelTemplateId = 1;
    bool m_labelTemplatesFailing = false;
    bool m_labelTemplatesHang = false;

public:
    // Report runs (books_report_run.cpp, shapes there): reports/run/<id> from the ledger for the
    // dates asked, and its failures.
    enum class ReportRunFault { None, Unauthorized, ServerMessage, HtmlUnavailable, DataList,
                                RowsObject, Hang };
    void setReportRunFault(ReportRunFault fault) { m_reportRunFault = fault; }
    // What receivables_ageing sends as `alerts_in_notes` ("2" unless told).
    void setAgeingAlertsInNotes(const QJsonValue& count) { m_ageingAlertsInNotes = count; }
    // The `data` of a run of large_ledger: `detailRows` lines (0 to 20,000) in department and
    // week sections with subtotals, totals and a grand total.
    static QJsonObject largeReportData(int detailRows);
    // qb/preferences' `report_basis` ("accrual" unless told), and how late qb/preferences answers.
    void setReportBasis(const QString& basis) { m_reportBasis = basis; }
    void setQbPreferencesDelay(int delayMs) { m_qbPreferencesDelayMs = delayMs; }

private:
    std::optional<Answer> reportRunAnswer(const QByteArray& method, const QString& path,
                                          const QHttpServerRequest& request);
    // The runs worked out from bills and sales (books_report_trade.cpp); none for other ids.
    std::optional<QJsonObject> tradeReportData(const QString& id, const QDate& start,
                                               const QDate& end, const QUrlQuery& query);
    // The runs whose figures are worked out from the dates alone (books_report_dated.cpp): each
    // day's takings by category, so that any period, last year's included, has figures of its
    // own; none for other ids.
    static std::optional<QJsonObject> datedReportData(const QString& id, const QDate& start,
                                                      const QDate& end, const QUrlQuery& query);
    // The runs that lead to items, stock takes, payments and journal entries and carry alerts and
    // notes (books_report_drills.cpp): `meta` holds what goes to the answer's meta; none for
    // other ids. Their catalogue entries are appended by addDrillReports.
    std::optional<QJsonObject> drillReportData(const QString& id, const QDate& start,
                                               const QDate& end, const QUrlQuery& query);
    void addDrillReports(QJsonArray& catalogue) const;
    // The other layouts of the two statements (books_statement_layouts.cpp); none for other ids.
    std::optional<QJsonObject> statementLayoutData(const QString& id, const QDate& start,
                                                   const QDate& end) const;
    // A sale that took money: the register's and the stored ones, with each payment's method
    // (as shown), day and signed amount in cents.
    struct TakenPayment {
        QString method;
        QDate day;
        qint64 cents = 0;
    };
    struct TakenSale {
        QJsonObject sale;
        QList<TakenPayment> payments;
    };
    QList<TakenSale> takenSales() const;
    ReportRunFault m_reportRunFault = ReportRunFault::None;
    QJsonValue m_ageingAlertsInNotes = QStringLiteral("2");
    QString m_reportBasis = QStringLiteral("accrual");
    int m_qbPreferencesDelayMs = 0;
public:
    // Memorized reports (books_report_memorize.cpp): POST reports/memorized records the body.
    const QList<QJsonObject>& memorizedReports() const { return m_memorizedReports; }

private:
    std::optional<Answer> reportMemorizeAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request);
    QList<QJsonObject> m_memorizedReports;

public:
    // The recorded payments as lists (books_payments_list.cpp): GET payments of a period with
    // `meta` {received, paid}, DELETE payments/<id>, and GET retail/cheques with `totals`.
    // Post-dated demo cheques (12 and 20 days ahead, and one 6 days back) join the register.
    void addDemoPostDatedCheques();

private:
    std::optional<Answer> paymentsListAnswer(const QByteArray& method, const QString& path,
                                             const QHttpServerRequest& request);
    QJsonObject paymentListRow(const ReceivedPayment& p, bool in);
    QList<QJsonObject> m_demoCheques;

public:
    // Supplier documents written by the purchase editor (books_purchase_save.cpp): POST
    // purchases makes a bill (409 "… already entered …" for a number the vendor already has,
    // unless `allow_duplicate_ref`; its `payment` rows become its payment lines), POST
    // purchase-orders an order; POST purchases/<id>/update and purchase-orders/<id>/update
    // replace one (409 for a stale `expected_updated_at`; a paid bill that drops below its
    // payments answers `overpaid`); GET purchase-orders pages the orders of a period, newest
    // last. A create's Idempotency-Key gets its first recorded answer again whatever the body.
    // Documents as stored (`type` "purchase" or "purchase_order"), in id order.
    QList<QJsonObject> purchaseDocuments(const QString& type);
    std::optional<QJsonObject> purchaseDocument(qint64 id);
    // Keeps a saved document (its `id`, `type`, `updated_at`, `payment_lines`, …) as it is.
    void addPurchaseDocument(QJsonObject doc);
    // The next `count` creates are made, but their answers sent `delayMs` late (past the
    // caller's time-out), or never when `delayMs` is negative.
    void losePurchaseCreateAnswers(int count, int delayMs);

private:
    std::optional<Answer> purchaseSaveAnswer(const QByteArray& method, const QString& path,
                                             const QHttpServerRequest& request);
    Answer purchaseUpdate(const QString& type, qint64 id, const QJsonObject& body);
    Answer purchaseOrderList(const QUrlQuery& query);
    void applyPurchaseBody(QJsonObject& doc, const QJsonObject& body);
    static double paidOn(const QJsonObject& doc);
    QString nextPurchaseStamp();
    QHash<QString, Answer> m_purchaseKeys;
    qint64 m_nextPurchaseId = 7501;
    qint64 m_nextPurchaseLineId = 75000;
    int m_purchaseStamps = 0;
    int m_lostPurchaseCreates = 0;
    int m_lostPurchaseDelayMs = 0;

public:
    // Purchase documents (books_purchases.cpp, demo ids in books_purchases.h): GET
    // purchases/<id> of business 1 answers the stored bill or order; a 404 for an unknown id.
    // The demo's documents are made on first use; writes add to the same map.
    QMap<qint64, QJsonObject>& purchaseDocuments();
    // GET purchases/<id> answers its document as a one-element `data` list.
    void setPurchaseAnswersAsList(bool asList) { m_purchaseAsList = asList; }

private:
    std::optional<Answer> purchaseDocumentAnswer(const QByteArray& method, const QString& path,
                                                 int business);

public:
    // Supplier documents read (books_ilvy.cpp): POST ilvy/read-receipt and ilvy/read-document
    // (multipart `file`) answer the demo invoice the file's name picks; POST
    // ilvy/match-bill-lines matches printed lines to the café's items by name; GET
    // purchase-returns/for-purchase lists the returns added for a bill.
    void addPurchaseReturn(qint64 transactionId, QJsonObject purchaseReturn);

private:
    std::optional<Answer> ilvyAnswer(const QByteArray& method, const QString& path,
                                     const QHttpServerRequest& request);
    QHash<qint64, QJsonArray> m_purchaseReturns;
    std::optional<QMap<qint64, QJsonObject>> m_purchaseDocuments;
    bool m_purchaseAsList = false;

public:
    // Actions on saved supplier documents (books_purchase_actions.cpp), business 1: DELETE
    // purchases/<id> removes a bill or order, POST purchases/<id>/void keeps a bill at zero
    // marked void (404 "Purchase not found." for an unknown id, either way). Refusals through
    // setAnswer.
    // The payment rows a stored bill holds (its `payment_lines`); empty for an unknown id.
    QJsonArray purchasePaymentRows(qint64 id);

private:
    std::optional<Answer> purchaseActionAnswer(const QByteArray& method, const QString& path,
                                               int business);
};

// The demo company's answers for the GET endpoints; none for an unknown path.
std::optional<QJsonValue> demoAnswer(const QString& path, const QMap<QString, QString>& query);
// GET variation-template (books_variations.cpp).
std::optional<QJsonValue> variationTemplateAnswer(const QString& path);
// The demo roles, their permissions and users, and the till location's e-mail, added to the
// answer of their list path (or the whole answer when there is none); other paths unchanged.
void withDemoRoles(const QString& path, std::optional<QJsonValue>& answer);
// Adds `records` to the `member` list of an answer (at its top or in its first element), leaving
// out those whose `id` the list already holds; with no answer, makes one in the form the path's
// readers expect: `[{"error": false, member: [...]}]` when `listed`, else `{member: [...]}`.
void addDemoRecords(std::optional<QJsonValue>& answer, const QJsonArray& records,
                    const QString& member, bool listed);
// The demo café's two waiters and their service-staff role (permission 49), added like the demo
// roles (books_demo_service_staff.cpp).
void withServiceStaff(const QString& path, std::optional<QJsonValue>& answer);
// The second demo company (US books, home USD, destination tax in New York): its tax rates and
// destination-tax matrix; none for another path or business
// (books_second_company.cpp).
inline constexpr int kSecondCompany = 2;
std::optional<QJsonValue> secondCompanyAnswer(const QString& path, int business);
// The quick-service demo café (books_qsr_cafe.cpp): business 3 is served the first café's
// answers moved to it, with coloured buttons, a double-height button and saved positions, and
// quick-service mode on in its `qsr-settings`.
inline constexpr int kQsrCafe = 3;
QJsonValue asQsrCafe(const QString& path, const QJsonValue& answer);
Answer asQsrCafe(const QString& path, const Answer& answer);
// The demo company's lists, statements and banking (books_lists.cpp); none for another path.
std::optional<QJsonValue> demoListAnswer(const QString& path,
                                         const QMap<QString, QString>& query);
// A page of the sales list: the recorded sales given (newest first), then the demo company's.
QJsonArray demoSalesPage(const QJsonArray& recorded, const QMap<QString, QString>& query);

// GET quotation-approvals: the customer's answer to the demo's accepted estimate
// (books_demo_sales_documents.cpp); none for another path.
std::optional<QJsonValue> demoQuotationApprovals(const QString& path);

} // namespace books

/*
 * Puts the register's current order on hold, or updates a hold that was resumed earlier. The
 * public entry packs its arguments into a shared HoldRun; runHold then snapshots the preference
 * store, adds pending card charges to the payment lines and picks a new hold or an update by
 * whether `resumed_order_id` has text. Both build the same kinds of JSON and then branch on till
 * role and connection, writing to the local database, the paired server till or the books backend.
 * Order matters on each route: store first, park the card charges, write `kds_local_invoice_no`,
 * print the kitchen tickets, and run the ending last. A separate check asks about card charges
 * before a held order is deleted.
 */
#include "functions/hold_sale.h"

#include "Local_db/local_db.h"
#include "Local_db/server_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "functions/check_internet.h"
#include "functions/client_server_helper.h"
#include "functions/common_functions.h"
#include "functions/hold_record.h"
#include "functions/kot_function.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "functions/safe_json.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/terminal_identity.h"
#include "tab/register_request.h"
#include "tab/waiter_picker.h"
#include "utils/money.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QSet>

using hold_record::Form;

namespace {

using Refresh = HoldSaleClass::Refresh;

// Everything one hold works with, shared by its steps.
struct HoldRun {
    // This till's own database. Client tills also use it for the catalogue look-ups in buildLines,
    // although their hold rows go to the paired server till.
    std::shared_ptr<LocalDB> db;
    // When set, the ending returns a HoldResult right after emptying `resumed_order_id` and leaves
    // its cart clearing and refresh to the caller.
    bool wantResult = false;
    // Goes into the sale body, and also suppresses the kitchen tickets in printKitchen.
    bool isSplit = false;
    // The caller's note. joinCardLegs fills it with a split record when it is empty and the order
    // has payment lines; a note with text is not overwritten.
    QString saleNote;
    // What the register knew of the cart's lines. buildLines looks entries up by product id and
    // can build a line from them alone when the catalogue has no row.
    OrderedJson cartProducts;
    // Becomes null if the widget is destroyed while a step is suspended, so it has to be tested
    // after an await before it is used directly.
    QPointer<QWidget> context;
    double payable = 0;
    // May be empty; throughRefresh then applies the change itself.
    Refresh refresh;
    // A snapshot taken once at the start of runHold. Later putHeld writes do not reach it, so ids
    // written during the hold must be read with storedHoldText. The one change made to it here is
    // joinCardLegs appending payment lines.
    hold_record::Blackboard board;
    // The order's own local number: the outbox rows of its card charges carry it.
    QString orderNumber;
    // Card charges of the order that joined its payment lines in this hold.
    bool legsJoined = false;
};
using Run = std::shared_ptr<HoldRun>;

PreferenceStore& holdPrefs()
{
    return platform::preferences();
}

// Reads the preference store at the moment of the call, not the snapshot in HoldRun::board, so a
// step sees ids that an earlier step of the same hold wrote. A missing value comes back as an
// empty string.
QString storedHoldText(const QString& key)
{
    return hold_record::heldText(holdPrefs(), key).value_or(QString());
}

// Blackboard writes, awaited; the key is made inside so no temporary sits in an await.
QCoro::Task<bool> putHeld(const char* key, const QString& value)
{
    return holdPrefs().setString(QString::fromLatin1(key), value);
}

// Stores an empty string instead of removing the key. Readers therefore have to test for
// emptiness: runHold takes a blank `resumed_order_id` to mean a new hold.
QCoro::Task<bool> clearHeld(const char* key)
{
    return holdPrefs().setString(QString::fromLatin1(key), QString());
}

QCoro::Task<bool> putHeldInt(const char* key, qint64 value)
{
    return holdPrefs().setInt(QString::fromLatin1(key), value);
}

// Text rather than a number because putHeld stores strings.
const QString kZeroText = QStringLiteral("0");

// Hands the change to the caller's refresh callback, which then has the job of running it. Without
// a callback the change runs at once, so it is not lost.
void throughRefresh(const Run& run, const std::function<void()>& change)
{
    if (run->refresh) {
        run->refresh(change);
    } else {
        change();
    }
}

// The outcome is tested before the status, so a timed out or broken request does not count
// whatever its status field holds. 200 and 299 pass, 300 does not.
bool answered2xx(const HttpAnswer& a)
{
    return a.outcome == HttpAnswer::Outcome::Answered && a.status >= 200 && a.status <= 299;
}

// Why a request failed, in the system's words.
QString requestFailure(const HttpAnswer& a)
{
    // Tested before the general case below because a timeout gets its own fixed text instead of
    // the transport's error string.
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        return QStringLiteral("Network error: timed out");
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        return QStringLiteral("Network error: ") + a.error;
    }
    // Reached for any answered request, without looking at whether the status is a success. The
    // caller must already have decided that the answer is a failure.
    return QStringLiteral("Server error ") + QString::number(a.status);
}

const QByteArray kPost = QByteArrayLiteral("POST");
// Creates a sale by POST. An update goes to the same path followed by the sale's id, see putPath.
const QString kSellPath = QStringLiteral("sell");
// Records the hold's summary beside the sale. The routes of a till that is online and not a client
// post here, after the sale request has succeeded; the client routes do not.
const QString kStorePath = QStringLiteral("store-hold-sell");
const QString kTablePath = QStringLiteral("change-table-status");

// Sends one JSON body and returns the raw answer; judging it is left to the caller, since routes
// differ in what they accept. The parameters are taken by value so that the coroutine frame owns
// them while the request is outstanding. The optional key identifies a repeatable request;
// clientNewHold is the caller that passes one.
QCoro::Task<HttpAnswer> holdRequest(QByteArray verb, QString path, OrderedJson body,
                                    std::chrono::milliseconds limit,
                                    std::optional<QString> key = std::nullopt)
{
    const QUrl url = RegisterRequest::urlFor(path);
    const QByteArray bytes = body.toJson().toUtf8();
    const HttpAnswer a = co_await RegisterRequest::send(verb, url, bytes, limit, key);
    co_return a;
}

// Ends a hold with an error: logs it, shows it and returns it. It undoes nothing, so the cart and
// any ids already written to the preference store stay, and a retry starts from them. Unlike
// notStored it leaves the result empty even for a caller that asked for one.
HoldOutcome failedHold(const Run& run, const QString& why)
{
    qWarning().noquote() << QStringLiteral("[HOLD] hold failed: ") + why;
    CommonFunctions::toastMsg(HoldSaleClass::kFailedPrefix + why, run->context);
    HoldOutcome out;
    out.error = why;
    return out;
}

// "Order on hold with invoice no …", in the log as well (the toast shows problems only).
void holdNotice(const Run& run, const QString& number)
{
    const QString text = HoldSaleClass::kOnHoldText + number;
    qInfo().noquote() << QStringLiteral("[HOLD] ") + text;
    CommonFunctions::toastMsg(text, run->context);
}

// Nothing could be stored anywhere: the order and its identity stay as they were.
HoldOutcome notStored(const Run& run, const QString& why)
{
    qWarning().noquote() << QStringLiteral("[HOLD] the order could not be stored: ") + why;
    CommonFunctions::toastMsg(HoldSaleClass::kNotStoredText, run->context);
    HoldOutcome out;
    out.error = why;
    // A caller waiting for an answer still gets one beside the error: the stored `order_id` with
    // an empty status.
    if (run->wantResult) {
        out.result = HoldResult{storedHoldText(QStringLiteral("order_id")), QString()};
    }
    return out;
}

// The paired server till's database, or why there is none.
DbResult<QString> pairedServer()
{
    // Used as a check that can fail. The address it yields is not the one returned; that comes
    // from the pairing below.
    const DbResult<QString> address = ClientServerHelper::getLocalServerUrl();
    if (address.failed) {
        return address;
    }
    // Statements go only to the till this one was paired with.
    const QString paired = LocalDbManager::instance().serverUrl();
    // An empty address becomes a failure here, so the client routes do not open a ServerDB without
    // a target.
    if (paired.isEmpty()) {
        return DbResult<QString>::failure(QStringLiteral("this till is not paired with a server till"));
    }
    return DbResult<QString>::success(paired);
}

// One key is compared with both number columns, so a caller may pass the till's number or the
// backend's. The key must not be blank, or it could match rows whose number is empty; the callers
// check this first.
const QString kKeyedUpdateSql = QStringLiteral(
    "UPDATE hold_sales_local SET hold_sell_json = ?, is_offline = ?, is_sent = ? "
    "WHERE flutter_invoice_no = ? OR invoice_no = ?");

// The values follow the placeholders' order, with the key bound twice for the two halves of the
// WHERE clause.
QVariantList keyedUpdateArgs(const OrderedJson& summary, int offline, int sent, const QString& key)
{
    return QVariantList{summary.toJson(), offline, sent, key, key};
}

// Ten columns but nine placeholders, because `is_suspended` is the literal 1. insertRowArgs must
// supply exactly nine values in this order. The backend's `invoice_no` is not among them, as it is
// not known when the row is inserted.
const QString kInsertRowSql = QStringLiteral(
    "INSERT INTO hold_sales_local (flutter_invoice_no, hold_sell_json, is_suspended, "
    "location_id, business_id, is_offline, is_sent, table_no, contact_no, waiter_name) "
    "VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?)");

// Builds the nine values for kInsertRowSql. With `idsAsText` the table and contact are bound as
// strings, as the rows on the server till are written; without it they are bound as integers for
// the local database. Table 5 is thus "5" in the first case and 5 in the second, and an order
// without a table gets 0.
QVariantList insertRowArgs(const Run& run, const QString& number, const OrderedJson& summary,
                           int offline, int sent, bool idsAsText)
{
    const hold_record::Blackboard& b = run->board;
    const qint64 table = b.tableId.value_or(0);
    QVariantList args{number, summary.toJson(), b.locationId, b.bid, offline, sent};
    if (idsAsText) {
        args << QString::number(table) << b.contactText();
    } else {
        // runHold has already refused an order whose contact id is not a number, so the substitute
        // 1 is not expected to be used.
        args << table << b.contactId().value_or(1);
    }
    args << b.selectedWaiter;
    return args;
}

// The platform clock's time with milliseconds and a literal T. No zone marker is added.
QString isoNow()
{
    return platform::clock().now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

// ---- card charges taken for the order ----

// The outbox rows still pending for the order's number are its paid legs: one that is not yet a
// payment line joins them as a paid card line.
QCoro::Task<void> joinCardLegs(Run run)
{
    // Kept in the run because parkCardLegs needs the same number later to mark the charges as
    // held.
    run->orderNumber = co_await LocalInvoiceNo().orderInvoiceNo();
    // Without a number no outbox row can be matched to this order. The early return also skips the
    // split note, and parkCardLegs then marks nothing.
    if (run->orderNumber.isEmpty()) {
        co_return;
    }
    const DbRows rows = co_await PaymentOutbox::pending();
    // Request ids that already have a payment line. A resumed order that is held again brings its
    // earlier card lines along, and this keeps their charges from being counted twice.
    QSet<QString> known;
    for (const OrderedJson& l : run->board.paymentLines) {
        known.insert(l.value(u"response_id").text());
    }
    // Oldest first, as the legs were taken.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const DbRow& row = *it;
        const std::optional<OrderedJson> context =
            OrderedJson::parse(row.value(QStringLiteral("context_json")).toString());
        // Rows with unreadable context, or with the number of another order, are passed over and
        // stay pending as they were.
        if (!context || context->value(u"invoice_no").text() != run->orderNumber) {
            continue;
        }
        const QString reqId = row.value(QStringLiteral("req_id")).toString();
        // A row without a request id could not be told apart from the others later, and one
        // already known is on the order. Both are skipped.
        if (reqId.isEmpty() || known.contains(reqId)) {
            continue;
        }
        // Added during the walk, so a second outbox row with the same request id is skipped in
        // this pass too.
        known.insert(reqId);
        const OrderedJson card = safe_json::safeDecodedJson(row.value(QStringLiteral("card_json")).toString());
        // Turns a null card field into an empty string, so that the line carries text for each of
        // its card keys.
        const auto cardText = [&card](QStringView key) {
            const OrderedJson& v = card.value(key);
            return v.isNull() ? QString() : v.text();
        };
        OrderedJson line = OrderedJson::object();
        line.insert(QStringLiteral("amount"),
                    money::wire(money::parseOrZero(row.value(QStringLiteral("amount")).toString())));
        line.insert(QStringLiteral("method"), QStringLiteral("card"));
        line.insert(QStringLiteral("credit_card_no"), cardText(u"cardNum"));
        line.insert(QStringLiteral("credit_card_type"), cardText(u"cardType"));
        line.insert(QStringLiteral("approval_code"), cardText(u"approvalCode"));
        line.insert(QStringLiteral("credit_transaction_id"), cardText(u"paymentResponseId"));
        // The names cross over here: `response_id` holds the outbox request id, while the card's
        // own `responseId` goes into `payment_response_id` and its `paymentResponseId` into
        // `credit_transaction_id`. The request id must stay in `response_id`, since the duplicate
        // check above and confirmHeldDelete both match on it.
        line.insert(QStringLiteral("response_id"), reqId);
        line.insert(QStringLiteral("payment_response_id"), cardText(u"responseId"));
        // The context is known to be present, since the loop skipped rows without one. A missing
        // provider falls back to the fixed text.
        line.insert(QStringLiteral("bank_account_number"),
                    context->value(u"provider").isNull() ? QStringLiteral("Global")
                                                         : context->value(u"provider").text());
        line.insert(QStringLiteral("card_data"), card);
        run->board.paymentLines.push_back(line);
        // Tells parkCardLegs that the stored `payment_lines` no longer match the board and must be
        // rewritten.
        run->legsJoined = true;
        qInfo().noquote() << QStringLiteral("[HOLD] card charge %1 of %2 stays with the held order")
                                 .arg(reqId, line.value(u"amount").text());
    }
    // Depends on the payment lines and not on whether a charge was joined just now, so an order
    // whose lines were complete beforehand gets its split record as well.
    if (run->saleNote.isEmpty() && !run->board.paymentLines.empty()) {
        // The legs and what is still to pay, for the split screen when the order comes back.
        run->saleNote = hold_record::splitRecord(run->board.paymentLines, run->payable).toJson();
    }
}

// Once the order is stored its card charges are parked with it: recovery never replays them.
QCoro::Task<void> parkCardLegs(Run run)
{
    // Rewrites the stored lines only if something was added. This waits until the order is stored,
    // so a hold that fails earlier leaves the preference store's payment lines as they were.
    if (run->legsJoined) {
        const QString lines = OrderedJson::array(run->board.paymentLines).toJson();
        co_await putHeld("payment_lines", lines);
    }
    // Goes by the order's number and not by legsJoined: charges that already had a payment line
    // before this hold must be parked too.
    if (!run->orderNumber.isEmpty()) {
        co_await PaymentOutbox::markHeld(run->orderNumber);
    }
}

// ---- lines ----

struct BuiltLines {
    // Complete only when `refused` is false. A refusal part-way leaves the lines built so far,
    // which the callers discard.
    OrderedJson lines = OrderedJson::array();
    // Set when one item cannot be identified or described. newHold and updateHold then end with
    // kNotInCatalogueText before sending or storing anything.
    bool refused = false;
};

// Builds one hold line per legacy cart item, in cart order. The product id finds the register's
// metadata, the metadata or the board's variation data gives the variation id, and the catalogue
// row for that id completes the line. It is all or nothing: an order is not held with a line
// missing.
QCoro::Task<BuiltLines> buildLines(Run run, Form form)
{
    BuiltLines out;
    const bool update = form == Form::Update;
    const QList<CartItem> items = LegacyCart::instance().cartItem();
    for (int i = 0; i < items.size(); ++i) {
        const CartItem& item = items[i];
        const QString serial = QString::number(item.productId);
        // Null when the register has no entry for the product. That is allowed as long as a
        // variation id can still be found and the catalogue has its row.
        const OrderedJson* meta = hold_record::findProductMeta(run->cartProducts, serial);
        // The cart position is passed beside the metadata, so the items have to be walked in cart
        // order with none left out.
        const std::optional<qint64> variationId =
            hold_record::variationIdFor(meta, run->board.variation, i);
        if (!variationId) {
            qWarning().noquote()
                << (update ? QStringLiteral("[HOLD_ERROR] Could not find variation_id for resumed "
                                            "product at index ")
                           : QStringLiteral("[HOLD_ERROR] Could not find variation_id for product "
                                            "at index ")) +
                       QString::number(i);
            out.refused = true;
            co_return out;
        }
        const QString sql = hold_record::variationRowSql();
        const QVariantList args{run->board.bid, *variationId};
        const DbResult<DbRows> rows = co_await run->db->getDataTable(sql, args);
        // Points into `rows`, so it is valid only within this pass of the loop. Null means that
        // the catalogue gave no row.
        const DbRow* row = rows.value.isEmpty() ? nullptr : &rows.value.first();
        if (row == nullptr) {
            qWarning().noquote() << QStringLiteral("[HOLD_ERROR] Could not load variation_id ") +
                                        QString::number(*variationId) +
                                        (update ? QStringLiteral(" for resumed cart item ")
                                                : QStringLiteral(" for cart item ")) +
                                        serial;
            // A missing row is tolerated when metadata exists, and holdLine then gets a null row.
            // With neither source there is nothing to describe the item by, so the whole hold is
            // refused.
            if (meta == nullptr) {
                out.refused = true;
                co_return out;
            }
            // Kept from what the register knew of the line.
        }
        out.lines.append(hold_record::holdLine(form, item, meta, *variationId, row));
    }
    co_return out;
}

// ---- kitchen tickets ----

// Prints the tickets and waits for them, since the kitchen reads the order's identity from the
// blackboard. A failure is logged and shown; the hold goes on.
QCoro::Task<void> printKitchen(Run run, QString number, OrderedJson lines, OrderedJson held)
{
    // A split hold prints no tickets; the rest of the route goes on as usual.
    if (run->isSplit) {
        co_return;
    }
    // An order without a table is passed as "0".
    const QString table = QString::number(run->board.tableId.value_or(0));
    const QPointer<QWidget> context = run->context;
    const QString waiter = run->board.selectedWaiter;
    const QString none;
    const std::optional<QString> failure =
        co_await KOTFunction::startKotPrint(context, number, lines, waiter, held, table, none, none);
    if (failure) {
        qWarning().noquote() << QStringLiteral("[HOLD] kitchen tickets failed (ignored): ") + *failure;
        // Checked again because the widget may have gone while the tickets printed. The failure is
        // in the log either way.
        if (run->context) {
            showSnackBar(run->context, HoldSaleClass::kKotErrorPrefix + *failure);
        }
    }
}

// A new hold has no held quantities.
const OrderedJson kNoHeld = OrderedJson::array();

// ---- endings ----

// The client till's reset: the order leaves the register.
QCoro::Task<void> clientReset(Run run)
{
    // Unlike commonEnding, this empties the legacy cart alone and resets `total`, `order_id` and
    // `index` itself. The refresh comes last, so that it finds the values already reset.
    LegacyCart::instance().deleteAllCart();
    co_await putHeld("total", kZeroText);
    co_await clearHeld("order_id");
    co_await clearHeld("resumed_order_id");
    co_await putHeldInt("index", 0);
    const QPointer<QWidget> context = run->context;
    const Refresh refresh = run->refresh;
    // The widget pointer and the callback are captured by value, so the call does not depend on
    // this coroutine's frame.
    diagnostics::safeRun([context, refresh] { return CommonFunctions::refreshApp(context, refresh); });
}

// A client till's hold is done: the caller that asked for an answer gets it ("online" and the
// sale id when the backend took the sale, else "offline" and the row's number) and resets the
// order itself; otherwise the order is reset here.
QCoro::Task<HoldOutcome> clientEnding(Run run, QString status, QString transNo)
{
    HoldOutcome out;
    if (run->wantResult) {
        // Emptied even though the caller resets the rest: while it has text, runHold would treat
        // the next hold as an update of this sale.
        co_await clearHeld("resumed_order_id");
        out.result = HoldResult{transNo, status};
        co_return out;
    }
    co_await clientReset(run);
    co_return out;
}

// The ending for tills that are not clients. `order_id` is left in the store, so the result can
// name the sale that onlineNewHold wrote there moments earlier. Without a waiting caller both the
// legacy cart and the CartRuntime cart are emptied before the refresh, otherwise one of them would
// still show the order.
QCoro::Task<HoldOutcome> commonEnding(Run run, QString status)
{
    HoldOutcome out;
    co_await clearHeld("resumed_order_id");
    if (run->wantResult) {
        out.result = HoldResult{storedHoldText(QStringLiteral("order_id")), status};
        co_return out;
    }
    LegacyCart::instance().deleteAllCart();
    co_await CartRuntime::service().clear();
    // These two changes go through the refresh callback, if there is one, so that it can apply
    // them together with its own update.
    throughRefresh(run, [] { holdPrefs().setInt(QStringLiteral("PAY_HOLD"), 1); });
    throughRefresh(run, [] { WaiterPickerState::instance().setWaiterChosen(false); });
    const QPointer<QWidget> context = run->context;
    const Refresh refresh = run->refresh;
    diagnostics::safeRun([context, refresh] { return CommonFunctions::refreshApp(context, refresh); });
    co_return out;
}

// ---- a new hold ----

struct NewHold {
    // Used for the sale body and again, unchanged, for the kitchen tickets.
    OrderedJson lines;
    OrderedJson body; // {"sells": [...]}
    // The compact form of the order, stored in `hold_sell_json` and wrapped by storeBody for the
    // backend's hold record.
    OrderedJson summary;
    // The number inside the sale body. It is also the row's number on the offline route, but the
    // client and online routes draw a further number for their row or hold record, so one hold can
    // use up more than one.
    QString n1;
};

// The first attempt of a client till fell through: the row it inserted (N2) becomes the offline
// row, else a further number is used.
QCoro::Task<HoldOutcome> clientFallback(Run run, NewHold hold, QString insertedRow, QString why)
{
    qWarning().noquote() << QStringLiteral("[HOLD] CLIENT first attempt failed, keeping the order "
                                           "on the server till offline: ") + why;
    // Looked up afresh, since a failed pairing is one of the reasons for coming here. If it fails
    // again there is nowhere left to store the order.
    const DbResult<QString> server = pairedServer();
    if (server.failed) {
        co_return notStored(run, server.error);
    }
    ServerDB db(server.value);
    QString number = insertedRow;
    // A number here means that clientNewHold already inserted the row. It is switched to offline
    // and unsent in place, because a second insert would put the same order on the server till
    // twice.
    if (!number.isEmpty()) {
        const QVariantList args = keyedUpdateArgs(hold.summary, 1, 0, number);
        const DbResult<DbNothing> r = co_await db.updateTable(kKeyedUpdateSql, args);
        if (r.failed) {
            co_return notStored(run, r.error);
        }
    } else {
        number = co_await LocalInvoiceNo().generateInvoiceNo();
        if (number.isEmpty()) {
            co_return notStored(run, QStringLiteral("this till could not number the hold"));
        }
        // Flags 1 and 0: made offline and not yet sent.
        const QVariantList args = insertRowArgs(run, number, hold.summary, 1, 0, true);
        const DbResult<std::optional<qint64>> r = co_await db.insertToDB(kInsertRowSql, args);
        if (r.failed) {
            co_return notStored(run, r.error);
        }
    }
    // The charges may have been parked already if clientNewHold got as far as inserting its row.
    // The paths that arrive without a row have not done so, which is why it is repeated here.
    co_await parkCardLegs(run);
    const qint64 table = run->board.tableId.value_or(0);
    // Table 0 means no table. The order is stored by now, so a failed status update is logged and
    // the hold carries on.
    if (table != 0) {
        const QString sql = QStringLiteral(
            "UPDATE res_tables SET table_status = ?, is_offline = 1 WHERE id = ? AND business_id = ?");
        const QVariantList args{QStringLiteral("occupied"), table, run->board.bid};
        const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[HOLD] table status on the server till failed "
                                                   "(ignored): ") + r.error;
        }
    }
    co_await putHeld("kds_local_invoice_no", number);
    holdNotice(run, number);
    co_await printKitchen(run, number, hold.lines, kNoHeld);
    const QString status = QStringLiteral("offline");
    HoldOutcome out = co_await clientEnding(run, status, number);
    co_return out;
}

// Writes the row on the paired server till first and posts the sale to the backend second, so the
// order is kept even if the backend cannot be reached. Each failure up to and including the post
// goes to clientFallback, which is told whether a row exists by the number passed to it.
QCoro::Task<HoldOutcome> clientNewHold(Run run, NewHold hold)
{
    const DbResult<QString> server = pairedServer();
    if (server.failed) {
        const QString noRow;
        HoldOutcome out = co_await clientFallback(run, hold, noRow, server.error);
        co_return out;
    }
    ServerDB db(server.value);
    const QString n2 = co_await LocalInvoiceNo().generateInvoiceNo();
    if (n2.isEmpty()) {
        const QString noRow;
        const QString why = QStringLiteral("this till could not number the hold");
        HoldOutcome out = co_await clientFallback(run, hold, noRow, why);
        co_return out;
    }
    // Flags 0 and 0: neither offline nor sent. They change once the outcome of the post is known.
    const QVariantList rowArgs = insertRowArgs(run, n2, hold.summary, 0, 0, true);
    const DbResult<std::optional<qint64>> inserted = co_await db.insertToDB(kInsertRowSql, rowArgs);
    if (inserted.failed) {
        const QString noRow;
        HoldOutcome out = co_await clientFallback(run, hold, noRow, inserted.error);
        co_return out;
    }
    co_await parkCardLegs(run);
    // The row's number keys the sale, so the server till's later upload of the same row is the
    // same sale to the books.
    const std::optional<QString> key = QStringLiteral("hold-") + n2;
    const HttpAnswer a = co_await holdRequest(kPost, kSellPath, hold.body, HoldSaleClass::kClientSellLimit, key);
    // The row exists at this point, so its number is handed over and the fallback updates it
    // instead of inserting.
    if (!answered2xx(a)) {
        const QString why = requestFailure(a);
        HoldOutcome out = co_await clientFallback(run, hold, n2, why);
        co_return out;
    }
    bool took = false;
    QString saleId;
    // Narrower than answered2xx: a 201, an empty body or a reply without an id does not count as
    // taken. The row then keeps `is_sent` 0, and the caller hears "offline" with the row's number
    // instead of "online" with the sale id.
    if (a.status == 200 && !a.body.isEmpty()) {
        const std::optional<OrderedJson> parsed = OrderedJson::parse(QString::fromUtf8(a.body));
        // The reply is read as an array of sales, of which the first is this order. Any other
        // shape gives a null value, which the test below rejects.
        const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
            ? parsed->items().front()
            : OrderedJson();
        if (first.isObject() && !first.value(u"id").isNull()) {
            took = true;
            saleId = first.value(u"id").text();
            const QString number = first.value(u"invoice_no").isNull() ? QString()
                                                                       : first.value(u"invoice_no").text();
            const QString sql = QStringLiteral(
                "UPDATE hold_sales_local SET order_id = ?, invoice_no = ?, is_sent = 1 "
                "WHERE flutter_invoice_no = ? OR invoice_no = ?");
            const QVariantList args{saleId, number, n2, n2};
            const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
            // Only logged: the backend has the sale, and its ids still go to the preference store
            // below.
            if (r.failed) {
                qWarning().noquote() << QStringLiteral("[HOLD] server till row ids failed (ignored): ") + r.error;
            }
            // `order_id` and `resumed_order_id` both get the sale's id. clientEnding empties the
            // second again, and the first remains for a caller that resets the order itself.
            co_await putHeld("order_id", saleId);
            co_await putHeld("resumed_order_id", saleId);
            co_await putHeld("kds_invoice_no", number);
            co_await putHeld("invoice_no", number);
        }
    }
    const qint64 table = run->board.tableId.value_or(0);
    if (table != 0) {
        // Marks the table with `is_offline` 0 and a fresh `updated_at`, where the fallback sets
        // `is_offline` to 1.
        const QString sql = QStringLiteral("UPDATE res_tables SET table_status = ?, is_offline = 0, "
                                           "updated_at = ? WHERE id = ? AND business_id = ?");
        const QVariantList args{QStringLiteral("occupied"), isoNow(), table, run->board.bid};
        const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[HOLD] table status on the server till failed "
                                                   "(ignored): ") + r.error;
        }
        // The backend hears about the table only if it took the sale. A failure here does not undo
        // the hold.
        if (took) {
            OrderedJson body = OrderedJson::object();
            body.insert(QStringLiteral("table_id"), QString::number(table));
            body.insert(QStringLiteral("table_status"), QStringLiteral("occupied"));
            const HttpAnswer t = co_await holdRequest(kPost, kTablePath, body, HoldSaleClass::kRequestLimit);
            if (!answered2xx(t)) {
                qWarning().noquote() << QStringLiteral("[HOLD] Table status cloud update failed "
                                                       "(non-critical): ") + requestFailure(t);
            }
        }
    }
    co_await putHeld("kds_local_invoice_no", n2);
    holdNotice(run, n2);
    co_await printKitchen(run, n2, hold.lines, kNoHeld);
    const QString status = took ? QStringLiteral("online") : QStringLiteral("offline");
    const QString transNo = took ? saleId : n2;
    HoldOutcome out = co_await clientEnding(run, status, transNo);
    co_return out;
}

// Without a connection the local row is the sole copy of the order, so a failed insert ends the
// hold before the card charges are parked, and they stay pending. The row carries the same number
// as the prepared sale body.
QCoro::Task<HoldOutcome> offlineNewHold(Run run, NewHold hold)
{
    const QVariantList args = insertRowArgs(run, hold.n1, hold.summary, 1, 1, false);
    const DbResult<std::optional<qint64>> r = co_await run->db->insertToDB(kInsertRowSql, args);
    if (r.failed) {
        co_return failedHold(run, r.error);
    }
    co_await parkCardLegs(run);
    co_await putHeld("kds_local_invoice_no", hold.n1);
    const qint64 table = run->board.tableId.value_or(0);
    if (table != 0) {
        const QString sql = QStringLiteral(
            "UPDATE res_tables SET table_status = ?, is_offline = 1 WHERE id = ? AND business_id = ?");
        const QVariantList tableArgs{QStringLiteral("occupied"), table, run->board.bid};
        const DbResult<DbNothing> t = co_await run->db->updateTable(sql, tableArgs);
        if (t.failed) {
            qWarning().noquote() << QStringLiteral("[HOLD] local table status failed (ignored): ") + t.error;
        }
    }
    co_await printKitchen(run, hold.n1, hold.lines, kNoHeld);
    const QString status = QStringLiteral("offline");
    HoldOutcome out = co_await commonEnding(run, status);
    co_return out;
}

// Needs two requests: one creates the sale, the other records the hold's summary under the sale's
// id. Everything in between makes a failure of the second one resumable.
QCoro::Task<HoldOutcome> onlineNewHold(Run run, NewHold hold)
{
    const HttpAnswer a =
        co_await holdRequest(kPost, kSellPath, hold.body, HoldSaleClass::kRequestLimit);
    // No sale was confirmed, so no ids are written and the charges stay pending.
    if (!answered2xx(a)) {
        const QString why = requestFailure(a);
        qWarning().noquote() << QStringLiteral("[HOLD_ERROR] HTTP Error: ") + why;
        co_return failedHold(run, why);
    }
    const QString body = QString::fromUtf8(a.body);
    qInfo().noquote() << QStringLiteral("[HOLD_DEBUG] Response status: ") + QString::number(a.status);
    qInfo().noquote() << QStringLiteral("[HOLD_DEBUG] Response data: ") + body;
    const QString n4 = co_await LocalInvoiceNo().generateInvoiceNo();
    const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
    const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
        ? parsed->items().front()
        : OrderedJson();
    // Without an id the hold record could not refer to the sale, and a later update would have no
    // path to go to.
    if (!first.isObject() || first.value(u"id").isNull()) {
        qWarning().noquote() << QStringLiteral("[HOLD_ERROR] Invalid response data for "
                                               "holdJsonToServer: ") + body;
        co_return failedHold(run, HoldSaleClass::kServerErrorText);
    }
    const QString saleId = first.value(u"id").text();
    const QString invoice = first.value(u"invoice_no").isNull() ? QString() : first.value(u"invoice_no").text();
    // The backend has the sale: a retry of this hold updates it rather than adding another.
    co_await putHeld("order_id", saleId);
    co_await putHeld("resumed_order_id", saleId);
    co_await putHeld("flutter_invoice_no", n4);
    co_await putHeld("kds_invoice_no", invoice);
    co_await putHeld("invoice_no", invoice);
    // Parked before the hold record is posted, because the backend already holds the sale whatever
    // becomes of that second request.
    co_await parkCardLegs(run);

    hold_record::StoreFields fields;
    fields.flutterInvoiceNo = n4;
    // The record takes integers, so an id or invoice number that does not parse becomes 0 there.
    // The preference store keeps the full text.
    fields.orderId = parseIntText(saleId).value_or(0);
    fields.invoiceNo = parseIntText(invoice).value_or(0);
    const OrderedJson record = hold_record::storeBody(run->board, hold.summary, fields, platform::clock().now());
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=new_hold_online flutter_invoice_no=") + n4 +
            QStringLiteral(" order_id=") + saleId + QStringLiteral(" invoice_no=") + invoice +
            QStringLiteral(" products=") + QString::number(hold.summary.value(u"products").isArray()
                                                               ? hold.summary.value(u"products").size()
                                                               : -1);
    const HttpAnswer stored =
        co_await holdRequest(kPost, kStorePath, record, HoldSaleClass::kRequestLimit);
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=new_hold_online response=") +
            QString::fromUtf8(stored.body);
    // The sale exists but its hold record does not. failedHold leaves `resumed_order_id` set, so
    // the next attempt goes through updateHold: with sale 17 it sends a PUT to `sell/17` instead
    // of creating a second sale.
    if (!answered2xx(stored)) {
        co_return failedHold(run, requestFailure(stored));
    }
    co_await putHeld("kds_local_invoice_no", n4);
    const qint64 table = run->board.tableId.value_or(0);
    if (table != 0) {
        OrderedJson tableBody = OrderedJson::object();
        tableBody.insert(QStringLiteral("table_id"), QString::number(table));
        tableBody.insert(QStringLiteral("table_status"), QStringLiteral("occupied"));
        const HttpAnswer t = co_await holdRequest(kPost, kTablePath, tableBody, HoldSaleClass::kRequestLimit);
        if (!answered2xx(t)) {
            qWarning().noquote() << QStringLiteral("[HOLD] Table status cloud update failed "
                                                   "(non-critical): ") + requestFailure(t);
        }
    }
    holdNotice(run, invoice);
    // The tickets carry the backend's invoice number, while `kds_local_invoice_no` holds the
    // till's own.
    co_await printKitchen(run, invoice, hold.lines, kNoHeld);
    const QString status = QStringLiteral("online");
    HoldOutcome out = co_await commonEnding(run, status);
    co_return out;
}

// Prepares everything the three routes share, then chooses one. Nothing is sent or stored until
// the lines, the number and both JSON forms exist, so a refusal up to that point leaves no trace
// of the order elsewhere.
QCoro::Task<HoldOutcome> newHold(Run run)
{
    const BuiltLines built = co_await buildLines(run, Form::New);
    if (built.refused) {
        co_return failedHold(run, HoldSaleClass::kNotInCatalogueText);
    }
    NewHold hold;
    hold.lines = built.lines;
    // Drawn before the body is built, because the body contains it.
    hold.n1 = co_await LocalInvoiceNo().generateInvoiceNo();
    if (hold.n1.isEmpty()) {
        co_return failedHold(run, QStringLiteral("this till could not number the hold"));
    }
    hold.body = hold_record::sellsBody(Form::New, run->board, hold.lines, hold.n1, run->isSplit,
                                       run->saleNote, run->payable);
    hold.summary = hold_record::holdJson(Form::New, run->board, hold.lines, run->payable, run->saleNote);
    qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] payload_source service_id=") +
            QString::number(run->board.serviceId.value_or(0)) + QStringLiteral(" shipping=") +
            (run->board.shipping ? doubleText(*run->board.shipping) : QStringLiteral("0")) +
            QStringLiteral(" address=") + run->board.address + QStringLiteral(" paymentLines=") +
            QString::number(run->board.paymentLines.size());
    qInfo().noquote() << hold.body.toJson();

    const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
    const QString role = co_await AppTypeDetector::instance().getAppType();
    // The role is tested before the connection: a client till takes its own route whether or not
    // the check found internet, as that route has its own fallback.
    if (role == AppTypeDetector::kClient) {
        HoldOutcome out = co_await clientNewHold(run, hold);
        co_return out;
    }
    // A check that gave no answer counts as offline.
    if (!online.value_or(false)) {
        HoldOutcome out = co_await offlineNewHold(run, hold);
        co_return out;
    }
    HoldOutcome out = co_await onlineNewHold(run, hold);
    co_return out;
}

// ---- the update of a resumed hold ----

struct UpdateHold {
    OrderedJson lines;
    OrderedJson body;
    OrderedJson summary;
    // The lines for the kitchen, worked out from the new body and the previously held products.
    OrderedJson kitchen;
    // The quantities from the earlier hold, handed to the kitchen beside the new lines. Empty when
    // `hold_products` is blank.
    OrderedJson held;
};

// Logs the identity keys as they stand in the preference store at the call, so it has to run
// before the route overwrites them.
void dumpIdentity(const QString& heading, const QString& url)
{
    qInfo().noquote() << heading;
    for (const char* key : {"order_id", "flutter_invoice_no", "invoice_no", "kds_invoice_no",
                            "kds_local_invoice_no", "transaction_id", "is_sell_offline", "table_id",
                            "customer_id"}) {
        qInfo().noquote() << QString::fromLatin1(key) + QStringLiteral(": ") +
                storedHoldText(QString::fromLatin1(key));
    }
    qInfo().noquote() << QStringLiteral("PUT URL will be: ") + url;
    qInfo().noquote() << QString(41, QLatin1Char('='));
}

// Uses `resumed_order_id`, the key that led runHold to the update: "17" gives "sell/17". It must
// be read before an ending empties that key.
QString putPath()
{
    return QStringLiteral("sell/") + storedHoldText(QStringLiteral("resumed_order_id"));
}

// The PUT that replaces the held sale at the books.
QCoro::Task<HttpAnswer> putUpdate(OrderedJson body)
{
    const QByteArray verb = QByteArrayLiteral("PUT");
    const QString path = putPath();
    const HttpAnswer a = co_await holdRequest(verb, path, body, HoldSaleClass::kRequestLimit);
    co_return a;
}

// Updates the sale at the backend first and the server till's row second. An empty return means
// that the update was not taken; at each of those points no row has been changed and no charge
// parked, and updateHold reports the order as not stored.
QCoro::Task<std::optional<HoldOutcome>> clientUpdate(Run run, UpdateHold hold)
{
    const QString key = storedHoldText(QStringLiteral("flutter_invoice_no")).trimmed();
    // Checked before the PUT, so the backend is not changed for a hold whose row on the server
    // till could not be found afterwards.
    if (key.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[HOLD] CLIENT mode primary path failed, falling back "
                                               "to regular logic: the hold has no flutter_invoice_no");
        co_return std::nullopt;
    }
    const DbResult<QString> server = pairedServer();
    if (server.failed) {
        qWarning().noquote() << QStringLiteral("[HOLD] CLIENT mode primary path failed, falling back "
                                               "to regular logic: ") + server.error;
        co_return std::nullopt;
    }
    // Read now because clientEnding empties the key before it builds the result.
    const QString saleId = storedHoldText(QStringLiteral("resumed_order_id"));
    dumpIdentity(QStringLiteral("🔍 DEBUG SHARED PREFERENCES:"), RegisterRequest::urlFor(putPath()).toString());
    const HttpAnswer a = co_await putUpdate(hold.body);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qWarning().noquote() << QStringLiteral("[HOLD] CLIENT mode primary path failed, falling back "
                                               "to regular logic: ") + requestFailure(a);
        co_return std::nullopt;
    }
    // Only a 200 with a body counts here, so a 204 is reported as not taken.
    if (a.status != 200 || a.body.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[HOLD] CLIENT update not taken: ") + requestFailure(a);
        co_return std::nullopt;
    }
    ServerDB db(server.value);
    const QVariantList args = keyedUpdateArgs(hold.summary, 0, 1, key);
    const DbResult<DbNothing> r = co_await db.updateTable(kKeyedUpdateSql, args);
    // The backend already has the new version, so a failed row update does not fail the hold.
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[HOLD] server till row update failed (ignored): ") + r.error;
    }
    co_await parkCardLegs(run);
    co_await putHeld("kds_local_invoice_no", key);
    co_await printKitchen(run, key, hold.kitchen, hold.held);
    const QString status = QStringLiteral("online");
    HoldOutcome out = co_await clientEnding(run, status, saleId);
    co_return out;
}

// For a hold that was made offline and is updated with a connection. The sale is replaced first,
// then the hold record is posted, and the local row is marked as sent last, so it does not claim
// to be sent when the record was refused.
QCoro::Task<HoldOutcome> offlineMadeUpdate(Run run, UpdateHold hold)
{
    dumpIdentity(QStringLiteral("🔍 DEBUG SHARED PREFERENCES (offline generated):"),
                 RegisterRequest::urlFor(putPath()).toString());
    const HttpAnswer a = co_await putUpdate(hold.body);
    if (!answered2xx(a)) {
        co_return failedHold(run, requestFailure(a));
    }
    const QString reply = QString::fromUtf8(a.body);
    qInfo().noquote() << reply;
    co_await parkCardLegs(run);
    QString key = storedHoldText(QStringLiteral("flutter_invoice_no")).trimmed();
    // The second place where the till's number may be kept. If both are blank the hold record
    // cannot be keyed and the hold ends with an error, although the PUT has gone through by then.
    if (key.isEmpty()) {
        key = storedHoldText(QStringLiteral("local_invoice_number")).trimmed();
    }
    if (key.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] offline_generated_existing_hold_"
                                               "missing_identity order_id=") +
                storedHoldText(QStringLiteral("order_id")) + QStringLiteral(" invoice_no=") +
                storedHoldText(QStringLiteral("invoice_no"));
        co_return failedHold(run, HoldSaleClass::kMissingIdentityText);
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(reply);
    const OrderedJson answer = parsed && parsed->isObject() ? *parsed : OrderedJson::object();
    hold_record::StoreFields fields;
    fields.flutterInvoiceNo = key;
    // Ids come from the reply. If it is not a JSON object, or a value is not a number, the record
    // carries 0.
    fields.orderId = answer.value(u"id").parseInt().value_or(0);
    fields.invoiceNo = answer.value(u"invoice_no").parseInt().value_or(0);
    const OrderedJson record = hold_record::storeBody(run->board, hold.summary, fields, platform::clock().now());
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=existing_hold_offline_generated_sync "
                                        "flutter_invoice_no=") + key +
            QStringLiteral(" order_id=") + QString::number(fields.orderId) + QStringLiteral(" invoice_no=") +
            QString::number(fields.invoiceNo) + QStringLiteral(" products=") +
            QString::number(hold.summary.value(u"products").size());
    const HttpAnswer stored =
        co_await holdRequest(kPost, kStorePath, record, HoldSaleClass::kRequestLimit);
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=existing_hold_offline_generated_sync "
                                        "response=") + QString::fromUtf8(stored.body);
    if (!answered2xx(stored)) {
        co_return failedHold(run, requestFailure(stored));
    }
    // Flags 0 and 1: no longer offline, and sent.
    const QVariantList args = keyedUpdateArgs(hold.summary, 0, 1, key);
    const DbResult<DbNothing> r = co_await run->db->updateTable(kKeyedUpdateSql, args);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[HOLD] local hold row update failed (ignored): ") + r.error;
    }
    co_await putHeld("kds_local_invoice_no", key);
    // The tickets show `invoice_no` from the store, while the row and the record are keyed by the
    // till's number.
    const QString printed = storedHoldText(QStringLiteral("invoice_no"));
    co_await printKitchen(run, printed, hold.kitchen, hold.held);
    const QString status = QStringLiteral("offline");
    HoldOutcome out = co_await commonEnding(run, status);
    co_return out;
}

// Replaces the sale, updates the local row, then posts the hold record. The local row comes before
// the record here, so it can already hold the new version when the record fails. The cart is
// emptied only after the record is accepted, which lets a failed update be tried again from the
// same cart.
QCoro::Task<HoldOutcome> onlineUpdate(Run run, UpdateHold hold)
{
    dumpIdentity(QStringLiteral("🔍 DEBUG SHARED PREFERENCES (online):"),
                 RegisterRequest::urlFor(putPath()).toString());
    const HttpAnswer a = co_await putUpdate(hold.body);
    if (!answered2xx(a)) {
        qWarning().noquote() << QStringLiteral("[HOLD_UPDATE_ERROR] PUT Error: ") + requestFailure(a);
        if (a.outcome == HttpAnswer::Outcome::Answered) {
            qWarning().noquote() << QStringLiteral("[HOLD_UPDATE_ERROR] Status: ") + QString::number(a.status);
            qWarning().noquote() << QStringLiteral("[HOLD_UPDATE_ERROR] Response: ") + QString::fromUtf8(a.body);
        }
        co_return failedHold(run, requestFailure(a));
    }
    co_await parkCardLegs(run);
    const QString reply = QString::fromUtf8(a.body);
    // The till's number is the sole key on this route; there is no second preference to fall back
    // on.
    const QString key = storedHoldText(QStringLiteral("flutter_invoice_no")).trimmed();
    if (key.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] missing_flutter_invoice_no_for_"
                                               "existing_hold order_id=") +
                storedHoldText(QStringLiteral("order_id")) + QStringLiteral(" invoice_no=") +
                storedHoldText(QStringLiteral("invoice_no"));
        co_return failedHold(run, HoldSaleClass::kMissingFlutterText);
    }
    const QVariantList rowArgs = keyedUpdateArgs(hold.summary, 0, 1, key);
    const DbResult<DbNothing> r = co_await run->db->updateTable(kKeyedUpdateSql, rowArgs);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[HOLD] local hold row update failed (ignored): ") + r.error;
    }
    co_await putHeld("kds_local_invoice_no", key);

    const QString resumed = storedHoldText(QStringLiteral("resumed_order_id"));
    hold_record::StoreFields fields;
    fields.flutterInvoiceNo = key;
    // This is the one route that asks storeBody for integer ids.
    fields.integerIds = true;
    // The sale id comes from the store and not from the reply, since the PUT was addressed with
    // that same id.
    if (const auto id = parseIntText(resumed)) {
        fields.orderId = *id;
    } else {
        qWarning().noquote() << QStringLiteral("Error parsing order_id: ") + resumed +
                QStringLiteral(", using 0 as fallback");
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(reply);
    const OrderedJson answer = parsed && parsed->isObject() ? *parsed : OrderedJson::object();
    // A reference into `answer`, so `answer` must stay alive until the number is read again
    // further down.
    const OrderedJson& invoiceValue = answer.value(u"invoice_no");
    if (const auto n = invoiceValue.parseInt()) {
        fields.invoiceNo = *n;
    } else {
        qWarning().noquote() << QStringLiteral("Error parsing invoice_no from response: ") + reply +
                QStringLiteral(", using 0 as fallback");
    }
    const OrderedJson record = hold_record::storeBody(run->board, hold.summary, fields, platform::clock().now());
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=existing_hold_online flutter_invoice_no=") +
            key + QStringLiteral(" order_id=") + QString::number(fields.orderId) +
            QStringLiteral(" invoice_no=") + QString::number(fields.invoiceNo) + QStringLiteral(" products=") +
            QString::number(hold.summary.value(u"products").size());
    const HttpAnswer stored =
        co_await holdRequest(kPost, kStorePath, record, HoldSaleClass::kRequestLimit);
    const QString storedBody = QString::fromUtf8(stored.body);
    qInfo().noquote() << QStringLiteral("[HOLD_POST_DEBUG] branch=existing_hold_online response=") + storedBody;
    if (!answered2xx(stored)) {
        qWarning().noquote() << QStringLiteral("❌ Hold API Error: ") + requestFailure(stored);
        if (stored.outcome == HttpAnswer::Outcome::Answered) {
            qWarning().noquote() << QStringLiteral("Response data: ") + storedBody;
            qWarning().noquote() << QStringLiteral("Status code: ") + QString::number(stored.status);
        }
        co_return failedHold(run, requestFailure(stored));
    }
    qInfo().noquote() << QStringLiteral("Hold API Success: ") + storedBody;
    // The text is kept as the backend sent it, even where it did not parse and the record got 0. A
    // null number empties the stored `invoice_no`.
    const QString replyNumber = invoiceValue.isNull() ? QString() : invoiceValue.text();
    co_await putHeld("invoice_no", replyNumber);
    // Done here as well as in commonEnding, because that returns before its own clearing when the
    // caller wants a result. The lines to print were built beforehand in `hold.kitchen`.
    LegacyCart::instance().deleteAllCart();
    co_await printKitchen(run, key, hold.kitchen, hold.held);
    throughRefresh(run, [] {
        holdPrefs().setString(QStringLiteral("total"), QStringLiteral("0"));
        holdPrefs().setInt(QStringLiteral("PAY_HOLD"), 1);
    });
    const QString status = QStringLiteral("online");
    HoldOutcome out = co_await commonEnding(run, status);
    co_return out;
}

// Without a connection: the local row keyed by the backend's number, else by the till's.
QCoro::Task<HoldOutcome> offlineUpdate(Run run, UpdateHold hold)
{
    // The order of preference is the reverse of the online routes: the backend's number first,
    // then the till's. kKeyedUpdateSql compares the key with both columns, so either one finds the
    // row.
    QString key = storedHoldText(QStringLiteral("invoice_no")).trimmed();
    if (key.isEmpty()) {
        key = storedHoldText(QStringLiteral("flutter_invoice_no")).trimmed();
    }
    if (key.isEmpty()) {
        co_return notStored(run, QStringLiteral("the held order has no number to update it by"));
    }
    // Flags 1 and 0: changed offline and not yet sent.
    const QVariantList args = keyedUpdateArgs(hold.summary, 1, 0, key);
    const DbResult<DbNothing> r = co_await run->db->updateTable(kKeyedUpdateSql, args);
    if (r.failed) {
        co_return failedHold(run, r.error);
    }
    co_await parkCardLegs(run);
    co_await putHeld("kds_local_invoice_no", key);
    co_await printKitchen(run, key, hold.kitchen, hold.held);
    const QString status;
    HoldOutcome out = co_await commonEnding(run, status);
    co_return out;
}

// Works out what was held before, builds the new version and sends it down one of four routes. A
// client till is decided first. Otherwise, with a connection, `is_sell_offline` picks between
// offlineMadeUpdate and onlineUpdate; without one that flag does not matter and offlineUpdate
// runs.
QCoro::Task<HoldOutcome> updateHold(Run run)
{
    const QString orderId = storedHoldText(QStringLiteral("order_id"));
    const QString flutter = storedHoldText(QStringLiteral("flutter_invoice_no"));
    qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] branch=existing_hold_update order_id=") +
            orderId + QStringLiteral(" flutter_invoice_no=") + flutter + QStringLiteral(" invoice_no=") +
            storedHoldText(QStringLiteral("invoice_no"));
    UpdateHold hold;
    const QString heldText = holdPrefs().getString(QStringLiteral("hold_products")).value_or(QString());
    OrderedJson holdProducts = OrderedJson::array();
    // Missing earlier products do not stop the update. The comparison then runs against an empty
    // list.
    if (heldText.trimmed().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] hold_products_missing "
                                            "continuing_without_qty_diff order_id=") +
                orderId + QStringLiteral(" flutter_invoice_no=") + flutter;
    } else {
        holdProducts = OrderedJson::array(safe_json::safeDecodedList(heldText));
    }
    hold.held = hold_record::heldQuantities(holdProducts);

    const BuiltLines built = co_await buildLines(run, Form::Update);
    if (built.refused) {
        co_return failedHold(run, HoldSaleClass::kNotInCatalogueText);
    }
    hold.lines = built.lines;
    // No new number is passed, since the held sale already has one.
    hold.body = hold_record::sellsBody(Form::Update, run->board, hold.lines, QString(), run->isSplit,
                                       run->saleNote, run->payable);
    hold.summary = hold_record::holdJson(Form::Update, run->board, hold.lines, run->payable, run->saleNote);
    // Taken from the first entry of `sells` in the body just built, so sellsBody has to produce at
    // least one entry.
    hold.kitchen = hold_record::kitchenLines(hold.body.value(u"sells").items().front().value(u"products"),
                                             holdProducts);
    qInfo().noquote() << hold.body.toJson();

    const std::optional<bool> checked = co_await CheckInternetFunction().checkInternet();
    const bool online = checked.value_or(false);
    const bool offlineMade = holdPrefs().getBool(QStringLiteral("is_sell_offline")).value_or(false);
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] existing_hold_update internet=") + flag(online) +
            QStringLiteral(" is_sell_offline=") + flag(offlineMade) + QStringLiteral(" paymentLines=") +
            QString::number(run->board.paymentLines.size()) + QStringLiteral(" updatedQty=") +
            QString::number(hold.held.size());

    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        const std::optional<HoldOutcome> done = co_await clientUpdate(run, hold);
        if (done) {
            co_return *done;
        }
        // No other route is tried for a client till: the remaining ones write to this till's own
        // database and not to the server till's.
        co_return notStored(run, QStringLiteral("the client till's update did not go through"));
    }
    if (online && offlineMade) {
        HoldOutcome out = co_await offlineMadeUpdate(run, hold);
        co_return out;
    }
    if (online) {
        HoldOutcome out = co_await onlineUpdate(run, hold);
        co_return out;
    }
    HoldOutcome out = co_await offlineUpdate(run, hold);
    co_return out;
}

// Reads the board afresh for each hold, checks the customer, joins the card charges and then
// chooses between a new hold and an update.
QCoro::Task<HoldOutcome> runHold(Run run)
{
    run->board = hold_record::Blackboard::read(holdPrefs());
    const int count = run->cartProducts.isArray() ? run->cartProducts.size() : -1;
    qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] entry resumed_order_id=") +
            storedHoldText(QStringLiteral("resumed_order_id")) + QStringLiteral(" order_id=") +
            storedHoldText(QStringLiteral("order_id")) + QStringLiteral(" flutter_invoice_no=") +
            storedHoldText(QStringLiteral("flutter_invoice_no")) + QStringLiteral(" invoice_no=") +
            storedHoldText(QStringLiteral("invoice_no")) + QStringLiteral(" payableAmount=") +
            doubleText(run->payable) + QStringLiteral(" products=") + QString::number(count);
    // Checked before any charge is joined or row written, because the row and the bodies need a
    // numeric contact.
    if (!run->board.contactId()) {
        co_return failedHold(run, QStringLiteral("the customer id is not a number: ") + run->board.customerId);
    }
    // Has to come before the choice below, since both branches copy the payment lines and the note
    // into their JSON.
    co_await joinCardLegs(run);
    // Trimmed, so a value made up of spaces still means a new hold.
    if (storedHoldText(QStringLiteral("resumed_order_id")).trimmed().isEmpty()) {
        HoldOutcome out = co_await newHold(run);
        co_return out;
    }
    HoldOutcome out = co_await updateHold(run);
    co_return out;
}

} // namespace

OrderedJson HoldResult::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m.insert(QStringLiteral("transNo"), transNo);
    m.insert(QStringLiteral("status"), status);
    return m;
}

// Opens a LocalDB of its own; the other constructor shares the caller's.
HoldSaleClass::HoldSaleClass()
    : m_db(std::make_shared<LocalDB>())
{
}

HoldSaleClass::HoldSaleClass(std::shared_ptr<LocalDB> db)
    : m_db(std::move(db))
{
}

// Moves the arguments into one shared HoldRun, so that the steps see each other's changes and the
// data lives as long as any coroutine still uses it. The HoldOutcome carries either an error or,
// if asked for, a result.
QCoro::Task<HoldOutcome> HoldSaleClass::holdSaleFunction(bool wantResult, bool isSplit, QString saleNote,
                                                         OrderedJson cartProducts,
                                                         QPointer<QWidget> context,
                                                         double payableAmount, Refresh refresh)
{
    auto run = std::make_shared<HoldRun>();
    run->db = m_db;
    run->wantResult = wantResult;
    run->isSplit = isSplit;
    run->saleNote = saleNote;
    run->cartProducts = cartProducts;
    run->context = context;
    run->payable = payableAmount;
    run->refresh = std::move(refresh);
    HoldOutcome out = co_await runHold(run);
    co_return out;
}

// Answers whether a held order may be deleted. It is true when none of its card charges is still
// held, or when the user confirms that they were voided or refunded; the charges are then marked
// voided. In the other cases it is false and their marks do not change.
QCoro::Task<bool> HoldSaleClass::confirmHeldDelete(QPointer<QWidget> context, OrderedJson payments)
{
    QStringList ids;
    for (const OrderedJson& p : payments.items()) {
        const QString id = p.value(u"response_id").isNull() ? QString() : p.value(u"response_id").text();
        if (!id.isEmpty()) {
            ids << id;
        }
    }
    // Narrows the order's payment ids to those the outbox still has as held, so cash lines and
    // settled charges do not raise the question.
    const QStringList held = co_await PaymentOutbox::heldRows(ids);
    if (held.isEmpty()) {
        co_return true;
    }
    double amount = 0;
    // Adds up only the lines whose charge is still held. Two held card lines of 12.50 and 7.50
    // beside a cash line of 5 make the message speak of 20, not 25. An amount that is not a number
    // counts as 0.
    for (const OrderedJson& p : payments.items()) {
        if (held.contains(p.value(u"response_id").text())) {
            amount += p.value(u"amount").parseDouble().value_or(0);
        }
    }
    const QString text = QStringLiteral("A card payment of $%1 was taken on this order. Void or refund "
                                        "it on the terminal.")
                             .arg(money::wire(amount));
    // Without a widget the question cannot be asked, so the deletion is refused.
    if (!context) {
        co_return false;
    }
    const QString confirm = kVoidedLabel;
    const QIcon icon;
    const QString title = QStringLiteral("Card payment on this order");
    const bool voided = co_await showConfirmModal(context, confirm, icon, text, title);
    if (!voided) {
        co_return false;
    }
    // Runs after the confirmation only, so a declined or unanswered question leaves the charges
    // held and they are asked about next time.
    for (const QString& id : held) {
        co_await PaymentOutbox::markVoided(id);
    }
    co_return true;
}

/*
 * Lists the payments of one period with totals for money received, sent and net, and lets a row be
 * opened, voided or deleted. State lives in a few fields (rows, totals, direction, busy, loading,
 * error), and `build()` redraws the screen from them, so a change to state is followed by a call
 * to it. `_load()` fills the rows and totals, first from the cached copy and then from the
 * backend, while the search text and direction chips only filter rows already held. Work that
 * awaits holds a guarded pointer and checks it before touching the screen again.
 */
#include "retail/payments/payments_list_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/payment_list_parts.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/books_access.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/search_match.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using paylist::numberOf;
using paylist::textOf;

const QColor kGreen(0x15, 0x80, 0x3D);

// Drops the time of day, so two ranges that differ only in their hours give the same text.
QString ymd(const QDateTime& dt)
{
    return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// A payment id above 0, or none.
std::optional<qint64> positiveId(const QJsonValue& value)
{
    // Text that isn't a whole number, is empty or overflows 64 bits leaves `ok` false. So "15"
    // gives 15, while "", "0", "-3" and "12.5" all give none.
    bool ok = false;
    const qint64 id = textOf(value).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// The year is written once, after the end date, as in "Mar 1 – Mar 14, 2024". The C locale keeps
// month names in English whatever the system language is.
QString periodLabel(const RPeriodRange& range)
{
    const QLocale c = QLocale::c();
    return c.toString(range.start.date(), QStringLiteral("MMM d")) + QStringLiteral(" – ") +
           c.toString(range.end.date(), QStringLiteral("MMM d, yyyy"));
}

void snack(QWidget* context, const QString& text, bool error)
{
    showSnackBar(context, text, std::chrono::seconds(4),
                 error ? r_kit::danger() : r_kit::success());
}

} // namespace

// Builds the parts that live as long as the screen: header, search field, refresh button and
// frame. Chips, period button, notice and tiles are left to `build()`, which makes them anew each
// time. The search field is not among those, so typing keeps its text and cursor while the list is
// redrawn.
PaymentsListScreen::PaymentsListScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaymentsListScreen"));
    setMinimumSize(360, 300);
    // The first period runs from midnight on the first of this month to the present moment: opened
    // on 14 March at 15:20, it covers 1 March 00:00 to 14 March 15:20.
    const QDateTime now = platform::clock().now();
    _range =
        RPeriodRange{QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now};

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 12);
    m_layout->setSpacing(10);

    // The callbacks below, and the coroutines they start, can run after the screen is deleted.
    // This pointer turns null then, which a captured `this` would not.
    QPointer<PaymentsListScreen> self(this);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(paylist::roleLabel(
        QStringLiteral("Payments"), [](const ThemeTextRoles& r) { return r.onSurface; }, 18, 700,
        this));
    m_count = paylist::roleLabel(
        QString(), [](const ThemeTextRoles& r) { return r.onSurfaceMuted; }, 13, 400, this);
    m_count->setObjectName(QStringLiteral("paymentsCount"));
    header->addWidget(m_count);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("paymentsSearch"));
    m_search->setFixedWidth(240);
    m_search->setPlaceholderText(QStringLiteral("Search party / document / note…"));
    // Each keystroke filters the loaded rows again; no request is sent.
    connect(m_search, &QLineEdit::textChanged, this, [this] { build(); });
    header->addWidget(m_search);
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(6);
    header->addLayout(m_chips);
    header->addStretch(1);
    m_periodSlot = new QHBoxLayout;
    header->addLayout(m_periodSlot);
    m_refresh = ageingui::refreshButton(
        QStringLiteral("paymentsRefresh"),
        [self] {
            // A reload is refused while an action is running; the action itself reloads or redraws
            // when it ends.
            if (self && !self->_busy) {
                diagnostics::safeRun([self] { return self->_load(); });
            }
        },
        this);
    header->addWidget(m_refresh);
    m_layout->addLayout(header);

    m_frame = ageingui::addScreenFrame(this, m_layout, QStringLiteral("payments"),
                                       QStringLiteral("Payments"),
                                       QStringLiteral("Money in and out, newest first"),
                                       QStringLiteral("Enter / double-click opens the document it "
                                                      "settled"));
    m_body = m_frame.body;
    m_bodyLayout = m_frame.bodyLayout;
    m_table = m_frame.table;

    // The callback does nothing for a hidden screen, so ledger changes cause no requests for a
    // list nobody is looking at.
    m_reload = std::make_unique<LedgerReloadDebouncer>([self] {
        if (self && self->isVisible()) {
            diagnostics::safeRun([self] { return self->_load(); });
        }
    });
    // Draws once before loading, which needs the header, frame and table made above; `build()`
    // uses all of them without checking for null.
    build();
    diagnostics::safeRun([self] { return self->_load(); });
}

PaymentsListScreen::~PaymentsListScreen() = default;

// Names the period a cached list belongs to, so one period's rows are not taken for another's.
// Only days count, which matches the request in `_load()`, as it sends dates without times. For 1
// to 14 March 2024 it gives "payments|2024-03-01|2024-03-14".
QString PaymentsListScreen::signatureFor(const RPeriodRange& range)
{
    return QStringLiteral("payments|") + ymd(range.start) + QLatin1Char('|') + ymd(range.end);
}

// Runs in two stages: it shows the cached copy for this period, or an empty loading state, and
// then replaces it with the backend's answer. Loads may overlap, for instance when the period
// changes during a request, and the last one started wins.
QCoro::Task<void> PaymentsListScreen::_load()
{
    QPointer<PaymentsListScreen> self(this);
    // If load 4 is still waiting when load 5 starts, the counter stands at 5 and the reply to load
    // 4 is dropped. It must not clear `_loading` either, since that flag now belongs to load 5.
    const int seq = ++m_loadSeq;
    // Only the latest load may change what is shown, and nothing once the screen is gone.
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };

    const QString key = QString::fromLatin1(kCacheKey);
    const QString signature = signatureFor(_range);
    const std::optional<QJsonObject> cached = ListCache::getMap(key, signature);
    if (cached) {
        _rows.clear();
        for (const QJsonValue& v : cached->value(QStringLiteral("rows")).toArray()) {
            if (v.isObject()) {
                _rows.append(v.toObject());
            }
        }
        _received = numberOf(cached->value(QStringLiteral("received")));
        _paid = numberOf(cached->value(QStringLiteral("paid")));
        // With a cached copy the list and totals appear at once, and the request below refreshes
        // them without a loading state.
        _loading = false;
        m_hasList = true;
    } else {
        // Another period's rows never stand under this one.
        _rows.clear();
        _received = 0;
        _paid = 0;
        _loading = true;
        m_hasList = false;
    }
    // An earlier failure is forgotten before the redraw, so its notice or card does not stay up
    // during the new attempt.
    _error.reset();
    build();

    // The dates are read before the wait, together with the signature above, so the request and
    // the cache entry describe the same period even if `_range` changes meanwhile.
    const QDate start = _range.start.date();
    const QDate end = _range.end.date();
    auto task = RetailApi::instance().payments(start, end);
    const RetailResult<QJsonObject> result = co_await std::move(task);
    if (!current()) {
        co_return;
    }
    self->_loading = false;
    // A reply marked as successful but carrying no data is treated as a failure too. `m_hasList`
    // is left alone, and `build()` uses it to choose between a notice above the old list and the
    // full failure card.
    if (!result.ok() || !result.data()) {
        // The rows shown and the cached copy stay; the notice says they may be out of date.
        self->_error = result.msg().value_or(QStringLiteral("The payments could not be loaded."));
        self->build();
        co_return;
    }
    const QJsonObject data = *result.data();
    self->_rows.clear();
    for (const QJsonValue& v : data.value(QStringLiteral("rows")).toArray()) {
        self->_rows.append(v.toObject());
    }
    self->_received = numberOf(data.value(QStringLiteral("received")));
    self->_paid = numberOf(data.value(QStringLiteral("paid")));
    // The reply is stored under the signature taken at the start, not one made from the present
    // `_range`.
    ListCache::put(key, signature, data);
    self->m_hasList = true;
    self->build();
}

bool PaymentsListScreen::_isIn(const QJsonObject& row)
{
    return textOf(row.value(QStringLiteral("direction"))) == QStringLiteral("in");
}

// Keys in the table get a short fixed label, such as "Bank" for `bank_transfer`. Another key goes
// to `payMethodName`, and an empty one gives a dash.
QString PaymentsListScreen::_method(const QJsonObject& row)
{
    const QString key = textOf(row.value(QStringLiteral("method")));
    static const QList<std::pair<QString, QString>> kLabels = {
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("card"), QStringLiteral("Card")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Bank")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
        {QStringLiteral("other"), QStringLiteral("Other")},
        {QStringLiteral("credit"), QStringLiteral("On account")},
    };
    for (const auto& [k, label] : kLabels) {
        if (k == key) {
            return label;
        }
    }
    return key.isEmpty() ? QStringLiteral("—") : payMethodName(key);
}

// Prefers the row's own `cheque_ref` and falls back to `paymentReferenceOf`. The search and the
// table both call this, so a number seen in the column can also be searched for.
QString PaymentsListScreen::_chequeRef(const QJsonObject& row)
{
    const QString ref = textOf(row.value(QStringLiteral("cheque_ref")));
    return ref.isEmpty() ? paymentReferenceOf(row) : ref;
}

// The direction gives the sign, not the stored amount: whatever is not "in" gets "- " before the
// formatted money.
QString PaymentsListScreen::_amountText(const QJsonObject& row)
{
    const QString money = RetailFmt::money(numberOf(row.value(QStringLiteral("amount"))));
    return _isIn(row) ? money : QStringLiteral("- ") + money;
}

// Applies the direction chip and then the search text, leaving `_rows` untouched and in its order.
// An empty direction lets both kinds through.
QList<QJsonObject> PaymentsListScreen::_filtered() const
{
    const QString q = m_search ? m_search->text().trimmed().toLower() : QString();
    QList<QJsonObject> out;
    for (const QJsonObject& row : _rows) {
        if (!_direction.isEmpty() && textOf(row.value(QStringLiteral("direction"))) != _direction) {
            continue;
        }
        // These are the texts a search looks through. Date, method and amount are not among them.
        const QVariantList texts{textOf(row.value(QStringLiteral("contact_name"))),
                                 textOf(row.value(QStringLiteral("doc_ref"))),
                                 textOf(row.value(QStringLiteral("reference"))), _chequeRef(row),
                                 textOf(row.value(QStringLiteral("note")))};
        if (matchesSearch(q, texts)) {
            out.append(row);
        }
    }
    return out;
}

// Tries the most specific target first: the payment's own receipt, then the document behind
// `transaction_id`, then the contact, for which only a message is shown. A row with none of these
// ids does nothing. The row is taken by value because the coroutine can outlast the table row that
// started it.
QCoro::Task<void> PaymentsListScreen::_open(QJsonObject row)
{
    QPointer<PaymentsListScreen> self(this);
    RetailNavState* nav = RetailNavScope::maybeOf(this);
    if (const auto id = positiveId(row.value(QStringLiteral("id")))) {
        openPaymentReceipt(this, *id, nav);
        co_return;
    }
    if (const auto transaction = positiveId(row.value(QStringLiteral("transaction_id")))) {
        // Set only on this path, as it is the one that waits. The redraw disables the refresh and
        // period buttons until the document flow ends.
        _busy = true;
        build();
        auto opening = openDocumentFlow(QPointer<QWidget>(this), *transaction, nav);
        co_await std::move(opening);
        if (self) {
            self->_busy = false;
            self->build();
        }
        co_return;
    }
    if (positiveId(row.value(QStringLiteral("contact_id")))) {
        // The contact ledger window comes with the contacts screens.
        snack(this,
              (_isIn(row) ? QStringLiteral("A customer ledger")
                          : QStringLiteral("A supplier ledger")) +
                  QStringLiteral(" has no screen to open yet."),
              true);
    }
}

// Goes through four waits in order: the right to delete, the payment's record, the user's choice
// and the request itself. The screen may close during each of them, so `self` is checked after
// every one. A row without an id above 0, or a screen already busy, ends it at once.
QCoro::Task<void> PaymentsListScreen::_deletePayment(QJsonObject row)
{
    QPointer<PaymentsListScreen> self(this);
    const std::optional<qint64> id = positiveId(row.value(QStringLiteral("id")));
    if (!id || _busy) {
        co_return;
    }
    auto allowed = BooksAccess::instance().ensureAction(
        QPointer<QWidget>(this), RetailModule::payments, QStringLiteral("payments_list"),
        QStringLiteral("delete"));
    const bool ok = co_await std::move(allowed);
    if (!ok || !self) {
        co_return;
    }
    const QString amount = RetailFmt::money(numberOf(row.value(QStringLiteral("amount"))));
    const QString name = textOf(row.value(QStringLiteral("contact_name")));
    const QString party = name.isEmpty() ? QString() : QStringLiteral(" from ") + name;

    // The list row is not used to tell whether the money was deposited; the full record is read
    // for its `deposit_to` object.
    auto fetch = RetailApi::instance().payment(*id);
    const RetailResult<QJsonObject> record = co_await std::move(fetch);
    if (!self) {
        co_return;
    }
    const QJsonObject depositTo =
        record.data().value_or(QJsonObject()).value(QStringLiteral("deposit_to")).toObject();
    // One or more entries under `deposits` count as deposited and put the extra warning at the top
    // of the dialog. A missing object or list reads as empty.
    const bool deposited = !depositTo.value(QStringLiteral("deposits")).toArray().isEmpty();

    QString body;
    if (deposited) {
        body = QStringLiteral("This transaction has been deposited. If you delete it, the deposit "
                              "will be affected.\n\n");
    }
    body += QStringLiteral("The document it was applied to goes back to showing what it owes") +
            party +
            QStringLiteral(". If this is an advance, everything allocated out of it is removed "
                           "too.\n\nVoid keeps a record of it, marked VOID, in the Voided/Deleted "
                           "report and the Audit Trail; Delete does not. Neither can be undone.");
    RAlertDialog::Fields f;
    f.title =
        rAlertTitle(QStringLiteral("Void or delete this ") + amount + QStringLiteral(" payment?"));
    ThemedLabel* text = paylist::roleLabel(
        body, [](const ThemeTextRoles& r) { return r.onSurface; }, 14, 400);
    text->setObjectName(QStringLiteral("paymentsDeleteBody"));
    text->setWordWrap(true);
    f.content = text;
    // Carries an empty answer, which becomes an empty string below and matches neither "void" nor
    // "delete", so nothing is sent.
    KitButton* keep = rPopButton(QStringLiteral("Keep it"), KitButton::Variant::Text,
                                 KitButton::Tone::Primary, QVariant());
    keep->setObjectName(QStringLiteral("paymentsDeleteKeep"));
    keep->setProperty("kbAutofocus", true);
    KitButton* del = rPopButton(QStringLiteral("Delete"), KitButton::Variant::Text,
                                KitButton::Tone::Danger, QStringLiteral("delete"));
    del->setObjectName(QStringLiteral("paymentsDeleteDelete"));
    KitButton* voidIt = rPopButton(QStringLiteral("Void"), KitButton::Variant::Filled,
                                   KitButton::Tone::Primary, QStringLiteral("void"));
    voidIt->setObjectName(QStringLiteral("paymentsDeleteVoid"));
    f.actions = {keep, del, voidIt};
    auto shown = showOverlayDialog(this, new RAlertDialog(f), ModalOptions{});
    const QVariant answer = co_await std::move(shown);
    const QString choice = answer.toString();
    // Only the two exact words go on; a different answer leaves the payment as it is.
    if (!self || (choice != QStringLiteral("void") && choice != QStringLiteral("delete"))) {
        co_return;
    }
    const bool voiding = choice == QStringLiteral("void");
    self->_busy = true;
    self->build();
    // Starts as a failure so that one variable can take the result of either request; it becomes a
    // success only if the request says so.
    RetailResult<bool> r = RetailResult<bool>::failure(QString());
    if (voiding) {
        auto sent = RetailApi::instance().qbVoid(QStringLiteral("payment"), *id);
        r = co_await std::move(sent);
    } else {
        auto sent = RetailApi::instance().deletePayment(QString::number(*id));
        r = co_await std::move(sent);
    }
    if (!self) {
        co_return;
    }
    // Cleared before the result is examined, so the buttons work again on both the failure and the
    // success path.
    self->_busy = false;
    self->build();
    const QString done = voiding ? QStringLiteral("voided") : QStringLiteral("deleted");
    if (!r.ok()) {
        // The backend's own message is preferred; the general sentence stands in when it is
        // missing or empty.
        const QString msg = r.msg().value_or(QString());
        snack(self,
              msg.isEmpty()
                  ? QStringLiteral("That payment could not be ") + done + QStringLiteral(".")
                  : msg,
              true);
        co_return;
    }
    snack(self, QStringLiteral("Payment of ") + amount + QLatin1Char(' ') + done + QLatin1Char('.'),
          false);
    // Fetches the list again instead of removing the row here, so the totals in the tiles follow
    // the change as well.
    auto reload = self->_load();
    co_await std::move(reload);
}

// Closing the picker without a choice gives no range, and the present period and list stay.
QCoro::Task<void> PaymentsListScreen::_pickPeriod()
{
    QPointer<PaymentsListScreen> self(this);
    auto picking = showPeriodPicker(QPointer<QWidget>(this), _range);
    const std::optional<RPeriodRange> picked = co_await std::move(picking);
    if (self && picked) {
        auto loading = self->_setRange(*picked);
        co_await std::move(loading);
    }
}

// The range must be set before `_load()` starts, because that reads it for the cache signature and
// the request dates.
QCoro::Task<void> PaymentsListScreen::_setRange(RPeriodRange range)
{
    _range = range;
    auto loading = _load();
    co_await std::move(loading);
}

// Loaded rows hold both directions, so a redraw is enough and nothing is requested.
void PaymentsListScreen::_setDirection(const QString& direction)
{
    _direction = direction;
    build();
}

// The figures are the backend's totals for the whole period, so they do not change with the search
// text or direction chip.
QWidget* PaymentsListScreen::tiles()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("paymentsTiles"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // With 500 received and 620 sent, net is -120 and its tile is red; a net of exactly 0 is
    // green.
    const double net = _received - _paid;
    const struct {
        const char* name;
        const char* label;
        const char* arrow;
        double value;
        QColor color;
    } kTiles[] = {
        {"paymentsReceived", "RECEIVED", "↙", _received, kGreen},
        {"paymentsSent", "SENT", "↗", _paid, r_kit::danger()},
        {"paymentsNet", "NET", "↕", net, net >= 0 ? kGreen : r_kit::danger()},
    };
    for (const auto& t : kTiles) {
        RStatTile::Fields f;
        f.label = QString::fromUtf8(t.arrow) + QLatin1Char(' ') + QString::fromUtf8(t.label);
        f.value = RetailFmt::money(t.value);
        auto* tile = new RStatTile(f, row);
        tile->setObjectName(QString::fromLatin1(t.name));
        tile->valueText()->setStyleSheet(QStringLiteral("color:%1;").arg(t.color.name()));
        line->addWidget(tile, 1);
    }
    return row;
}

// Makes the chips and the period button again, so they show the present direction, range and busy
// state.
void PaymentsListScreen::fillChips()
{
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A chip's click leads back here through `_setDirection()` and `build()`, so deleting
            // it at once would destroy a widget still handling its click. It is hidden now and
            // deleted later by the event loop.
            w->hide();
            w->deleteLater();
        }
        // `takeAt` hands over the layout item, which is separate from its widget and must be
        // deleted here.
        delete item;
    }
    QPointer<PaymentsListScreen> self(this);
    paylist::addChoiceChips(
        m_chips, {{"All", ""}, {"Received", "in"}, {"Sent", "out"}}, _direction,
        QStringLiteral("paymentsChip_"),
        [self](const QString& v) {
            if (self) {
                self->_setDirection(v);
            }
        },
        this);

    // The period button shows the range, so it is made again with it.
    if (m_period) {
        m_periodSlot->removeWidget(m_period);
        m_period->hide();
        m_period->deleteLater();
    }
    RButton::Options options;
    options.icon = QStringLiteral("calendar");
    m_period = new RButton(
        periodLabel(_range),
        [self] {
            if (!self || self->_busy) {
                return;
            }
            diagnostics::safeRun([self] { return self->_pickPeriod(); });
        },
        options, this);
    m_period->setObjectName(QStringLiteral("paymentsPeriod"));
    m_period->setEnabled(!_busy);
    m_periodSlot->addWidget(m_period);
}

void PaymentsListScreen::fillTable()
{
    QPointer<PaymentsListScreen> self(this);
    // Starts from the table's present options, so settings not assigned below are kept.
    RDataTableOptions options = m_table->options();
    // The order here must match the cells of each row below. The last column has no heading and
    // holds the delete button.
    options.columns = {
        RColumn::of(QStringLiteral("Date"), 150),
        RColumn::of(QStringLiteral("Direction"), 110),
        RColumn::of(QStringLiteral("Party"), std::nullopt, 3),
        RColumn::of(QStringLiteral("Against"), 150),
        RColumn::of(QStringLiteral("Method"), 130),
        RColumn::of(QStringLiteral("Cheque#/Auth#"), 140),
        RColumn::of(QStringLiteral("Reference"), 130),
        RColumn::of(QStringLiteral("Amount"), 120, 1, true),
        RColumn::of(QString(), 44, 1, false, false),
    };
    options.title = QStringLiteral("Payments");
    options.emptyText = QStringLiteral("No payments in this period — money taken or paid will "
                                       "appear here as soon as it is recorded");
    // With no sort column set, rows go in as `_filtered()` returns them, which is the order of the
    // backend's reply.
    options.sortColumn = std::nullopt;
    options.rows.clear();
    const QLocale c = QLocale::c();
    for (const QJsonObject& row : _filtered()) {
        const std::optional<QDateTime> paidOn =
            paylist::paidOnOf(row.value(QStringLiteral("paid_on")));
        const bool in = _isIn(row);
        const QString docRef = textOf(row.value(QStringLiteral("doc_ref")));
        // The document's reference comes first, then "On account" for rows flagged so, then a
        // dash. Only a real reference gets the code style in its cell.
        const QString against =
            !docRef.isEmpty() ? docRef
            : textOf(row.value(QStringLiteral("on_account"))) == QStringLiteral("1")
                ? QStringLiteral("On account")
                : QStringLiteral("—");
        const QString name = textOf(row.value(QStringLiteral("contact_name")));
        const QString ref = _chequeRef(row);
        RRow r;
        r.cells = {
            rCellText(paidOn ? c.toString(*paidOn, QStringLiteral("MMM d, yyyy  HH:mm"))
                             : QStringLiteral("—")),
            RCell::pill(in ? QStringLiteral("Received") : QStringLiteral("Sent"),
                        pillColors(in ? RPillKind::paid : RPillKind::unpaid).text),
            rCellText(name.isEmpty() ? QStringLiteral("—") : name),
            docRef.isEmpty() ? rCellText(against) : rCellCode(against),
            rCellText(_method(row)),
            ref.isEmpty() ? rCellText(QStringLiteral("—")) : rCellCode(ref),
            rCellText(textOf(row.value(QStringLiteral("reference")))),
            rCellNum(_amountText(row), std::nullopt, true),
        };
        // Only a recorded payment (an id above 0) can be voided or deleted.
        if (positiveId(row.value(QStringLiteral("id")))) {
            r.cells.append(RCell::button(QStringLiteral("🗑"), [self, row] {
                if (self && !self->_busy) {
                    diagnostics::safeRun([self, row] { return self->_deletePayment(row); });
                }
            }));
        } else {
            // An empty cell keeps the row at nine cells, one for each column.
            r.cells.append(RCell{});
        }
        r.onOpen = [self, row] {
            if (self) {
                diagnostics::safeRun([self, row] { return self->_open(row); });
            }
        };
        options.rows.append(r);
    }
    m_table->setOptions(options);
}

// Redraws everything that depends on state and can be called at any time after the constructor has
// made the frame. It sends no request itself, so it is cheap enough for each keystroke.
void PaymentsListScreen::build()
{
    const QList<QJsonObject> shown = _filtered();
    // Counts the rows left after filtering, and stays blank during loading so that it does not
    // claim 0 payments.
    m_count->setText(_loading ? QString()
                              : QString::number(shown.size()) + QStringLiteral(" payment(s)"));
    m_refresh->setEnabled(!_busy);
    fillChips();

    // The notice and tiles of the last drawing are cleared first, since both are added anew below
    // when they apply.
    ageingui::clearBody(m_bodyLayout);
    // With nothing to show, the failure card stands in the table's place instead.
    const bool failedBare = _error.has_value() && !m_hasList;
    if (_error && !failedBare) {
        m_bodyLayout->addWidget(
            ageingui::amberNotice(QStringLiteral("paymentsStaleNotice"),
                                  QStringLiteral("Could not refresh the payments — ") + *_error +
                                      QStringLiteral(" The list below is the last one loaded."),
                                  m_body));
    }
    // Hidden while nothing is loaded, as the totals are then 0 and would read as real figures.
    if (!_loading && !failedBare) {
        m_bodyLayout->addWidget(tiles());
    }
    QPointer<PaymentsListScreen> self(this);
    // Chooses between the loading state, the failure card and the table. The card's action runs
    // `_load()` again, which clears the error first.
    ageingui::showState(m_layout, m_frame, m_failure, _loading, failedBare, [self] {
        return ageingui::failureCard(QStringLiteral("payments"),
                                     QStringLiteral("Could not load payments"),
                                     self->_error.value_or(QString()), [self] {
                                         if (self) {
                                             diagnostics::safeRun([self] { return self->_load(); });
                                         }
                                     });
    });
    fillTable();
}

/*
 * Reads and keeps the payment account settings and picks the account that a payment form starts
 * on. load() serves the kept settings while they are under two minutes old; otherwise it asks the
 * backend and passes the parsed answer to keepData, which fills the one KeptAccounts record that
 * the getters read. initialFor weighs the method defaults, the last used account and the list
 * order, and forSplitLeg builds on it. Last used accounts are held apart from that record, in the
 * preference store. Two widget helpers for form fields close the code.
 */
#include "retail/payments/payment_accounts.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"
#include "retail/widgets/r_kit_style.h"

#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// keepData fills all the fields, but keep() sets only the two arrays and the flag. So loaded can
// be true while data is empty, and keptAtMs means something only when data has a value.
struct KeptAccounts {
    bool loaded = false;
    QJsonArray depositTo;
    QJsonArray paidFrom;
    std::optional<PaymentAccountsData> data;
    qint64 keptAtMs = 0; // monotonic
};

// How long a loaded answer is served without asking again.
constexpr qint64 kKeepMs = 120 * 1000;

// An entry that does not parse is left out by itself. A value that is no array gives an empty
// list, because toArray() then returns an empty array.
QList<PaymentAccount> accountsOf(const QJsonValue& list)
{
    QList<PaymentAccount> out;
    for (const QJsonValue& v : list.toArray()) {
        if (const std::optional<PaymentAccount> account = PaymentAccount::fromJson(v)) {
            out.append(*account);
        }
    }
    return out;
}

QString textOrEmpty(const QJsonValue& value)
{
    return taxvalues::textOf(value).value_or(QString());
}

// An empty id gives false, so optionals can be passed straight in. A true result also proves that
// the id has a value, which initialFor relies on when it dereferences lastUsed.
bool offeredIn(const QList<PaymentAccount>& list, std::optional<qint64> id)
{
    return id && std::any_of(list.begin(), list.end(),
                             [&](const PaymentAccount& a) { return a.id == *id; });
}

// The pointer leads into the caller's list, so it is good only while that list lives and is not
// changed.
const PaymentAccount* accountIn(const QList<PaymentAccount>& list, qint64 id)
{
    for (const PaymentAccount& a : list) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

// With several accounts of one kind, the order of the list decides.
std::optional<qint64> firstOfKind(const QList<PaymentAccount>& list, QLatin1String kind)
{
    for (const PaymentAccount& a : list) {
        if (a.kind == kind) {
            return a.id;
        }
    }
    return std::nullopt;
}

// The key is looked up exactly as given. Folding names such as "debit" into "card" is left to the
// caller, through methodKey.
std::optional<qint64> methodDefault(const PaymentAccountsData& data, const QString& key)
{
    const auto found = data.methodDefaults.constFind(key);
    if (found == data.methodDefaults.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

const QLatin1String kCreditCardKind("credit_card");

// The card account a company-card payment starts on, or the bank default a debit takes; only
// for money paid out or refunded by a supplier.
std::optional<qint64> cardOrDebitCandidate(const PaymentAccountsData& data,
                                           const QList<PaymentAccount>& offered,
                                           const QString& method)
{
    // The company card counts only if it is offered here and really is of the credit card kind.
    // Otherwise the first card on offer is taken, and with no card the answer is empty.
    if (method == QLatin1String("credit")) {
        if (data.companyCreditCard) {
            const PaymentAccount* card = accountIn(offered, *data.companyCreditCard);
            if (card && card->kind == kCreditCardKind) {
                return card->id;
            }
        }
        return firstOfKind(offered, kCreditCardKind);
    }
    if (method == QLatin1String("debit")) {
        // The first of these keys that has a default wins. Whether that account is on offer is
        // tested afterwards, in initialFor.
        for (const char* key : {"bank_transfer", "cheque", "other"}) {
            if (const std::optional<qint64> id = methodDefault(data, QString::fromLatin1(key))) {
                return id;
            }
        }
    }
    return std::nullopt;
}

KeptAccounts& keptAccounts()
{
    // A static inside a function is made at the first call, so it does not depend on the order in
    // which globals are set up.
    static ResetValue<KeptAccounts> kept;
    return *kept;
}

} // namespace

void PaymentAccounts::keep(const QJsonArray& depositTo, const QJsonArray& paidFrom)
{
    // Starting from a new record drops any typed settings kept before, so data() is empty
    // afterwards and the next load() asks the backend.
    KeptAccounts kept;
    kept.loaded = true;
    kept.depositTo = depositTo;
    kept.paidFrom = paidFrom;
    keptAccounts() = kept;
}

bool PaymentAccounts::loaded()
{
    return keptAccounts().loaded;
}

QJsonArray PaymentAccounts::depositTo()
{
    return keptAccounts().depositTo;
}

QJsonArray PaymentAccounts::paidFrom()
{
    return keptAccounts().paidFrom;
}

void PaymentAccounts::forget()
{
    // Clears the typed settings too, so the next load() fetches even without force.
    keptAccounts() = KeptAccounts{};
}

QCoro::Task<std::optional<PaymentAccountsData>> PaymentAccounts::load(bool force)
{
    const qint64 now = platform::clock().monotonicMs();
    // At 119,999 ms the kept settings are served, at 120,000 ms they are asked for again. The data
    // test comes first because a record without settings has no useful time.
    if (!force && keptAccounts().data && now - keptAccounts().keptAtMs < kKeepMs) {
        const std::optional<PaymentAccountsData> fresh = keptAccounts().data;
        co_return fresh;
    }
    const RetailResult<QJsonObject> answer = co_await RetailApi::instance().paymentAccounts();
    if (answer.ok() && answer.data()) {
        keepData(PaymentAccountsData::fromJson(*answer.data()));
    }
    // A failed fetch leaves the last settings, however old, and asks again next time.
    const std::optional<PaymentAccountsData> kept = keptAccounts().data;
    co_return kept;
}

std::optional<PaymentAccountsData> PaymentAccounts::data()
{
    return keptAccounts().data;
}

// Stores the settings in two forms at once: JSON arrays for depositTo() and paidFrom(), and the
// typed value for data() and load(). The time is stamped here, so a direct call also starts the
// two minutes afresh.
void PaymentAccounts::keepData(const PaymentAccountsData& data)
{
    const auto toJson = [](const QList<PaymentAccount>& list) {
        QJsonArray out;
        for (const PaymentAccount& a : list) {
            // These are the keys that PaymentAccount::fromJson reads, so a kept array can be
            // parsed back into the same accounts.
            out.append(QJsonObject{{QStringLiteral("id"), a.id},
                                   {QStringLiteral("name"), a.name},
                                   {QStringLiteral("kind"), a.kind}});
        }
        return out;
    };
    KeptAccounts& kept = keptAccounts();
    kept.loaded = true;
    kept.depositTo = toJson(data.depositTo);
    kept.paidFrom = toJson(data.paymentAccounts);
    kept.data = data;
    kept.keptAtMs = platform::clock().monotonicMs();
}

// Folds several method names into one key for the defaults: "debit" and "credit" become "card",
// and "etransfer" becomes "bank_transfer". A name not listed here comes back unchanged.
QString PaymentAccounts::methodKey(const QString& key)
{
    if (key == QLatin1String("debit") || key == QLatin1String("credit") ||
        key == QLatin1String("card")) {
        return QStringLiteral("card");
    }
    if (key == QLatin1String("bank_transfer") || key == QLatin1String("etransfer") ||
        key == QLatin1String("e-transfer")) {
        return QStringLiteral("bank_transfer");
    }
    return key;
}

// Tries in turn the method's default if the settings prefer it, the last used account, the
// method's default after all, the first bank account and the first account offered. A returned id
// is always one of the offered accounts; with nothing fitting, the result is empty.
std::optional<qint64> PaymentAccounts::initialFor(const PaymentAccountsData& data,
                                                  MoneyDirection direction, const QString& method,
                                                  std::optional<qint64> lastUsed, bool vendorRefund)
{
    // A vendor refund swaps the direction's list for the deposit accounts plus the credit cards,
    // and it also passes over the Undeposited Funds rule below.
    const QList<PaymentAccount> offered =
        vendorRefund ? vendorRefundAccounts(data) : data.accountsFor(direction);
    const bool received = direction == MoneyDirection::received;
    // Undeposited Funds mode decides alone where money received goes.
    if (received && data.useUndepositedFunds && !vendorRefund) {
        return offeredIn(offered, data.undepositedAccountId) ? data.undepositedAccountId
                                                             : std::nullopt;
    }
    std::optional<qint64> candidate;
    if (!method.isEmpty()) {
        // Money received looks up the folded key, so "debit" is found under "card". Money paid
        // keeps the method's own name: a paid "etransfer" without a default of its own goes on to
        // "other" and then to "bank_transfer".
        const QString key = received ? methodKey(method) : method;
        std::optional<qint64> cardOrDebit;
        if (!received || vendorRefund) {
            cardOrDebit = cardOrDebitCandidate(data, offered, method);
        }
        if (cardOrDebit) {
            candidate = cardOrDebit;
        } else if (const std::optional<qint64> byKey = methodDefault(data, key)) {
            candidate = byKey;
        } else if (received || methodKey(key) != QLatin1String("card")) {
            // A paid card method falls back to nothing; the others to the general defaults.
            candidate = methodDefault(data, QStringLiteral("other"));
            if (!candidate) {
                candidate = methodDefault(data, QStringLiteral("bank_transfer"));
            }
        }
    }
    // A default may name an account that the list does not offer, or the undeposited account.
    // Either one is passed over, and the later rules decide.
    const bool usable = offeredIn(offered, candidate) && candidate != data.undepositedAccountId;
    if (data.depositDefaultByMethod && usable) {
        return candidate;
    }
    if (offeredIn(offered, lastUsed)) {
        // accountIn cannot return null here, because offeredIn has just found the same id in the
        // same list.
        const PaymentAccount* last = accountIn(offered, *lastUsed);
        // A company-card payment does not start on a last account that is no card.
        if (received || method != QLatin1String("credit") || last->kind == kCreditCardKind) {
            return lastUsed;
        }
    }
    // Reached with a usable default when the settings prefer the last used account but that one
    // did not fit. Say a "credit" payment goes out, bank account 4 was used last and company card
    // 9 is offered: 4 is no card, so 9 is returned.
    if (usable) {
        return candidate;
    }
    if (const std::optional<qint64> bank = firstOfKind(offered, QLatin1String("bank"))) {
        return bank;
    }
    if (!offered.isEmpty()) {
        return offered.first().id;
    }
    return std::nullopt;
}

// The deposit accounts come first in their own order, followed by the credit cards from the paying
// list. A card that is already among the deposit accounts is not added a second time.
QList<PaymentAccount> PaymentAccounts::vendorRefundAccounts(const PaymentAccountsData& data)
{
    QList<PaymentAccount> out = data.depositTo;
    for (const PaymentAccount& a : data.paymentAccounts) {
        if (a.kind == kCreditCardKind && !offeredIn(data.depositTo, a.id)) {
            out.append(a);
        }
    }
    return out;
}

std::optional<qint64> PaymentAccounts::forSplitLeg(const std::optional<PaymentAccountsData>& data,
                                                   const QString& method,
                                                   std::optional<qint64> chosen)
{
    if (!data || !data->available) {
        return std::nullopt;
    }
    // While the field is shown, the user's choice is returned as it is and initialFor only fills a
    // blank. When the field is hidden the choice is ignored: the leg goes to the undeposited
    // account in that mode, and otherwise gets none.
    if (data->showsField(MoneyDirection::received)) {
        return chosen ? chosen : initialFor(*data, MoneyDirection::received, method);
    }
    if (data->useUndepositedFunds) {
        return data->undepositedAccountId;
    }
    return std::nullopt;
}

// Narrows the list to credit cards before anything else, so a preferred id that belongs to a bank
// account is passed over. The company card comes next, then the first card in the list, and with
// no cards the result is empty.
std::optional<qint64> PaymentAccounts::cardFor(const PaymentAccountsData& data,
                                               std::optional<qint64> preferred)
{
    QList<PaymentAccount> cards;
    for (const PaymentAccount& a : data.paymentAccounts) {
        if (a.kind == kCreditCardKind) {
            cards.append(a);
        }
    }
    if (offeredIn(cards, preferred)) {
        return preferred;
    }
    if (offeredIn(cards, data.companyCreditCard)) {
        return data.companyCreditCard;
    }
    if (!cards.isEmpty()) {
        return cards.first().id;
    }
    return std::nullopt;
}

namespace {

// Puts the stored bid into the key, so each bid has its own memory. With bid 12, lastUsedKey gives
// "deposit_to_last:12:in" or "deposit_to_last:12:out"; a missing bid counts as 0.
QString rememberedPrefix()
{
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    return QStringLiteral("deposit_to_last:") + QString::number(bid);
}

// A memory only: a failed write leaves the previous account remembered.
QCoro::Task<void> rememberUnder(QString key, std::optional<qint64> id)
{
    // An empty id writes nothing, so the account remembered before stays.
    if (!id) {
        co_return;
    }
    // The key and the id were taken by value, so they last through this wait even if the caller's
    // own are gone.
    const bool written = co_await platform::preferences().setInt(key, *id);
    Q_UNUSED(written);
}

} // namespace

QString PaymentAccounts::lastUsedKey(MoneyDirection direction)
{
    return rememberedPrefix() +
           (direction == MoneyDirection::received ? QStringLiteral(":in") : QStringLiteral(":out"));
}

// The ":form:" part keeps a form's memory apart from the ":in" and ":out" entries of the two
// directions.
QString PaymentAccounts::lastUsedOnKey(const QString& form)
{
    return rememberedPrefix() + QStringLiteral(":form:") + form;
}

// Not a coroutine itself: the key is built during the call, with the bid of that moment, before
// any waiting starts.
QCoro::Task<void> PaymentAccounts::remember(MoneyDirection direction, std::optional<qint64> id)
{
    return rememberUnder(lastUsedKey(direction), id);
}

// The stored id may belong to an account that is no longer offered; initialFor checks for that
// when it is given the value.
std::optional<qint64> PaymentAccounts::lastUsed(MoneyDirection direction)
{
    return platform::preferences().getInt(lastUsedKey(direction));
}

QCoro::Task<void> PaymentAccounts::rememberOn(QString form, std::optional<qint64> id)
{
    return rememberUnder(lastUsedOnKey(form), id);
}

std::optional<qint64> PaymentAccounts::lastUsedOn(const QString& form)
{
    return platform::preferences().getInt(lastUsedOnKey(form));
}

// Only the id is required. A missing name or kind becomes empty text, and an account with an empty
// kind matches neither the card nor the bank searches.
std::optional<PaymentAccount> PaymentAccount::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const std::optional<qint64> id = taxvalues::idOf(o.value(QStringLiteral("id")));
    if (!id) {
        return std::nullopt;
    }
    QString kind = textOrEmpty(o.value(QStringLiteral("kind")));
    if (kind.isEmpty()) {
        // Older answers name the kind `type`.
        kind = textOrEmpty(o.value(QStringLiteral("type")));
    }
    return PaymentAccount{*id, textOrEmpty(o.value(QStringLiteral("name"))), kind};
}

PaymentAccountsData PaymentAccountsData::fromJson(const QJsonObject& json)
{
    // Only a JSON true counts. A number 1 or the text "true" reads as false, as does a missing
    // key.
    const auto isTrue = [&json](const char* key) {
        const QJsonValue v = json.value(QLatin1String(key));
        return v.isBool() && v.toBool();
    };
    PaymentAccountsData d;
    d.available = isTrue("available");
    d.useUndepositedFunds = isTrue("use_undeposited_funds");
    d.undepositedAccountId = taxvalues::idOf(json.value(QStringLiteral("undeposited_account_id")));
    d.depositTo = accountsOf(json.value(QStringLiteral("deposit_to")));
    d.paymentAccounts = accountsOf(json.value(QStringLiteral("payment_accounts")));
    const QJsonObject defaults = json.value(QStringLiteral("method_defaults")).toObject();
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // A default whose id does not read is left out, so methodDefault reports none for that
        // method.
        if (const std::optional<qint64> id = taxvalues::idOf(it.value())) {
            d.methodDefaults.insert(it.key(), *id);
        }
    }
    // Only the exact text "last_used" turns this off, so a missing key means that the method
    // decides. surcharge_as works the same way: it means a journal unless it says "invoice".
    d.depositDefaultByMethod =
        textOrEmpty(json.value(QStringLiteral("deposit_default_by"))) != QLatin1String("last_used");
    d.surchargeAsJournal =
        textOrEmpty(json.value(QStringLiteral("surcharge_as"))) != QLatin1String("invoice");
    d.surchargeJournalUndeposited = isTrue("surcharge_journal_undeposited");
    d.companyCreditCard = taxvalues::idOf(json.value(QStringLiteral("company_credit_card")));
    return d;
}

// For money paid, having accounts to choose from is enough. For money received, Undeposited Funds
// mode hides the field, because the account is then not the user's to choose.
bool PaymentAccountsData::showsField(MoneyDirection direction) const
{
    if (!available || accountsFor(direction).isEmpty()) {
        return false;
    }
    return direction == MoneyDirection::paid || !useUndepositedFunds;
}

bool PaymentAccountsData::inDepositList(qint64 id) const
{
    return offeredIn(depositTo, id);
}

// Gives a reference into this object, so it must not be used after the object is gone.
const QList<PaymentAccount>& PaymentAccountsData::accountsFor(MoneyDirection direction) const
{
    return direction == MoneyDirection::received ? depositTo : paymentAccounts;
}

// The box is returned without a parent, so the caller has to place it. Adding the field to the
// layout makes it a child of the box, and it is deleted along with it.
QWidget* labelledBox(const QString& label, QWidget* field, int width)
{
    auto* box = new QWidget;
    box->setFixedWidth(width);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("labelled_box_caption"));
    r_kit::headingStyle(caption);
    // The kit's faint heading colour is too pale for a field's label on white.
    caption->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    column->addWidget(caption, 0, Qt::AlignLeft);
    column->addWidget(field);
    // The stretch takes up spare height, so the caption and the field stay at the top beside a
    // taller neighbour.
    column->addStretch(1);
    return box;
}

// Can be called again on the same field: the prefix label is found by its object name, then given
// the new text, or deleted if the prefix is now empty.
void evenBoxDecoration(QLineEdit* field, const QString& hint, const QString& prefix)
{
    // The same frame and padding as the account drop-down, so the boxes line up side by side.
    field->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;"
                                        "padding:9px 10px;background:white;color:%2;}")
                             .arg(r_kit::line().name(), r_kit::mainText().name()));
    field->setPlaceholderText(hint);
    auto* shown =
        field->findChild<QLabel*>(QStringLiteral("even_box_prefix"), Qt::FindDirectChildrenOnly);
    if (prefix.isEmpty()) {
        // Deleting a null pointer does nothing, so this also serves a field that never had a
        // prefix.
        delete shown;
        field->setTextMargins(0, 0, 0, 0);
        return;
    }
    if (!shown) {
        shown = new QLabel(field);
        shown->setObjectName(QStringLiteral("even_box_prefix"));
        // Clicks on the prefix go through to the field beneath it.
        shown->setAttribute(Qt::WA_TransparentForMouseEvents);
        shown->setStyleSheet(
            QStringLiteral("color:%1;background:transparent;").arg(r_kit::bodyText().name()));
    }
    shown->setText(prefix);
    // The label must take the size of its new text first, since its position and the text margin
    // below are worked out from that size.
    shown->adjustSize();
    // The label sits inside the left padding; typing starts after it.
    shown->move(11, (field->sizeHint().height() - shown->height()) / 2);
    // The margin is added to the 1 px border and 10 px padding. A label 12 px wide runs from 11 to
    // 23, and its margin of 14 starts the text area at 25.
    field->setTextMargins(shown->width() + 2, 0, 0, 0);
}

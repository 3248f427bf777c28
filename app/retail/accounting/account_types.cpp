/*
 * Turns the raw type fields of a ledger account into the words the screens show. Field values
 * first pass through accountFieldText, so numbers, text and missing values compare alike, and the
 * result is looked up in fixed tables or tested against key lists; unknown keys are made readable
 * rather than dropped. classicAccountType is the base of the bank marking: bankHeadingIds uses it
 * to find bank accounts with sub-accounts, and chartBankType then needs that set, built from the
 * whole chart, to judge one account. Apart from constant tables built on first use, the functions
 * share no state.
 */
#include "retail/accounting/account_types.h"

#include "retail/services/tax_values.h"

#include <QHash>
#include <QRegularExpression>

QString accountFieldText(const QJsonValue& value)
{
    return taxvalues::textOf(value).value_or(QString());
}

namespace {

// The table is a function-local static: built on the first call, then shared by reference. Keys
// must be lower-case and exact, because accountTypeName looks them up without changing case.
const QHash<QString, QString>& typeLabels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("accounts_receivable"), QStringLiteral("Accounts Receivable (A/R)")},
        {QStringLiteral("current_assets"), QStringLiteral("Current assets")},
        {QStringLiteral("cash_and_cash_equivalents"), QStringLiteral("Bank and cash equivalents")},
        {QStringLiteral("bank_accounts"), QStringLiteral("Bank Accounts")},
        {QStringLiteral("fixed_assets"), QStringLiteral("Fixed assets")},
        {QStringLiteral("non_current_assets"), QStringLiteral("Non-current assets")},
        {QStringLiteral("accounts_payable"), QStringLiteral("Accounts Payable (A/P)")},
        {QStringLiteral("credit_card"), QStringLiteral("Credit Card")},
        {QStringLiteral("current_liabilities"), QStringLiteral("Current liabilities")},
        {QStringLiteral("other_current_liabilities"), QStringLiteral("Other current liabilities")},
        {QStringLiteral("non_current_liabilities"), QStringLiteral("Non-current liabilities")},
        {QStringLiteral("owners_equity"), QStringLiteral("Owner's Equity")},
        {QStringLiteral("income"), QStringLiteral("Income")},
        {QStringLiteral("other_income"), QStringLiteral("Other income")},
        {QStringLiteral("cost_of_sale"), QStringLiteral("Cost of sales")},
        {QStringLiteral("expenses"), QStringLiteral("Expenses")},
        {QStringLiteral("other_expense"), QStringLiteral("Other Expense")},
    };
    return labels;
}

// Changes only the first character of its own copy. The empty check matters because splitting
// "a__b" at underscores yields an empty middle part, and text[0] needs at least one character.
QString capitalisedFirst(QString text)
{
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

QString field(const QJsonObject& account, const char* key)
{
    return accountFieldText(account.value(QLatin1String(key)));
}

} // namespace

QString accountTypeName(const QJsonValue& key)
{
    // Both an absent value and the literal word "null" count as no type, so neither ends up as a
    // label on screen.
    const QString text = accountFieldText(key).trimmed();
    if (text.isEmpty() || text == QStringLiteral("null")) {
        return QString();
    }
    const auto it = typeLabels().constFind(text);
    if (it != typeLabels().constEnd()) {
        return *it;
    }
    // Only text that looks like a snake_case key is reworded: "prepaid_rent" becomes "Prepaid
    // rent". Text such as "Petty Cash" has capitals and a space, fails the pattern and is returned
    // as it came, apart from the trimming.
    static const QRegularExpression snake(QStringLiteral("^[a-z][a-z0-9_]*$"));
    if (snake.match(text).hasMatch()) {
        return capitalisedFirst(QString(text).replace(QLatin1Char('_'), QLatin1Char(' ')));
    }
    return text;
}

QString statementGroupName(const QJsonObject& account)
{
    // Cash accounts split into two groups by detail type: with "bank_accounts" the group is "Bank
    // Accounts", with another detail it is "Bank and cash equivalents". Both comparisons are
    // case-sensitive, unlike those in classicAccountType.
    if (field(account, "sub_type") == QStringLiteral("cash_and_cash_equivalents") &&
        field(account, "detail_type") == QStringLiteral("bank_accounts")) {
        return accountTypeName(QStringLiteral("bank_accounts"));
    }
    return accountTypeName(account.value(QStringLiteral("sub_type")));
}

// Tests run from top to bottom and the first match wins. Both fields are lower-cased first, so
// "Income" and "income" classify alike. The returned words are also compared in code:
// bankHeadingIds and chartBankType look for exactly "Bank", so rewording that result would break
// them.
QString classicAccountType(const QJsonObject& account)
{
    const QString sub = field(account, "sub_type").toLower();
    const QString detail = field(account, "detail_type").toLower();
    const auto is = [&sub](std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            if (sub == QLatin1String(k)) {
                return true;
            }
        }
        return false;
    };
    // The detail type is tested before the other sub-types, so a card filed under
    // "current_liabilities" becomes "Credit Card" and not "Other Current Liability".
    if (detail == QStringLiteral("credit_card") || is({"credit_card"})) {
        return QStringLiteral("Credit Card");
    }
    if (is({"cash_and_cash_equivalents"})) {
        return QStringLiteral("Bank");
    }
    if (is({"accounts_receivable"})) {
        return QStringLiteral("Accounts Receivable");
    }
    if (is({"current_assets"})) {
        return QStringLiteral("Other Current Asset");
    }
    if (is({"fixed_assets", "property_plant_and_equipment"})) {
        return QStringLiteral("Fixed Asset");
    }
    if (is({"non_current_assets"})) {
        return QStringLiteral("Other Asset");
    }
    if (is({"accounts_payable"})) {
        return QStringLiteral("Accounts Payable");
    }
    if (is({"current_liabilities"})) {
        return QStringLiteral("Other Current Liability");
    }
    if (is({"non_current_liabilities"})) {
        return QStringLiteral("Long Term Liability");
    }
    if (is({"equity", "owners_equity"})) {
        return QStringLiteral("Equity");
    }
    if (is({"income", "revenue"})) {
        return QStringLiteral("Income");
    }
    if (is({"other_income"})) {
        return QStringLiteral("Other Income");
    }
    if (is({"cost_of_sales", "cost_of_goods_sold"})) {
        return QStringLiteral("Cost of Goods Sold");
    }
    if (is({"expenses", "expense"})) {
        return QStringLiteral("Expense");
    }
    if (is({"other_expense", "other_expenses"})) {
        return QStringLiteral("Other Expense");
    }
    if (sub.isEmpty()) {
        return QString();
    }
    // An unlisted sub-type has each word capitalised: "deferred_tax" gives "Deferred Tax", where
    // accountTypeName would give "Deferred tax".
    QStringList parts = sub.split(QLatin1Char('_'));
    for (QString& part : parts) {
        part = capitalisedFirst(part);
    }
    return parts.join(QLatin1Char(' '));
}

// Two passes are needed because a parent may come after its sub-accounts in the array. The first
// gathers every id named as a parent, the second keeps those that belong to a bank-type account.
// With account 5 of type "Bank" and account 6 naming 5 as its parent, the result is {"5"}.
QSet<QString> bankHeadingIds(const QJsonArray& accounts)
{
    QSet<QString> parents;
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        const QString parent = field(a, "parent_account_id");
        // An account that names itself is not its own sub-account. Empty parents are kept out too,
        // so an account without an id can't match in the second pass.
        if (parent.isEmpty() || parent == QStringLiteral("null") || parent == field(a, "id")) {
            continue;
        }
        parents.insert(parent);
    }
    QSet<QString> headings;
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        const QString id = field(a, "id");
        if (parents.contains(id) && classicAccountType(a) == QStringLiteral("Bank")) {
            headings.insert(id);
        }
    }
    return headings;
}

std::optional<QString> chartBankType(const QJsonObject& account, const QSet<QString>& headingIds)
{
    // This test comes first, so a sub-account of a bank heading is still not marked when its own
    // type is something else, a credit card for example.
    if (classicAccountType(account) != QStringLiteral("Bank")) {
        return std::nullopt;
    }
    static const QSet<QString> bankDetails{
        QStringLiteral("bank"),     QStringLiteral("bank_accounts"), QStringLiteral("savings"),
        QStringLiteral("checking"), QStringLiteral("chequing"),      QStringLiteral("money_market"),
    };
    // One of three signs is enough: a bank-like detail type, being a heading, or sitting directly
    // under one. A cash account with none of them, such as a lone petty cash account, stays
    // unmarked.
    if (bankDetails.contains(field(account, "detail_type").toLower()) ||
        headingIds.contains(field(account, "id")) ||
        headingIds.contains(field(account, "parent_account_id"))) {
        return QStringLiteral("Bank");
    }
    return std::nullopt;
}

QString primaryTypeLabel(const QString& primaryType)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("asset"), QStringLiteral("Asset")},
        {QStringLiteral("liability"), QStringLiteral("Liability")},
        {QStringLiteral("equity"), QStringLiteral("Equity")},
        {QStringLiteral("income"), QStringLiteral("Income")},
        {QStringLiteral("expense"), QStringLiteral("Expense")},
        {QStringLiteral("expenses"), QStringLiteral("Expense")},
    };
    if (primaryType.isEmpty()) {
        return QStringLiteral("—");
    }
    // An unknown type is shown as it came. The lookup is case-sensitive, and both "expense" and
    // "expenses" read "Expense".
    return labels.value(primaryType, primaryType);
}

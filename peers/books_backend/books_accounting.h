#pragma once

// The stand-in's ledger routes (books_accounting.cpp). Every figure is computed from the
// journals the books hold (books_ledger.*): nothing here is canned.
//
// All answers are JSON; a success carries "success": 1 (shown as `true` below for short), a
// refusal is {"success": false, "msg": <text>} with the status given.
// An account id in a path is digits only; anything else is a 404.
//
// GET accounting/accounts[?only_active=1][&no_balances=1]
//   200 {"success": true, "data": [row, …]} in chart order (a parent before its sub-accounts as
//   they were created; the backend does not sort by code). A row:
//     id                    integer
//     name                  text
//     gl_code               text, or null when the account has no code
//     account_primary_type  "asset" | "liability" | "equity" | "income" | "expenses"
//     account_sub_type_id   integer (see account-types)
//     sub_type              the sub-type's key, e.g. "cash_and_cash_equivalents"
//     detail_type_id        integer or null
//     detail_type           the detail type's key (e.g. "bank_accounts") or null
//     parent_account_id     integer or null (the demo has one account that names itself)
//     status                "active" | "deactivated"
//     system_key            text (e.g. "accounts_receivable") or null for a user's account
//     currency_code         text, "" for the home currency
//     default_tax_rate_id   integer or null
//     description           text
//     balance               number: the account's own balance in its natural sign (debits less
//                           credits for asset and expenses, credits less debits otherwise)
//     balance_total         number: balance plus that of every sub-account below it
//   `only_active=1` leaves deactivated accounts out; `no_balances=1` leaves both balances out.
//
// POST accounting/accounts   (an Idempotency-Key replays the first answer; nothing is made twice)
//   body: name (required, trimmed; unique among the chart, any case), account_primary_type
//   (one of the five keys), account_sub_type_id (required, of that primary type),
//   detail_type_id (optional, of that sub-type), parent_account_id (optional, an account of the
//   same primary type), gl_code, description, default_tax_rate_id, currency_code (optional),
//   balance (optional number: an opening balance in the account's natural sign) and
//   balance_as_of ("yyyy-MM-dd", the opening journal's date; today when missing).
//   201 {"success": true, "msg": "Account created.", "data": row}
//   An opening balance posts one balanced journal against "Opening Balance Equity".
//   422 with msg for a missing name, a name already used, an unknown type, sub-type, detail
//   type or parent, a balance or date that does not read.
//
// PUT accounting/accounts/<id>
//   body as the account form's update: name, account_sub_type_id, detail_type_id,
//   parent_account_id, gl_code, description, default_tax_rate_id ("" = none), currency_code.
//   `detail_type_id` and `parent_account_id` left out (or null) mean none, as the form sends
//   them only when chosen; any other key left out keeps its value; `account_primary_type` and
//   `balance` are ignored.
//   200 {"success": true, "msg": "Account updated.", "data": row}
//   404 unknown id; 422 for what create refuses, for a parent that is the account itself or one
//   of its sub-accounts, and for a new currency on an account that has entries.
//
// POST accounting/accounts/merge   body {"from_account_id": int, "into_account_id": int}
//   Every posting of `from` moves to `into`, its sub-accounts move under `into`, and `from` is
//   deleted. 200 {"success": true, "msg": "Merged “<from>” into “<into>”.",
//   "data": {"moved": <postings moved>}}. The trial balance keeps its totals.
//   404 either account unknown; 422 the same account twice, different primary types, or a
//   system account as `from`.
//
// POST accounting/accounts/<id>/status   body {"status": "active" | "deactivated"}
//   200 {"success": true, "msg": "Account deactivated." | "Account reactivated.", "data": row}
//   404 unknown id; 422 another status text, or deactivating a system account.
//
// GET accounting/account-types?primary_type=<key>
//   200 {"success": true, "data": {"sub_types": [{"id": int, "name": key}, …]}}
// GET accounting/account-types?sub_type_id=<int>
//   200 {"success": true, "data": {"detail_types": [{"id", "name": key}, …],
//                                  "parents": [{"id", "name": account name}, …]}}
//   parents: the active accounts of the sub-type's primary type. Both keys may be asked at once.
//   An unknown primary type or sub-type gives empty lists; a sub_type_id that is not an
//   integer is a 422.
//
// GET accounting/trial-balance?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd
//   The balances as at end_date (every journal dated on or before it).
//   200 {"success": true, "data": {"start_date", "end_date",
//        "rows": [{"id", "name", "gl_code", "account_primary_type",
//                  "debit_balance": number, "credit_balance": number}, …],
//        "total_debit": number, "total_credit": number,
//        "balanced": true | false | null, "difference": total_debit - total_credit}}
//   Rows: every account with a balance, in chart order; one of its two figures is 0.
//   `balanced` is null while the books are read for one location (BooksBackend::
//   setBooksLocation), and is left out while BooksBackend::setTrialBalanceVerdictOmitted holds.
//   422 when a date is missing or does not read, or the start lies after the end.
//
// GET accounting/health
//   200 {"success": true, "data": {
//        "enabled": bool          posting reaches the ledger (BooksBackend::setPostingEnabled)
//        "healthy": bool          enabled and nothing below is wrong
//        "unposted_count": int    documents that should post and have no live journal
//        "mismatched_count": int  documents whose journal is not for the document's total
//        "mismatched_total": number  the sum of those differences' sizes
//        "control_accounts": [{"label": "Accounts receivable", "account_id": int,
//                              "balanced": bool, "ledger": number, "documents": number}]
//                                 the receivable account against what the posted open
//                                 invoices, opening balances and credit notes still say is
//                                 owed (an unposted document counts only as unposted)
//        "legacy_rows": int       lines of journals posted the older way (kind "legacy")
//        "notes": [text, …]}}     one sentence per problem found

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace books {

// The account type vocabulary the books serve through `accounting/account-types`.
struct SubType {
    int id = 0;
    QString primaryType; // asset, liability, equity, income, expenses
    QString key;         // e.g. cash_and_cash_equivalents
};
struct DetailType {
    int id = 0;
    int subTypeId = 0;
    QString key; // e.g. bank_accounts
};
const QList<SubType>& subTypes();
const QList<DetailType>& detailTypes();
std::optional<SubType> subTypeById(int id);
std::optional<DetailType> detailTypeById(int id);
// The five primary type keys, in the chart's order.
const QStringList& primaryTypes();

} // namespace books

// The expense grid's accounts: the demo's supplies account with a default tax, and the account
// another user makes in the same moment as a create, for the grid's "which one did I save" case.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QJsonArray>

namespace books {

namespace {

// The id of the demo catalogue's single (not grouped) rate of `percent`, if any.
std::optional<int> demoRateOf(double percent)
{
    const std::optional<QJsonValue> answer = demoAnswer(QStringLiteral("tax-json"), {});
    if (!answer) {
        return std::nullopt;
    }
    for (const QJsonValue& block : answer->toArray()) {
        for (const QJsonValue& v : block.toObject().value(QStringLiteral("result")).toArray()) {
            const QJsonObject rate = v.toObject();
            if (rate.value(QStringLiteral("is_tax_group")).toInt() == 0
                && rate.value(QStringLiteral("amount")).toDouble() == percent) {
                return rate.value(QStringLiteral("id")).toInt();
            }
        }
    }
    return std::nullopt;
}

} // namespace

void BooksBackend::addDemoExpenseAccounts()
{
    Ledger& books = ledger();
    if (books.accountNamed(QStringLiteral("Supplies"))) {
        return;
    }
    // An ordinary expense, filed beside the chart's other operating expenses.
    const Account* rent = books.accountNamed(QStringLiteral("Rent"));
    Account supplies;
    supplies.name = QStringLiteral("Supplies");
    supplies.code = QStringLiteral("5300");
    supplies.primaryType = QStringLiteral("expenses");
    supplies.subTypeId = rent ? rent->subTypeId : 0;
    supplies.defaultTaxRateId = demoRateOf(13);
    books.addAccount(supplies);
}

void BooksBackend::addRivalAccount(const QJsonObject& created)
{
    Ledger& books = ledger();
    const Account* mine = books.account(created.value(QStringLiteral("id")).toInt());
    if (!mine) {
        return;
    }
    Account theirs = *mine;
    theirs.name = mine->name + QStringLiteral(" (other user)");
    theirs.code.clear();
    theirs.parentId.reset();
    books.addAccount(theirs);
}

} // namespace books

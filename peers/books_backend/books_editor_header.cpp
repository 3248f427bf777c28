// What the sales editor's header and the books ledger ask of the stand-in: the next invoice
// number, the payment accounts, the sales list with drafts, quotations and suspended sales among
// the final ones, memorized forms, and the ledger the recorded sales post to.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

namespace books {

namespace {

// Answers the reads and the one write behind a sales form's header, and builds the ledger and
// payment settings that they share with the rest of the backend. A request runs down a chain of
// method and path tests in `editorHeaderAnswer`; an empty result means that it was not handled
// here. Sales are identified by their 1-based position in `m_sales`, which the next number, the
// sales list and the set of deleted sales rely on. The ledger is created on first use and kept
// from then on.
QJsonObject paymentAccount(int id, const char* name, const char* kind)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("kind"), QString::fromUtf8(kind)}};
}

// The demo company's payment-accounts settings: cash and two banks to deposit to, card
// payments into the operating account, undeposited funds in use.
QJsonObject demoPaymentAccounts()
{
    // The ids tie these lists to the settings below: 8 is both the undeposited account and the
    // cheque default, 6 takes card payments, and 9 is the company credit card. Renumbering an
    // account here means changing those references too.
    const QJsonArray depositTo{paymentAccount(1, "Cash", "cash"),
                               paymentAccount(6, "Operating", "bank"),
                               paymentAccount(7, "Savings", "bank"),
                               paymentAccount(8, "Undeposited Funds", "other_current_asset")};
    const QJsonArray paidFrom{paymentAccount(1, "Cash", "cash"),
                              paymentAccount(6, "Operating", "bank"),
                              paymentAccount(9, "Company Visa", "credit_card")};
    return QJsonObject{{QStringLiteral("available"), true},
                       {QStringLiteral("use_undeposited_funds"), true},
                       {QStringLiteral("undeposited_account_id"), 8},
                       {QStringLiteral("deposit_to"), depositTo},
                       {QStringLiteral("payment_accounts"), paidFrom},
                       {QStringLiteral("method_defaults"),
                        QJsonObject{{QStringLiteral("cash"), 1}, {QStringLiteral("card"), 6},
                                    {QStringLiteral("cheque"), 8}}},
                       {QStringLiteral("deposit_default_by"), QStringLiteral("method")},
                       {QStringLiteral("surcharge_as"), QStringLiteral("journal")},
                       {QStringLiteral("surcharge_journal_undeposited"), false},
                       {QStringLiteral("company_credit_card"), 9}};
}

} // namespace

// Lazy and const at once: the first caller builds the ledger with its tax rates and opening
// balances, and later callers get the same mutable object. Filling it inside the null check keeps
// the opening balances from being entered twice.
Ledger& BooksBackend::ledger() const
{
    if (!m_ledger) {
        m_ledger = std::make_unique<Ledger>();
        QHash<qint64, Ledger::TaxRate> rates;
        // Without a tax answer from the catalogue, `data` is undefined, its array is empty, and
        // the ledger simply starts with no rates.
        const std::optional<QJsonValue> taxes =
            m_catalogue->json(QStringLiteral("tax"), QUrlQuery(), Catalogue::kBusinessId);
        const QJsonValue data = taxes ? taxes->toObject().value(QStringLiteral("data")) : QJsonValue();
        for (const QJsonValue& v : data.toArray()) {
            const QJsonObject rate = v.toObject();
            // Keyed by the rate's id, so a repeated id would keep the last entry read.
            rates.insert(rate.value(QStringLiteral("id")).toInteger(),
                         Ledger::TaxRate{rate.value(QStringLiteral("name")).toString(),
                                         rate.value(QStringLiteral("amount")).toDouble()});
        }
        m_ledger->setTaxRates(rates);
        // The demo customers' opening balances (Avery Chen, Jordan Singh, Maya Thompson).
        m_ledger->openReceivable(QStringLiteral("2"), 12500);
        // A negative figure, the opposite sign to the other two customers.
        m_ledger->openReceivable(QStringLiteral("3"), -2500);
        m_ledger->openReceivable(QStringLiteral("4"), 5480);
    }
    return *m_ledger;
}

// Layers three sources: a complete replacement if one was set, otherwise the demo settings, then
// the two single overrides on top. The overrides therefore win over a replacement as well. The
// stored settings stay as they were, since the changes go into a copy.
QJsonObject BooksBackend::paymentAccountsData() const
{
    QJsonObject data = m_paymentAccounts.value_or(demoPaymentAccounts());
    // The optional separates "not overridden" from an override of false, so a plain truth test on
    // its value would lose the false case.
    if (m_undepositedFunds) {
        data.insert(QStringLiteral("use_undeposited_funds"), *m_undepositedFunds);
    }
    if (!m_depositDefaultBy.isEmpty()) {
        data.insert(QStringLiteral("deposit_default_by"), m_depositDefaultBy);
    }
    return data;
}

// Only the recurring-form POST is a write; any other non-GET request leaves with an empty result
// before the read paths are compared.
std::optional<Answer> BooksBackend::editorHeaderAnswer(const QByteArray& method,
                                                       const QString& path,
                                                       const QHttpServerRequest& request)
{
    if (method == "POST" && path == QStringLiteral("accounting/recurring")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        const QJsonObject entry = doc.object();
        // A body that does not parse gives an empty object, and a name of blanks trims to nothing;
        // both are refused before anything is stored.
        if (!doc.isObject() || entry.value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("A name is required.")}});
        }
        m_recurring.append(entry);
        // The books answer a saved write with `success` 1, which the program's writes look for.
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("id"), int(m_recurring.size())}});
    }
    if (method != "GET") {
        return std::nullopt;
    }
    if (path == QStringLiteral("qb/next-invoice-number")) {
        // Two settings are needed because there are three cases: no override, an override with a
        // number, and an override without one, which answers an empty object with no `next` key.
        if (m_nextNumberSet) {
            return Answer::json(200, m_nextNumber ? QJsonObject{{QStringLiteral("next"), *m_nextNumber}}
                                                  : QJsonObject{});
        }
        // Deleted sales still count, because deletion is tracked in a separate set: with three
        // recorded sales, one of them deleted, the next position is 4.
        const int next = int(m_sales.size()) + 1;
        return Answer::json(200, QJsonObject{{QStringLiteral("next"),
                                              saleNumberFor(QJsonObject{}, next)}});
    }
    if (path == QStringLiteral("accounting/payment-accounts")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"), paymentAccountsData()}});
    }
    const QUrlQuery query = request.query();
    // With nothing recorded the path is left unhandled here and falls through to the empty result
    // at the end.
    if (path == QStringLiteral("sell") && !m_sales.isEmpty()) {
        // The recorded sales, newest first, ahead of the demo company's.
        QJsonArray recorded;
        // Counts down over 1-based ids, hence `i - 1` for the list index. With three sales and 2
        // deleted, the list holds 3 and then 1.
        for (qsizetype i = m_sales.size(); i >= 1; --i) {
            if (m_deletedSales.contains(i)) {
                continue;
            }
            // A copy, so the id, number and status added for the answer do not end up in the
            // recorded sale.
            QJsonObject sale = m_sales.at(i - 1);
            sale.insert(QStringLiteral("id"), i);
            // Replaces any number the sale was sent with; a sale that has none in `m_saleNumbers`
            // gets an empty one.
            sale.insert(QStringLiteral("invoice_no"), m_saleNumbers.value(int(i)));
            // A status sent with the sale is kept. Only a missing one is worked out, from whether
            // the ledger posts such a sale.
            if (!sale.contains(QStringLiteral("status"))) {
                sale.insert(QStringLiteral("status"), Ledger::posts(sale) ? QStringLiteral("final")
                                                                          : QStringLiteral("draft"));
            }
            recorded.append(sale);
        }
        QMap<QString, QString> items;
        for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) {
            // If a query key is repeated, the last value wins.
            items.insert(k, v);
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), demoSalesPage(recorded, items)}});
    }
    return std::nullopt;
}

} // namespace books

// Open balances of customers and suppliers: `retail/contact-balances`, `type=supplier` for the
// suppliers' side. The demo company has a customer owing 125.00, one in credit 25.00 and one
// owing USD 40.00 (54.80 in its home CAD), read from the books' receivable; its suppliers alike.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// Customers: Avery Chen, Jordan Singh, Maya Thompson. Suppliers: the demo's three vendor ids.
std::pair<QJsonObject, QJsonObject> demoContactBalances(bool supplier)
{
    if (supplier) {
        return {QJsonObject{{"41", "125.00"}, {"42", "-25.00"}, {"43", "54.80"}},
                QJsonObject{{"43", QJsonObject{{"USD", "40.00"}}}}};
    }
    return {QJsonObject{}, QJsonObject{{"4", QJsonObject{{"USD", "40.00"}}}}};
}

// What each customer owes, as the books' receivable says.
QJsonObject receivableBalances(const Ledger& ledger)
{
    QJsonObject out;
    const QMap<QString, qint64> owed = ledger.receivables();
    for (auto it = owed.cbegin(); it != owed.cend(); ++it) {
        out.insert(it.key(), QString::number(double(it.value()) / 100.0, 'f', 2));
    }
    return out;
}

} // namespace

void BooksBackend::setContactBalances(bool supplier, const QJsonObject& balances,
                                      const QJsonObject& foreign)
{
    m_contactBalances.insert(supplier, {balances, foreign});
}

int BooksBackend::contactBalanceRequests(bool supplier) const
{
    int count = 0;
    for (const Exchange& e : exchanges(QStringLiteral("retail/contact-balances"))) {
        const bool asked =
            QUrlQuery(e.query).queryItemValue(QStringLiteral("type")) == QLatin1String("supplier");
        count += asked == supplier ? 1 : 0;
    }
    return count;
}

std::optional<Answer> BooksBackend::contactBalancesAnswer(const QByteArray& method,
                                                          const QString& path,
                                                          const QHttpServerRequest& request) const
{
    if (method != "GET" || path != QStringLiteral("retail/contact-balances")) {
        return std::nullopt;
    }
    const bool supplier =
        request.query().queryItemValue(QStringLiteral("type")) == QLatin1String("supplier");
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    const int business = m_credentials.value(authorization).value(0, 0);
    std::pair<QJsonObject, QJsonObject> side;
    if (m_contactBalances.contains(supplier)) {
        side = m_contactBalances.value(supplier);
    } else if (business == Catalogue::kBusinessId) {
        side = demoContactBalances(supplier);
        if (!supplier) {
            side.first = receivableBalances(ledger());
        }
    }
    return Answer::json(200, QJsonObject{{"success", 1},
                                         {"data", QJsonObject{{"balances", side.first},
                                                              {"foreign", side.second}}}});
}

} // namespace books

// The businesses' currencies: the list each company's books know, which of them are on, and
// turning one on or off (POST accounting/currencies/<CODE>/active with {"active": bool}).

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace books {

namespace {

// The strings are literals read back in currencyAnswer: code as Latin-1, name and symbol as UTF-8,
// because symbols such as the euro sign lie outside ASCII.
struct DemoCurrency {
    const char* code;
    const char* name;
    const char* symbol;
};

// The first café's books (home CAD); GBP and INR are known but off.
const QList<DemoCurrency>& firstCafeCurrencies()
{
    // Built on the first call and then shared by reference. The order here is the order in which
    // GET lists the currencies.
    static const QList<DemoCurrency> list{{"CAD", "Canadian dollar", "$"},
                                          {"USD", "US dollar", "US$"},
                                          {"EUR", "Euro", "\u20AC"},
                                          {"GBP", "British pound", "\u00A3"},
                                          {"INR", "Indian Rupee", "\u20B9"}};
    return list;
}

// The second company's books (home USD).
const QList<DemoCurrency>& secondCompanyCurrencies()
{
    static const QList<DemoCurrency> list{{"USD", "US dollar", "$"},
                                          {"CAD", "Canadian dollar", "CA$"}};
    return list;
}

} // namespace

// Finds a business's book, or makes it with its starting currencies on first use. The result is a
// reference into m_currencyBooks, so what currencyAnswer changes through it is still there for the
// next request.
BooksBackend::CurrencyBook& BooksBackend::currencyBook(int business)
{
    auto it = m_currencyBooks.find(business);
    if (it == m_currencyBooks.end()) {
        CurrencyBook book;
        if (business == kSecondCompany) {
            book.home = QStringLiteral("USD");
            book.active = {QStringLiteral("USD"), QStringLiteral("CAD")};
        } else {
            book.home = QStringLiteral("CAD");
            // The home currency starts out in the active list, and currencyAnswer refuses to turn
            // it off, so it stays there.
            book.active = {QStringLiteral("CAD"), QStringLiteral("USD"), QStringLiteral("EUR")};
        }
        // insert returns an iterator to the new entry, so the return below works for a found book
        // and a new one alike.
        it = m_currencyBooks.insert(business, book);
    }
    return *it;
}

// Answers the list and the on/off switch; nullopt means the request is not one of these two.
// Refusals come before the book is changed, so a 404 or 422 leaves it as it was.
std::optional<Answer> BooksBackend::currencyAnswer(const QByteArray& method, const QString& path,
                                                   const QByteArray& body, int business)
{
    // Business 0 stops here, before currencyBook could create a book for it. The prefix test is
    // only a first filter; the exact paths are matched below.
    if (business == 0 || !path.startsWith(QStringLiteral("accounting/currencies"))) {
        return std::nullopt;
    }
    CurrencyBook& book = currencyBook(business);
    // The choice must follow the same test as currencyBook, or a book's home and active codes
    // could be missing from the known list.
    const QList<DemoCurrency>& known =
        business == kSecondCompany ? secondCompanyCurrencies() : firstCafeCurrencies();
    if (method == "GET" && path == QStringLiteral("accounting/currencies")) {
        QJsonArray all;
        for (const DemoCurrency& c : known) {
            const QString code = QString::fromLatin1(c.code);
            all.append(QJsonObject{{QStringLiteral("code"), code},
                                   {QStringLiteral("name"), QString::fromUtf8(c.name)},
                                   {QStringLiteral("symbol"), QString::fromUtf8(c.symbol)},
                                   {QStringLiteral("home"), code == book.home},
                                   {QStringLiteral("active"), book.active.contains(code)}});
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("home"), book.home},
                                                          {QStringLiteral("active"),
                                                           QJsonArray::fromStringList(book.active)},
                                                          {QStringLiteral("currencies"), all}}}});
    }
    // Captures exactly one path segment: accounting/currencies/GBP/active gives GBP, while an
    // extra slash inside the code does not match.
    static const QRegularExpression activePath(
        QStringLiteral("^accounting/currencies/([^/]+)/active$"));
    const QRegularExpressionMatch m = activePath.match(path);
    if (method != "POST" || !m.hasMatch()) {
        return std::nullopt;
    }
    const QString code = m.captured(1);
    bool isKnown = false;
    for (const DemoCurrency& c : known) {
        // The comparison is case-sensitive, so "gbp" is unknown although "GBP" is known.
        isKnown = isKnown || code == QLatin1String(c.code);
    }
    if (!isKnown) {
        return Answer::json(
            404, QJsonObject{{QStringLiteral("success"), 0},
                             {QStringLiteral("msg"),
                              QStringLiteral("Unknown currency ") + code + QLatin1Char('.')}});
    }
    // A body that is not a JSON object turns into an empty object here, so it ends in the same 422
    // as a missing "active".
    const QJsonValue active =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("active"));
    // Only a real JSON boolean passes; 1 or "true" is refused.
    if (!active.isBool()) {
        return Answer::json(422, QJsonObject{{QStringLiteral("success"), 0},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("active must be true or false.")}});
    }
    if (code == book.home && !active.toBool()) {
        return Answer::json(
            422, QJsonObject{{QStringLiteral("success"), 0},
                             {QStringLiteral("msg"),
                              QStringLiteral("The home currency cannot be turned off.")}});
    }
    // Removing before appending keeps each code in the list once, even when it was already on. A
    // currency turned on again moves to the end: CAD, USD, EUR becomes CAD, EUR, USD after turning
    // USD on. Turning off one that is already off changes nothing and still answers 200.
    book.active.removeAll(code);
    if (active.toBool()) {
        book.active.append(code);
    }
    return Answer::json(200,
                        QJsonObject{{QStringLiteral("success"), 1},
                                    {QStringLiteral("msg"), QString()},
                                    {QStringLiteral("data"),
                                     QJsonObject{{QStringLiteral("code"), code},
                                                 {QStringLiteral("active"), active.toBool()}}}});
}

} // namespace books

// The demo company's year of books: everything posts through the ledger as it would have when
// it happened, so every balance the ledger routes show is computed from these journals.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QJsonArray>

namespace books {

namespace {

// Sale ids of the demo books, clear of the sales recorded while the stand-in runs.
constexpr qint64 kFirstDemoSale = 80001;
constexpr qint64 kFirstImport = 89001;

JournalLine dr(const QString& account, qint64 cents)
{
    return JournalLine{account, cents, 0, {}};
}

JournalLine cr(const QString& account, qint64 cents)
{
    return JournalLine{account, 0, cents, {}};
}

QJsonObject demoSale(const QDate& date, const QString& contact, double price, int quantity,
                     bool paidInFull)
{
    const double total = price * quantity;
    QJsonArray payments;
    if (paidInFull) {
        payments.append(QJsonObject{{QStringLiteral("amount"), total},
                                    {QStringLiteral("method"), QStringLiteral("card")}});
    }
    return QJsonObject{
        {QStringLiteral("contact_id"), contact},
        {QStringLiteral("transaction_date"), date.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("sell_price_tax"), QStringLiteral("includes")},
        {QStringLiteral("products"),
         QJsonArray{QJsonObject{{QStringLiteral("variation_id"), 1},
                                {QStringLiteral("quantity"), quantity},
                                {QStringLiteral("unit_price"), price},
                                {QStringLiteral("tax_rate_id"), 4}}}},
        {QStringLiteral("final_total"), total},
        {QStringLiteral("payments"), payments},
        {QStringLiteral("is_suspend"), QStringLiteral("0")}};
}

} // namespace

void BooksBackend::addDemoBooks(const QDate& today)
{
    Ledger& books = ledger();
    const auto post = [&books](const QDate& date, const QString& kind, const QString& memo,
                               QList<JournalLine> lines) {
        Journal j;
        j.kind = kind;
        j.date = date;
        j.memo = memo;
        j.lines = std::move(lines);
        books.post(j);
    };
    const QString chequing = QStringLiteral("Operating Chequing");
    const QString savings = QStringLiteral("Savings");
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-11);

    // Before the year: the owner's money in, a loan for the laptops, petty cash.
    const QDate start = first.addDays(-1);
    post(start, QStringLiteral("opening"), QStringLiteral("Owner's investment"),
         {dr(chequing, 2000000), cr(accounts::kOpening, 2000000)});
    post(start, QStringLiteral("journal"), QStringLiteral("Equipment loan"),
         {dr(chequing, 600000), cr(QStringLiteral("Equipment Loan"), 600000)});
    post(start, QStringLiteral("journal"), QStringLiteral("Three laptops"),
         {dr(QStringLiteral("Laptops"), 450000), cr(chequing, 450000)});
    post(start, QStringLiteral("journal"), QStringLiteral("Petty cash float"),
         {dr(QStringLiteral("Petty Cash"), 20000), cr(chequing, 20000)});

    qint64 saleId = kFirstDemoSale;
    const QStringList customers{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5"),
                                QStringLiteral("1")};
    for (int month = 0; month < 12; ++month) {
        const QDate m = first.addMonths(month);
        // Sales on the 5th, 12th and 20th; the 20th's customer pays on account later.
        for (int k = 0; k < 3; ++k) {
            const QDate day = m.addDays(4 + 7 * k + (k == 2 ? 1 : 0));
            if (day > today) {
                continue;
            }
            const QString contact = customers.at((month + k) % customers.size());
            const double price = 45.0 + 10.0 * ((month * 3 + k) % 7);
            const int quantity = 2 + (month + k) % 4;
            const qint64 id = saleId++;
            books.postSale(id, demoSale(day, contact, price, quantity, k != 2));
            // Goods sold leave the stock at cost.
            const qint64 cost = std::llround(price * quantity * 40.0);
            post(day, QStringLiteral("journal"), QStringLiteral("Cost of goods sold"),
                 {dr(QStringLiteral("Cost of Goods Sold"), cost), cr(QStringLiteral("Inventory"), cost)});
        }
        const QDate end = m.addMonths(1).addDays(-1) > today ? today : m.addMonths(1).addDays(-1);
        // Stock bought on account and the supplier paid; rent, utilities, the card and its fee.
        post(m, QStringLiteral("journal"), QStringLiteral("Stock from Coastal Foods"),
             {dr(QStringLiteral("Inventory"), 48000), cr(QStringLiteral("Accounts Payable"), 48000)});
        post(m, QStringLiteral("journal"), QStringLiteral("Rent"),
             {dr(QStringLiteral("Rent"), 120000), cr(chequing, 120000)});
        post(m.addDays(9), QStringLiteral("journal"), QStringLiteral("Utilities"),
             {dr(QStringLiteral("Utilities"), 8450 + 350 * (month % 4)), cr(chequing, 8450 + 350 * (month % 4))});
        post(m.addDays(14), QStringLiteral("journal"), QStringLiteral("Flyers on the card"),
             {dr(QStringLiteral("Flyers"), 6500), cr(QStringLiteral("Business Card"), 6500)});
        post(end, QStringLiteral("journal"), QStringLiteral("Card statement paid"),
             {dr(QStringLiteral("Business Card"), 6500), cr(chequing, 6500)});
        post(end, QStringLiteral("journal"), QStringLiteral("Coastal Foods paid"),
             {dr(QStringLiteral("Accounts Payable"), 48000), cr(chequing, 48000)});
        post(end, QStringLiteral("journal"), QStringLiteral("Bank fee"),
             {dr(QStringLiteral("Bank Charges"), 1500), cr(chequing, 1500)});
        // The month's card takings deposited, a loan instalment, a draw and some saving.
        const qint64 undeposited = books.balance(accounts::kUndeposited);
        if (undeposited > 0) {
            post(end, QStringLiteral("journal"), QStringLiteral("Deposit"),
                 {dr(chequing, undeposited), cr(accounts::kUndeposited, undeposited)});
        }
        post(end, QStringLiteral("journal"), QStringLiteral("Loan instalment"),
             {dr(QStringLiteral("Equipment Loan"), 25000), cr(chequing, 25000)});
        post(end, QStringLiteral("journal"), QStringLiteral("Owner's draw"),
             {dr(QStringLiteral("Owner's Draw"), 30000), cr(chequing, 30000)});
        post(end, QStringLiteral("journal"), QStringLiteral("To savings"),
             {dr(savings, 20000), cr(chequing, 20000)});
    }

    // Three invoices brought over from the old system that never posted, and two rows posted
    // the older way.
    for (int i = 0; i < 3; ++i) {
        books.addDocument(Document{QStringLiteral("import"), kFirstImport + i, QStringLiteral("5"),
                                   15000 + 2500 * i, 0, false});
    }
    post(first.addDays(2), QStringLiteral("legacy"), QStringLiteral("Imported cash sale"),
         {dr(accounts::kUndeposited, 4500), cr(accounts::kSales, 4500)});
    post(first.addDays(3), QStringLiteral("journal"), QStringLiteral("Imported cash banked"),
         {dr(chequing, 4500), cr(accounts::kUndeposited, 4500)});
}

} // namespace books

// Demo documents for the sales loaders: a sales order invoiced in part (SO-0001: 4 of its 10
// lattes already invoiced) and an invoice paid by card with part of it refunded to the card.
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// Stores two sales for the same customer, each written out as a complete JSON record. The credit
// note made in addDemoSalesDocuments names invoice 9202 and INV-9202 as its parent, so changing
// that id or number here means changing it there too.
void BooksBackend::addDemoLoaderSales()
{
    // Both records embed this object, and its id must stay equal to their contact_id of 2.
    const QJsonObject avery{{"id", 2}, {"name", "Avery Chen"}};
    // The total follows from the lines: 10 x 4.50 + 2 x 3.00 = 51.00, plus 5.00 shipping gives
    // 56.00. With 4 of the 10 invoiced on the first line and none on the second, 6 and 2 are left
    // to invoice.
    addStoredSale(QJsonObject{
        {"id", 9201},
        {"type", "sales_order"},
        {"status", "ordered"},
        {"ref_no", "SO-0001"},
        {"invoice_no", "SO-0001"},
        {"contact_id", 2},
        {"contact", avery},
        {"transaction_date", "2026-12-01 10:00:00"},
        {"shipping_charges", "5.00"},
        {"final_total", "56.00"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"id", 92011}, {"variation_id", 1}, {"quantity", "10.0000"},
                                {"so_quantity_invoiced", "4.0000"}, {"unit_price", "4.50"},
                                {"unit_price_before_discount", "4.50"}},
                    QJsonObject{{"id", 92012}, {"variation_id", 4}, {"quantity", "2.0000"},
                                {"so_quantity_invoiced", "0.0000"}, {"unit_price", "3.00"},
                                {"unit_price_before_discount", "3.00"}}}},
    });
    // Both payment amounts are positive and is_return alone tells the direction, so the net paid
    // is 9.00 - 4.50 = 4.50, the price of one of the two units sold.
    addStoredSale(QJsonObject{
        {"id", 9202},
        {"type", "sell"},
        {"status", "final"},
        {"invoice_no", "INV-9202"},
        {"contact_id", 2},
        {"contact", avery},
        {"transaction_date", "2026-12-02 14:30:00"},
        {"final_total", "9.00"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"id", 92021}, {"variation_id", 1}, {"quantity", "2.0000"},
                                {"unit_price", "4.50"}, {"unit_price_before_discount", "4.50"}}}},
        {"payment_lines",
         QJsonArray{QJsonObject{{"id", 1}, {"method", "card"}, {"card_type", "credit"},
                                {"amount", "9.00"}, {"is_return", 0}},
                    QJsonObject{{"id", 2}, {"method", "card"}, {"card_type", "credit"},
                                {"amount", "4.50"}, {"is_return", 1},
                                {"note", "Refunded to the card"}}}},
    });
}

} // namespace books

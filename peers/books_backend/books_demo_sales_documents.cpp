// Demo sales documents for their PDFs, all for Avery Chen: an estimate she accepted online
// (Q-0042, its answer under GET quotation-approvals), a sales order delivered in part (SO-0042:
// 3 of its 8 mugs still to go) and a credit note against her invoice INV-9202.
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

namespace {

// Shared by the stored estimate and the approval answer below; the answer finds its estimate only
// while both use the same id.
constexpr qint64 kAcceptedQuotation = 9401;

// The customer as the three documents embed it, with the address and contact details that the
// shorter object in addDemoLoaderSales leaves out.
const QJsonObject& avery()
{
    // Built on the first call and kept for the life of the program, which is what makes returning
    // a reference valid.
    static const QJsonObject contact{{"id", 2},
                                     {"name", "Avery Chen"},
                                     {"supplier_business_name", "Chen Catering"},
                                     {"is_company", 1},
                                     {"address_line_1", "18 Harbour St"},
                                     {"city", "Halifax"},
                                     {"state", "NS"},
                                     {"mobile", "902-555-0142"},
                                     {"email", "avery@chen-catering.example"}};
    return contact;
}

} // namespace

// Stores the estimate, the order and the credit note as separate records. Totals are written out
// and not computed here, so a changed quantity or price needs its totals changed by hand.
void BooksBackend::addDemoSalesDocuments()
{
    // An estimate is a sell in draft status with is_quotation set. Its figures: 20 x 4.50 = 90.00,
    // less the fixed discount of 5.00 is 85.00, 15 % tax on that is 12.75, and the total is 97.75.
    // The tax is taken after the discount.
    addStoredSale(QJsonObject{
        {"id", kAcceptedQuotation},
        {"type", "sell"},
        {"status", "draft"},
        {"is_quotation", 1},
        {"sub_status", "quotation"},
        {"invoice_no", "Q-0042"},
        {"contact_id", 2},
        {"contact", avery()},
        {"transaction_date", "2026-12-08 11:00:00"},
        {"total_before_tax", "90.00"},
        {"discount_type", "fixed"},
        {"discount_amount", "5.00"},
        {"tax_amount", "12.75"},
        {"final_total", "97.75"},
        {"additional_notes", "Delivery to the side door."},
        {"sell_lines", QJsonArray{QJsonObject{{"id", 94011},
                                              {"variation_id", 1},
                                              {"quantity", "20.0000"},
                                              {"unit_price", "4.50"},
                                              {"product", QJsonObject{{"name", "Latte"}}}}}},
    });
    // 8 x 12.00 = 96.00, plus 15 % tax of 14.40, makes 110.40. The 3 mugs still to go are not
    // stored; they follow from quantity 8 less so_quantity_invoiced 5.
    addStoredSale(QJsonObject{
        {"id", 9402},
        {"type", "sales_order"},
        {"status", "partial"},
        {"ref_no", "SO-0042"},
        {"invoice_no", "SO-0042"},
        {"contact_id", 2},
        {"contact", avery()},
        {"transaction_date", "2026-12-09 09:00:00"},
        {"total_before_tax", "96.00"},
        {"tax_amount", "14.40"},
        {"final_total", "110.40"},
        {"additional_notes", "Ship by 2026-12-22"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"id", 94021},
                                {"variation_id", 4},
                                {"quantity", "8.0000"},
                                {"so_quantity_invoiced", "5.0000"},
                                {"unit_price", "12.00"},
                                {"product", QJsonObject{{"name", "Stoneware mug"}}}}}},
    });
    // One latte comes back: 4.50 plus 15 % tax, 0.675 rounded to 0.68, is 5.18. The line carries
    // quantity_returned where the sales above carry quantity, and return_parent_sell links to the
    // invoice by both id and number.
    addStoredSale(QJsonObject{
        {"id", 9403},
        {"type", "sell_return"},
        {"status", "final"},
        {"invoice_no", "CN-0042"},
        {"contact_id", 2},
        {"contact", avery()},
        {"return_parent_sell", QJsonObject{{"id", 9202}, {"invoice_no", "INV-9202"}}},
        {"transaction_date", "2026-12-12 16:20:00"},
        {"total_before_tax", "4.50"},
        {"tax_amount", "0.68"},
        {"final_total", "5.18"},
        {"sell_lines", QJsonArray{QJsonObject{{"id", 94031},
                                              {"variation_id", 1},
                                              {"quantity_returned", "1.0000"},
                                              {"unit_price_inc_tax", "5.18"},
                                              {"item_tax", "0.68"},
                                              {"product", QJsonObject{{"name", "Latte"}}}}}},
    });
}

// Answers the one path it knows and gives nullopt for all others, so a caller can tell "not mine"
// from an answer.
std::optional<QJsonValue> demoQuotationApprovals(const QString& path)
{
    if (path != QLatin1String("quotation-approvals")) {
        return std::nullopt;
    }
    // The approval lies outside the stored sale, whose own status remains draft; transaction_id is
    // what joins the two. The answer date falls after the estimate's date and before valid_until,
    // and the three must keep that order for the acceptance to make sense.
    return QJsonObject{{"data", QJsonArray{QJsonObject{
                                    {"transaction_id", kAcceptedQuotation},
                                    {"status", "approved"},
                                    {"response_name", "Avery Chen"},
                                    {"responded_at", "2026-12-10 08:45:00"},
                                    {"valid_until", "2026-12-31"},
                                    {"url", "http://127.0.0.1/quotation/answer/demo-q-0042"}}}}};
}

} // namespace books

// The sales editor's pricing and credit demo: a group at -10 %, a customer on the staff price
// list, a PST-exempt reseller in British Columbia, and credit limits, one nearly used.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_ledger.h"

#include <QJsonObject>

namespace books {

namespace {

constexpr int kTradeGroup = 3;
constexpr int kStaffGroup = 2;

} // namespace

void Catalogue::addPricingDemo()
{
    m_extraGroups = QJsonArray{QJsonObject{{"id", kTradeGroup},
                                           {"business_id", kBusinessId},
                                           {"name", "Trade"},
                                           {"amount", -10},
                                           {"price_calculation_type", "percentage"},
                                           {"selling_price_group_id", QJsonValue::Null},
                                           {"updated_at", kUpdatedAt}}};
    for (qsizetype i = 0; i < m_contacts.size(); ++i) {
        QJsonObject row = m_contacts.at(i).toObject();
        switch (row.value(QStringLiteral("id")).toInt()) {
        case 2: // Avery Chen
            row.insert("credit_limit", "1000.0000");
            break;
        case 4: // Maya Thompson
            row.insert("customer_group_id", kStaffGroup);
            break;
        case 5: // Noah Tremblay
            row.insert("customer_group_id", kTradeGroup);
            break;
        case 7: // Liam Roy
            row.insert("pst_exempt", 1);
            row.insert("supplier_business_name", "Roy Resale Ltd");
            break;
        case 10: // Sophia Lee
            row.insert("credit_limit", "500.0000");
            break;
        default:
            continue;
        }
        m_contacts.replace(i, row);
    }
}

void BooksBackend::addDemoPricing()
{
    catalogue().addPricingDemo();
    m_demoCreditLimits.insert(QStringLiteral("2"), 1000.0);
    m_demoCreditLimits.insert(QStringLiteral("10"), 500.0);
    // Sophia Lee owes 460.00 of her 500.00 from before the till.
    ledger().openReceivable(QStringLiteral("10"), 46000);
}

} // namespace books

// The second demo company: US books in New York, taxed by destination (its currencies, home
// USD, are in books_currencies.cpp).

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// Serves fixed JSON for two paths when the business is kSecondCompany. Every other path or
// business gets nullopt, so a caller can tell "not answered here" from a real reply that holds
// nulls. The two answers depend on each other: a rule in the destination answer points at the tax
// id that the tax list defines.
std::optional<QJsonValue> secondCompanyAnswer(const QString& path, int business)
{
    if (business != kSecondCompany) {
        return std::nullopt;
    }
    if (path == QStringLiteral("tax-json")) {
        return QJsonArray{
            QJsonObject{{"result", QJsonArray{QJsonObject{{"id", 21},
                                                          {"name", "NY sales tax"},
                                                          {"amount", "8.875"},
                                                          {"is_tax_group", 0},
                                                          {"accounting_classification", "standard"},
                                                          {"sub_taxes", QJsonArray{}}}}}}};
    }
    if (path == QStringLiteral("destination-tax")) {
        // The NY rule's rate "21" is the id given under tax-json, so change both together. Its ids
        // are strings while the other rules use the number 5, so a reader has to accept both
        // forms.
        return QJsonObject{
            {"tax_mode", "destination"},
            {"country", "United States"},
            {"categories",
             QJsonArray{QJsonObject{{"id", 5}, {"name", "General"}, {"is_default", "1"}}}},
            {"rules",
             QJsonArray{QJsonObject{
                            {"tax_category_id", "5"}, {"region_code", "NY"}, {"tax_rate_id", "21"}},
                        QJsonObject{{"tax_category_id", 5},
                                    {"region_code", "CAN"},
                                    {"tax_rate_id", QJsonValue::Null}},
                        QJsonObject{{"tax_category_id", 5},
                                    {"region_code", "INTL"},
                                    {"tax_rate_id", QJsonValue::Null}}}}};
    }
    return std::nullopt;
}

} // namespace books

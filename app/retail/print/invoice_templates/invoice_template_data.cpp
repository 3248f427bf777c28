#include "retail/print/invoice_templates/invoice_template_data.h"

QString cleanedText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QString text = value.toString().trimmed();
    return text == QLatin1String("null") ? QString() : text;
}

RetailContact RetailContact::fromRow(const QVariantMap& row)
{
    const auto text = [&row](const char* column) {
        return cleanedText(row.value(QLatin1String(column)));
    };
    RetailContact c;
    c.name = text("name");
    c.businessName = text("supplier_business_name");
    c.mobile = text("mobile");
    c.email = text("email");
    c.addressLine1 = text("address_line_1");
    c.addressLine2 = text("address_line_2");
    c.city = text("city");
    c.state = text("state");
    c.zipCode = text("zip_code");
    c.country = text("country");
    c.shippingAddress = text("shipping_address");
    c.taxNumber = text("tax_number");
    const QVariant company = row.value(QStringLiteral("is_company"));
    if (row.contains(QStringLiteral("is_company")) && company.isValid() && !company.isNull()) {
        c.isCompany = (company.typeId() == QMetaType::Bool && company.toBool()) ||
                      company.toString() == QLatin1String("1");
    }
    return c;
}

#pragma once

#include <QString>

// "Sales editor item search": the new-product form and the new-customer sheet over a back-office
// page, saved as sales_new_product.png and sales_new_customer.png.
int renderSalesEditorCatalog(const QString& folder);

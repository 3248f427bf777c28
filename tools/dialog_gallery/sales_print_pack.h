#pragma once

#include <QString>

// "Sales documents": the "Print pack" dialog over a back-office page, three copies chosen, saved
// as sales_print_pack.png.
int renderSalesPrintPack(const QString& folder);

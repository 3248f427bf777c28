#pragma once

#include "retail/inventory/product_list_screen.h"

#include <functional>

class QWidget;
class RetailNavState;

// Opens the catalogue's drill pages (an item's stock card, its purchase or sales history) from
// anywhere: the item 360 sheet, reports, documents. The pages install their real opener; until
// they do, a plain page naming the item is shown.
using StockCardOpener =
    std::function<void(QWidget* context, const StockCardPage& page, RetailNavState* nav)>;
using ProductHistoryOpener =
    std::function<void(QWidget* context, const ProductHistoryPage& page, RetailNavState* nav)>;

// Replace the openers; an empty function brings back the plain page.
void setStockCardOpener(StockCardOpener opener);
void setProductHistoryOpener(ProductHistoryOpener opener);

// `nav` is the navigation state to drill into; none takes the one around `context`. A variation
// id below 1 opens nothing.
void openStockCard(QWidget* context, const StockCardPage& page, RetailNavState* nav = nullptr);
void openProductHistory(QWidget* context, const ProductHistoryPage& page,
                        RetailNavState* nav = nullptr);

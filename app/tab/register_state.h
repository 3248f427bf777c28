#pragma once

#include "cart/models/cart_line.h"
#include "database_helper/db_result.h"
#include "tab/product_record.h"
#include "tab/qsr_grid.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// Everything the register screen shows and decides from, with its defaults. The screen's
// controller owns it; changes go through the controller's update operation.
struct RegisterState {
    // ---- the order (classic panel) ----
    QList<CartLine> cartLines;  // the canonical lines as last reloaded
    QVariantList cartLineMaps;  // `products` as last reloaded
    QVariantList payLineMaps;   // `products` as decoded by the last amount computation
    double amountToPay = 0;     // shown copy; changes only when a computation completes
    double cartSubTotal = 0;
    QString customerName;
    qint64 tableId = 0;
    QString tableName;
    bool isAlreadyPaid = false;
    bool isDue = false;
    bool isPartialPaid = false;
    bool showKotButton = false;
    bool cashRegisterPermission = false;

    // ---- catalogue ----
    QString currencySymbol;
    QString amountRoundingMethod;
    bool isLoading = false;
    QList<DbRow> categories;
    int selectedCategoryIndex = 0;
    QList<product> products;
    QList<DbRow> posMenus; // empty unless there are at least two
    std::optional<qint64> activeMenuId;
    QList<qint64> menuCategoryIds;

    // ---- mode ----
    bool isQsrMode = false;
    int posCartReloadSeen = 0;

    // ---- quick-service settings mirror ----
    int qsrCategoryCount = 8;
    int qsrProductColumns = 5;
    bool qsrProductCaps = true;
    bool qsrCategoryCaps = false;
    bool qsrShowSearch = false;
    bool qsrShowSplit = true;
    bool qsrShowDeliveryButton = false;
    int qsrCategoryColumns = 1;
    bool qsrShowFoodDots = false;
    bool qsrShowProductImage = false;
    bool qsrPrintAll = true;
    bool qsrPrintToggle = true;
    bool qsrShowClearBtn = true;
    bool qsrShowAdjustBtn = false;
    bool qsrShowPrintToggleBtn = false;
    bool qsrQuantityFirst = false;
    bool qsrCartPositionRight = true;
    double payButtonScale = 1.5;
    double utilityButtonScale = 1.0;
    double qtyKeypadScale = 1.0;

    // ---- quick-service order ----
    QVariantList qsrProducts;
    quint64 qsrLoadTicket = 0; // the latest button load started; only it replaces the buttons
    double discountAmount = 0;
    double tipAmount = 0;
    double redeemedPointsAmount = 0;
    int redeemedPoints = 0;
    bool isDeliveryMode = false;
    QString tipText; // the tip field
    QString deliveryFeeText; // the delivery-fee field
    bool deliveryToggleRunning = false;
    double qsrChargeAmount = 0;
    double qsrChargeSubtotal = 0;
    double qsrRoundingAdjustment = 0;
    bool qsrTaxUnresolved = false;
    QStringList customPayLabels;
    bool qsrPaymentInProgress = false;
    bool qsrPayBusy = false;         // a tender is being taken: the pay area shows a progress mark
    bool qsrPayOverflowOpen = false; // the tenders past the main row are on show
    // the slide-up keypad of the compact cart; only a close puts `qsrKeypadOpen` back to false
    bool qsrKeypadOpen = false;
    int qsrKeypadLine = -1; // the cart line it works on; -1: none
    QString qsrKeypadText;
    bool qsrQtyPending = false; // a quantity keyed before the product (quantity-first)
    bool qsrKeypadTip = false;
    bool qsrKeypadDeliveryFee = false;
    bool qsrKeypadPrice = false;
    // split payment
    bool qsrSplitActive = false;  // the split panel is open
    double qsrSplitTotal = 0;     // the charge when the split was opened
    double qsrSplitRemaining = 0; // still to pay, in cents, never below 0
    QString qsrSplitEntry;        // typed on the split keypad; empty: the whole remaining amount
    QVariantList qsrSplitLines;   // the legs taken, in order
    // order history view
    bool qsrViewingHistory = false;
    int qsrHistoryPosition = 1;
    QString qsrHistoryLabel;
    QString qsrHistoryCustomer;
    bool qsrHistoryExhausted = false;
    bool qsrHistoryLoading = false;
    // layout editing
    bool qsrDragMode = false;
    QString qsrDragCatId;
    bool qsrSavingLayout = false;
    int qsrDragColumns = 0;
    qsr_grid::Positions qsrDragPositions;
    QString qsrLayoutError; // why the last save wrote nothing; empty after a good one
};

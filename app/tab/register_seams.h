#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class RegisterController;
struct CoachStep;

// What the quick-service half of the register plugs into the register screen. Each hook has a
// small default that keeps the classic register whole; the quick-service work replaces it.
namespace register_seams {

using Controller = std::shared_ptr<RegisterController>;

// The category style the button-style dialog opens with (the category form).
struct CategoryStyleRequest {
    QString label;
    QString color;
    QString fontColor;
    int fontSize = 0;
    bool bold = false;
    QString sorting;
    int qsrColumns = 0;
    int qsrRows = 0;
    int sortOrder = 0;
    double autoLabelSize = 0; // the rail's automatic size, for the preview
};

// The button style the button-style dialog opens with (the product form).
struct ProductStyleRequest {
    QString label;
    QString color;
    QString fontColor;
    bool isDouble = false;
    int fontSize = 0;
    int autoLabelSize = 0; // the automatic size, for the preview
    bool bold = false;
    bool askQuantity = false;
    bool showAskQuantity = true;
    int sortOrder = 0;
};

struct Hooks {
    // Builds the quick-service button grid of a category (business id, category id).
    std::function<QCoro::Task<void>(Controller, qint64, QString)> loadQsrProducts;
    // Works out the quick-service charge after a cart reload.
    std::function<QCoro::Task<void>(Controller)> qsrCharge;
    // The quick-service hold of the open register (published for the tablet action button).
    std::function<QCoro::Task<void>(Controller)> qsrHold;
    // Resets of the quick-service order: the delivery state (asked to update the screen), the
    // hard reset (signals off), and the split state.
    std::function<QCoro::Task<void>(Controller)> resetQsrDeliveryState;
    std::function<void(Controller)> qsrHardReset;
    std::function<void(Controller)> resetSplitState;
    // Layout editing of a category's buttons.
    std::function<QCoro::Task<void>(Controller, QString, QVariantMap)> saveQsrCategorySettings;
    std::function<QCoro::Task<void>(Controller, int)> enterQsrDragMode;
    std::function<void(Controller)> exitQsrDragMode;
    // Opens the button-style dialog in its category form; none when it closes without Save.
    std::function<QCoro::Task<std::optional<QVariantMap>>(QWidget*, CategoryStyleRequest)>
        presentCategoryStyle;
    // Opens it in its product form; none when it closes without Save.
    std::function<QCoro::Task<std::optional<QVariantMap>>(QWidget*, ProductStyleRequest)>
        presentProductStyle;
    // A tap on a quick-service button (screen, the button's record).
    std::function<void(Controller, QWidget*, QVariantMap)> qsrProductTap;
    // Hands a guided tour to the coach (the screen, its steps).
    std::function<void(QWidget*, QList<CoachStep>)> showCoach;
    // The quick-service body of the product section and the compact cart panel.
    std::function<QWidget*(Controller, QWidget*)> qsrProductBody;
    std::function<QWidget*(Controller, QWidget*)> qsrCartPanel;
    // The classic panel's actions ("HOLD", "KOT", "PAY", "BILL", "customer") and the product
    // search bar of the classic section (none: the slot stays empty).
    std::function<void(Controller, QWidget*, QString)> classicAction;
    std::function<void(Controller, QWidget*, int)> productTapped;
    std::function<QWidget*(Controller, QWidget*)> searchBar;
    // One row of the classic panel's lines (screen, line index, parent).
    std::function<QWidget*(Controller, QWidget*, int, QWidget*)> classicLineRow;
    // The quick-service "Delivery" button's switch.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> toggleDeliveryMode;

    // ---- quick-service ringing up: what the payment, history and settings work fills in ----
    // Before a product tap: a recalled past order on show is cleared and a fresh one started.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrStartFreshIfViewingHistory;
    // The compact cart's back arrow: one step back through the recorded sales.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrGoBack;
    // The whole order cleared (Clear, and the resets of the payment work).
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> runQsrHardReset;
    // "Adjust": the order's discount, tip and points.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrShowAdjust;
    // A tap on a line's name: the "Edit Item" dialog of line `index` (a copy of its map, its
    // name); the cart re-reads `products` whenever it closes.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>, int, QVariantMap, QString)>
        qsrEditItem;
    // The split panel shown in the compact cart's bottom area while a split is open.
    std::function<QWidget*(Controller, QWidget*)> qsrSplitPanel;
    // The tenders: "Cash"; card ("debit" / "credit"), on the terminal or, in delivery mode, the
    // delivery card road; a custom tender by its label.
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrCashPay;
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>, QString)> qsrCardPay;
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>, QString)> qsrDeliveryCardPay;
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>, QString)> qsrCustomPay;
    // The bottom row's Split and Print (Hold is `qsrHold`, Delivery `toggleDeliveryMode`).
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrSplit;
    std::function<QCoro::Task<void>(Controller, QPointer<QWidget>)> qsrQuickPrint;
};

// The process's hooks; put back to their defaults between tests.
Hooks& hooks();
Hooks defaults();

} // namespace register_seams

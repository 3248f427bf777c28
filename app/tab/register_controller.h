#pragma once

#include "tab/register_state.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

class AppState;
class QObject;
class QsrPayService;
class QWidget;

// The register screen's logic, without a display: its state, the update operation, start-up and
// the reaction to AppState, the catalogue with the category rail and the POS menus, and the
// order's figures. Work that outlives the screen keeps the controller alive through a shared
// pointer and still leaves its values; only the rebuild stops when the screen is gone.
class RegisterController : public std::enable_shared_from_this<RegisterController> {
public:
    static std::shared_ptr<RegisterController> create();
    ~RegisterController();

    RegisterState& state() { return m_state; }
    const RegisterState& state() const { return m_state; }

    // Applies `change` at once and asks for a rebuild only while the screen is shown.
    void update(const std::function<void()>& change);
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }
    // Called for every rebuild asked while shown.
    void setRebuild(std::function<void()> rebuild) { m_rebuild = std::move(rebuild); }
    int rebuildsAsked() const { return m_rebuildsAsked; }
    // The screen widget the controller draws into: the context of work started without a
    // widget of its own (the tablet action button's hold). Null while no screen is set.
    void setScreen(QWidget* screen);
    QWidget* screen() const;

    // ---- life ----
    // Start-up: the hold hook, the menus then the catalogue, the cart, the payment outbox and the
    // default service type, none awaited.
    void startUp();
    // After the first frame: listens to `appState`, reads the mode and the settings mirror, and
    // prunes the stored line maps to the cart's lines.
    QCoro::Task<void> afterFirstFrame(AppState* appState);
    // The listener on AppState: the one-shot requests in their fixed order.
    QCoro::Task<void> onAppStateChanged();
    QCoro::Task<void> loadCustomPayLabels();
    // Re-reads the whole quick-service settings mirror, then the custom tender labels.
    QCoro::Task<void> reloadQsrSettings();
    // Reloads the cart and the amount to pay; no catalogue.
    QCoro::Task<void> initializeProducts();
    // Closing: withdraws the hold hook (when still ours) and the AppState listener.
    void dispose();

    // ---- catalogue ----
    QCoro::Task<void> fetch();
    QCoro::Task<void> handleCategorySelection(int index);
    QCoro::Task<void> initPosMenus();
    QCoro::Task<QList<qint64>> getCategoryIdsForMenu(qint64 menuId);
    QCoro::Task<void> switchMenu(qint64 menuId);
    QCoro::Task<void> applyMenuFilter();
    void resetToDefaultMenu();
    // The quick-service long press on a rail tile: the category's button style, then its layout
    // editing. Nothing in the classic layout or for a category without an id.
    QCoro::Task<void> longPressCategory(QPointer<QWidget> context, int index,
                                        double automaticLabelSize);
    // The id text of the selected category (the clamped index), empty without categories.
    QString currentCategoryId() const;

    // ---- figures ----
    QCoro::Task<void> reloadCartStateFromShared();
    QCoro::Task<QString> getPaymentAmount();
    double calculateTotalPriceWithModifiers(int index) const;
    QString normalizedRoundMethod() const;
    // Re-read `show_kot_button` / `cash_register_permission` into the state and answer it; the
    // update (and so a rebuild) happens only when the value changed.
    QCoro::Task<bool> showKOTFunction();
    QCoro::Task<bool> hasCashPermission();

    // The quick-service order view emptied, for use inside an update: the history view left,
    // the lines, adjustments, split and charge cleared.
    void clearQsrOrderView();

    // The quick-service hold published for the tablet action button.
    QCoro::Task<void> qsrHold();

    // The quick-service receipt, reprint and kitchen service of this register.
    QsrPayService& qsrPayService();
    // Puts another in its place (its printers and database of choice).
    void setQsrPayService(std::shared_ptr<QsrPayService> service);

    // The raw working copy of the amount to pay (0 while a computation runs).
    double rawAmountToPay() const { return m_rawAmountToPay; }

private:
    RegisterController() = default;
    QCoro::Task<void> startMenusThenFetch();
    QCoro::Task<QList<DbRow>> categoryQuery(qint64 business);
    QCoro::Task<QList<product>> productQuery(qint64 business, QString categoryId);
    QCoro::Task<void> loadQsrProducts(qint64 business, QString categoryId);
    void readQsrMirror(bool whole);

    RegisterState m_state;
    bool m_shown = false;
    std::function<void()> m_rebuild;
    QPointer<QWidget> m_screen;
    int m_rebuildsAsked = 0;
    QPointer<AppState> m_appState;
    QPointer<QObject> m_listener;
    quint64 m_loadTicket = 0;
    double m_rawAmountToPay = 0;
    std::shared_ptr<QsrPayService> m_qsrPayService;
};

#pragma once

#include "screens/home_life.h"
#include "services/customer_api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

// What a register home does with its controls: choosing the order's customer, adding or editing
// it, the service modes with the table route, and the new sale. One instance per open home; the
// phone and the tablet differ only where the shell says.
class HomeActions final : public QObject {
    Q_OBJECT
public:
    // The floor-plan test gives up after this long (counted as a failed request).
    static constexpr std::chrono::milliseconds kFloorPlanLimit{20'000};
    // Between "Please add customer address first." and the edit form.
    static constexpr std::chrono::milliseconds kEditFormDelay{1'000};

    HomeActions(HomeShell shell, HomeLife* life, QWidget* page);

    HomeShell shell() const { return m_shell; }
    // The register page `index` this home writes: 1 on the phone, 2 on the tablet.
    int registerIndex() const { return m_shell == HomeShell::Phone ? 1 : 2; }

    // ---- the customer ----
    // The tablet card's shown name ("Walk-In Customer" until a choice).
    QString selectedCustomerName = QStringLiteral("Walk-In Customer");
    // The phone home's choice ("0" until a choice).
    QString selectedCustomerId = QStringLiteral("0");
    // Sets the text of the home's customer field.
    std::function<void(const QString&)> setFieldText;

    // A suggestion chosen: refused while the order has lines, else written to the home's
    // targets and the order's customer keys.
    QCoro::Task<void> selectCustomer(Customer customer);
    QCoro::Task<void> addOrEditCustomer();
    QCoro::Task<void> editCustomerRedirect();
    // The id the edit form and the delivery test use: `homeCustomerId` or `tabCustomerId`.
    QString editCustomerId() const;

    // ---- service modes and tables ----
    QCoro::Task<void> handleServiceModeSelection(int index);
    QCoro::Task<void> dev();
    QCoro::Task<bool> checkFloorPlanExists();
    QCoro::Task<void> navigateToTables();

    // ---- new sale ----
    QCoro::Task<void> startRetailSale();

    // The process-wide lookup key of the tablet home (unset until first written).
    static QString tabLookupCustomerId;

private:
    QString tag() const;
    QCoro::Task<void> walkInDefault();
    void push(std::function<QWidget*()> build);
    void setFetching(bool on);

    HomeShell m_shell;
    QPointer<HomeLife> m_life;
    QPointer<QWidget> m_page;
};

#pragma once

#include "tab/plain_page.h"

#include <QCoroTask>
#include <QPointer>

// The text of the home's customer field.
struct HomeTypeAhead {
    QString text;
};

// The phone home (built with [home-screens]). While a home is open the session-token check
// runs; until the side menu exists the customer-display and database settings open from here.
class HomeScreen final : public PlainPage {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The customer chosen on the home, process-wide; the register reset puts back the walk-in
    // customer.
    static inline const QString kWalkInName = QStringLiteral("Walk-In Customer");
    static QString homeCustomerName;
    static QString homeCustomerId;
    static HomeTypeAhead typeAheadController;

    // The session-token check runs while at least one home is open (a leaving home may go
    // after the next one came).
    static void homeOpened();
    static void homeClosed();

    // Adds the Multi Monitor and Database Settings buttons to a home page.
    static void addSettingsButtons(QWidget* page, class QVBoxLayout* layout);

    class HomeLife* life() const { return m_life; }
    class DraggableSpeedDial* speedDial() const { return m_speedDial; }

private:
    static QCoro::Task<void> clearOrder(QPointer<HomeScreen> self);

    class HomeLife* m_life = nullptr;
    class DraggableSpeedDial* m_speedDial = nullptr;
};

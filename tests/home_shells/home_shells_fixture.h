#pragma once

// The staff, rights, contacts, kitchen-ticket and held-order rows the register-module tests
// share, on business 1:
//
//   roles        1 Admin#1, 2 Waiter#1 (service staff: 49), 3 Manager#7, 4 Cashier#1 (25 and
//                49, not service staff), 5 Runner#1 (service staff without 49), 6 Administrator,
//                7 Head waiter#1 (service staff: 25 and 49)
//   users        1 owner (Admin#1), 2 Ann Lee (Waiter), 3 Bo with last name "null" (Waiter),
//                4 Cy Ray (Cashier), 5 Di (Runner), 6 Max Power, max.power@cafe.test (Manager#7),
//                7 Ada Min (Administrator), 8 Zed (no role), 9 Wes Hall (Head waiter)
//   contacts     1 Walk-In Customer (limit 50), 2 Gold (no limit), 3 Credit (limit 120.5)
//   held orders  Ann Lee twice, Bo once, three with no waiter

#include <QString>
#include <QStringList>

namespace hsfix {

// Sets `bid` 1, creates the kitchen-ticket and held-order tables the schema leaves to their
// owners, and loads the rows above. Fails the running test on an error.
void loadStaff();
// Adds a kitchen-ticket group.
void addKot();
// Complete Moneris settings on business 1 (the settings row and the API token) with the
// switch on.
void enableMoneris();
// Runs one statement, failing the test on an error.
void exec(const QString& sql);

} // namespace hsfix

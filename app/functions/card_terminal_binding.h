#pragma once

#include "database_helper/db_result.h"

#include <QString>

// This till's own card-terminal binding, laid over the shared terminal settings rows that every
// till of a shop reads from one database. Least form: no till keeps a binding yet, so the shared
// rows come back as they are.
class CardTerminalBinding {
public:
    // True for a statement that reads a terminal settings table.
    static bool isTerminalSettingsQuery(const QString& statement);
    // The rows with this till's binding laid over them; never fails.
    static DbRows applyTo(const QString& statement, const DbRows& rows);
};

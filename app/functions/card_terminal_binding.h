#pragma once

#include "database_helper/db_result.h"
#include "models/app_enums.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// This till's own card-terminal fields, kept in the preference store of its own machine and laid
// over the shared terminal settings rows that every till of a shop reads from one database: the
// merchant's credentials stay shared, the terminal's address, port and ids are per till.
class CardTerminalBinding {
public:
    using Binding = QMap<QString, QString>;

    // The preference key of a processor's binding: "card_binding_" + its name.
    static QString prefKey(CardProcessor processor);
    // The settings table a processor's binding overrides; empty for the cloud terminal.
    static QString tableFor(CardProcessor processor);
    // The fields a processor's binding may hold, in order.
    static QStringList fieldsFor(CardProcessor processor);

    // The till's binding for the processor, or none. Never fails: a broken preference reads as
    // no binding. Both answers are remembered for the process.
    static std::optional<Binding> binding(CardProcessor processor);

    // True for a statement that names a terminal settings table.
    static bool isTerminalSettingsQuery(const QString& statement);
    // The processor whose settings table the statement names, or none.
    static std::optional<CardProcessor> processorForQuery(const QString& statement);
    // The rows with this till's binding laid over the first; never fails.
    static DbRows applyTo(const QString& statement, const DbRows& rows);

    // Keeps only the processor's own fields, trimmed and not empty, and stores them; with none
    // left the binding is cleared instead.
    static QCoro::Task<void> setBinding(CardProcessor processor, QMap<QString, QString> values);
    static QCoro::Task<void> clearBinding(CardProcessor processor);
};

#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

// One customer suggested by the home's customer field.
struct Customer {
    QString name;
    QString mobile;
    QString id;
};

// The customer search of the register homes, over the local copy of the contacts only.
class CustomerApi {
public:
    static constexpr int kMinChars = 3;

    // The contacts of the current business, not deleted, whose name contains `text` in any
    // letter case or whose mobile contains it exactly, in the database's order. Texts shorter
    // than 3 characters give nothing without reading the database. A NULL name or mobile reads
    // as an empty text.
    static QCoro::Task<QList<Customer>> getUserSuggestion(QString text);

    // How many lookups reached the database in this process (tests).
    static int statementsRun();
};

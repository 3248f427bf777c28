#pragma once

#include <QCoroTask>
#include <QString>

// The periodic check that contacts, products and variations were downloaded whole. In this
// version it only announces itself; a nudge asks nothing yet.
class MasterDataCompleteness {
public:
    static void start();
    static void nudge();
    // Downloads the missing pages of one table, behind any running work of the checker; and a
    // check now. Both answer at once, with true, until the checker downloads anything.
    static QCoro::Task<bool> reconcile(QString table);
    static QCoro::Task<bool> checkNow();
    // How many times each was asked since the last reset.
    static int reconcileCount();
    static int checkNowCount();
    // How many times start and nudge were called since the last reset.
    static int startCount();
    static int nudgeCount();
};

#include "services/master_data_completeness.h"

#include "platform/platform_services.h"
#include "services/terminal_identity.h"

#include <QDebug>

namespace {

int& starts()
{
    static int n = 0;
    return n;
}

int& nudges()
{
    static int n = 0;
    return n;
}

int& reconciles()
{
    static int n = 0;
    return n;
}

int& checks()
{
    static int n = 0;
    return n;
}

const bool completenessResetHook = [] {
    platform::onReset([] {
        starts() = 0;
        nudges() = 0;
        reconciles() = 0;
        checks() = 0;
    });
    return true;
}();

} // namespace

void MasterDataCompleteness::start()
{
    ++starts();
    if (AppTypeDetector::instance().currentAppType() == AppTypeDetector::kClient) {
        qInfo().noquote() << QStringLiteral(
            "[MasterDataCompleteness] Client till: the server till checks the master data");
    }
}

void MasterDataCompleteness::nudge()
{
    ++nudges();
}

int MasterDataCompleteness::startCount()
{
    return starts();
}

int MasterDataCompleteness::nudgeCount()
{
    return nudges();
}

QCoro::Task<bool> MasterDataCompleteness::reconcile(QString table)
{
    ++reconciles();
    qInfo().noquote() << QStringLiteral("[MasterDataCompleteness] reconcile ") + table;
    co_return true;
}

QCoro::Task<bool> MasterDataCompleteness::checkNow()
{
    ++checks();
    co_return true;
}

int MasterDataCompleteness::reconcileCount()
{
    return reconciles();
}

int MasterDataCompleteness::checkNowCount()
{
    return checks();
}

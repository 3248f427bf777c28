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

const bool completenessResetHook = [] {
    platform::onReset([] {
        starts() = 0;
        nudges() = 0;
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

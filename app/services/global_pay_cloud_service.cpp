#include "services/global_pay_cloud_service.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_session.h"

QCoro::Task<void> GlobalPayCloudService::applyForSignedInUser()
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 userId = BooksSession::userId().value_or(0);
    bool enabled = false;
    if (userId >= 1) {
        enabled = prefs.getBool(kUserSwitchPrefix + QString::number(userId)).value_or(false);
    }
    co_await prefs.setBool(kEnabledKey, enabled);
}

QCoro::Task<bool> GlobalPayCloudService::restoreFromServer()
{
    co_return false;
}

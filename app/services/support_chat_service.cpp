#include "services/support_chat_service.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

SupportChatService& SupportChatService::instance()
{
    static SupportChatService service;
    static const bool hooked = [] {
        platform::onReset([] { service.m_badgeTimer = 0; });
        return true;
    }();
    (void)hooked;
    return service;
}

void SupportChatService::stopBadgePolling()
{
    if (m_badgeTimer != 0) {
        platform::clock().cancel(m_badgeTimer);
        m_badgeTimer = 0;
    }
}

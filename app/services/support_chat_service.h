#pragma once

// The live-support client. So far only what a session end needs of it.
class SupportChatService {
public:
    static SupportChatService& instance();

    // Cancels the unread-badge timer; nothing when it is not running.
    void stopBadgePolling();

private:
    SupportChatService() = default;
    int m_badgeTimer = 0; // clock timer id, 0 when not polling
};

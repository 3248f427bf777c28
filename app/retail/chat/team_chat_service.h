#pragma once

// Chat between colleagues. So far only what a session end needs of it.
class TeamChatService {
public:
    static TeamChatService& instance();

    // Cancels the 25 s unread-badge timer; nothing when it is not running.
    void stopBadgePolling();

private:
    TeamChatService() = default;
    int m_badgeTimer = 0; // clock timer id, 0 when not polling
};

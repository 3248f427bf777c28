#pragma once

#include <QSet>
#include <QString>

// The cached register grants of the signed-in user. Loading them from the local tables comes
// with the rights work; until then the cache only knows whether it must load again.
class PosPermissions {
public:
    static PosPermissions& instance();

    // Forgets the granted set and its loaded flag: the next check loads them again.
    void invalidate();

    bool isLoaded() const { return m_loaded; }
    const QSet<QString>& granted() const { return m_granted; }

private:
    PosPermissions() = default;
    QSet<QString> m_granted;
    bool m_loaded = false;
};

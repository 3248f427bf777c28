#pragma once

#include <QCoroTask>
#include <QSet>

#include <optional>

// Runs once at start-up so a serial handed out after a restart differs from every serial of the
// stored cart: it loads the stored cart into CartRuntime::currentState and starts CartManager's
// counter at the highest serial in use.
class CartSerialNumberManager {
public:
    static CartSerialNumberManager& instance();

    QCoro::Task<void> initialize();
    // The serials above 0 of the stored `products` entries.
    QCoro::Task<QSet<qint64>> getUsedSerialNumbers();

    // The highest serial found in use at start-up; none before initialize().
    std::optional<qint64> highestSerialInUse() const { return m_highestInUse; }

private:
    CartSerialNumberManager() = default;
    std::optional<qint64> m_highestInUse;
};

// The start-up step: awaits CartSerialNumberManager::instance().initialize(), then logs
// "✅ Cart serial number manager initialized".
QCoro::Task<void> initializeCartSerialNumbersAtStartUp();

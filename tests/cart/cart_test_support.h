#pragma once

// Shared fixtures of the cart tests: a preference store whose writes land in memory at once but
// finish later (as on disk) and can be told to fail, and small builders of lines.

#include "cart/models/cart_line.h"
#include "cart/models/cart_state.h"
#include "platform/preference_store.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace carttest {

class SlowPreferenceStore final : public PreferenceStore {
public:
    std::optional<PreferenceValue> value(const QString& key) const override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    QCoro::Task<bool> set(const QString& key, PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString& key) override;
    QCoro::Task<bool> clear() override;

    // Writes finish on a later turn of the event loop.
    bool slow = true;
    // The next n writes of a key report failure (the value still lands in memory, as when the
    // file cannot be written).
    QMap<QString, int> failNext;
    // Every write, in order: "set:<key>" or "remove:<key>".
    QStringList writes;

private:
    QCoro::Task<bool> finish(QString key);
    QMap<QString, PreferenceValue> m_values;
};

// Registers a new slow store as the preference store of this test.
std::shared_ptr<SlowPreferenceStore> useSlowPreferences();

// A plain exclusive-tax line.
CartLine plainLine(qint64 serial, qint64 productId = 100, double quantity = 1, double price = 10);

// The stored cart parsed from `cart_state_v2` (empty when missing).
CartState storedCart();
QString storedString(const QString& key);

} // namespace carttest

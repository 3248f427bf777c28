#pragma once

// Shared pieces of the cart-line and order dialog tests: a preference store that refuses every
// write, the register catalogue in place, and readers of the window's snack bar.

#include "../dialog/dialog_fixture.h"
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "register_fixture.h"

#include <QCoroTimer>
#include <QLabel>

#include <gtest/gtest.h>

namespace linetest {

// Reads what the test's memory store holds; every write fails, as a full or locked disk would.
class WriteRefusingPreferences final : public PreferenceStore {
public:
    std::optional<PreferenceValue> value(const QString& key) const override { return kbtest::prefs().value(key); }
    bool contains(const QString& key) const override { return kbtest::prefs().contains(key); }
    QStringList keys() const override { return kbtest::prefs().keys(); }
    QCoro::Task<bool> set(const QString&, PreferenceValue) override { co_return false; }
    QCoro::Task<bool> remove(const QString&) override { co_return false; }
    QCoro::Task<bool> clear() override { co_return false; }
};

// Writes wait, as on a slow disk, until the test opens the gate (`releaseWrites`), so the dialog
// is seen busy however loaded the machine is.
inline bool& writesHeld()
{
    static bool held = false;
    return held;
}

inline void releaseWrites()
{
    writesHeld() = false;
}

inline QCoro::Task<void> waitForGate()
{
    const std::chrono::milliseconds step(5);
    while (writesHeld()) {
        co_await QCoro::sleepFor(step);
    }
}

class SlowPreferences final : public PreferenceStore {
public:
    std::optional<PreferenceValue> value(const QString& key) const override { return kbtest::prefs().value(key); }
    bool contains(const QString& key) const override { return kbtest::prefs().contains(key); }
    QStringList keys() const override { return kbtest::prefs().keys(); }
    QCoro::Task<bool> set(const QString& key, PreferenceValue v) override
    {
        co_await waitForGate();
        QCoro::Task<bool> write = kbtest::prefs().set(key, v);
        const bool ok = co_await write;
        co_return ok;
    }
    QCoro::Task<bool> remove(const QString& key) override
    {
        co_await waitForGate();
        QCoro::Task<bool> write = kbtest::prefs().remove(key);
        const bool ok = co_await write;
        co_return ok;
    }
    QCoro::Task<bool> clear() override { co_return false; }
};

inline void slowPreferenceWrites()
{
    writesHeld() = true;
    platform::registry().preferences = std::make_shared<SlowPreferences>();
}

inline void refusePreferenceWrites()
{
    platform::registry().preferences = std::make_shared<WriteRefusingPreferences>();
}

// `bid` 1 and the register catalogue (see register_fixture.h).
class RegisterCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void exec(const QString& sql)
    {
        LocalDB db;
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
};

inline QString snackText(dialogtest::TestWindow& w)
{
    QWidget* snack = w.layer()->snackBar();
    auto* label = snack ? dialogtest::findNamed<QLabel>(snack, "kb_snack_text") : nullptr;
    return label ? label->text() : QString();
}

inline double prefDouble(const QString& key)
{
    return kbtest::prefs().getDouble(key).value_or(-999);
}

} // namespace linetest

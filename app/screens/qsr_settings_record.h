#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The quick-service settings record as the till keeps it: the preference keys the register reads,
// the business's `qsr_settings` row and the backend copy under `qsr-settings`.
struct QsrSettingsValues {
    int categoryCount = 8;
    int productColumns = 5;
    int categoryColumns = 1;
    bool productCaps = true;
    bool categoryCaps = false;
    bool showSearch = false;
    bool showSplit = true;
    bool showDeliveryButton = false;
    bool showFoodDots = false;
    bool showProductImage = false;
    bool showModifierPopup = false;
    bool printAll = true;
    bool showClearBtn = true;
    bool showAdjustBtn = false;
    bool showPrintToggleBtn = false;
    bool quantityFirst = false;
    bool cartPositionRight = true;
    bool beepSoundEnabled = true;

    friend bool operator==(const QsrSettingsValues&, const QsrSettingsValues&) = default;
};

namespace qsr_settings {

inline const QString kPath = QStringLiteral("qsr-settings");
// The body of a post the backend has not taken yet; sent again before the next save or sync.
inline const QString kPendingKey = QStringLiteral("qsr_settings_pending");

// The stored values, each key's default where it is missing; the counts as stored (unclamped).
QsrSettingsValues load();

// The backend body: the wire keys in their fixed order, flags as 1 or 0, `is_qsr_enabled` 1.
QByteArray body(const QsrSettingsValues& v);

struct SaveOutcome {
    enum class Kind {
        Saved,        // all three stores hold the values
        NotSent,      // saved on this till; the backend copy is pending
        LocalFailed,  // the local table could not be written
    };
    Kind kind = Kind::Saved;
    QString error; // LocalFailed: the database's message
};

// Writes the values into the preferences (switching the key click at once), the business's
// row of `qsr_settings`, then posts them; a post that is not taken stays pending.
QCoro::Task<SaveOutcome> save(QsrSettingsValues v);

// Sends the pending post, if any. True when nothing is pending any more.
QCoro::Task<bool> sendPending();
bool hasPending();

} // namespace qsr_settings

#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include <optional>

// The preference keys the register shells follow and write, and tolerant readers of them
// (a number may arrive as an integer, a double or its text).
namespace shell_prefs {

inline const QString kIndex = QStringLiteral("index");
inline const QString kScreen = QStringLiteral("screen");
inline const QString kPayHold = QStringLiteral("PAY_HOLD");
inline const QString kTotal = QStringLiteral("total");
inline const QString kIsRetail = QStringLiteral("isRetail");
inline const QString kIsQsrMode = QStringLiteral("isQsrMode");
inline const QString kRetailV2 = QStringLiteral("retail_v2_enabled");

std::optional<qint64> readInt(const QString& key);
bool readBool(const QString& key);
// A preference stored as text or as a whole number, as text; empty when absent or of another
// type.
QString readText(const QString& key);
// `total` as the badge shows it: "0" when absent.
QString cartCount();
// "Home", "Category" or "Cart" for 0, 1, 2; empty for other tabs.
QString screenName(int index);
// Writes `index` and `screen` as a bar tap does (not awaited).
void writeTab(int index);
// Runs `run` once in the next turn of the event loop, however often it is asked for meanwhile;
// `queued` (a member of `owner`) records the pending run, and nothing runs once `owner` is gone.
void postOnce(QObject* owner, bool& queued, std::function<void()> run);
// True when the key was one of the three the shells follow.
bool isFollowedKey(const QString& key);

} // namespace shell_prefs

/*
 * Static maps hold what the back-office screens last showed; callers of tables() and periods() get
 * the stored map itself, so their edits last until it is cleared.
 */
#include "retail/services/screen_memory.h"

#include "platform/reset_value.h"
#include "retail/payments/payment_accounts.h"

QHash<QString, TableMemory>& ScreenMemory::tables()
{
    static ResetValue<QHash<QString, TableMemory>> tables;
    return *tables;
}

QHash<QString, std::optional<ReportPeriod>>& ScreenMemory::periods()
{
    static ResetValue<QHash<QString, std::optional<ReportPeriod>>> periods;
    return *periods;
}

void ScreenMemory::rememberTable(const QString& memoryKey, const TableMemory& memory)
{
    if (memoryKey.isEmpty()) {
        return;
    }
    // Replaces an earlier memory under the same key.
    tables().insert(memoryKey, memory);
}

std::optional<TableMemory> ScreenMemory::recallTable(const QString& memoryKey)
{
    if (memoryKey.isEmpty()) {
        return std::nullopt;
    }
    const auto it = tables().constFind(memoryKey);
    if (it == tables().constEnd()) {
        return std::nullopt;
    }
    // A copy; the entry stays, so the same table can recall it again.
    return *it;
}

void ScreenMemory::clear()
{
    tables().clear();
    periods().clear();
    PaymentAccounts::forget();
}

/*
 * Looks up the starting tax rate for new items, asking the loaded company preferences first and
 * this machine's preferences only when those give no entry.
 */
#include "admin/default_item_tax.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/qb/qb_prefs.h"

#include <QJsonObject>
#include <QString>

QCoro::Task<std::optional<qint64>> DefaultItemTax::get()
{
    co_await QbPrefs::load();
    const QString key = QStringLiteral("default_item_tax_id");
    if (QbPrefs::loaded() && QbPrefs::values().contains(key)) {
        bool ok = false;
        const qint64 id = QbPrefs::str(key).toLongLong(&ok);
        // "12" gives 12, while "0", "-3" and "abc" give none.
        if (!ok || id < 1) {
            co_return std::nullopt;
        }
        co_return id;
    }
    const std::optional<qint64> kept =
        platform::preferences().getInt(QStringLiteral("default_tax_id"));
    co_return kept;
}

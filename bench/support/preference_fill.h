#pragma once

// Fills a preference store with the other keys a long-running till gathers: settings, held
// orders (their JSON text) and cached lists, in rounds of about 100 KB.

#include "platform/preference_store.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace benchfill {

// Adds rounds of keys from round `firstRound` on until about `bytes` of values are written;
// returns the rounds now in the store.
inline int fillOtherPreferences(PreferenceStore& store, qint64 bytes, int firstRound = 0)
{
    qint64 written = 0;
    int round = firstRound;
    for (; written < bytes; ++round) {
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 0; i < 20; ++i) {
            const QString value = QStringLiteral("setting value %1/%2").arg(round).arg(i);
            writes.push_back(store.setString(QStringLiteral("setting_%1_%2").arg(round).arg(i), value));
            written += value.size();
        }
        for (int h = 0; h < 4; ++h) {
            QString order = QStringLiteral("{\"invoice\":\"HOLD-%1-%2\",\"lines\":[").arg(round).arg(h);
            for (int l = 0; l < 120; ++l) {
                order += QStringLiteral("{\"product_id\":%1,\"name\":\"Product %1\",\"quantity\":1,"
                                        "\"unit_price\":%2.5,\"tax\":\"VAT\"},")
                             .arg(l + 1000 * h)
                             .arg(l % 90);
            }
            order += QStringLiteral("{}]}");
            writes.push_back(store.setString(QStringLiteral("hold_order_%1_%2").arg(round).arg(h), order));
            written += order.size();
        }
        QStringList cached;
        for (int c = 0; c < 200; ++c) {
            cached << QStringLiteral("{\"id\":%1,\"name\":\"Cached entry %1 of list %2\",\"kind\":"
                                     "\"customer\"}")
                          .arg(c)
                          .arg(round);
            written += cached.last().size();
        }
        writes.push_back(store.setStringList(QStringLiteral("cached_list_%1").arg(round), cached));
        for (QCoro::Task<bool>& w : writes) {
            QCoro::waitFor(std::move(w));
        }
    }
    return round;
}

} // namespace benchfill

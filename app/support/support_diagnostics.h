#pragma once

#include "database_helper/db_result.h"
#include "functions/global_card_log.h"
#include "support/diag_counters.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A JSON picture of the till for the support team, in named parts (probes): version and
// company, selected preferences, record counts, printer and card-terminal setup, configuration
// tables, roles, reachability of the support host, printers and terminal, and recent activity.
// Nothing in it may carry a secret or a card number: database rows hide columns named like
// credentials, long texts are cut, and every text of the bundle loses its card numbers.
class SupportDiagnostics {
public:
    // The host whose reachability on port 443 the network probe reports: a setting of its own,
    // apart from the connectivity hosts; blank means the books backend's host.
    static inline const QString kReachHostKey = QStringLiteral("support_reach_host");
    static QString reachHost();

    static constexpr int kServerPort = 443;
    static constexpr int kDefaultPrinterPort = 9100;
    static constexpr int kRowLimit = 200;
    static constexpr int kArchivedLimit = 600;
    static constexpr int kOfflineRowLimit = 50;
    static constexpr int kNearCapEntries = 449;
    static constexpr int kLongText = 512;
    static constexpr int kCutText = 96;
    static inline const QString kRedactedValue = QStringLiteral("***redacted***");
    static inline const QString kTruncatedTail = QStringLiteral("…(truncated)");

    // Where the probes read what other parts of the program keep. Tests replace single members.
    struct Sources {
        std::function<QCoro::Task<DbRows>()> outboxRows;
        std::function<QCoro::Task<CardLogEntries>()> cardLog;
        std::function<QCoro::Task<CardLogEntries>()> cardLogArchived;
        std::function<QCoro::Task<DbRows>()> batchCloses;
        std::function<QList<DiagCounterDay>()> counters;
        std::function<std::optional<QString>(const QString&)> readMark;
        int serverPort = kServerPort;
    };
    static Sources defaultSources();

    // "meta" first, then each known probe in the order asked ("dirarizi", "system", "printer",
    // "terminal", "config", "access", "network", "activity"); unknown names are skipped. A
    // probe that fails is {"error": text}. Never fails as a whole.
    static QCoro::Task<OrderedJson> collect(QStringList probes);
    static QCoro::Task<OrderedJson> collect(QStringList probes, Sources sources);

    // One database row as the bundle shows it.
    static OrderedJson redactRow(const QVariantMap& row);
    // A text longer than 512 characters becomes its first 96 and "…(truncated)".
    static OrderedJson safeValue(const QVariant& value);
};

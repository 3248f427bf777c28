/*
 * Stores a till's Moneris terminal from key=value lines as a windowless command. Input is checked
 * before anything is written; then the token goes to the secure store, the terminal row to the
 * local database and the enabled switch to the preferences. Each step runs only if the earlier
 * checks passed, and a failure ends with exit code 1.
 */
#include "moneris_setup.h"

#include "Local_db/local_db.h"
#include "config/setup_lines.h"
#include "functions/moneris_cloud_service.h"
#include "headless_command.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QHash>

#include <cstdio>

namespace {

QCoro::Task<int> storeMonerisFromStdin(QStringList)
{
    const SetupLines parsed = parseSetupLines(readStandardInput());
    if (!parsed.error.isEmpty()) {
        fprintf(stderr, "moneris setup: %s\n", qPrintable(parsed.error));
        co_return 1;
    }
    // With a hash, a key given twice keeps its last value, and an absent key reads as empty text.
    QHash<QString, QString> in;
    for (const SetupLine& line : parsed.lines) {
        in.insert(line.key, line.value);
    }
    bool okBid = false;
    // A missing or non-numeric id clears okBid, so it is refused together with zero and negative
    // numbers.
    const qint64 bid = in.value(QStringLiteral("business_id")).toLongLong(&okBid);
    if (!okBid || bid < 1) {
        fprintf(stderr, "moneris setup: business_id must be a positive number\n");
        co_return 1;
    }
    PreferenceStore& prefs = platform::preferences();
    // The settings row lives in that business's company file.
    const auto current = prefs.getNumber(QStringLiteral("bid"));
    // A till with no stored business id passes this check and accepts the id from the input.
    if (current && static_cast<qint64>(*current) != bid) {
        fprintf(stderr, "moneris setup: this till is signed in to another business\n");
        co_return 1;
    }
    // The token first: a till whose secure store refuses it keeps its earlier terminal whole.
    const QString entry = MonerisCloudService::kTokenEntryPrefix + QString::number(bid);
    const QString token = in.value(QStringLiteral("api_token"));
    SecureStoreResult stored;
    // An empty or missing api_token removes the stored entry instead of writing an empty one.
    if (token.isEmpty()) {
        stored = co_await platform::secureStore().remove(entry);
    } else {
        stored = co_await platform::secureStore().write(entry, token);
    }
    if (!stored.ok) {
        fprintf(stderr, "moneris setup: nothing was saved: %s\n", qPrintable(stored.error));
        co_return 1;
    }
    const QString bidKey = QStringLiteral("bid");
    // With no business signed in, the id is set just for the database work below, so that the
    // company file of this business is the one used.
    if (!current) {
        co_await prefs.setInt(bidKey, bid);
    }
    LocalDB db;
    // The old rows are deleted first so that the table ends up with just the terminal inserted
    // next.
    const QString clear = QStringLiteral("DELETE FROM moneris_payment_setting");
    const auto cleared = co_await db.emptyTable(clear);
    const QString insert =
        QStringLiteral("INSERT INTO moneris_payment_setting (business_id, mid, store_id, "
                       "terminal_id, is_enabled) VALUES (?, ?, ?, ?, 1)");
    QVariantList values;
    values << bid << in.value(QStringLiteral("mid")) << in.value(QStringLiteral("store_id"))
           << in.value(QStringLiteral("terminal_id"));
    const auto inserted = co_await db.insertToDB(insert, values);
    co_await db.closeDataBase();
    // Takes back the temporary id once the database is closed, so the setup doesn't leave the till
    // with a business it wasn't signed in to.
    if (!current) {
        co_await prefs.remove(bidKey);
    }
    // Tested only after the database is closed and the id restored, so failures get the same
    // cleanup. When both statements failed, the insert's error is shown.
    if (cleared.failed || inserted.failed) {
        fprintf(stderr, "moneris setup: the settings could not be saved: %s\n",
                qPrintable(inserted.failed ? inserted.error : cleared.error));
        co_return 1;
    }
    // Only the exact text "0" switches the terminal off; a missing key counts as "1", and so does
    // any other text, such as "false".
    const bool enabled = in.value(QStringLiteral("enabled"), QStringLiteral("1")) != QLatin1String("0");
    co_await prefs.setBool(MonerisCloudService::kEnabledKey, enabled);
    const QString note = enabled ? QString() : QStringLiteral(" (switched off)");
    printf("moneris setup: terminal %s saved%s\n",
           qPrintable(in.value(QStringLiteral("terminal_id"))), qPrintable(note));
    co_return 0;
}

} // namespace

std::optional<int> runMonerisSetupIfAsked(int argc, char* argv[])
{
    if (!hasOption(argc, argv, "--moneris-setup")) {
        return std::nullopt;
    }
    return runHeadless(argc, argv, &storeMonerisFromStdin);
}

// The purchase editor's item search over a catalogue of 200,000 variations: ten names typed key
// by key through the editor's search (each key awaited), against the same query run as one raw
// prepared statement (bound afresh per key, its rows made into the same maps). Then the same
// names typed at 40 ms a key without waiting, with a 1 ms timer watching the UI thread, until
// the last key's rows are shown. Goals: the search within 1.3x of the raw statement; no UI stall
// above 16 ms. Prints both times, then the ratio and the stall.
#include "../support/bench_platform.h"
#include "../support/cart_catalogue.h"
#include "../support/sqlite_rows.h"
#include "../support/stall_watch.h"
#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/purchases/purchase_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kProducts = 100'000;
constexpr int kTypingGapMs = 40;

// What a buyer types to find an item of this catalogue ("Product <n>" in two sizes): the
// distinctive part of its name.
const QStringList kNames = {
    QStringLiteral("12345"), QStringLiteral("7770"), QStringLiteral("99001"),
    QStringLiteral("4321"),  QStringLiteral("5555"), QStringLiteral("3141"),
    QStringLiteral("80808"), QStringLiteral("2468"), QStringLiteral("65432"),
    QStringLiteral("large"),
};

// Every prefix of every name from two characters on, as the keys make them.
QStringList keystrokes()
{
    QStringList texts;
    for (const QString& name : kNames) {
        for (int n = 2; n <= name.size(); ++n) {
            texts << name.left(n);
        }
    }
    return texts;
}

// The raw statement: prepared once per distinct SQL text (the number of words changes it),
// bound and stepped per key. Returns the rows of the last key, -1 on failure.
qsizetype rawTyping(const QString& path, const QStringList& texts, double& ms)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    QHash<QString, sqlite3_stmt*> prepared;
    qsizetype last = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& text : texts) {
        const item_lines::ItemSearch q = purchase_search::query(text, 0);
        sqlite3_stmt*& stmt = prepared[q.sql];
        if (!stmt) {
            const QByteArray sql = q.sql.toUtf8();
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                return -1;
            }
        }
        sqlite3_reset(stmt);
        for (int i = 0; i < q.args.size(); ++i) {
            const QVariant& a = q.args.at(i);
            if (a.typeId() == QMetaType::QString) {
                const QByteArray bytes = a.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(stmt, i + 1, a.toLongLong());
            }
        }
        const QStringList names = benchsqlite::columnNames(stmt);
        QList<QVariantMap> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            rows.append(benchsqlite::rowOf(stmt, names));
        }
        last = rows.size();
    }
    ms = double(timer.nsecsElapsed()) / 1e6;
    for (sqlite3_stmt* stmt : std::as_const(prepared)) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return last;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    if (!QCoro::waitFor(benchcart::fillCatalogue(kProducts))) {
        std::fprintf(stderr, "cannot fill the catalogue\n");
        return 1;
    }
    const DbResult<std::optional<LocalDbHandle>> handle = QCoro::waitFor(LocalDB().getDB());
    if (!handle.value) {
        std::fprintf(stderr, "no database file\n");
        return 1;
    }
    const QStringList texts = keystrokes();

    // Warm both sides' page caches alike.
    double warm = 0;
    rawTyping(handle.value->path, texts.mid(0, 3), warm);

    _PurchaseEditorScreenState editor(PurchaseEditorArgs{});
    QElapsedTimer timer;
    timer.start();
    for (const QString& text : texts) {
        QCoro::waitFor(editor._search(text));
    }
    const double searchMs = double(timer.nsecsElapsed()) / 1e6;
    const qsizetype searchLast = editor._results.size();

    double rawMs = 0;
    const qsizetype rawLast = rawTyping(handle.value->path, texts, rawMs);
    if (rawLast < 0 || rawLast != searchLast) {
        std::fprintf(stderr, "the raw statement gave %lld rows for the last key, the search %lld\n",
                     qint64(rawLast), qint64(searchLast));
        return 1;
    }

    // Typing without waiting for answers: every key starts a search on the engine thread, and
    // answers older than the last key are dropped.
    _PurchaseEditorScreenState typing(PurchaseEditorArgs{});
    benchstall::StallWatch watch;
    watch.start();
    qsizetype next = 0;
    QTimer keys;
    keys.setInterval(kTypingGapMs);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (next < texts.size()) {
            typing._search(texts.at(next++));
        } else {
            keys.stop();
        }
    });
    keys.start();
    QElapsedTimer wall;
    wall.start();
    while ((next < texts.size() || typing._resultsFor != texts.last().trimmed()) &&
           wall.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double stallMs = watch.stopMs();
    if (typing._resultsFor != texts.last().trimmed()) {
        std::fprintf(stderr, "the last key's rows never arrived\n");
        return 1;
    }

    std::printf("keys: %lld over %lld names, %d variations\n", qint64(texts.size()),
                qint64(kNames.size()), kProducts * 2);
    std::printf("purchase search, key by key: %.1f ms (%.2f ms a key)\n", searchMs,
                searchMs / double(texts.size()));
    std::printf("raw prepared statement:      %.1f ms (%.2f ms a key)\n", rawMs,
                rawMs / double(texts.size()));
    std::printf("search / raw = %.2f (goal <= 1.3)\n", rawMs > 0 ? searchMs / rawMs : 0.0);
    std::printf("longest UI stall while typing: %.1f ms (goal <= 16)\n", stallMs);
    return 0;
}

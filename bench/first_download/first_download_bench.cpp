// The first-time catalogue download of a large company. The books stand-in runs in a child
// process with 80,000 products and 160,000 variations with their stock rows (400 pages of
// products); this process, a till with its own home, runs getDataToLocalDB into an empty file
// while a 10 ms timer on the UI thread notes how late it fires. Then the same rows are read back
// and inserted again into an empty copy of the reference file with raw prepared statements in one
// transaction. Prints the fetch and write phases, the raw time, the timer's worst delay, peak
// memory and the ratio of the write phase to the raw inserts. Goals: write <= 3 x raw; the timer
// never 100 ms late.
#include "../support/books_child.h"
#include "database_helper/local_db_engine.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kProducts = 80'000;
const QString kToken = QStringLiteral("Bearer first-download-bench");

// When the log says the paged lists have all arrived, and when the large tables are written.
struct Phases {
    QElapsedTimer clock;
    qint64 lastPagedList = 0;
    int pagedLists = 0;
    qint64 done = 0;
};
Phases* g_phases = nullptr;
QString g_lastLine;
QtMessageHandler g_previous = nullptr;

void watchLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_lastLine = message.left(120);
    if (g_phases) {
        if (message.startsWith(QLatin1String("[Sync] ")) &&
            message.contains(QLatin1String(" row(s) over "))) {
            g_phases->lastPagedList = g_phases->clock.elapsed();
            ++g_phases->pagedLists;
        }
        if (message.startsWith(QLatin1String("[Sync] first-time sync complete")) ||
            message.startsWith(QLatin1String("⛔ [Sync] NOT stamping"))) {
            g_phases->done = g_phases->clock.elapsed();
        }
    }
    if (type != QtInfoMsg && type != QtDebugMsg && g_previous) {
        g_previous(type, context, message);
    }
}

// Copies every row of `tables` from the downloaded file into a fresh reference copy with raw
// prepared inserts in one transaction; the milliseconds the inserts took.
double rawInserts(const QString& from, const QString& to, const QStringList& tables, qint64* rows)
{
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    sqlite3_open_v2(from.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(to.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(target, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Read everything first: only the inserts are timed.
    struct Table {
        QString name;
        int columns = 0;
        QList<QList<QVariant>> values;
    };
    QList<Table> data;
    for (const QString& name : tables) {
        Table t{name, 0, {}};
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(source, ("SELECT * FROM " + name).toUtf8().constData(), -1, &read,
                           nullptr);
        t.columns = sqlite3_column_count(read);
        while (sqlite3_step(read) == SQLITE_ROW) {
            QList<QVariant> row;
            for (int c = 0; c < t.columns; ++c) {
                switch (sqlite3_column_type(read, c)) {
                case SQLITE_INTEGER:
                    row.append(qint64(sqlite3_column_int64(read, c)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(read, c));
                    break;
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                default:
                    row.append(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(read, c))));
                }
            }
            t.values.append(row);
        }
        sqlite3_finalize(read);
        data.append(t);
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(target, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Table& t : data) {
        QStringList marks;
        for (int c = 0; c < t.columns; ++c) {
            marks << QStringLiteral("?");
        }
        sqlite3_stmt* insert = nullptr;
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(t.name, marks.join(',')).toUtf8();
        sqlite3_prepare_v2(target, sql.constData(), -1, &insert, nullptr);
        for (const QList<QVariant>& row : t.values) {
            for (int c = 0; c < t.columns; ++c) {
                const QVariant& v = row.at(c);
                if (!v.isValid()) {
                    sqlite3_bind_null(insert, c + 1);
                } else if (v.typeId() == QMetaType::LongLong) {
                    sqlite3_bind_int64(insert, c + 1, v.toLongLong());
                } else if (v.typeId() == QMetaType::Double) {
                    sqlite3_bind_double(insert, c + 1, v.toDouble());
                } else {
                    const QByteArray text = v.toString().toUtf8();
                    sqlite3_bind_text(insert, c + 1, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
                }
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ++*rows;
        }
        sqlite3_finalize(insert);
    }
    sqlite3_exec(target, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(source);
    sqlite3_close(target);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--backend") {
        return benchbooks::runBackend(kToken, QByteArray(argv[2]).toInt());
    }
    const int products = argc == 2 ? QByteArray(argv[1]).toInt() : kProducts;
    QProcess backend;
    const int port = benchbooks::startBackend(backend, products);
    if (port <= 0) {
        std::fprintf(stderr, "the books stand-in did not start\n");
        return 1;
    }

    QTemporaryDir home;
    benchbooks::signedInTill(home.path(), port, kToken);

    Phases phases;
    // The UI thread's 10 ms timer: its worst lateness while the download runs.
    QElapsedTimer sinceTick;
    qint64 worstLateMs = 0;
    QString worstAfter;
    qint64 worstAt = 0;
    QList<qint64> lateTicks; // ms into the run of every tick over 50 ms late
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 late = sinceTick.elapsed() - 10;
        if (late > worstLateMs) {
            worstLateMs = late;
            worstAfter = g_lastLine;
            worstAt = phases.clock.elapsed();
        }
        if (late > 50) {
            lateTicks.append(phases.clock.elapsed());
        }
        sinceTick.restart();
    });

    g_phases = &phases;
    g_previous = qInstallMessageHandler(&watchLog);
    phases.clock.start();
    sinceTick.start();
    tick.start();
    {
        DataLastSynced sync;
        QCoro::waitFor(sync.getDataToLocalDB());
    }
    tick.stop();
    const qint64 total = phases.clock.elapsed();
    g_phases = nullptr;
    const QStringList failures = DataLastSynced::lastSyncFailures();
    if (!failures.isEmpty()) {
        std::fprintf(stderr, "download failures: %s\n",
                     failures.join(QStringLiteral(" | ")).toUtf8().constData());
    }
    QCoro::waitFor(LocalDbEngine().closeDataBase());

    // The raw inserts into a fresh copy of the reference file.
    QString downloaded;
    for (const QFileInfo& f :
         QDir(platform::appFolders().support()).entryInfoList({"*.sqlite"}, QDir::Files)) {
        downloaded = f.absoluteFilePath();
    }
    const QString raw = home.filePath(QStringLiteral("raw.sqlite"));
    QFile::copy(QStringLiteral(KB_ASSETS_BUILD_DIR) + QStringLiteral("/local_db/dirarizi.sqlite"),
                raw);
    QFile(raw).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qint64 rawRows = 0;
    const double rawMs = rawInserts(
        downloaded, raw,
        {"products", "product_variations", "variations", "variation_location_details", "contacts"},
        &rawRows);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double fetchMs = double(phases.lastPagedList);
    const double writeMs = double((phases.done > 0 ? phases.done : total) - phases.lastPagedList);
    std::printf("first download of %d products (%d paged lists)\n", products, phases.pagedLists);
    std::printf("fetch phase: %.0f ms\n", fetchMs);
    std::printf("write phase: %.0f ms\n", writeMs);
    std::printf("raw inserts: %.0f ms (%lld rows, one transaction)\n", rawMs, qlonglong(rawRows));
    std::printf("worst 10 ms timer delay: %lld ms (after the log line \"%s\")\n",
                qlonglong(worstLateMs), worstAfter.toUtf8().constData());
    std::printf("worst delay at %lld ms into the run; ticks over 50 ms late: %lld\n",
                qlonglong(worstAt), qlonglong(lateTicks.size()));
    std::printf("peak memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    std::printf("write / raw: %.2f\n", rawMs > 0 ? writeMs / rawMs : 0.0);
    backend.kill();
    backend.waitForFinished(5'000);
    return failures.isEmpty() ? 0 : 1;
}

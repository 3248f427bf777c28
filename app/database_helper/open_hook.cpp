#include "database_helper/open_hook.h"

#include "database_helper/sqlite_connection.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <stdexcept>

#include <unistd.h>

namespace open_hook {
namespace {

// defaultValue is SQL text pasted in as it stands, so a text default brings its own quotes:
// "'local'" for business.tax_mode gives ALTER TABLE business ADD COLUMN tax_mode TEXT DEFAULT
// 'local'. With nullptr the clause is left out and existing rows read NULL in the new column.
// Names go in unquoted, so they should stay literals.
QString addColumn(const char* table, const char* column, const char* type,
                  const char* defaultValue = nullptr)
{
    QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                      .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type));
    if (defaultValue) {
        sql += QStringLiteral(" DEFAULT ") + QLatin1String(defaultValue);
    }
    return sql;
}

// The eight `variations` additions run first by the migration as well.
QStringList variationColumnStatements()
{
    // Running these before the comparison with the reference means that, in a file which already
    // has the table, the types and defaults come from here; the comparison then finds the columns
    // present and leaves them alone.
    return {
        addColumn("variations", "qsr_grid_row", "INTEGER", "-1"),
        addColumn("variations", "qsr_grid_col", "INTEGER", "-1"),
        addColumn("variations", "color", "TEXT", "''"),
        addColumn("variations", "font_color", "TEXT", "''"),
        addColumn("variations", "is_double_size", "INTEGER", "-1"),
        addColumn("variations", "btn_font_size", "INTEGER", "-1"),
        addColumn("variations", "is_bold", "INTEGER", "-1"),
        addColumn("variations", "ask_quantity", "INTEGER", "0"),
    };
}

// The order matters within the list and after it: variation_group_prices is created before its
// index, and products.is_double_size has to exist before userVersionStep updates it.
QStringList tableAStatements()
{
    QStringList s = {
        addColumn("products", "color", "TEXT", "''"),
        addColumn("categories", "color", "TEXT", "''"),
        addColumn("categories", "font_color", "TEXT", "''"),
        addColumn("categories", "btn_font_size", "INTEGER", "0"),
        addColumn("categories", "is_bold", "INTEGER", "0"),
        addColumn("categories", "sorting", "TEXT", "''"),
        addColumn("categories", "qsr_columns", "INTEGER", "0"),
        addColumn("categories", "qsr_rows", "INTEGER", "0"),
        addColumn("categories", "qsr_sort_order", "INTEGER", "0"),
        addColumn("products", "font_color", "TEXT", "''"),
        addColumn("products", "is_double_size", "INTEGER", "0"),
        addColumn("products", "enable_sr_no", "INTEGER", "0"),
        addColumn("products", "enable_stock", "INTEGER", "1"),
        addColumn("products", "lead_time_days", "INTEGER"),
        addColumn("products", "reorder_quantity", "REAL"),
        addColumn("contacts", "country_code", "TEXT"),
        addColumn("contacts", "is_company", "INTEGER"),
        addColumn("contacts", "gst_number", "TEXT"),
        addColumn("contacts", "pst_number", "TEXT"),
        addColumn("contacts", "pst_exempt", "INTEGER"),
        addColumn("customer_groups", "selling_price_group_id", "INTEGER"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS variation_group_prices (id INTEGER PRIMARY KEY, "
                       "variation_id INTEGER, price_group_id INTEGER, price_inc_tax TEXT, "
                       "updated_at TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS vgp_variation_group_idx ON "
                       "variation_group_prices (variation_id, price_group_id)"),
    };
    // This second pass counts when the live file had no variations table at first: the early pass
    // failed then, the reference may have created the table since, and columns the reference lacks
    // are added now.
    s += variationColumnStatements();
    s += {
        addColumn("variations", "mapped_variation_id", "INTEGER"),
        addColumn("kds_data", "hide_kds", "INTEGER", "0"),
        addColumn("local_invoice_json", "is_sent", "INTEGER", "0"),
        addColumn("local_invoice_json", "attempts", "INTEGER", "0"),
        addColumn("local_invoice_json", "last_error", "TEXT"),
        addColumn("local_invoice_json", "next_attempt_at", "TEXT"),
        addColumn("local_invoice_json", "terminal_id", "TEXT"),
        addColumn("local_invoice_json", "queued_at", "TEXT"),
        addColumn("local_invoice_json", "target_sale_id", "INTEGER"),
    };
    return s;
}

// The CREATE of qsr_settings must come before the additions to it. show_split_button and
// is_qsr_enabled are in both places, so their ADD takes effect just on tables from before those
// columns; print_all_invoices and the others absent from the CREATE are added to new and old
// tables alike.
QStringList tableBStatements()
{
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS qsr_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "business_id INTEGER NOT NULL DEFAULT 0, category_count INTEGER NOT NULL DEFAULT 8, "
            "product_columns INTEGER NOT NULL DEFAULT 5, product_caps INTEGER NOT NULL DEFAULT 0, "
            "category_caps INTEGER NOT NULL DEFAULT 0, show_search INTEGER NOT NULL DEFAULT 0, "
            "show_pay_button INTEGER NOT NULL DEFAULT 1, show_split_button INTEGER NOT NULL "
            "DEFAULT 1, category_columns INTEGER NOT NULL DEFAULT 1, show_food_dots INTEGER NOT "
            "NULL DEFAULT 0, is_qsr_enabled INTEGER NOT NULL DEFAULT 0, updated_at TEXT)"),
        addColumn("qsr_settings", "show_split_button", "INTEGER", "1"),
        addColumn("tabel_last_sync", "last_sync_time", "TEXT"),
        addColumn("qsr_settings", "is_qsr_enabled", "INTEGER", "0"),
        addColumn("qsr_settings", "print_all_invoices", "INTEGER", "1"),
        addColumn("qsr_settings", "show_clear_btn", "INTEGER", "0"),
        addColumn("qsr_settings", "show_adjust_btn", "INTEGER", "0"),
        addColumn("qsr_settings", "show_print_toggle_btn", "INTEGER", "0"),
        addColumn("qsr_settings", "beep_sound_enabled", "INTEGER", "1"),
        addColumn("qsr_settings", "cart_position_right", "INTEGER", "1"),
        addColumn("qsr_settings", "show_product_image", "INTEGER", "0"),
        addColumn("qsr_settings", "show_modifier_popup", "INTEGER", "0"),
        addColumn("qsr_settings", "show_delivery_button", "INTEGER", "0"),
        addColumn("qsr_settings", "quantity_first", "INTEGER", "0"),
        addColumn("products", "btn_font_size", "INTEGER", "0"),
        addColumn("products", "is_bold", "INTEGER", "0"),
        addColumn("products", "qsr_sort_order", "INTEGER", "0"),
        addColumn("business", "custom_labels", "TEXT"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS pos_menus (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, business_id INTEGER NOT NULL, name TEXT NOT NULL, "
                       "is_default INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT "
                       "0, deleted_at TEXT, created_at TEXT, updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS pos_menu_categories (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, pos_menu_id INTEGER NOT NULL, category_id INTEGER NOT NULL, "
                       "created_at TEXT, updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS card_surcharges (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, business_id INTEGER NOT NULL DEFAULT 0, location_id INTEGER "
                       "NOT NULL DEFAULT 0, credit_card_surcharge REAL NOT NULL DEFAULT 0.0, "
                       "is_enabled INTEGER NOT NULL DEFAULT 0, updated_at TEXT)"),
        addColumn("business", "tax_mode", "TEXT", "'local'"),
        addColumn("products", "tax_category_id", "INTEGER"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tax_categories (id INTEGER PRIMARY KEY, "
                       "business_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL DEFAULT '', "
                       "is_default INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS destination_tax_rules (business_id INTEGER NOT "
                       "NULL DEFAULT 0, tax_category_id INTEGER NOT NULL, region_code TEXT NOT "
                       "NULL, tax_rate_id INTEGER, PRIMARY KEY (business_id, tax_category_id, "
                       "region_code))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS brands (id INTEGER PRIMARY KEY, business_id "
                       "INTEGER, name TEXT, description TEXT, deleted_at TEXT, updated_at TEXT)"),
        // The register's product grid: a category's products and their variations.
        QStringLiteral("CREATE INDEX IF NOT EXISTS products_business_category_idx ON products "
                       "(business_id, category_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS variations_product_idx ON variations "
                       "(product_id)"),
        // The register's product search: the suggestion list's order, exact codes in any case,
        // and a product's stock rows.
        QStringLiteral("CREATE INDEX IF NOT EXISTS products_search_order_idx ON products "
                       "(business_id, name, id, sku, type)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS products_sku_idx ON products "
                       "(business_id, sku COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS variation_location_details_product_idx ON "
                       "variation_location_details (product_id)"),
        // The sales editor's catalogue: each variation's stock, over all locations and at the
        // till's. The copy of the bundle brings tables and columns to an older file, not indexes.
        QStringLiteral("CREATE INDEX IF NOT EXISTS variation_location_details_variation_idx ON "
                       "variation_location_details (variation_id, location_id)"),
    };
}

// Each statement stands alone, with no transaction around the list, so one that fails neither
// stops nor undoes its neighbours. Nothing is logged, so a mistyped statement added to a list
// would go unnoticed here.
void runIgnoringErrors(SqliteConnection& db, const QStringList& statements)
{
    for (const QString& sql : statements) {
        db.exec(sql); // "duplicate column" and absent tables are expected here
    }
}

// Resets products.is_double_size once per file, with user_version as the marker that it has been
// done.
void userVersionStep(SqliteConnection& db)
{
    QString error;
    // scalar gives an invalid value on failure, which would convert to 0 and look like a file not
    // yet reset, so the error is checked first.
    const QVariant v = db.scalar(QStringLiteral("PRAGMA user_version"), {}, &error);
    if (!error.isEmpty()) {
        return;
    }
    // A file at 0 or 1000 is reset; one at 1001 or above keeps the values set since.
    if (v.toLongLong() < 1001) {
        // The marker is written after the UPDATE succeeds. If the UPDATE fails, for instance
        // because products is absent, the version stays as it was and the next open tries again.
        if (db.exec(QStringLiteral("UPDATE products SET is_double_size = 0"))) {
            db.exec(QStringLiteral("PRAGMA user_version = 1001"));
        }
    }
}

// Double quotes inside the name are not escaped, so callers pass names that isSafeName has
// accepted, or constants joined to them.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

struct ColumnInfo {
    QString name;
    QString type;
    QVariant defaultValue;
    int primaryKey = 0; // position in the primary key, 0 when not part of it
};

// An absent table is no error to table_info: the list comes back empty and `error` stays
// untouched. Callers must therefore pass in an empty `error` and test that, not the size of the
// list.
QList<ColumnInfo> tableColumns(SqliteConnection& db, const QString& table, QString* error)
{
    QList<ColumnInfo> columns;
    DbResult<DbRows> rows = db.query(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)), {},
                                     SqliteConnection::BlobForm::Bytes);
    if (rows.failed) {
        *error = rows.error;
        return columns;
    }
    for (const DbRow& r : std::as_const(rows.value)) {
        columns.append({r.value(QStringLiteral("name")).toString(),
                        r.value(QStringLiteral("type")).toString(),
                        r.value(QStringLiteral("dflt_value")),
                        r.value(QStringLiteral("pk")).toInt()});
    }
    return columns;
}

// A live table keyed by a column that the reference no longer keys by (an INTEGER PRIMARY KEY
// becomes a plain INTEGER so that an empty value stays empty instead of taking the rowid).
bool lostItsKey(const QList<ColumnInfo>& liveColumns, const QList<ColumnInfo>& refColumns)
{
    // Only a column found in both tables counts, and one is enough: with a live key on (id, code)
    // and a reference that has id as a plain column, the answer is true. A live key column that
    // the reference lacks altogether does not count, nor does a key that only the reference has.
    for (const ColumnInfo& l : liveColumns) {
        if (l.primaryKey == 0) {
            continue;
        }
        for (const ColumnInfo& r : refColumns) {
            if (r.name.compare(l.name, Qt::CaseInsensitive) == 0 && r.primaryKey == 0) {
                return true;
            }
        }
    }
    return false;
}

// Rebuilds `table` from the reference's CREATE text, keeping every row and every column the
// live table had. All or nothing.
void rebuildTable(SqliteConnection& live, const QString& table, const QString& createSql,
                  const QList<ColumnInfo>& liveColumns, const QList<ColumnInfo>& refColumns)
{
    // products is called products__rebuild while the copy is made. If a table of that name already
    // exists, the rename fails and the rollback leaves the file as it was.
    const QString old = table + QStringLiteral("__rebuild");
    // The CREATE text carries the table's own name, so the live table has to move out of the way
    // first. All statements are collected before the transaction starts, which keeps the write
    // lock short.
    QStringList statements{QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(table), quoted(old)),
                           createSql};
    QStringList kept;
    for (const ColumnInfo& l : liveColumns) {
        if (l.name.isEmpty() || !isSafeName(l.name)) {
            continue;
        }
        bool inReference = false;
        for (const ColumnInfo& r : refColumns) {
            inReference = inReference || r.name.compare(l.name, Qt::CaseInsensitive) == 0;
        }
        // A column known only to the live table is added to the new one so that its data has
        // somewhere to go. With live columns id and note and a reference that has just id, note is
        // added here and both are copied.
        if (!inReference) {
            statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                              .arg(quoted(table), quoted(l.name),
                                   l.type.isEmpty() ? QStringLiteral("TEXT") : l.type);
        }
        kept << quoted(l.name);
    }
    const QString columns = kept.join(QStringLiteral(", "));
    // Both uses of %2 get the same list, so values are matched by name and not by position: INSERT
    // INTO "t" ("id", "note") SELECT "id", "note" FROM "t__rebuild". Reference columns absent from
    // the list take their defaults. Indexes stay attached to the renamed table and go with the
    // DROP; the fixed lists run later and create theirs again.
    statements << QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                      .arg(quoted(table), columns, quoted(old))
               << QStringLiteral("DROP TABLE %1").arg(quoted(old));
    QString error;
    // IMMEDIATE takes the write lock at once, so a busy file is noticed before anything has
    // changed. SQLite has no nested BEGIN, so the caller must not have a transaction open.
    if (!live.exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) {
        qWarning().noquote() << "[AutoMigrate] Could not rebuild " + quoted(table) + ": " + error;
        return;
    }
    for (const QString& sql : std::as_const(statements)) {
        if (!live.exec(sql, &error)) {
            // SQLite's schema changes are transactional, so this undoes the rename and the CREATE
            // along with any copied rows.
            live.exec(QStringLiteral("ROLLBACK"));
            qWarning().noquote() << "[AutoMigrate] Could not rebuild " + quoted(table) + ": " +
                                        error;
            return;
        }
    }
    // A COMMIT that fails, as on a busy file, can leave the transaction open; without the rollback
    // the later migration statements would run inside it.
    if (!live.exec(QStringLiteral("COMMIT"), &error)) {
        live.exec(QStringLiteral("ROLLBACK"));
        qWarning().noquote() << "[AutoMigrate] Could not rebuild " + quoted(table) + ": " + error;
        return;
    }
    qInfo().noquote() << "[AutoMigrate] Rebuilt table " + quoted(table) + " without its old key";
}

// Makes one live table cover the reference's columns. It only adds: live columns unknown to the
// reference stay. Failing to read either schema throws, which ends the whole migration, whereas a
// failed CREATE or ADD COLUMN is logged and the work continues.
void migrateTable(SqliteConnection& live, SqliteConnection& ref, const QString& table,
                  const QString& createSql)
{
    QString error;
    const QVariant present =
        live.scalar(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"),
                    {table}, &error);
    // An invalid value means either no such table or a failed query. Only the error tells them
    // apart, and taking a failure for absence would lead to a pointless CREATE.
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    // A table made from the reference's own CREATE text already has every reference column, so
    // there is nothing to compare.
    if (!present.isValid()) {
        if (live.exec(createSql, &error)) {
            qInfo().noquote() << "[AutoMigrate] Created table: " + table;
        } else {
            qWarning().noquote() << "[AutoMigrate] Could not create table " + table + ": " + error;
        }
        return;
    }
    const QList<ColumnInfo> refColumns = tableColumns(ref, table, &error);
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    QList<ColumnInfo> liveColumns = tableColumns(live, table, &error);
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    // ALTER TABLE cannot take a primary key away, so this case needs a new table and a copy of the
    // rows.
    if (lostItsKey(liveColumns, refColumns)) {
        rebuildTable(live, table, createSql, liveColumns, refColumns);
        // The list is read again whether or not the rebuild worked: after success the reference
        // columns are all there and the loop below adds none, after a rollback it still shows what
        // is missing.
        liveColumns = tableColumns(live, table, &error);
        if (!error.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
    }
    // SQLite compares column names without regard to case, so they are held in lower case: a live
    // SKU counts as the reference's sku, where an ADD would fail as a duplicate.
    QSet<QString> liveNames;
    for (const ColumnInfo& c : liveColumns) {
        if (!c.name.isEmpty()) {
            liveNames.insert(c.name.toLower());
        }
    }
    for (const ColumnInfo& c : refColumns) {
        if (c.name.isEmpty() || liveNames.contains(c.name.toLower())) {
            continue;
        }
        if (!isSafeName(c.name)) {
            qWarning().noquote() << "[AutoMigrate] Skipped column with an unsafe name in " +
                                        quoted(table) + ": " + c.name;
            continue;
        }
        // Only the type and the default are carried over. Constraints such as NOT NULL or UNIQUE
        // are left off, as SQLite refuses to add a UNIQUE column, or a NOT NULL one without a
        // default. A column declared without a type becomes TEXT.
        QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(quoted(table), quoted(c.name),
                               c.type.isEmpty() ? QStringLiteral("TEXT") : c.type);
        if (c.defaultValue.isValid() && !c.defaultValue.isNull()) {
            sql += QStringLiteral(" DEFAULT ") + c.defaultValue.toString();
        }
        // The error has a variable of its own, so one refused column is logged and the loop moves
        // on to the next.
        QString alterError;
        if (live.exec(sql, &alterError)) {
            qInfo().noquote() << "[AutoMigrate] Added column " + quoted(c.name) + " to " +
                                     quoted(table);
        } else {
            qWarning().noquote() << "[AutoMigrate] Could not add column " + quoted(c.name) +
                                        " to " + quoted(table) + ": " + alterError;
        }
    }
}

// Takes tables only; indexes, views and triggers of the reference are not read. There is no
// transaction around the loop, so if a table throws, those before it keep their changes and those
// after it wait for the next open.
void migrateFrom(SqliteConnection& live, SqliteConnection& ref)
{
    // Names beginning with sqlite_ belong to SQLite, which refuses a CREATE for them, so they must
    // not reach migrateTable.
    DbResult<DbRows> tables = ref.query(
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                       "'sqlite_%' AND name NOT LIKE 'android_%'"),
        {}, SqliteConnection::BlobForm::Bytes);
    if (tables.failed) {
        throw std::runtime_error(tables.error.toStdString());
    }
    for (const DbRow& row : std::as_const(tables.value)) {
        const QVariant name = row.value(QStringLiteral("name"));
        const QVariant sql = row.value(QStringLiteral("sql"));
        if (name.isNull() || !name.isValid() || sql.isNull() || !sql.isValid()) {
            continue;
        }
        const QString table = name.toString();
        // From here on the name is built into statements between double quotes, so it is checked
        // once, before anything uses it.
        if (!isSafeName(table)) {
            qWarning().noquote() << "[AutoMigrate] Skipped table with an unsafe name: " + table;
            continue;
        }
        migrateTable(live, ref, table, sql.toString());
    }
}

} // namespace

bool isSafeName(const QString& name)
{
    // Accepts ASCII letters, digits and underscores with no digit in front: tax_rates2 passes,
    // 2nd_price and unit-price do not. A double quote cannot match, so an accepted name cannot end
    // its own quoting. The pattern is static and so compiled once.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// Never reports failure to its caller: a missing reference, a full disk or an unreadable schema
// ends up as a warning. The variation columns before the try block and the repair after it run in
// each of those cases.
void autoMigrateFromBundle(SqliteConnection& db, const Inputs& in)
{
    qInfo().noquote() << "🔵 _autoMigrateFromBundle: start";
    runIgnoringErrors(db, variationColumnStatements());
    {
        // A name of its own per open: tills and test programs sharing a temporary folder must
        // not delete each other's copy.
        QTemporaryFile copy(
            QDir(in.temporaryFolder).filePath(QStringLiteral("dirarizi_ref_schema-XXXXXX.sqlite")));
        copy.setAutoRemove(true);
        try {
            if (!in.reference) {
                throw std::runtime_error("the reference database asset is missing");
            }
            // write may store fewer bytes than asked, so its count is compared with the full size.
            // flush empties Qt's buffer and fsync the system's, so a disk error shows up here and
            // not later as a damaged reference.
            if (!copy.open() || copy.write(*in.reference) != in.reference->size() ||
                !copy.flush() || ::fsync(copy.handle()) != 0) {
                throw std::runtime_error(QStringLiteral("could not write the reference copy: %1")
                                             .arg(copy.errorString())
                                             .toStdString());
            }
            // Closing keeps both the file and its name; the removal comes when `copy` is destroyed
            // at the end of the block.
            copy.close();
            QString error;
            // The reference is opened read-only, so the migration can write to the live file
            // alone.
            SqliteConnection ref = SqliteConnection::open(copy.fileName(), true, &error);
            if (!ref.isOpen()) {
                throw std::runtime_error(error.toStdString());
            }
            migrateFrom(db, ref);
        } catch (const std::exception& e) {
            // Messages were made with toStdString, which gives UTF-8, hence fromUtf8 on the way
            // back.
            qWarning().noquote() << "[AutoMigrate] Schema migration error: " +
                                        QString::fromUtf8(e.what());
        }
    } // the reference is closed before its copy is removed
    repairDeletedAtSentinel(db);
    qInfo().noquote() << "🔵 _autoMigrateFromBundle: complete";
}

// The sentinel is the four-letter text 'null', not SQL NULL. Rows holding SQL NULL are left alone,
// because NULL = '' is not true in SQL. Once repaired, rows no longer match, so repeated calls
// change nothing and stay silent.
void repairDeletedAtSentinel(SqliteConnection& db)
{
    QString error;
    if (!db.exec(QStringLiteral("UPDATE variations SET deleted_at = 'null' WHERE deleted_at = ''"),
                 &error)) {
        // A file without the table or the column ends here with a warning, and the open continues.
        qWarning().noquote() << "[Repair] deleted_at sentinel check skipped: " + error;
        return;
    }
    // The count belongs to the connection's latest UPDATE, INSERT or DELETE, so it must be read
    // before another one runs.
    const int changed = db.changes();
    if (changed > 0) {
        qInfo().noquote() << QStringLiteral("[Repair] variations.deleted_at: %1 row(s) restored to "
                                            "the 'null' sentinel — catalogue was present but "
                                            "filtered out")
                                 .arg(changed);
    }
}

bool applyRolePragmas(SqliteConnection& db, bool serverTill, QString* error)
{
    // A positive cache_size counts pages: 50000 pages of 4096 bytes are about 195 MiB. mmap_size
    // is in bytes, here 256 MiB, and busy_timeout in milliseconds, so a locked file is waited on
    // for up to two minutes against 30 seconds in the other role. A checkpoint is tried once the
    // WAL reaches 100 pages, about 400 KiB.
    const QStringList server = {
        QStringLiteral("PRAGMA journal_mode=WAL;"),
        QStringLiteral("PRAGMA wal_autocheckpoint=100;"),
        QStringLiteral("PRAGMA synchronous=NORMAL;"),
        QStringLiteral("PRAGMA busy_timeout=120000;"),
        QStringLiteral("PRAGMA cache_size=50000;"),
        QStringLiteral("PRAGMA temp_store=memory;"),
        QStringLiteral("PRAGMA mmap_size=268435456;"),
        QStringLiteral("PRAGMA page_size=4096;"),
        QStringLiteral("PRAGMA optimize;"),
        QStringLiteral("PRAGMA threads=4;"),
        QStringLiteral("PRAGMA locking_mode=NORMAL;"),
        QStringLiteral("PRAGMA read_uncommitted=true;"),
    };
    // A negative cache_size counts KiB instead of pages, so the limit holds whatever the file's
    // page size is.
    const QStringList other = {
        QStringLiteral("PRAGMA journal_mode=WAL;"),
        QStringLiteral("PRAGMA busy_timeout=30000;"),
        QStringLiteral("PRAGMA synchronous=NORMAL;"),
        // 64 MiB of pages kept in memory (SQLite's default is 2 MiB): the product search reads a
        // rare text's candidates at scattered places of a large catalogue on every keystroke.
        QStringLiteral("PRAGMA cache_size=-65536;"),
    };
    for (const QString& sql : serverTill ? server : other) {
        if (!db.exec(sql, error)) {
            return false;
        }
    }
    if (serverTill) {
        qInfo().noquote() << "🚀 SQLite ULTRA-OPTIMIZED for server mode (WAL + advanced tuning)";
    } else {
        qInfo().noquote() << "SQLite WAL enabled for standalone mode";
    }
    return true;
}

bool run(SqliteConnection& db, const Inputs& in, QString* error)
{
    autoMigrateFromBundle(db, in);
    runIgnoringErrors(db, tableAStatements());
    userVersionStep(db);
    runIgnoringErrors(db, tableBStatements());
    return applyRolePragmas(db, in.serverTill, error);
}

} // namespace open_hook

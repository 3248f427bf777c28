/*
 * Puts four sample contacts into the local database, draws the journal name picker over them
 * twice, and takes them out again. The rows have to be there before the picker opens. A picture
 * that fails is only counted and does not end the run early, so the removal is still reached.
 */
#include "ledger_name_picker.h"

#include "back_office_forms.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/journal_name_picker.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <functional>

namespace {

// The ids of the rows inserted below. Removal goes by this list, so a contact added there with an
// id missing here would stay in the database.
const QList<qint64> kIds{801, 802, 803, 804};

// A customer, a supplier with a company, a contact of both kinds and one more customer, in the
// business the picker reads.
void seedContacts(bool add)
{
    LocalDB db;
    // Done when adding too, so rows left by an interrupted run are gone before the same ids are
    // inserted. waitFor blocks until each statement has finished, which keeps the deletes ahead of
    // the inserts.
    for (qint64 id : kIds) {
        QCoro::waitFor(db.updateTable(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {id}));
    }
    if (!add) {
        return;
    }
    // Falls back to business 0 when no `bid` is stored.
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString sql = QStringLiteral(
        "INSERT INTO contacts (id, business_id, type, name, supplier_business_name, mobile) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    // An invalid QVariant marks a missing value: 801 and 804 have no company, and 804 has no
    // mobile number either.
    const QList<QVariantList> rows{
        {801, business, "customer", "Avery Chen", QVariant(), "604-555-1001"},
        {802, business, "supplier", "Coastal Paper", "Coastal Paper Co", "604-555-3300"},
        {803, business, "both", "Priya Nair", "Harbourview Catering", "604-555-2710"},
        {804, business, "customer", "Liam Roy", QVariant(), QVariant()},
    };
    for (const QVariantList& row : rows) {
        QCoro::waitFor(db.updateTable(sql, row));
    }
}

bool grab(const QString& folder, const QString& name, const std::function<void(_NamePickerDialog*)>& drive)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Contact 803 is Priya Nair, the one of both kinds, passed as the name the line already has.
    showJournalNamePicker(page.get(), 803, 2).then([](std::optional<JournalName>) {});
    gallery_forms::settle(500);
    _NamePickerDialog* picker = page->findChild<_NamePickerDialog*>();
    if (picker == nullptr) {
        return false;
    }
    drive(picker);
    gallery_forms::settle(300);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_%1.png").arg(name)));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

} // namespace

int renderLedgerNamePicker(const QString& folder)
{
    seedContacts(true);
    int failures = 0;
    failures += !grab(folder, QStringLiteral("name_picker"), [](_NamePickerDialog*) {});
    // Two characters filter the local list only; nothing is asked of the books.
    failures += !grab(folder, QStringLiteral("name_picker_none"), [](_NamePickerDialog* d) {
        // None of the sample names or companies contains these letters, so the list comes out
        // empty.
        d->queryField()->setText(QStringLiteral("zq"));
    });
    seedContacts(false);
    return failures;
}

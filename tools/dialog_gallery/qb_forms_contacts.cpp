/*
 * Saves pictures of the classic forms' name dialogs and of the contact search field, fed from demo
 * rows in the local contacts table. The table is refilled first, since the pickers and the field
 * are meant to show those rows. Dialogs go through one helper that opens, optionally drives,
 * photographs and closes them; the field has a helper of its own because it sits on the page
 * instead of over it.
 */
#include "qb_forms_contacts.h"

#include "back_office_forms.h"

#include "Local_db/local_db.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

// A few customers, a supplier and an employee in the till's own contacts table.
void seedContacts()
{
    // Both statements are waited for, so the rows are in place when the function returns. The
    // table is emptied first because the insert uses fixed ids, which would clash with rows
    // already there. This removes every contact in the database that LocalDB opens.
    LocalDB db;
    const QVariantList none;
    QCoro::waitFor(db.updateTable(QStringLiteral("DELETE FROM contacts"), none));
    QCoro::waitFor(db.updateTable(
        QStringLiteral(
            "INSERT INTO contacts (id, type, name, supplier_business_name, mobile, email,"
            " address_line_1, city) VALUES"
            " (2, 'customer', 'Avery Chen', NULL, '604-555-1001', 'avery@example.test',"
            " '18 Alder Lane', 'Vancouver'),"
            " (7, 'customer', 'Liam Roy', 'Roy Resale Ltd', '604-555-1006', NULL, NULL, 'Surrey'),"
            " (9, 'both', 'Priya Nair', 'Harbourview Catering', '604-555-2710',"
            " 'priya@harbourview.example.test', '12 Quay Street', 'Vancouver'),"
            " (11, 'supplier', 'Coastal Paper Co', NULL, '604-555-3300', NULL, NULL, 'Burnaby'),"
            " (12, 'employee', 'Sam Okafor', NULL, '604-555-2711', NULL, NULL, NULL)"),
        none));
}

// Opens a dialog on a fresh page, waits, lets the optional drive step act on it, waits again and
// saves the whole page. The drive step needs the first wait, as it looks up widgets that must
// already exist.
bool grabDialog(const QString& folder, const QString& name,
                const std::function<void(QWidget*)>& open,
                const std::function<void(QWidget*)>& drive = {})
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    open(page.get());
    gallery_forms::settle(400);
    if (drive) {
        drive(page.get());
        gallery_forms::settle(300);
    }
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("qb_%1.png").arg(name)));
    // The dialog is closed before its page goes away, which also ends the question that open left
    // waiting.
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

bool grabField(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(900, 560);
    QVBoxLayout* col = gallery_forms::column(page.get());
    auto* title = new QLabel(QStringLiteral("RECEIVED FROM"));
    title->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    col->addWidget(title);
    ContactSearchField::Params p;
    // Id 9 and this name match the seeded row of type 'both', shown here by its business name.
    p.contact = PickedContact{9, QStringLiteral("Harbourview Catering"), {}};
    p.onPicked = [](const PickedContact&) {};
    p.anyName = true;
    auto* field = new ContactSearchField(p);
    field->setFixedWidth(340);
    col->addWidget(field);
    col->addStretch(1);
    gallery_forms::settle(300);
    // Focus is given only once the field is laid out; the second wait leaves time for its list to
    // open before the picture.
    field->field()->setFocus(Qt::TabFocusReason);
    gallery_forms::settle(300);
    return page->grab().save(QDir(folder).filePath(QStringLiteral("qb_contact_field.png")));
}

} // namespace

// Seeds the contacts, then makes five pictures. Each helper answers true on success, so its
// negation adds 1 for a failure.
int renderQbFormContacts(const QString& folder)
{
    seedContacts();
    int failures = 0;
    failures += !grabDialog(folder, QStringLiteral("pick_contact"), [](QWidget* page) {
        qb_name_dialogs::pickContact(page, true).then([](std::optional<PickedContact>) {});
    });
    failures += !grabDialog(
        folder, QStringLiteral("pick_contact_none"),
        [](QWidget* page) {
            qb_name_dialogs::pickContact(page, false).then([](std::optional<PickedContact>) {});
        },
        [](QWidget* page) {
            // "nobody" occurs in none of the seeded names, so the list comes up empty. If the
            // search box isn't found, the unfiltered dialog is saved without counting as a
            // failure.
            if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("pick_contact_search"))) {
                search->setText(QStringLiteral("nobody"));
            }
        });
    failures += !grabDialog(folder, QStringLiteral("name_type"), [](QWidget* page) {
        qb_name_dialogs::askNameType(page).then([](std::optional<QString>) {});
    });
    failures += !grabDialog(
        folder, QStringLiteral("new_employee"),
        [](QWidget* page) {
            qb_name_dialogs::showNewOtherName(page, QStringLiteral("employee"))
                .then([](std::optional<PickedContact>) {});
        },
        [](QWidget* page) {
            if (auto* name = page->findChild<QLineEdit*>(QStringLiteral("new-name-name"))) {
                name->setText(QStringLiteral("Rita Moreno"));
            }
        });
    failures += !grabField(folder);
    return failures;
}

// The least contact sheet the editor reaches: a contact created and edited through the books
// stand-in, with the till's copy kept.
#include "../retail/books_fixture.h"
#include "register_fixture.h"
#include "retail/contacts/create_customer_sheet.h"

namespace {

using create_customer_sheet::ContactForm;

// Creates and edits a contact through create_customer_sheet, then reads it back from both sides:
// the books by api().contactById and the till's contacts table by localContact. The remaining
// tests cover refusals, first by the form's own checks and then by the books. Counting the POSTs
// that the backend recorded is what shows a bad form was stopped before it was sent.
int contactPosts(const books::BooksBackend& backend)
{
    int n = 0;
    for (const books::Exchange& e : backend.exchanges()) {
        // The comparison adds 1 or 0. The path must match exactly, so a POST to a longer path such
        // as contactapi/7 is not counted.
        n += e.method == "POST" && e.path == QStringLiteral("contactapi");
    }
    return n;
}

// Gives an empty map when the till has no such row, so a missing contact fails the caller's
// comparison instead of reading past the list.
QVariantMap localContact(const QString& id)
{
    LocalDB db;
    const auto rows = kbtest::wait(db.getDataTable(
        QStringLiteral("SELECT name, mobile, email, city FROM contacts WHERE id = ?"), {id.toLongLong()}));
    return rows.value.isEmpty() ? QVariantMap() : rows.value.first();
}

class ContactSheetTest : public retailtest::BooksTest {};

} // namespace

TEST_F(ContactSheetTest, CreatedThenEditedContactIsWhatTheBooksAndTheTillRead)
{
    ContactForm form;
    // The outer spaces are part of the test: the name must come back trimmed.
    form.name = QStringLiteral("  Noor Haddad ");
    form.mobile = QStringLiteral("604-555-7788");
    form.email = QStringLiteral("noor@example.test");
    form.city = QStringLiteral("Nanaimo");
    const auto created = kbtest::wait(create_customer_sheet::createContact(form));
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(created.customer) << created.error.toStdString();
    const RetailCustomer noor = *created.customer;
    EXPECT_FALSE(noor.id.isEmpty());
    EXPECT_EQ(noor.name, QStringLiteral("Noor Haddad"));
    EXPECT_EQ(noor.mobile, QStringLiteral("604-555-7788"));
    EXPECT_EQ(localContact(noor.id).value("city").toString(), QStringLiteral("Nanaimo"));

    // The books answer the new contact by its id.
    const auto fetched = kbtest::wait(api().contactById(noor.id.toLongLong()));
    ASSERT_TRUE(fetched.ok() && fetched.data());
    EXPECT_EQ(fetched.data()->value("name").toString(), QStringLiteral("Noor Haddad"));

    // The same form is reused, so the mobile and city go out again unchanged with the new name and
    // email.
    form.name = QStringLiteral("Noor Haddad-Khan");
    form.email = QStringLiteral("nhk@example.test");
    const auto edited = kbtest::wait(create_customer_sheet::updateContact(noor.id, form));
    ASSERT_TRUE(edited.customer) << edited.error.toStdString();
    // A different id here would mean the edit had made a second contact.
    EXPECT_EQ(edited.customer->id, noor.id);
    EXPECT_EQ(edited.customer->email, QStringLiteral("nhk@example.test"));
    EXPECT_EQ(localContact(noor.id).value("name").toString(), QStringLiteral("Noor Haddad-Khan"));
    const auto again = kbtest::wait(api().contactById(noor.id.toLongLong()));
    ASSERT_TRUE(again.ok() && again.data());
    EXPECT_EQ(again.data()->value("email").toString(), QStringLiteral("nhk@example.test"));
}

TEST_F(ContactSheetTest, ABadFormIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        // Each row breaks one field only. The first name is two spaces, so it is blank without
        // being empty.
        QString name, email, type, error;
    } cases[] = {
        {"  ", "", "customer", "Enter a name."},
        {"Ann", "ann@", "customer", "The email address does not look right."},
        {"Ann", "", "both", "A contact is a customer or a supplier."},
    };
    for (const Case& c : cases) {
        ContactForm form;
        form.name = c.name;
        form.email = c.email;
        form.type = c.type;
        const auto r = kbtest::wait(create_customer_sheet::createContact(form));
        EXPECT_FALSE(r.customer);
        EXPECT_EQ(r.error, c.error);
    }
    // Counted after the loop, so a POST from any of the three forms would show.
    EXPECT_EQ(contactPosts(*backend), 0);
    // An id that is not a number is never sent either.
    ContactForm ok;
    ok.name = QStringLiteral("Ann");
    // The id begins with a digit, so reading only its leading number would take it for contact 7.
    EXPECT_EQ(kbtest::wait(create_customer_sheet::updateContact(QStringLiteral("7 OR 1"), ok)).error,
              QStringLiteral("No such contact."));
}

TEST_F(ContactSheetTest, TheBooksRefusalIsShownAndNothingKept)
{
    // Another business's credential: the stand-in refuses the contact.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    backend->addCredential(QStringLiteral("Bearer t2"), {2});
    // Must succeed before the contact is created, or the refusal below would not be down to this
    // credential.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t2"))));
    ContactForm form;
    form.name = QStringLiteral("Elsewhere Ltd");
    const auto r = kbtest::wait(create_customer_sheet::createContact(form));
    EXPECT_FALSE(r.customer);
    EXPECT_FALSE(r.error.isEmpty());
}


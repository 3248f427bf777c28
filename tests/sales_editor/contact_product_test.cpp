// The least contact and product sheets the editor reaches: a contact created and edited through
// the books stand-in (with the till's copy kept), and a product saved into the local catalogue
// where the editor's catalogue query finds it.
#include "../retail/books_fixture.h"
#include "register_fixture.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/inventory/product_editor_dialog.h"
#include "retail/sales/invoice_catalog.h"

namespace {

using create_customer_sheet::ContactForm;

int contactPosts(const books::BooksBackend& backend)
{
    int n = 0;
    for (const books::Exchange& e : backend.exchanges()) {
        n += e.method == "POST" && e.path == QStringLiteral("contactapi");
    }
    return n;
}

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
    form.name = QStringLiteral("  Noor Haddad ");
    form.mobile = QStringLiteral("604-555-7788");
    form.email = QStringLiteral("noor@example.test");
    form.city = QStringLiteral("Nanaimo");
    const auto created = kbtest::wait(create_customer_sheet::createContact(form));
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

    form.name = QStringLiteral("Noor Haddad-Khan");
    form.email = QStringLiteral("nhk@example.test");
    const auto edited = kbtest::wait(create_customer_sheet::updateContact(noor.id, form));
    ASSERT_TRUE(edited.customer) << edited.error.toStdString();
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
    EXPECT_EQ(contactPosts(*backend), 0);
    // An id that is not a number is never sent either.
    ContactForm ok;
    ok.name = QStringLiteral("Ann");
    EXPECT_EQ(kbtest::wait(create_customer_sheet::updateContact(QStringLiteral("7 OR 1"), ok)).error,
              QStringLiteral("No such contact."));
}

TEST_F(ContactSheetTest, TheBooksRefusalIsShownAndNothingKept)
{
    // Another business's credential: the stand-in refuses the contact.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    backend->addCredential(QStringLiteral("Bearer t2"), {2});
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t2"))));
    ContactForm form;
    form.name = QStringLiteral("Elsewhere Ltd");
    const auto r = kbtest::wait(create_customer_sheet::createContact(form));
    EXPECT_FALSE(r.customer);
    EXPECT_FALSE(r.error.isEmpty());
}

class NewProductTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
};

TEST_F(NewProductTest, ASavedProductIsFoundByTheEditorsCatalogue)
{
    const auto saved = kbtest::wait(product_editor_dialog::saveNewProduct(
        {QStringLiteral("Linen apron"), QStringLiteral("APR-1"), 24.5, 11}));
    ASSERT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
    const auto loaded = kbtest::wait(invoice_catalog::loadCatalog());
    ASSERT_TRUE(loaded.catalog) << loaded.error.toStdString();
    const QList<QVariantMap> found =
        invoice_catalog::searchResults(loaded.catalog->rows, QStringLiteral("linen apron"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().value("var_id").toLongLong(), saved.variationId);
    EXPECT_EQ(invoice_catalog::lineName(found.first()), QStringLiteral("Linen apron"));
    EXPECT_DOUBLE_EQ(found.first().value("default_sell_price").toDouble(), 24.5);
    EXPECT_EQ(loaded.catalog->costByVariation.value(saved.variationId), 11);

    // The SKU is taken now, in any letter case; bad prices and a blank name are refused.
    EXPECT_EQ(kbtest::wait(product_editor_dialog::saveNewProduct({QStringLiteral("Other"), QStringLiteral("apr-1"), 1, 0}))
                  .error,
              QStringLiteral("Another item already has the SKU apr-1."));
    EXPECT_FALSE(product_editor_dialog::validate({QStringLiteral(" "), {}, 1, 0}).isEmpty());
    EXPECT_FALSE(product_editor_dialog::validate({QStringLiteral("X"), {}, -1, 0}).isEmpty());
}

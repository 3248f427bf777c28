// The books rights: the catalogue of ids, the checks over role rows, the fail-closed loads and the
// "Approval Required" dialog against the books stand-in.

#include "../retail/books_fixture.h"
#include "admin/permission_auth_dialog.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/books_permissions.h"
#include "widgets/kit_widgets.h"
#include "workspace_fixture.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>

namespace {

using shelltest::exec;
using shelltest::signIn;

// Builds grants from raw permission names as role rows would hold them. Whether the result is
// governed depends on the names given, as the tests below show.
BooksGrants namesOf(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* n : names) {
        set.insert(QString::fromLatin1(n));
    }
    return BooksGrants::list(set);
}

TEST(BooksPermCatalog, IdsNamesAliasesAndLabels)
{
    // A permission name turns into a node id by losing the books prefix and a view or allow
    // ending. Other endings and other prefixes give no id.
    EXPECT_EQ(BooksPerm::nodeIdOf("books.sales.invoices.refund.allow"), "sales.invoices.refund");
    EXPECT_EQ(BooksPerm::nodeIdOf("books.sales.view"), "sales");
    EXPECT_EQ(BooksPerm::nodeIdOf("books.sales.invoices.edit"), std::nullopt);
    EXPECT_EQ(BooksPerm::nodeIdOf("pos.sales.view"), std::nullopt);
    // The edit page shares the sub-tab right of new_invoice, yet its actions keep their own
    // edit_invoice ids. Mixing the two up would check the wrong right.
    EXPECT_EQ(BooksPerm::subTabId(RetailModule::sales, "edit_invoice"), "sales.new_invoice");
    EXPECT_EQ(BooksPerm::actionId(RetailModule::sales, "edit_invoice", "date"), "sales.edit_invoice.date");
    // The id itself comes first, followed by an older accounting id where one exists. The module
    // gets its older id through withLegacyGrant, and payroll.setup has none.
    EXPECT_EQ(BooksPerm::withLegacyGrant("payroll"), (QStringList{"payroll", "accounting"}));
    EXPECT_EQ(BooksPerm::withLegacy("payroll.setup"), QStringList{"payroll.setup"});
    EXPECT_EQ(BooksPerm::withLegacy("payroll.runs.approve"),
              (QStringList{"payroll.runs.approve", "accounting.payroll.approve"}));

    // labelFor takes a full permission name, a bare node id or a register id.
    EXPECT_EQ(BooksPermCatalog::labelFor("books.sales.invoices.refund.allow"),
              QStringLiteral("Invoices › Refund / Credit Note"));
    EXPECT_EQ(BooksPermCatalog::labelFor("sales.quotations"),
              retailSubTabFor(RetailModule::sales, "quotations").label());
    EXPECT_EQ(BooksPermCatalog::labelFor("pos.checkout_split"), "Split Payment");

    // Parents climb action → sub-tab → module; aliased sub-tabs have no node of their own.
    const BooksNode* action = BooksPermCatalog::node("accounting.banking.undo_reconcile");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->parentId, "accounting.banking");
    EXPECT_EQ(BooksPermCatalog::node("accounting.banking")->parentId, "accounting");
    EXPECT_EQ(BooksPermCatalog::node("accounting")->parentId, std::nullopt);
    EXPECT_NE(BooksPermCatalog::node("ilvy.chat.make_deposit"), nullptr);
    EXPECT_NE(BooksPermCatalog::node("chat.groups"), nullptr);
    // These ids have no node of their own, so code that looks one up has to expect null.
    for (const char* alias : {"sales.edit_invoice", "purchases.edit_purchase", "purchases.bills_inbox",
                              "sales.new_estimate", "dashboard.home", "dashboard.setup_wizard"}) {
        EXPECT_EQ(BooksPermCatalog::node(alias), nullptr) << alias;
    }
}

TEST(BooksPermissions, SensitiveActionsByTheirLastSegment)
{
    // Only the part after the last dot is judged, and it may match as a whole word, as a beginning
    // such as undo_ or void_, or as an ending such as _date. An id without dots is its own last
    // part.
    for (const char* id : {"sales.invoices.cancel", "accounting.banking.undo_reconcile",
                           "accounting.sales_tax.remove_remittance", "sales.new_invoice.date", "void",
                           "inventory.products.merge", "x.y.x_date", "accounting.year_end.reopen",
                           "accounting.deposits.void_all", "delete"}) {
        EXPECT_TRUE(isSensitiveBooksAction(id)) << id;
    }
    // Near misses: cancelled and dated merely contain a listed word, and in undone.receive the
    // part that counts is receive.
    for (const char* id : {"sales.invoices.receive", "accounting.coa.create", "payroll.runs.open",
                           "sales.cancelled", "dated", "undone.receive"}) {
        EXPECT_FALSE(isSensitiveBooksAction(id)) << id;
    }
}

// One row of the table below. In each case locked equals view without act: the user may see the
// page but needs approval to use it.
struct RightsCase {
    const char* what;
    BooksGrants grants;
    const char* id;
    bool view;
    bool act;
    bool locked;
};

TEST(BooksGrants, ChecksClimbTheChainAndHonourLegacyIds)
{
    // No books permission is named here, so the list does not govern the books. Ordinary pages
    // then stay open, while banking and payroll are visible but locked until granted explicitly.
    const BooksGrants posOnly = namesOf({"pos.pay_cash", "pos.checkout_hold"});
    // An empty list is not the same as one with register rights only: it governs, and so refuses
    // everything asked of it.
    const BooksGrants empty = namesOf({});
    const BooksGrants viewInvoices = namesOf({"books.sales.view", "books.sales.invoices.view"});
    // The allow right has no effect without view on the page and on the module above it.
    const BooksGrants allowAlone = namesOf({"books.sales.invoices.allow"});
    // Older accounting rights carry over by matching id. For payroll.runs the older id is
    // accounting.payroll, and for payroll.runs.open it is accounting.payroll.open, so each needs
    // its own name in this list. The module has only view and is therefore locked.
    const BooksGrants legacy = namesOf({"books.accounting.view", "books.accounting.payroll.allow",
                                        "books.accounting.payroll.open.allow"});
    const QList<RightsCase> cases{
        {"pos only: explicit sub-tab", posOnly, "accounting.banking", true, false, true},
        {"pos only: explicit action", posOnly, "accounting.banking.reconcile", true, false, true},
        {"pos only: payroll", posOnly, "payroll.runs", true, false, true},
        {"pos only: ordinary sub-tab", posOnly, "sales.invoices", true, true, false},
        {"pos only: ordinary action", posOnly, "sales.invoices.cancel", true, true, false},
        {"empty list governs", empty, "sales", false, false, false},
        {"view only", viewInvoices, "sales.invoices", true, false, true},
        {"sibling not viewed", viewInvoices, "sales.quotations", false, false, false},
        {"allow without the module", allowAlone, "sales.invoices", false, false, false},
        {"legacy module", legacy, "payroll", true, false, true},
        {"legacy sub-tab", legacy, "payroll.runs", true, true, false},
        {"legacy action", legacy, "payroll.runs.open", true, true, false},
        {"legacy does not spread", legacy, "payroll.setup", false, false, false},
        {"owner", BooksGrants::owner(), "payroll.runs", true, true, false},
        {"nothing", BooksGrants::nothing(), "sales.invoices", false, false, false},
    };
    for (const RightsCase& c : cases) {
        EXPECT_EQ(c.grants.canView(c.id), c.view) << c.what;
        EXPECT_EQ(c.grants.canAct(c.id), c.act) << c.what;
        EXPECT_EQ(c.grants.isLocked(c.id), c.locked) << c.what;
    }
    EXPECT_FALSE(posOnly.governed());
    EXPECT_TRUE(empty.governed());
    EXPECT_TRUE(BooksGrants::nothing().governed());
}

// Role rows in the local tables, loaded as the signed-in user's rights.
class BooksRights : public ::testing::Test {
protected:
    // The instance is shared by the whole process, so rights loaded in one test remain until a
    // reset or another load.
    static BooksAccess& access() { return BooksAccess::instance(); }
    static void load() { kbtest::wait(access().load()); }
};

TEST_F(BooksRights, RoleRowsDecideAndThePreferencesNeverGrant)
{
    // Both preferences claim rights that the role rows do not give. The checks after the sign-in
    // fail if either of them is believed.
    kbtest::wait(kbtest::prefs().setBool("is_admin", true));
    kbtest::wait(kbtest::prefs().setString("all_permissions", "[\"books.sales.view\"]"));
    signIn("Helper#1", {}); // roles but no permission rows
    EXPECT_FALSE(access().canView("sales"));
    EXPECT_TRUE(access().governed());

    // The role name matches whatever its case, and grants everything without a single permission
    // row.
    signIn("ADMIN#1", {});
    EXPECT_TRUE(access().grants().allowAll);

    // The module has view but no allow, so it can be entered through held without being open to
    // act on itself.
    signIn("Manager#1", {"books.sales.view", "books.sales.held.allow"});
    EXPECT_FALSE(access().grants().allowAll);
    EXPECT_TRUE(access().moduleUsable(RetailModule::sales)); // through a usable sub-tab
    EXPECT_FALSE(access().canAct("sales"));
    EXPECT_FALSE(access().moduleUsable(RetailModule::purchases));
    // The same role as an approver owns everything.
    EXPECT_TRUE(kbtest::wait(BooksAccess::grantsForUsername(" USER ", true)).allowAll);
    // Without the approver flag the permission rows decide, even for the same user. The lookup
    // also ignores case and outer spaces in the name.
    EXPECT_FALSE(kbtest::wait(BooksAccess::grantsForUsername("user")).allowAll);
    // The approver flag does not help a name without a user: the answer is still governed and not
    // owner rights.
    EXPECT_TRUE(kbtest::wait(BooksAccess::grantsForUsername("nobody", true)).governed());
}

TEST_F(BooksRights, EveryNothingSourceRefuses)
{
    // The governed check matters because ungoverned grants leave ordinary pages such as
    // sales.invoices open, so an empty answer has to be governed to refuse them.
    const auto refuses = [](const char* what) {
        EXPECT_FALSE(access().canView("sales")) << what;
        EXPECT_FALSE(access().canAct("sales.invoices")) << what;
        EXPECT_TRUE(access().governed()) << what;
    };
    // Starting from full rights makes the refusals meaningful, since rights left over from this
    // user would show up as a grant.
    signIn("Admin#1", {});
    access().reset();
    refuses("before the first load");

    kbtest::wait(kbtest::prefs().remove(BooksSession::kUserIdKey));
    load();
    refuses("no signed-in user");

    // The session now names user 2, for whom there is no users row.
    kbtest::wait(kbtest::prefs().setInt(BooksSession::kUserIdKey, 2));
    // The reset before each further load keeps the previous result from being mistaken for the new
    // one.
    access().reset();
    load();
    refuses("no users row");

    exec("DELETE FROM model_has_roles");
    kbtest::wait(kbtest::prefs().setInt(BooksSession::kUserIdKey, 1));
    access().reset();
    load();
    refuses("no roles");

    // Without the table the query itself fails. The load must still finish and count as loaded,
    // with nothing granted and the error logged.
    exec("DROP TABLE model_has_roles");
    access().reset();
    load();
    EXPECT_TRUE(access().isLoaded());
    refuses("a failed load");
    EXPECT_TRUE(kbtest::loggedContaining("[BooksAccess]"));
}

TEST_F(BooksRights, InvalidateKeepsTheOldRightsAndALoadRacingASignOutIsDropped)
{
    signIn("Admin#1", {});
    // Unlike reset, invalidate leaves the current rights in force, so open pages are not locked
    // while new ones are fetched.
    access().invalidate();
    EXPECT_TRUE(access().canAct("payroll.runs")); // until the next load finishes
    exec("DELETE FROM model_has_roles");
    load();
    EXPECT_FALSE(access().canAct("payroll.runs"));

    // A role row is put back so that the racing load has something to find. Otherwise the final
    // refusal would prove little.
    exec("INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 10)");
    access().reset();
    auto racing = access().load();
    // The load must still be pending here, or the reset below would come after it and no race
    // would be tested.
    ASSERT_FALSE(access().isLoaded()); // the load waits on the database
    access().reset();                  // sign-out meanwhile
    kbtest::wait(std::move(racing));
    // The load finishes after the reset, and its result must be thrown away so that the signed-out
    // user's rights do not return.
    EXPECT_FALSE(access().isLoaded());
    EXPECT_FALSE(access().canAct("sales"));
}

// The approval dialog against the stand-in, with the demo company's role rows synced.
class BooksApproval : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because backend is used right after it. The window is shown
        // at the end, since Qt reports a child as visible only when its parents are.
        BooksTest::SetUp();
        backend->addDemoRoleUsers(); // the people who sign in with the demo roles
        retailtest::storeStandInRoles();
        window.resize(900, 700);
        window.show();
    }

    // The session is stored before the load reads it, and the reset in between drops the rights of
    // the previous user.
    void signInAs(const QString& login)
    {
        retailtest::storeSignedInUser(login);
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
    }

    // Polls for the dialog, because it appears some time after the request for approval. The
    // result is null if it never turned up.
    QWidget* panel() const
    {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            found = window.findChild<QWidget*>("kb_permission_auth");
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    // Fills in the dialog and presses approve. It waits for the old error to disappear before
    // returning, or errorShown could pick up the text of the previous try.
    void submit(const QString& login, const QString& password)
    {
        QWidget* p = panel();
        ASSERT_NE(p, nullptr);
        p->findChild<QLineEdit*>("kb_permission_auth_login")->setText(login);
        p->findChild<QLineEdit*>("kb_permission_auth_password")->setText(password);
        window.findChild<KitButton*>("kb_permission_auth_approve")->click();
        // The check starts: the error row of an earlier try goes.
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return !window.findChild<QLabel*>("kb_permission_auth_error")->isVisible(); }));
    }

    // Waits for a visible message and returns its text, or an empty string if none came in time.
    QString errorShown() const
    {
        QString text;
        kbtest::waitUntil([&] {
            auto* error = window.findChild<QLabel*>("kb_permission_auth_error");
            text = error && error->isVisible() ? error->text() : QString();
            return !text.isEmpty();
        });
        return text;
    }

    void cancel() { window.findChild<KitButton*>("kb_permission_auth_cancel")->click(); }

    // Parent of the approval dialog, which is why the helpers look up its widgets from here.
    QWidget window;
};

TEST_F(BooksApproval, DemoRolesThroughTheSync)
{
    signInAs("books@demo.test"); // the bookkeeper
    EXPECT_TRUE(BooksAccess::instance().canView("accounting.banking"));
    EXPECT_TRUE(BooksAccess::instance().isLocked("accounting.banking"));
    signInAs("cashier@demo.test"); // register rights only
    // Register rights alone do not govern the books, so invoices stay open while banking is
    // locked, as with the register-only list in the grants test.
    EXPECT_FALSE(BooksAccess::instance().governed());
    EXPECT_FALSE(BooksAccess::instance().canAct("accounting.banking"));
    EXPECT_TRUE(BooksAccess::instance().canAct("sales.invoices"));
    signInAs("helper@demo.test"); // a role without permission rows
    EXPECT_FALSE(BooksAccess::instance().canView("sales"));
    signInAs("admin@demo.test");
    EXPECT_TRUE(BooksAccess::instance().canAct("payroll.runs"));

}

TEST_F(BooksApproval, AManagerApprovesOnceAndAWrongPasswordIsRefused)
{
    signInAs("books@demo.test");
    // The result stays pending until the dialog is answered, so it is kept here and only waited
    // for after the last try. Waiting at once would block with nobody to press a button.
    auto asked = BooksAccess::instance().ensureSubTab(&window, RetailModule::accounting, "banking");
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>("kb_permission_auth_title")->text(), "Approval Required");
    EXPECT_EQ(window.findChild<QLabel*>("kb_permission_auth_feature")->text(),
              BooksPermCatalog::labelFor("accounting.banking"));

    submit(" manager@demo.test ", "wrong");
    // A refusal keeps the dialog open and the request pending, which is what allows the further
    // tries.
    EXPECT_EQ(errorShown(), "⚠ Invalid credentials.");
    // The bookkeeper's own password is right, but their rights do not allow it.
    submit("books@demo.test", "demo-books-1");
    EXPECT_EQ(errorShown(), "⚠ books@demo.test does not have permission for this. Ask someone who does.");
    submit(" manager@demo.test ", "demo-manager-1");
    EXPECT_TRUE(kbtest::wait(std::move(asked)));

    const auto sent = backend->exchanges("verify-password");
    // All three tries reach the backend, including the bookkeeper's. Their password is checked
    // there first and their rights afterwards.
    ASSERT_EQ(sent.size(), 3);
    const QJsonObject body = QJsonDocument::fromJson(sent.last().body).object();
    // The login was typed with spaces around it and must be sent without them.
    EXPECT_EQ(body.value("username").toString(), "manager@demo.test");
    // The password goes out in the request but must not show up in the log.
    EXPECT_FALSE(kbtest::loggedContaining("demo-manager-1"));

    // Nothing is remembered: the next call asks again.
    auto again = BooksAccess::instance().ensureSubTab(&window, RetailModule::accounting, "banking");
    ASSERT_NE(panel(), nullptr);
    cancel();
    EXPECT_FALSE(kbtest::wait(std::move(again)));
}

TEST_F(BooksApproval, NoSessionOrARefusingBackendIsInvalidCredentials)
{
    signInAs("books@demo.test");
    // The body says valid but the status is 500. The status has to win, or an error reply could
    // pass as an approval.
    backend->setAnswer("verify-password", books::Answer::json(500, QJsonObject{{"valid", true}}));
    auto refused = BooksAccess::instance().ensure(&window, "accounting.banking.reconcile");
    submit("manager@demo.test", "demo-manager-1");
    EXPECT_EQ(errorShown(), "⚠ Invalid credentials.");
    // Cancelling settles the pending request as refused.
    cancel();
    EXPECT_FALSE(kbtest::wait(std::move(refused)));

    kbtest::wait(SecureAuthHelper::clearToken());
    // The first half left a request in the record, so it is emptied before counting again.
    backend->clearExchanges();
    EXPECT_FALSE(kbtest::wait(verifyUserPassword("manager@demo.test", "demo-manager-1")));
    // Without a token the check fails before a request is sent, so the backend's 500 answer plays
    // no part in this refusal.
    EXPECT_TRUE(backend->exchanges("verify-password").isEmpty());
}

} // namespace
